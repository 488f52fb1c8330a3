#include "git/snapshot.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include "git/commit_list.hpp"
#include "git/git_commands.hpp"
#include "git/parsers.hpp"
#include "git/redaction.hpp"
#include "git/remote_refspecs.hpp"
#include "git/snapshot_settings.hpp"
#include "platform/fs.hpp"
#include "util/text.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {

namespace {

// How many short git commands of one snapshot run at once. The history, the
// state it waits for and the first page do not count: they run on their own
// from the start, as what the window waits for longest.
constexpr int kConcurrentCommands = 4;

// A counting gate for the short commands.
class CommandSlots {
public:
    explicit CommandSlots(int count) : free_(count) {}
    void acquire() {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return free_ > 0; });
        --free_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            ++free_;
        }
        freed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int free_;
};

class SlotGuard {
public:
    explicit SlotGuard(CommandSlots& slots) : slots_(slots) { slots_.acquire(); }
    ~SlotGuard() { slots_.release(); }
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;

private:
    CommandSlots& slots_;
};

// Each read runs on a thread of its own, joined before the snapshot is
// returned, so it is part of the worker reading the snapshot: it carries
// that worker's stop token, or a superseded load or a closing window would
// wait for every git child these threads started.
template <typename F>
auto start(F&& f) {
    return std::async(std::launch::async, [token = current_stop_token(), f = std::forward<F>(f)]() mutable {
        StopScope scope(std::move(token));
        return f();
    });
}

// Reads the listing of the local branches; returns the full ref of the
// upstream of the branch `head`, when it has one.
std::optional<std::string> read_local_branches(const Result<std::string>& out, std::string_view head,
                                               RepoSnapshot& snapshot) {
    std::optional<std::string> head_upstream;
    if (!out) return head_upstream;
    LineCursor lines(out.value());
    while (std::optional<std::string_view> line = lines.next()) {
        const size_t nul = line->find('\0');
        if (nul == std::string_view::npos) continue;
        const std::string_view name = trim(line->substr(0, nul));
        const std::string_view rest = line->substr(nul + 1);
        const size_t oid_end = rest.find('\0');
        const std::string_view oid = trim(rest.substr(0, oid_end));
        if (name.empty() || oid.empty()) continue;
        snapshot.local_branch_oids.insert_or_assign(std::string(name), std::string(oid));
        if (name == head && oid_end != std::string_view::npos && oid_end + 1 < rest.size())
            head_upstream = std::string(rest.substr(oid_end + 1));
    }
    snapshot.local_branches.reserve(snapshot.local_branch_oids.size());
    // The map's order is byte order already.
    for (const auto& entry : snapshot.local_branch_oids) snapshot.local_branches.push_back(entry.first);
    return head_upstream;
}

// The upstream as the branch lists name a remote-tracking branch. The
// status gives git's short form, which turns into "remotes/origin/main"
// beside a local branch called "origin/main". The listing's full ref is
// taken only when the status's text is one of git's short forms of it, so
// both describe the same upstream; an upstream that is a local branch
// keeps the status's name. (The listing asks for the full ref only: git's
// short form costs a lookup of every candidate name for every branch.)
std::optional<std::string> upstream_tracking_name(const std::optional<std::string>& status_upstream,
                                                  const std::optional<std::string>& listed) {
    constexpr std::string_view kRemotes = "refs/remotes/";
    if (!status_upstream || !listed || !starts_with(*listed, kRemotes) || listed->size() == kRemotes.size())
        return status_upstream;
    const std::string& shown = *status_upstream;
    if (*listed != shown && *listed != "refs/" + shown && *listed != std::string(kRemotes) + shown)
        return status_upstream;
    return listed->substr(kRemotes.size());
}

void read_remote_branches(const Result<std::string>& out, RepoSnapshot& snapshot) {
    if (!out) return;
    LineCursor lines(out.value());
    while (std::optional<std::string_view> line = lines.next()) {
        const size_t nul = line->find('\0');
        if (nul == std::string_view::npos) continue;
        const std::string_view name = line->substr(0, nul);
        // A remote's symbolic HEAD is not a branch of its own.
        if (name.empty() || ends_with(name, "/HEAD")) continue;
        const std::string_view oid = trim(line->substr(nul + 1));
        if (oid.empty()) continue;
        snapshot.remote_branch_oids.insert_or_assign(std::string(name), std::string(oid));
    }
}

