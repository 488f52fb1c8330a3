#include "clone/clone_written_files.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <string_view>
#include <utility>

#include "git/git_runner.hpp"
#include "platform/item_metadata.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// Most of a link target or an attributes file that is collected; a bigger
// one leaves the check unfinished.
constexpr size_t kCollectedMax = 16u << 20;

// The longest answer header cat-file writes ("<id> blob <size>") with room
// to spare.
constexpr size_t kHeaderMax = 256;

// cat-file's answer header gives the size of the blob as stored, not of
// what its filters make of it, so answers are told apart by a request that
// cannot name an object: "<marker> missing" follows every answer. The
// marker holds "..", which no ref name may, so git looks nothing up for it,
// and letters past 'f' (never read as an object id) drawn at random for
// each run, so no blob of the remote's can hold it.
std::string random_marker() {
    std::random_device source;
    std::uniform_int_distribution<int> letter('g', 'z');
    std::string marker = "tovik..";
    for (int i = 0; i < 40; ++i) marker.push_back(static_cast<char>(letter(source)));
    return marker;
}

// What is done with one answer: compared with a file on disk, or kept.
struct Expected {
    std::string blob;
    bool compare = false;
    // When compared: the file, and what it was when looked at.
    size_t folder = 0;
    std::string name;
    platform::EntryState found;
};

Expected kept_answer(const std::string& blob) {
    Expected expected;
    expected.blob = blob;
    return expected;
}

Expected compared_answer(const WrittenFileCheck& check) {
    Expected expected;
    expected.blob = check.blob;
    expected.compare = true;
    expected.folder = check.folder;
    expected.name = check.name;
    expected.found = check.found;
    return expected;
}

struct Outcome {
    bool same = false;                   // a compared answer
    std::optional<std::string> content;  // a kept one: the blob, when it was one
};

// Reads cat-file's answers as they arrive (on the runner's reader thread),
// comparing each with its file piece by piece, so neither a big file nor
// the whole output is ever held.
class AnswerReader {
public:
    AnswerReader(const std::string& marker, std::vector<Expected> expected, CloneFolders& folders)
        : end_("\n" + marker + " missing\n"),
          expected_(std::move(expected)),
          outcomes_(expected_.size()),
          folders_(folders) {
        // The failure function of the answer end, for finding it in a stream.
        fallback_.assign(end_.size(), 0);
        for (size_t i = 1, k = 0; i < end_.size(); ++i) {
            while (k > 0 && end_[i] != end_[k]) k = fallback_[k - 1];
            if (end_[i] == end_[k]) ++k;
            fallback_[i] = k;
        }
    }

    void feed(std::string_view chunk) {
        size_t i = 0;
        while (i < chunk.size()) {
            if (matched_ == 0) {
                // An answer end starts with a line end; what comes before the
                // next one is the answer's own.
                const void* line_end = std::memchr(chunk.data() + i, '\n', chunk.size() - i);
                const size_t stop =
                    line_end ? static_cast<size_t>(static_cast<const char*>(line_end) - chunk.data()) : chunk.size();
                if (stop > i) {
                    deliver(chunk.substr(i, stop - i));
                    i = stop;
                    continue;
                }
            }
            const char c = chunk[i++];
            while (matched_ > 0 && end_[matched_] != c) {
                // The bytes that leave the partial match were the answer's.
                const size_t kept = fallback_[matched_ - 1];
                deliver(std::string_view(end_).substr(0, matched_ - kept));
                matched_ = kept;
            }
            if (end_[matched_] == c) {
                if (++matched_ == end_.size()) {
                    end_answer();
                    matched_ = 0;
                }
            } else {
                deliver(std::string_view(&c, 1));
            }
        }
    }

