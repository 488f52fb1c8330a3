#include "worktree/diff_load.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "git/git_commands.hpp"
#include "git/repo_open.hpp"
#include "platform/fs.hpp"
#include "util/text.hpp"
#include "worktree/hunk_patch.hpp"
#include "worktree/safe_path.hpp"

namespace tovik {

namespace {

// Arguments that come first on every diff command line whose output is
// parsed or applied. Non-ASCII names stay readable instead of becoming
// quoted octal escapes, which would also hide the "--- a/" and "+++ b/"
// lines from the hunk cut-out; a blank context line keeps its leading blank
// instead of becoming an empty line that ends the hunk for the parser.
// Constant arrays, never destroyed: a load may still read them while the
// program exits.
constexpr const char* kDiffPrelude[] = {"-c", "core.quotePath=false", "-c", "diff.suppressBlankEmpty=false",
                                        "--literal-pathspecs"};

// Output options that keep a user's diff settings from changing what is
// parsed: colour, external diff programs, missing or mnemonic prefixes, a
// submodule shown as its log or its own inner diff instead of the gitlink's
// lines, and neighbouring hunks fused over the unchanged lines between them.
constexpr const char* kPlainDiffOptions[] = {"--no-color",      "--no-ext-diff",     "--src-prefix=a/",
                                             "--dst-prefix=b/", "--submodule=short", "--inter-hunk-context=0"};

// The context of a shown diff is git's default, whatever diff.context says: a
// hunk cut out of it is placed by those lines, and one without any is taken
// by git apply as lying at the end of its file.
constexpr const char* kShownContext = "--unified=3";

// The path in git's spelling: where "\\" separates folders (Windows) it
// becomes "/"; elsewhere it is part of a name and stays.
std::string forward_slashes(std::string_view path) {
    std::string out(path);
    if (platform::preferred_separator() != '\\') return out;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// With both names of a staged rename in the pathspec, --find-renames pairs
// them: the diff shows the rename and the changed lines only, not a new file.
std::vector<std::string> worktree_diff_args(const std::string& path, bool staged,
                                            const std::optional<std::string>& renamed_from) {
    std::vector<std::string> args(std::begin(kDiffPrelude), std::end(kDiffPrelude));
    args.push_back("diff");
    args.insert(args.end(), std::begin(kPlainDiffOptions), std::end(kPlainDiffOptions));
    args.push_back(kShownContext);
    args.push_back("--no-textconv");
    args.push_back("--find-renames");
    if (staged) args.push_back("--cached");
    args.push_back("--");
    if (staged && renamed_from) args.push_back(*renamed_from);
    args.push_back(path);
    return args;
}

Result<bool> is_untracked(const std::string& root, const std::string& path) {
    Result<std::string> listed =
        run_git_raw(root, {"--literal-pathspecs", "ls-files", "--others", "--exclude-standard", "-z", "--", path});
    if (!listed) return listed.take_failure();
    const std::string wanted = forward_slashes(path);
    for (std::string_view piece : split(listed.value(), '\0'))
        if (piece == wanted) return true;
    return false;
}

std::string unreadable_untracked(std::string_view path, std::string_view error) {
    return fmt::format("无法读取未跟踪文件 {}：{}", decode_utf8_lossy(path), error);
}

std::string untracked_binary_text(std::string_view path, uint64_t size) {
    return fmt::format("未跟踪二进制文件：{}（{} 字节）", path, size);
}

// Whether git would call the content binary: a NUL among its first bytes.
bool looks_binary(std::string_view content) {
    return content.substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos;
}

// The old name of the rename whose new name is `path` in the diff from
// `parent` to `commit`, paired as the commit's file list pairs them; none
// when the file was not renamed. Only with both names in its pathspec does
// git pair them, instead of showing a new file.
Result<std::optional<std::string>> renamed_from_in_commit(const std::string& root, const std::string& parent,
                                                          const std::string& commit, const std::string& path) {
    // Only a path the parent lacks can be a rename's new name: for any other
    // the one-entry look spares the whole commit's rename detection.
    Result<std::string> in_parent =
        run_git_raw(root, {"--no-replace-objects", "--literal-pathspecs", "ls-tree", "-z", parent, "--", path});
    if (!in_parent) return in_parent.take_failure();
    if (!in_parent.value().empty()) return std::optional<std::string>();
    Result<std::string> renames =
        run_git_raw(root, {"--no-replace-objects", "diff", "--no-ext-diff", "--no-textconv", "--name-status", "-z",
                           "--find-renames", "--diff-filter=R", parent, commit});
    if (!renames) return renames.take_failure();
    // "R{score}", NUL, the old name, NUL, the new name, NUL, for each rename.
    const std::vector<std::string_view> pieces = split(renames.value(), '\0');
    for (size_t i = 0; i + 2 < pieces.size(); i += 3)
        if (starts_with(pieces[i], "R") && pieces[i + 2] == path) return std::optional<std::string>(pieces[i + 1]);
    return std::optional<std::string>();
}

// The size of a blob git names as `spec` ("{rev}:{path}", ":0:{path}"), or
// none when there is none.
std::optional<uint64_t> blob_size(const std::string& root, const std::string& spec) {
    Result<std::string> size = run_git_raw(root, {"--no-replace-objects", "cat-file", "-s", spec});
    unsigned long long value = 0;
    if (!size || !parse_u64(trim(size.value()), value)) return std::nullopt;
    return static_cast<uint64_t>(value);
}

// The size of the file a working-tree diff is about: the side the change
// leads to (the working tree, or the index for a staged diff), else, where
// the change deletes the file, the side it comes from.
std::optional<uint64_t> worktree_diff_file_size(const std::string& root, const std::string& path, bool staged) {
    const std::string index_entry = ":0:" + forward_slashes(path);
    if (!staged) {
        Result<platform::LinkStatus> status = platform::status_no_follow(join_repo_path(root, path));
        if (status && status->kind == platform::FileKind::File) return status->size;
        return blob_size(root, index_entry);
    }
    if (std::optional<uint64_t> size = blob_size(root, index_entry)) return size;
    return blob_size(root, "HEAD:" + forward_slashes(path));
}

// The same for a commit's diff of one file: the file as the commit left it,
// else (the commit deleted it) as it was in the parent, under its old name
// when the commit renamed it.
std::optional<uint64_t> commit_diff_file_size(const std::string& root, const std::string& commit,
                                              const std::optional<std::string>& parent, const std::string& path,
                                              const std::optional<std::string>& renamed_from) {
    if (std::optional<uint64_t> size = blob_size(root, commit + ":" + forward_slashes(path))) return size;
    if (!parent) return std::nullopt;
    return blob_size(root, *parent + ":" + forward_slashes(renamed_from.value_or(path)));
}

// The bound as the notices say it.
std::string bound_text(uint64_t bytes) {
    constexpr uint64_t kMiB = uint64_t{1024} * 1024;
    if (bytes > 0 && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
    if (bytes > 0 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes / 1024);
    return fmt::format("{} 字节", bytes);
}

constexpr const char* kEmptyFileLine = "(empty file)\n";

// The lines of an untracked file as its made-up patch shows them: split at
// line feeds, a carriage return before one dropped, so "\r\n" reads as "\n".
// Each line is handed to `each` in turn; no list of them is made, which for
// a file of millions of empty lines would be many times its size.
template <typename Each>
void for_each_content_line(std::string_view content, Each&& each) {
    size_t start = 0;
    while (start < content.size()) {
        const size_t nl = content.find('\n', start);
        if (nl == std::string_view::npos) {
            each(content.substr(start));
            return;
        }
        size_t end = nl;
        if (end > start && content[end - 1] == '\r') --end;
        each(content.substr(start, end - start));
        start = nl + 1;
    }
}

size_t content_line_count(std::string_view content) {
    const auto feeds = static_cast<size_t>(std::count(content.begin(), content.end(), '\n'));
    return feeds + (content.empty() || content.back() == '\n' ? 0 : 1);
}

// The size decode_utf8_lossy gives `bytes`: each byte that is no part of a
// valid character becomes a three-byte replacement character.
uint64_t lossy_size(std::string_view bytes) {
    uint64_t size = 0;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t start = pos;
        const char32_t cp = next_code_point(bytes, pos);
        size += cp < 0x80 ? 1 : cp == 0xFFFD ? 3 : pos - start;
    }
    return size;
}

std::string untracked_patch_header(std::string_view p, size_t lines) {
    return fmt::format("diff --git a/{} b/{}\nnew file mode 100644\n--- /dev/null\n+++ b/{}\n@@ -0,0 +1,{} @@\n", p, p,
                       p, lines);
}

}  // namespace

std::string diff_too_large_text(std::string_view path, std::optional<uint64_t> size, uint64_t bound) {
    if (!size) return fmt::format("文件差异超过 {}，不显示其内容：{}", bound_text(bound), path);
    return fmt::format("文件差异超过 {}，不显示其内容：{}（文件大小 {} 字节）", bound_text(bound), path, *size);
}

std::string commit_diff_too_large_text(uint64_t bound) {
    return fmt::format("提交差异超过 {}，不显示其内容；请在文件列表中选择单个文件查看。", bound_text(bound));
}

Result<std::string> untracked_entry_text(const std::string& root, const std::string& path, uint64_t max_diff_bytes) {
    const std::string full = join_repo_path(root, path);
    Result<platform::LinkStatus> status = platform::status_no_follow(full);
    if (!status) return Failure{unreadable_untracked(path, status.error())};
    if (status->kind == platform::FileKind::Link) {
        // Never followed: a link may dangle, loop or lead to a folder, and
        // git records only where it points.
        Result<std::string> target = platform::read_link(full);
        if (!target) return Failure{unreadable_untracked(path, target.error())};
        return untracked_link_patch(path, target.value());
    }
    if (status->kind == platform::FileKind::Other) return untracked_not_regular_text(path);

    // Each read opens the entry anew and reads it only as a regular file:
    // it may have been replaced since it was listed, by a pipe whose read
    // would wait for a writer for good.
    Result<platform::RegularFilePrefix> head = platform::read_regular_file_prefix(full, kBinaryProbeBytes);
    if (!head) return Failure{unreadable_untracked(path, head.error())};
    if (head->kind != platform::FileKind::File) return untracked_not_regular_text(path);
    const uint64_t size = std::max<uint64_t>(head->size, head->bytes.size());
    if (looks_binary(head->bytes)) return untracked_binary_text(path, size);
    if (size > kUntrackedDiffMaxBytes) return untracked_too_large_text(path, size);

    // One byte past the limit tells a file that grew since it was looked at.
    Result<platform::RegularFilePrefix> content = platform::read_regular_file_prefix(full, kUntrackedDiffMaxBytes + 1);
    if (!content) return Failure{unreadable_untracked(path, content.error())};
    if (content->kind != platform::FileKind::File) return untracked_not_regular_text(path);
    if (content->bytes.size() > kUntrackedDiffMaxBytes) return untracked_too_large_text(path, content->bytes.size());
    if (looks_binary(content->bytes)) return untracked_binary_text(path, content->bytes.size());
    // The patch is bounded as git's diffs are: a file of empty lines well
    // under the file bound makes a patch twice its size.
    if (untracked_file_patch_size(path, content->bytes) > max_diff_bytes)
        return diff_too_large_text(path, content->bytes.size(), max_diff_bytes);
    return untracked_file_patch(path, content->bytes);
}

std::string untracked_not_regular_text(std::string_view path) {
    return fmt::format("未跟踪的条目不是普通文件，不显示其内容：{}", path);
}

std::string untracked_too_large_text(std::string_view path, uint64_t size) {
    return fmt::format("未跟踪文件超过 64 MiB，不显示其内容：{}（{} 字节）", path, size);
}

std::string untracked_link_patch(std::string_view path, std::string_view target) {
    const std::string p = forward_slashes(path);
    return fmt::format(
        "diff --git a/{} b/{}\nnew file mode 120000\n--- /dev/null\n+++ b/{}\n@@ -0,0 +1 @@\n+{}\n"
        "\\ No newline at end of file\n",
        p, p, p, target);
}

std::string worktree_diff_key(std::string_view path, bool staged) {
    return fmt::format("{}:{}", staged ? "staged" : "unstaged", path);
}

std::string commit_diff_key(std::string_view commit, const std::optional<std::string>& path) {
    return fmt::format("commit:{}:{}", commit, path ? std::string_view(*path) : std::string_view("*"));
}

bool diff_load_accepted(const DiffLoad& load, uint64_t current_generation, std::string_view current_key) {
    return load.generation == current_generation && load.key == current_key;
}

uint64_t untracked_file_patch_size(std::string_view path, std::string_view content) {
    const std::string header = untracked_patch_header(forward_slashes(path), content_line_count(content));
    if (content.empty()) return header.size() + std::string_view(kEmptyFileLine).size();
    uint64_t size = header.size();
    for_each_content_line(content, [&](std::string_view line) { size += 1 + lossy_size(line) + 1; });
    return size;
}

std::string untracked_file_patch(std::string_view path, std::string_view content) {
    std::string out = untracked_patch_header(forward_slashes(path), content_line_count(content));
    if (content.empty()) return out + kEmptyFileLine;
    // Exactly the room the patch takes: a patch near the bound is not made
    // twice its size by a doubling.
    out.reserve(untracked_file_patch_size(path, content));
    for_each_content_line(content, [&](std::string_view line) {
        out += '+';
        if (is_valid_utf8(line))
            out += line;
        else
            out += decode_utf8_lossy(line);
        out += '\n';
    });
    return out;
}

Result<DiffLoad> worktree_file_diff_in_root(const std::string& root, const std::string& path, bool staged,
                                            uint64_t generation, const std::optional<std::string>& renamed_from,
                                            uint64_t max_diff_bytes) {
    if (Status exact = check_exact_path(path); !exact) return exact.take_failure();
    if (renamed_from) {
        if (Status exact = check_exact_path(*renamed_from); !exact) return exact.take_failure();
    }
    // The bytes git printed: a name or a line that is not UTF-8 stays as it
    // is, so a patch cut from this text names the same file and lines again.
    Result<std::optional<std::string>> diff =
        run_git_raw_bounded(root, worktree_diff_args(path, staged, renamed_from), max_diff_bytes);
    if (!diff) return diff.take_failure();
    if (!diff.value()) {
        return DiffLoad{worktree_diff_key(path, staged),
                        diff_too_large_text(path, worktree_diff_file_size(root, path, staged), max_diff_bytes),
                        {},
                        generation};
    }
    std::string text = std::move(*diff.value());

    if (!staged && trim(text).empty()) {
        Result<bool> untracked = is_untracked(root, path);
        if (!untracked) return untracked.take_failure();
        if (untracked.value()) {
            Result<std::string> shown = untracked_entry_text(root, path, max_diff_bytes);
            if (!shown) return shown.take_failure();
            text = std::move(shown.value());
        }
    }

    if (trim(text).empty()) text = staged ? kNoStagedDiff : kNoUnstagedDiff;
    return DiffLoad{worktree_diff_key(path, staged), std::move(text), {}, generation};
}

Result<std::string> commit_patch(const std::string& root, const std::string& commit,
                                 const std::optional<std::string>& path, uint64_t max_diff_bytes) {
    // The commit as the history lists it, not one a replace ref stands in.
    Result<std::string> parents =
        run_git_args(root, {"--no-replace-objects", "rev-list", "--parents", "-n", "1", commit});
    if (!parents) return parents.take_failure();
    const std::vector<std::string_view> ids = split_words(parents.value());

    if (path) {
        if (Status exact = check_exact_path(*path); !exact) return exact.take_failure();
    }
    std::optional<std::string> renamed_from;
    if (ids.size() >= 2 && path) {
        Result<std::optional<std::string>> source = renamed_from_in_commit(root, std::string(ids[1]), commit, *path);
        if (!source) return source.take_failure();
        renamed_from = std::move(source.value());
        if (renamed_from) {
            if (Status exact = check_exact_path(*renamed_from); !exact) return exact.take_failure();
        }
    }

    std::vector<std::string> args(std::begin(kDiffPrelude), std::end(kDiffPrelude));
    args.insert(args.begin(), "--no-replace-objects");
    if (ids.size() >= 2) {
        args.push_back("diff");
        args.insert(args.end(), std::begin(kPlainDiffOptions), std::end(kPlainDiffOptions));
        args.insert(args.end(),
                    {kShownContext, "--no-textconv", "--patch", "--find-renames", std::string(ids[1]), commit});
    } else {
        args.push_back("diff-tree");
        args.insert(args.end(), std::begin(kPlainDiffOptions), std::end(kPlainDiffOptions));
        args.insert(args.end(), {kShownContext, "--root", "--no-commit-id", "--patch", "--find-renames", "-r", commit});
    }
    if (path) {
        args.push_back("--");
        if (renamed_from) args.push_back(*renamed_from);
        args.push_back(*path);
    }
    Result<std::optional<std::string>> diff = run_git_raw_bounded(root, args, max_diff_bytes);
    if (!diff) return diff.take_failure();
    if (!diff.value()) {
        if (!path) return commit_diff_too_large_text(max_diff_bytes);
        const std::optional<std::string> parent =
            ids.size() >= 2 ? std::optional<std::string>(ids[1]) : std::optional<std::string>();
        return diff_too_large_text(*path, commit_diff_file_size(root, commit, parent, *path, renamed_from),
                                   max_diff_bytes);
    }
    if (trim(*diff.value()).empty()) return std::string(kEmptyCommitDiff);
    return std::move(*diff.value());
}

Result<std::vector<HunkHeader>> changes_since_commit(const std::string& root, const std::string& commit,
                                                     const std::string& path) {
    if (Status exact = check_exact_path(path); !exact) return exact.take_failure();
    std::vector<std::string> args(std::begin(kDiffPrelude), std::end(kDiffPrelude));
    args.insert(args.begin(), "--no-replace-objects");
    args.push_back("diff");
    args.insert(args.end(), std::begin(kPlainDiffOptions), std::end(kPlainDiffOptions));
    args.insert(args.end(), {"--no-textconv", "--unified=0", commit, "--", path});
    // Only the hunk headers are wanted, but a file rewritten since needs its
    // whole diff read for them: past the bound its lines are not placed.
    Result<std::optional<std::string>> diff = run_git_raw_bounded(root, args, kDiffMaxBytes);
    if (!diff) return diff.take_failure();
    if (!diff.value()) return Failure{diff_too_large_text(path, std::nullopt, kDiffMaxBytes)};
    return hunk_headers_of(**diff);
}

std::vector<HunkState> compute_hunk_states(const std::string& root, std::string_view patch,
                                           const std::vector<HunkHeader>& later_changes) {
    const size_t hunks = count_hunk_headers(patch);
    std::vector<HunkState> states;
    states.reserve(hunks);
    for (size_t i = 0; i < hunks; ++i) {
        Result<HunkPatch> cut = extract_hunk_patch(patch, i);
        if (!cut) {
            states.push_back(HunkState::NotRevertible);
            continue;
        }
        Result<TempPatchFile> file = write_temp_patch(place_hunks(cut->patch, later_changes));
        if (!file) {
            states.push_back(HunkState::NotRevertible);
            continue;
        }
        const std::string file_path = file->path_string();
        if (git_apply_check(file_path, root, true)) {
            states.push_back(HunkState::Revertible);
        } else if (git_apply_check(file_path, root, false)) {
            states.push_back(HunkState::RolledBack);
        } else {
            states.push_back(HunkState::NotRevertible);
        }
        // The file goes away with `file` at the end of this iteration.
    }
    return states;
}

Result<DiffLoad> commit_diff_in_root(const std::string& root, const std::string& commit,
                                     const std::optional<std::string>& path, uint64_t generation,
                                     uint64_t max_diff_bytes) {
    Result<std::string> patch = commit_patch(root, commit, path, max_diff_bytes);
    if (!patch) return patch.take_failure();
    DiffLoad load;
    load.key = commit_diff_key(commit, path);
    // A text without hunks (a notice, a binary change) has no states to find.
    if (path && count_hunk_headers(patch.value()) > 0) {
        // Without knowing where the commit's lines went, no hunk can be
        // placed: all of them show as not revertible.
        Result<std::vector<HunkHeader>> later = changes_since_commit(root, commit, *path);
        if (later)
            load.hunk_states = compute_hunk_states(root, patch.value(), *later);
        else
            load.hunk_states.assign(count_hunk_headers(patch.value()), HunkState::NotRevertible);
    }
    load.text = std::move(patch.value());
    load.generation = generation;
    return load;
}

Result<DiffLoad> worktree_file_diff(const std::string& repo_path, const std::string& path, bool staged,
                                    uint64_t generation, const std::optional<std::string>& renamed_from) {
    Result<std::string> root = resolve_repo_root(repo_path);
    if (!root) return root.take_failure();
    return worktree_file_diff_in_root(root.value(), path, staged, generation, renamed_from);
}

void load_worktree_diff_job(Sender<DiffLoadResult> tx, std::string repo_path, std::string path, uint64_t generation,
                            bool staged, std::optional<std::string> renamed_from) {
    try {
        tx.send(worktree_file_diff(repo_path, path, staged, generation, renamed_from));
    } catch (...) {
        // Nothing is sent: the view keeps its placeholder until the next load.
    }
}

void load_commit_diff_job(Sender<DiffLoadResult> tx, std::string repo_path, std::string commit,
                          std::optional<std::string> path, uint64_t generation) {
    try {
        Result<std::string> root = resolve_repo_root(repo_path);
        if (!root) {
            tx.send(Failure{root.take_error()});
            return;
        }
        tx.send(commit_diff_in_root(root.value(), commit, path, generation));
    } catch (...) {
        // As above.
    }
}

}  // namespace tovik