std::optional<std::string> trimmed(const Result<std::string>& out) {
    if (!out) return std::nullopt;
    const std::string_view value = trim(out.value());
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> trimmed_output(const std::string& folder, const std::vector<std::string_view>& args) {
    return trimmed(run_git(folder, args));
}

// Standard output of a run that succeeded, undecoded; none otherwise.
std::optional<std::string> output_if(const std::string& folder, const std::vector<std::string>& args) {
    Result<GitOutput> run = run_git_process(folder, args, {}, kGitTimeoutSecs);
    if (!run || run->exit_code != 0) return std::nullopt;
    return std::move(run->stdout_bytes);
}

// What a log read gave: the commits git listed, and when it did not end
// well, why (git's failure text, the runner's, or the store's limit); the
// commits are then those listed before it stopped.
struct LogRead {
    CommitList commits;
    std::optional<std::string> failure;
};

constexpr std::string_view kHistoryTooBig = "提交历史过大，无法全部读取。";

// A log read straight from git's output into the store while git is still
// writing it.
LogRead read_log(const std::string& folder, const std::vector<std::string>& args, size_t expected_commits,
                 std::stop_token stop = {}) {
    CommitListBuilder builder(expected_commits);
    bool broken = false;
    StreamCaps streaming;
    streaming.stdout_sink = [&](std::string_view piece) {
        if (broken) return;
        try {
            builder.feed(piece);
        } catch (...) {
            broken = true;  // out of memory or beyond the store's limits
        }
    };
    Result<CappedGitOutput> run = run_git_process_capped(folder, args, {}, kGitTimeoutSecs, streaming, std::move(stop));
    LogRead read;
    if (broken) {
        read.failure = std::string(kHistoryTooBig);
        return read;
    }
    try {
        read.commits = builder.finish();
    } catch (...) {
        read.failure = std::string(kHistoryTooBig);
        return read;
    }
    if (!run) {
        read.failure = run.error();
    } else if (run->output.exit_code != 0) {
        read.failure = git_failure_text(args, run->output);
    }
    return read;
}

LogRead read_history(const std::string& folder, size_t expected_commits) {
    return read_log(folder, history_log_args(), expected_commits);
}

// The newest commits of every ref in the history's format, which git writes
// while it walks. In date order git first walks the whole history; with a
// commit-graph it streams that order too, but only after a walk down to the
// oldest ref's generation (every old tag), which costs several times this
// read. Git's default order is the date order except where commit dates run
// backwards, and the whole history replaces the page anyway.
std::optional<CommitList> read_first_page(const std::string& folder, std::stop_token stop) {
    LogRead read = read_log(folder, first_page_log_args(), kFirstPageCommits, std::move(stop));
    if (read.failure) return std::nullopt;
    return std::move(read.commits);
}

// Which of the whole history and the first page ended first. A read counts
// as ended once its result is computed (it may not be in its future yet).
class HistoryOrPage {
public:
    enum class Read { History, Page };

    void ended(Read read) {
        {
            std::lock_guard lock(mutex_);
            if (!first_) first_ = read;
            if (read == Read::History) history_ended_ = true;
        }
        changed_.notify_all();
    }
    Read wait_first() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return first_.has_value(); });
        return *first_;
    }
    bool history_ended() {
        std::lock_guard lock(mutex_);
        return history_ended_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Read> first_;
    bool history_ended_ = false;
};

// Tells `reads` that `read` ended when it goes, however the read ends.
class EndedAtExit {
public:
    EndedAtExit(HistoryOrPage& reads, HistoryOrPage::Read read) : reads_(reads), read_(read) {}
    ~EndedAtExit() { reads_.ended(read_); }
    EndedAtExit(const EndedAtExit&) = delete;
    EndedAtExit& operator=(const EndedAtExit&) = delete;

private:
    HistoryOrPage& reads_;
    HistoryOrPage::Read read_;
};

}  // namespace