    // Every request was answered and nothing more came.
    bool complete() const { return answered_ == expected_.size() && matched_ == 0 && !started_ && !extra_; }
    bool overflowed() const { return overflowed_; }
    std::vector<Outcome>& outcomes() { return outcomes_; }

private:
    void deliver(std::string_view bytes) {
        if (answered_ >= expected_.size()) {
            extra_ = true;
            return;
        }
        if (!started_) start_answer();
        if (!in_content_) {
            const size_t line_end = bytes.find('\n');
            const std::string_view part = bytes.substr(0, line_end);
            if (header_.size() + part.size() > kHeaderMax) {
                header_ok_ = false;
            } else {
                header_.append(part);
            }
            if (line_end == std::string_view::npos) return;
            bytes.remove_prefix(line_end + 1);
            in_content_ = true;
            const Expected& expected = expected_[answered_];
            header_ok_ = header_ok_ && starts_with(header_, expected.blob + " blob ");
            if (header_ok_ && expected.compare) open_file(expected);
        }
        if (bytes.empty()) return;
        const Expected& expected = expected_[answered_];
        if (expected.compare) {
            compare(bytes, expected);
        } else if (header_ok_) {
            if (collected_.size() + bytes.size() > kCollectedMax) {
                overflowed_ = true;
                header_ok_ = false;
                collected_.clear();
            } else {
                collected_.append(bytes);
            }
        }
    }

    void start_answer() {
        started_ = true;
        in_content_ = false;
        header_ok_ = true;
        differs_ = false;
        header_.clear();
        collected_.clear();
        consumed_ = 0;
        buffered_ = 0;
        taken_ = 0;
        file_.reset();
    }

    void open_file(const Expected& expected) {
        const platform::HeldFolder* folder = folders_.at(expected.folder);
        if (!folder) {
            differs_ = true;
            return;
        }
        Result<platform::FileReader> opened = folder->open_file(expected.name);
        if (!opened) {
            differs_ = true;
            return;
        }
        // Another file put in its place since it was looked at is not the
        // one that was judged.
        Result<platform::FileIdentity> identity = opened->identity();
        if (!identity || !(*identity == expected.found.identity)) {
            differs_ = true;
            return;
        }
        file_ = std::move(opened.value());
    }

    void compare(std::string_view bytes, const Expected& expected) {
        if (differs_ || !header_ok_) return;
        if (bytes.size() > expected.found.size - consumed_) {
            differs_ = true;
            return;
        }
        while (!bytes.empty()) {
            if (taken_ == buffered_) {
                if (!buffer_) buffer_ = std::make_unique<std::array<char, 65536>>();
                const uint64_t left = expected.found.size - consumed_;
                const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_->size(), left));
                Result<size_t> got = file_->read(buffer_->data(), want);
                if (!got || *got == 0) {
                    differs_ = true;
                    return;
                }
                buffered_ = *got;
                taken_ = 0;
            }
            const size_t n = std::min(bytes.size(), buffered_ - taken_);
            if (std::memcmp(bytes.data(), buffer_->data() + taken_, n) != 0) {
                differs_ = true;
                return;
            }
            taken_ += n;
            consumed_ += n;
            bytes.remove_prefix(n);
        }
    }

    void end_answer() {
        if (answered_ >= expected_.size()) {
            extra_ = true;
            return;
        }
        if (!started_) start_answer();
        const Expected& expected = expected_[answered_];
        Outcome& outcome = outcomes_[answered_];
        // A blob answer always had its header line.
        const bool blob = header_ok_ && in_content_;
        if (expected.compare) {
            outcome.same = blob && !differs_ && consumed_ == expected.found.size;
        } else if (blob) {
            outcome.content = std::move(collected_);
        }
        file_.reset();
        started_ = false;
        ++answered_;
    }

    const std::string end_;
    std::vector<size_t> fallback_;
    size_t matched_ = 0;
    std::vector<Expected> expected_;
    std::vector<Outcome> outcomes_;
    size_t answered_ = 0;
    bool extra_ = false;
    bool overflowed_ = false;
    CloneFolders& folders_;

    // The answer being read.
    bool started_ = false;
    bool in_content_ = false;
    bool header_ok_ = true;
    bool differs_ = false;
    std::string header_;
    std::string collected_;
    uint64_t consumed_ = 0;
    std::optional<platform::FileReader> file_;
    std::unique_ptr<std::array<char, 65536>> buffer_;
    size_t buffered_ = 0;
    size_t taken_ = 0;
};