// What `log --all --date-order` and the sync-mark commands depend on, apart
// from the objects themselves (an object never changes under its id):
//  - every ref under refs/ with its id: branches, remote-tracking branches,
//    tags, notes, the stash (and the replace refs, which the log leaves out),
//    and each branch's upstream ref;
//  - HEAD's id, which may be reachable from no ref;
//  - the HEADs of the other worktrees, which `--all` includes as well;
//  - the shallow file (`fetch --deepen` moves the history's boundary without
//    moving any ref) and the grafts file, both of which change parents.
// The settings that change what a log writes (replace refs, the output
// encoding, signatures shown) do not count: the log asks them away.
// The state is read before the history command starts, so a change made
// while the history is read makes the next read differ and read it again.
struct HistoryOrigin {
    std::string folder;
    std::string state;
    CommitList commits;
    Shared<CommitSyncMarks> sync_marks;
    // What the marks were computed for, besides the state.
    std::string head;
    std::optional<std::string> upstream;
    bool has_ahead_behind = false;
};

namespace {

// The origins of the last few snapshots read, by folder. Weak: a history
// lives only as long as some snapshot holds it. More than one is kept
// because the snapshot read last is not always the one the window keeps (a
// read may be dropped, or overtaken by another).
class HistoryOrigins {
public:
    // A live origin of `folder` read in `state`, if any.
    std::shared_ptr<const HistoryOrigin> find(const std::string& folder, const std::string& state) {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            if (entry.folder != folder) continue;
            std::shared_ptr<const HistoryOrigin> origin = entry.origin.lock();
            if (origin && origin->state == state) return origin;
        }
        return nullptr;
    }
    // The number of commits the last live origin of `folder` holds.
    size_t commit_count(const std::string& folder) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            if (it->folder != folder) continue;
            if (std::shared_ptr<const HistoryOrigin> origin = it->origin.lock()) return origin->commits.size();
        }
        return 0;
    }
    void remember(const std::shared_ptr<const HistoryOrigin>& origin) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](const Entry& e) { return e.origin.expired() || e.origin.lock() == origin; });
        entries_.push_back({origin->folder, origin});
        if (entries_.size() > kKept) entries_.erase(entries_.begin());
    }

private:
    static constexpr size_t kKept = 8;
    struct Entry {
        std::string folder;
        std::weak_ptr<const HistoryOrigin> origin;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;  // oldest first
};

// Never destroyed: a snapshot read still running while the program exits
// looks it up after the static destructors have run.
HistoryOrigins& history_origins() {
    static HistoryOrigins& origins = *new HistoryOrigins;
    return origins;
}

void append_part(std::string& state, std::string_view name, const std::optional<std::string>& value) {
    state.append(name);
    state.push_back(value ? '=' : '!');
    if (value) {
        state.append(std::to_string(value->size()));
        state.push_back(':');
        state.append(*value);
    }
    state.push_back('\n');
}

std::optional<std::string> read_optional_file(const std::string& folder, std::string_view path) {
    const std::string full = platform::is_absolute_path(path) ? std::string(path) : platform::join_path(folder, path);
    Result<std::optional<std::string>> content = platform::read_file_if_exists(full);
    if (!content) return std::nullopt;
    return content.value() ? *content.value() : std::string("(none)");
}

// The paths of the repository's files that the snapshot reads, one a line:
// the shallow and grafts files, the common git folder, and origin's files of
// remotes and of branches (older places of a remote's address).
std::optional<std::string> read_git_paths(const std::string& folder) {
    return output_if(folder, {"rev-parse", "--git-path", "shallow", "--git-path", "info/grafts", "--git-common-dir",
                              "--git-path", "remotes/origin", "--git-path", "branches/origin"});
}
constexpr size_t kGitPathLines = 5;

// Whether origin's file of remotes or of branches exists; none when the
// paths are unknown.
std::optional<bool> origin_files_exist(const std::string& folder, const std::optional<std::string>& paths) {
    if (!paths) return std::nullopt;
    const std::vector<std::string_view> lines = split_lines(*paths);
    if (lines.size() != kGitPathLines) return std::nullopt;
    for (const std::string_view path : {lines[3], lines[4]}) {
        const std::string full =
            platform::is_absolute_path(path) ? std::string(path) : platform::join_path(folder, path);
        if (platform::path_exists(full)) return true;
    }
    return false;
}

// The state (see HistoryOrigin) as one text; none when a part cannot be
// read, so that nothing is reused on a guess. `head_oid` is the output of
// `rev-parse HEAD` and `git_paths` that of read_git_paths, both run by the
// caller. The history waits for it, so its commands take no slot: they
// never queue behind the status of a big tree.
std::optional<std::string> read_history_state(const std::string& folder,
                                              const std::shared_future<std::optional<std::string>>& head_oid,
                                              const std::shared_future<std::optional<std::string>>& git_paths) {
    auto refs = start([&] {
        return output_if(folder, {"for-each-ref", "--format=%(refname)%00%(objectname)%00%(upstream)"});
    });
    const std::optional<std::string>& paths = git_paths.get();
    std::string state;
    std::optional<std::string> worktrees;
    if (paths) {
        const std::vector<std::string_view> lines = split_lines(*paths);
        if (lines.size() != kGitPathLines) return std::nullopt;
        append_part(state, "shallow", read_optional_file(folder, lines[0]));
        append_part(state, "grafts", read_optional_file(folder, lines[1]));
        const std::string common =
            platform::is_absolute_path(lines[2]) ? std::string(lines[2]) : platform::join_path(folder, lines[2]);
        if (platform::is_directory(platform::join_path(common, "worktrees"))) {
            worktrees = output_if(folder, {"worktree", "list", "--porcelain", "-z"});
            if (!worktrees) return std::nullopt;
        } else {
            worktrees = std::string();
        }
    }
    const std::optional<std::string> ref_list = refs.get();
    if (!paths || !ref_list) return std::nullopt;
    append_part(state, "worktrees", worktrees);
    append_part(state, "HEAD", head_oid.get());
    append_part(state, "refs", ref_list);
    return state;
}

// The arguments both history reads share, around the part that chooses the
// commits. The history is the one the rollback acts on: the repository's
// own objects, whatever commits the replace refs stand in for them, and the
// replace refs add no commits of their own. What the user's settings add to
// a log (signature checks, another output encoding) is asked away; the
// fields end in NULs, which git never prints inside one.
std::vector<std::string> log_args(std::vector<std::string> walk) {
    std::vector<std::string> args = {"--no-replace-objects", "log", "--exclude=refs/replace/*", "--all"};
    args.insert(args.end(), walk.begin(), walk.end());
    args.insert(args.end(), {"--date=iso-strict", "--no-show-signature", "--encoding=UTF-8", "-z",
                             "--format=%H%x00%P%x00%an <%ae>%x00%aI%x00%s"});
    return args;
}

}  // namespace

std::vector<std::string> history_log_args() { return log_args({"--date-order"}); }

std::vector<std::string> first_page_log_args() { return log_args({"-n", std::to_string(kFirstPageCommits)}); }

Result<std::vector<StatusEntry>> read_tracked_changes(const std::string& folder,
                                                      const std::vector<std::string>& paths) {
    // Without a pathspec the status would read the whole tree.
    if (paths.empty()) return std::vector<StatusEntry>{};
    // Untracked files are listed, or a submodule's untracked files would not
    // count as a change of it; their records are left out below.
    std::vector<std::string> args = {"--literal-pathspecs", "status", "--porcelain=2", "-z", "--no-renames", "--"};
    args.insert(args.end(), paths.begin(), paths.end());
    Result<std::string> out = run_git_raw(folder, std::move(args));
    if (!out) return out.take_failure();
    // Without renames every field is a record of its own.
    std::string tracked;
    for (std::string_view record : split(out.value(), '\0')) {
        if (record.empty() || starts_with(record, "? ") || starts_with(record, "! ")) continue;
        tracked.append(record);
        tracked.push_back('\0');
    }
    return parse_porcelain_v2_status(tracked).entries;
}

std::string origin_address_without_user(std::string_view address) {
    if (address.find("://") != std::string_view::npos) return sanitize_url(address);
    const size_t at = address.find('@');
    if (at == std::string_view::npos) return std::string(address);
    return std::string(address.substr(at + 1));
}