// A folder, or a file holding `bytes`, made new inside `git_dir` under a
// name nothing there has yet; none when it could not be made.
std::optional<std::string> make_fresh(const std::string& git_dir, std::string_view base,
                                      const std::optional<std::string>& bytes) {
    for (int i = 0; i < 100; ++i) {
        const std::string path =
            platform::join_path(git_dir, i == 0 ? std::string(base) : std::string(base) + "-" + std::to_string(i));
        bool taken = false;
        if (!bytes) {
            if (platform::create_new_directory(path, &taken)) return path;
        } else if (Result<platform::NewFile> made = platform::create_new_file(path, &taken)) {
            if (made->write_all(*bytes) && made->close()) return path;
            return std::nullopt;
        }
        if (!taken) return std::nullopt;
    }
    return std::nullopt;
}

// What one cat-file run answered.
struct Answers {
    std::vector<Outcome> outcomes;
    // When the run began, by the clock that stamps the files: a file last
    // changed at or after it may change again without its times telling.
    int64_t began_ns = 0;
};

// One cat-file run over `requests` (each followed by the marker's), its
// answers read by `expected`. None when git could not answer them all.
std::optional<Answers> ask_cat_file(const std::string& git_dir, const std::string& folder, const EnvPairs& env,
                                    bool filters, const std::vector<std::string>& requests,
                                    std::vector<Expected> expected, CloneFolders& folders, uint64_t timeout_secs) {
    if (requests.empty()) return Answers{};
    const std::string marker = random_marker();
    std::string input;
    for (const std::string& request : requests) {
        input += request;
        input.push_back('\0');
        input += marker;
        input.push_back('\0');
    }
    const std::optional<std::string> request_file = make_fresh(git_dir, "tovik-leftovers-requests", input);
    if (!request_file) return std::nullopt;
    Result<platform::ItemMetadata> written = platform::item_metadata_no_follow(*request_file);
    if (!written || written->kind != platform::FileKind::File) return std::nullopt;
    // Owned by the sink too: a process that holds the pipe past the run can
    // make the sink go on after this returns, and the reader opens files
    // through folders that are gone by then: it is let go of under the
    // lock the sink takes.
    struct Shared {
        std::mutex lock;
        std::optional<AnswerReader> reader;
    };
    const auto shared = std::make_shared<Shared>();
    shared->reader.emplace(marker, std::move(expected), folders);
    StreamCaps caps;
    caps.stdin_file = *request_file;
    caps.stdout_sink = [shared](std::string_view piece) {
        const std::lock_guard<std::mutex> held(shared->lock);
        if (shared->reader) shared->reader->feed(piece);
    };
    std::vector<std::string> args = {"cat-file", "--batch", "-z", "--buffer"};
    if (filters) args.emplace_back("--filters");
    // The clone's stop was used up: these runs have one of their own.
    std::stop_source own_stop;
    Result<CappedGitOutput> ran = run_git_process_capped(folder, args, env, timeout_secs, caps, own_stop.get_token());
    const std::lock_guard<std::mutex> held(shared->lock);
    std::optional<AnswerReader> reader = std::move(shared->reader);
    shared->reader.reset();
    if (!ran || ran->output.exit_code != 0 || !reader->complete() || reader->overflowed()) return std::nullopt;
    return Answers{std::move(reader->outcomes()), written->modified_ns};
}

// Whether a compared file counts as unchanged since it was looked at: its
// times, checked again at its removal, tell a later change only when they
// lie before the comparison began.
bool settled(const platform::EntryState& found, int64_t began_ns) {
    return found.modified_ns < began_ns && found.changed_ns < began_ns;
}