CommitSyncMarks read_sync_marks(const std::string& folder, std::string_view head, std::string_view head_oid,
                                std::string_view upstream) {
    CommitSyncMarks unavailable;
    unavailable.unavailable = std::string(kSyncMarksUnavailable);

    const std::string branch_ref = "refs/heads/" + std::string(head);
    Result<std::string> refs = run_git(
        folder,
        {"for-each-ref", "--format=%(refname)%00%(objectname)%00%(upstream)%00%(upstream:short)", branch_ref});
    if (!refs) return unavailable;

    std::optional<std::string> upstream_ref;
    LineCursor lines(refs.value());
    while (std::optional<std::string_view> line = lines.next()) {
        SplitCursor split(*line, '\0');
        const std::vector<std::string_view> fields = collect_split_fields(split);
        if (fields.size() != 4 || fields[0] != branch_ref) continue;
        // The branch moved or changed its upstream since the status and HEAD
        // were read: marks computed now would not match the snapshot.
        if (fields[1] != head_oid || fields[3] != upstream || fields[2].empty()) return unavailable;
        upstream_ref = std::string(fields[2]);
        break;
    }
    if (!upstream_ref) return unavailable;  // the branch is gone

    const std::optional<std::string> upstream_oid =
        trimmed_output(folder, {"rev-parse", "--verify", *upstream_ref + "^{commit}"});
    if (!upstream_oid) return unavailable;

    // The two sides are independent: one runs beside the other.
    // Counted in the history the list shows: the repository's own commits.
    auto pull_side = start([&] {
        return run_git(folder, {"--no-replace-objects", "rev-list", *upstream_oid, "--not", head_oid, "--"});
    });
    Result<std::string> push_side =
        run_git(folder, {"--no-replace-objects", "rev-list", head_oid, "--not", *upstream_oid, "--"});
    Result<std::string> pulled = pull_side.get();
    if (!pulled || !push_side) return unavailable;

    CommitSyncMarks marks;
    marks.upstream_only = collect_line_set(pulled.value());
    marks.local_only = collect_line_set(push_side.value());
    return marks;
}

namespace {

// Left alive on purpose: snapshot workers may still read it while the
// program exits.
const std::vector<std::string>& status_args() {
    static const auto* args =
        new std::vector<std::string>{"status", "--porcelain=2", "--branch", "--untracked-files=all", "-z"};
    return *args;
}

// What the snapshot reads beside the status and the history, each with one
// short git run.
struct ShortReads {
    std::optional<std::string> head_oid;
    Result<std::string> local_branches;
    Result<std::string> remote_branches;
    SnapshotSettings settings;
};

// What the snapshot takes from the configuration, with one git run; a
// second only for a configuration whose origin address the listing cannot
// tell. Nothing when the configuration cannot be read.
SnapshotSettings read_settings(const std::string& folder, CommandSlots& slots,
                               const std::shared_future<std::optional<std::string>>& git_paths) {
    Result<std::vector<ScopedSetting>> listed = [&] {
        SlotGuard slot(slots);
        return read_scoped_settings(folder, snapshot_settings_pattern(), true);
    }();
    if (!listed) return SnapshotSettings{};
    SnapshotSettings settings =
        snapshot_settings_of(listed.value(), [&] { return origin_files_exist(folder, git_paths.get()); });
    if (settings.origin_needs_git) {
        SlotGuard slot(slots);
        settings.origin_address = trimmed_output(folder, {"remote", "get-url", "origin"});
    }
    return settings;
}

// Fills everything of `snapshot` but its history and sync marks, and gives
// git's short form of the upstream that the status names, which the sync
// marks compare with. Without a status (`status_run` null) the working
// tree's part stays empty and `status_complete` false. Fails only when the
// status failed.
Result<std::optional<std::string>> fill_state(RepoSnapshot& snapshot, const std::string& folder,
                                              const ShortReads& shorts, const Result<GitOutput>* status_run) {
    // Git's warnings are kept: a folder it cannot open is otherwise
    // indistinguishable from a clean one. The output stays undecoded: the
    // entries' paths stay the bytes git printed, so a name that is not UTF-8
    // is never confused with the name its decoding spells.
    std::optional<PorcelainStatus> parsed;
    std::optional<std::string> shown_upstream;
    if (status_run) {
        if (!*status_run) return Failure{status_run->error()};
        if ((*status_run)->exit_code != 0) return Failure{git_failure_text(status_args(), status_run->value())};
        snapshot.status_warning = git_warning_text(status_run->value());
        parsed = parse_porcelain_v2_status((*status_run)->stdout_bytes);
        // Branch names are texts like those of every other command read here.
        snapshot.head = decode_utf8_lossy(parsed->head);
    }
    const std::optional<std::string> listed_upstream =
        read_local_branches(shorts.local_branches, snapshot.head, snapshot);
    if (parsed) {
        if (parsed->upstream) shown_upstream = decode_utf8_lossy(*parsed->upstream);
        snapshot.upstream = upstream_tracking_name(shown_upstream, listed_upstream);
        snapshot.ahead = parsed->ahead;
        snapshot.behind = parsed->behind;
        snapshot.has_ahead_behind = parsed->has_ahead_behind;
        snapshot.entries = std::move(parsed->entries);
        snapshot.change_count = static_cast<uint32_t>(snapshot.entries.size());
    }
    snapshot.status_complete = parsed.has_value();
    snapshot.head_oid = shorts.head_oid;
    snapshot.path = folder;
    if (shorts.settings.origin_address)
        snapshot.origin_url = origin_address_without_user(*shorts.settings.origin_address);
    read_remote_branches(shorts.remote_branches, snapshot);
    snapshot.remote_fetch_refspecs = shorts.settings.remote_fetch_refspecs;
    snapshot.user_name = shorts.settings.user_name;
    snapshot.user_email = shorts.settings.user_email;
    return shown_upstream;
}

Result<RepoSnapshot> read_snapshot(const std::string& folder, bool reuse, const FirstPageSink* first_page) {
    CommandSlots slots(kConcurrentCommands);
    // The first page starts at once, beside everything else. It is stopped
    // when the whole history ends first, or when the snapshot's worker is.
    HistoryOrPage history_or_page;
    std::stop_source page_stop;
    std::optional<std::stop_callback<std::function<void()>>> page_stop_link;
    std::future<std::optional<CommitList>> page;
    if (first_page && *first_page) {
        page_stop_link.emplace(current_stop_token(), std::function<void()>([&page_stop] { page_stop.request_stop(); }));
        page = start([&folder, &history_or_page, stop = page_stop.get_token()] {
            EndedAtExit ended(history_or_page, HistoryOrPage::Read::Page);
            return read_first_page(folder, stop);
        });
    }
    const auto run_short = [&](std::vector<std::string_view> args) {
        return [&slots, &folder, args = std::move(args)] {
            SlotGuard slot(slots);
            return run_git(folder, args);
        };
    };

    // Every command is independent of the others except the history (which
    // waits for the state it is recognised by) and the sync marks (which
    // need the status and HEAD).
    std::shared_future<std::optional<std::string>> head_oid = start([&] {
                                                                  return trimmed_output(folder, {"rev-parse", "HEAD"});
                                                              }).share();
    std::shared_future<std::optional<std::string>> git_paths = start([&] { return read_git_paths(folder); }).share();
    // Each thread waits on its own copy of a shared result.
    auto state = start([&folder, head_oid, git_paths] { return read_history_state(folder, head_oid, git_paths); });
    auto status_out = start([&slots, &folder] {
        SlotGuard slot(slots);
        return run_git_process(folder, status_args(), {}, kGitTimeoutSecs);
    });
    // The name after refs/heads/ as it is: git's short form turns a branch
    // named like a remote-tracking one ("origin/main") into "heads/origin/main".
    auto local_out =
        start(run_short({"for-each-ref", "--format=%(refname:strip=2)%00%(objectname)%00%(upstream)", "refs/heads"}));
    auto remote_out = start(run_short({"for-each-ref", "--format=%(refname:strip=2)%00%(objectname)", "refs/remotes"}));
    auto settings_out = start([&folder, &slots, git_paths] { return read_settings(folder, slots, git_paths); });

    // The history, on its own thread once the state is known.
    std::shared_future<std::optional<std::string>> known_state = state.share();
    std::shared_future<std::shared_ptr<const HistoryOrigin>> previous =
        start([&]() -> std::shared_ptr<const HistoryOrigin> {
            const std::optional<std::string>& now = known_state.get();
            if (!reuse || !now) return nullptr;
            return history_origins().find(folder, *now);
        }).share();
    auto history = start([&]() -> LogRead {
        EndedAtExit ended(history_or_page, HistoryOrPage::Read::History);
        if (const std::shared_ptr<const HistoryOrigin>& same = previous.get()) return LogRead{same->commits, {}};
        return read_history(folder, history_origins().commit_count(folder));
    });

    // The short reads are taken once, by the page or by the whole snapshot,
    // whichever needs them first.
    std::optional<ShortReads> shorts;
    const auto take_shorts = [&]() -> const ShortReads& {
        if (!shorts) {
            shorts = ShortReads{head_oid.get(), local_out.get(), remote_out.get(), settings_out.get()};
        }
        return *shorts;
    };
    std::optional<Result<GitOutput>> status_run;
    const auto take_status = [&]() -> const Result<GitOutput>& {
        if (!status_run) status_run = status_out.get();
        return *status_run;
    };

    std::optional<LogRead> history_read;
    const auto take_history = [&]() -> const LogRead& {
        if (!history_read) history_read = history.get();
        return *history_read;
    };

    // The first page goes out as soon as rows are in: it waits for the short
    // reads, which end long before, but not for the status of a big tree nor
    // for the sync marks, which take a few git runs one after the other. When
    // the whole history ended first, the page shows all of it; then, with the
    // status in too, the whole snapshot is only the sync marks away and no
    // page goes out.
    if (page.valid()) {
        if (history_or_page.wait_first() == HistoryOrPage::Read::History) page_stop.request_stop();
        const bool complete = history_or_page.history_ended();
        // A whole history that failed goes out with the snapshot, which
        // says so, not as a page.
        std::optional<CommitList> rows;
        if (!complete) {
            rows = page.get();
        } else if (!take_history().failure) {
            rows = take_history().commits;
        }
        const bool status_in = status_run || status_out.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        RepoSnapshot shown;
        if (rows && !(complete && status_in) &&
            fill_state(shown, folder, take_shorts(), status_in ? &take_status() : nullptr)) {
            shown.commits = std::move(*rows);
            shown.history_complete = complete;
            (*first_page)(std::move(shown));
        }
    }

    RepoSnapshot snapshot;
    Result<std::optional<std::string>> shown_upstream = fill_state(snapshot, folder, take_shorts(), &take_status());
    if (!shown_upstream) return shown_upstream.take_failure();

    const std::optional<std::string>& now = known_state.get();
    const std::shared_ptr<const HistoryOrigin>& same = previous.get();
    // The marks of the same state serve when they were computed for the same
    // branch and upstream, and not given up on.
    const bool same_marks = same && !same->sync_marks->unavailable && same->head == snapshot.head &&
                            same->upstream == snapshot.upstream && same->has_ahead_behind;
    if (snapshot.upstream && snapshot.head_oid && snapshot.has_ahead_behind) {
        if (same_marks) {
            snapshot.sync_marks = same->sync_marks;
        } else {
            snapshot.sync_marks =
                read_sync_marks(folder, snapshot.head, *snapshot.head_oid, shown_upstream->value_or(""));
        }
    }

    const LogRead& history_read_in = take_history();
    snapshot.commits = history_read_in.commits;
    snapshot.history_failure = history_read_in.failure;
    if (same && same->sync_marks.shares_with(snapshot.sync_marks) && same->head == snapshot.head &&
        same->upstream == snapshot.upstream && same->has_ahead_behind == snapshot.has_ahead_behind) {
        // Nothing new: the snapshot holds the very origin it was recognised by.
        snapshot.history_origin = same;
    } else if (now && !snapshot.history_failure) {
        auto origin = std::make_shared<HistoryOrigin>();
        origin->folder = folder;
        origin->state = *now;
        origin->commits = snapshot.commits;
        origin->sync_marks = snapshot.sync_marks;
        origin->head = snapshot.head;
        origin->upstream = snapshot.upstream;
        origin->has_ahead_behind = snapshot.has_ahead_behind;
        snapshot.history_origin = origin;
        history_origins().remember(origin);
    }
    return snapshot;
}

}  // namespace

Result<RepoSnapshot> read_repo_snapshot(const std::string& folder) { return read_snapshot(folder, true, nullptr); }

Result<RepoSnapshot> read_repo_snapshot(const std::string& folder, const FirstPageSink& first_page) {
    return read_snapshot(folder, true, &first_page);
}

std::optional<CommitList> read_first_page(const std::string& folder) { return read_first_page(folder, {}); }

Result<RepoSnapshot> read_repo_snapshot_in_full(const std::string& folder) {
    return read_snapshot(folder, false, nullptr);
}

}  // namespace tovik