// Whether git writes links of this repository as links (core.symlinks);
// none when git could not tell.
std::optional<bool> writes_links(const std::string& git_dir, uint64_t timeout_secs) {
    std::stop_source own_stop;
    Result<GitOutput> ran = run_git_process(git_dir, {"config", "--type=bool", "core.symlinks"}, {{"GIT_DIR", git_dir}},
                                            timeout_secs, own_stop.get_token());
    if (!ran) return std::nullopt;
    // Unset: git's default.
    if (ran->exit_code == 1 && ran->stdout_bytes.empty()) return true;
    if (ran->exit_code != 0) return std::nullopt;
    return trim(ran->stdout_bytes) != "false";
}

// Writes HEAD's attributes files at their places under `folder`, so that
// git run there reads the attributes the checkout read.
bool lay_out_attributes(const std::string& folder, const std::vector<HeadAttributesFile>& attributes,
                        std::vector<Outcome>& contents) {
    for (size_t i = 0; i < attributes.size(); ++i) {
        if (!contents[i].content) return false;
        const std::string path = platform::join_path(folder, attributes[i].git_path);
        const std::optional<std::string> parent = platform::parent_path(path);
        if (!parent || !platform::create_directories(*parent)) return false;
        Result<platform::NewFile> made = platform::create_new_file(path);
        if (!made || !made->write_all(*contents[i].content) || !made->close()) return false;
    }
    return true;
}

// Whether the link of `check` still holds the blob as its target. Git for
// Windows writes a link's target with the system's separators.
bool link_holds(CloneFolders& folders, const WrittenFileCheck& check, const std::string& blob) {
    const platform::HeldFolder* folder = folders.at(check.folder);
    if (!folder) return false;
    Result<platform::EntryState> now = folder->entry(check.name);
    if (!now || !(*now == check.found)) return false;
    Result<std::string> target = folder->read_link(check.name);
    if (!target) return false;
    if (*target == blob) return true;
    const char separator = platform::preferred_separator();
    if (separator == '/') return false;
    std::string system_form = blob;
    std::replace(system_form.begin(), system_form.end(), '/', separator);
    return *target == system_form;
}

}  // namespace

CloneFolders::CloneFolders(platform::HeldFolder root, std::vector<Place> places)
    : places_(std::move(places)), seen_(places_.size()) {
    seen_[0] = root.identity();
    chain_.emplace_back(0, std::move(root));
}

const platform::HeldFolder* CloneFolders::at(size_t index) {
    if (chain_.back().first == index) return &chain_.back().second;
    // The folders from the root down to `index`.
    std::vector<size_t> way;
    for (size_t i = index; i != 0; i = places_[i].parent) way.push_back(i);
    std::reverse(way.begin(), way.end());
    // What is held already of the way stays held; the rest of the chain goes.
    size_t kept = 1;
    while (kept < chain_.size() && kept - 1 < way.size() && chain_[kept].first == way[kept - 1]) ++kept;
    chain_.resize(kept);
    for (size_t k = kept - 1; k < way.size(); ++k) {
        const size_t next = way[k];
        Result<std::optional<platform::HeldFolder>> opened = chain_.back().second.open_child(places_[next].name);
        if (!opened || !*opened) return nullptr;
        std::optional<platform::FileIdentity>& seen = seen_[next];
        if (!seen) seen = (*opened)->identity();
        if (!(*seen == (*opened)->identity())) return nullptr;
        chain_.emplace_back(next, std::move(**opened));
    }
    return &chain_.back().second;
}

std::optional<std::vector<WrittenState>> files_as_written(const std::string& git_dir,
                                                          const std::vector<WrittenFileCheck>& checks,
                                                          const std::vector<HeadAttributesFile>& attributes,
                                                          CloneFolders& folders, uint64_t timeout_secs) {
    std::vector<WrittenState> state(checks.size(), WrittenState::Differs);
    const EnvPairs raw_env = {{"GIT_DIR", git_dir}};

    // Raw blobs first: the attributes files, the targets of the links, and
    // links written as plain files.
    const bool links =
        std::any_of(checks.begin(), checks.end(), [](const WrittenFileCheck& check) { return check.link; });
    std::optional<bool> links_as_links = true;
    if (links) links_as_links = writes_links(git_dir, timeout_secs);
    if (!links_as_links) return std::nullopt;

    std::vector<std::string> raw_requests;
    std::vector<Expected> raw_expected;
    for (const HeadAttributesFile& file : attributes) {
        raw_requests.push_back(file.blob);
        raw_expected.push_back(kept_answer(file.blob));
    }
    std::vector<size_t> raw_checks;  // the checks answered in the raw run, in order
    for (size_t i = 0; i < checks.size(); ++i) {
        const WrittenFileCheck& check = checks[i];
        if (!check.link) continue;
        if (check.found.kind == platform::FileKind::Link && *links_as_links) {
            raw_expected.push_back(kept_answer(check.blob));
        } else if (check.found.kind == platform::FileKind::File && !*links_as_links) {
            raw_expected.push_back(compared_answer(check));
        } else {
            continue;
        }
        raw_requests.push_back(check.blob);
        raw_checks.push_back(i);
    }
    std::optional<Answers> raw =
        ask_cat_file(git_dir, git_dir, raw_env, false, raw_requests, std::move(raw_expected), folders, timeout_secs);
    if (!raw) return std::nullopt;
    for (size_t k = 0; k < raw_checks.size(); ++k) {
        const WrittenFileCheck& check = checks[raw_checks[k]];
        Outcome& outcome = raw->outcomes[attributes.size() + k];
        bool same = false;
        if (check.found.kind == platform::FileKind::File) {
            same = outcome.same && settled(check.found, raw->began_ns);
        } else if (outcome.content) {
            same = link_holds(folders, check, *outcome.content);
        }
        state[raw_checks[k]] = same ? WrittenState::Same : WrittenState::Differs;
    }

    // Then the files through the conversions. cat-file takes attributes
    // from the work tree alone; the checkout took them from the tree it
    // wrote, whose attributes files the user may have changed since, or the
    // clone not have written yet. A work tree of HEAD's attributes files
    // alone stands in for it.
    std::vector<std::string> requests;
    std::vector<Expected> expected;
    std::vector<size_t> converted;
    for (size_t i = 0; i < checks.size(); ++i) {
        const WrittenFileCheck& check = checks[i];
        if (check.link || check.found.kind != platform::FileKind::File) continue;
        // cat-file reads the path after the blank that ends the id and any
        // more blanks: a path that starts with one cannot be asked about.
        if (check.git_path.empty() || check.git_path.front() == ' ' || check.git_path.front() == '\t') {
            state[i] = WrittenState::Unchecked;
            continue;
        }
        requests.push_back(check.blob + " " + check.git_path);
        expected.push_back(compared_answer(check));
        converted.push_back(i);
    }
    if (requests.empty()) return state;
    const std::optional<std::string> tree = make_fresh(git_dir, "tovik-leftovers-tree", std::nullopt);
    if (!tree || !lay_out_attributes(*tree, attributes, raw->outcomes)) return std::nullopt;
    const EnvPairs env = {{"GIT_DIR", git_dir}, {"GIT_WORK_TREE", *tree}};
    std::optional<Answers> answers =
        ask_cat_file(git_dir, *tree, env, true, requests, std::move(expected), folders, timeout_secs);
    if (!answers) return std::nullopt;
    for (size_t k = 0; k < converted.size(); ++k) {
        const bool same = answers->outcomes[k].same && settled(checks[converted[k]].found, answers->began_ns);
        state[converted[k]] = same ? WrittenState::Same : WrittenState::Differs;
    }
    return state;
}

}  // namespace tovik
