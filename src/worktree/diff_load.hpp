#pragma once
// Producing the diff texts the diff view shows: the staged or unstaged diff
// of one working-tree file (with a patch made up for untracked files), and
// the diff of a commit, whole or for one file with a state per hunk. Each
// load is a plain function so a worker thread, the hunk rollback and tests
// can all call it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/channel.hpp"
#include "util/result.hpp"
#include "worktree/hunk_patch.hpp"
#include "worktree/worktree_types.hpp"

namespace tovik {

// What a diff load sends: the load, or a failure text.
using DiffLoadResult = Result<DiffLoad>;

inline constexpr const char* kWorktreeDiffLoading = "正在读取文件差异…";
inline constexpr const char* kCommitDiffLoading = "正在读取提交差异…";
inline constexpr const char* kNoStagedDiff = "该文件没有已暂存的差异。";
inline constexpr const char* kNoUnstagedDiff = "该文件没有未暂存的差异。";
inline constexpr const char* kEmptyCommitDiff = "该提交没有可显示的文本差异（可能是空提交或二进制变更）。";

// "staged:{path}" or "unstaged:{path}", the path as given.
std::string worktree_diff_key(std::string_view path, bool staged);
// "commit:{id}:{path}", "*" for the whole commit.
std::string commit_diff_key(std::string_view commit, const std::optional<std::string>& path);

// Whether a delivered load still belongs to what is on screen.
bool diff_load_accepted(const DiffLoad& load, uint64_t current_generation, std::string_view current_key);

// Git's rule for binary content: a NUL among the first 8,000 bytes. Only
// that much of an untracked file is read to decide it.
inline constexpr uint64_t kBinaryProbeBytes = 8000;
// An untracked file larger than this is not read for its diff (the same
// bound as a HEAD version opened from a temporary copy).
inline constexpr uint64_t kUntrackedDiffMaxBytes = 64ull * 1024 * 1024;

// The patch shown for an untracked file that is not binary: a new-file diff
// of its lines ("\r\n" read as "\n"), or the "(empty file)" form.
std::string untracked_file_patch(std::string_view path, std::string_view content);

// The size of untracked_file_patch(path, content), found without making it.
uint64_t untracked_file_patch_size(std::string_view path, std::string_view content);

// What git shows for a new symbolic link: mode 120000 and the target as the
// one line of content, without a final line break.
std::string untracked_link_patch(std::string_view path, std::string_view target);

// The notice shown instead of an untracked file above kUntrackedDiffMaxBytes.
std::string untracked_too_large_text(std::string_view path, uint64_t size);

// A working-tree or commit diff whose text git writes beyond this is not
// shown: the load reads no further and keeps nothing of it. A text of this
// size still makes a view of a few hundred megabytes.
inline constexpr uint64_t kDiffMaxBytes = 64ull * 1024 * 1024;

// The notice shown instead of the diff of `path` whose text went past
// `bound`, with the file's size when it is known.
std::string diff_too_large_text(std::string_view path, std::optional<uint64_t> size, uint64_t bound);

// The notice shown instead of a whole commit's diff whose text went past
// `bound`.
std::string commit_diff_too_large_text(uint64_t bound);

// The notice shown for an untracked entry that is neither a regular file nor
// a link (a pipe, a device, a socket): its content is never read.
std::string untracked_not_regular_text(std::string_view path);

// What the diff pane shows for the untracked entry `path` in `root`: a
// link's target as git shows a new link, a binary, too-large or not-a-file
// notice, or the new-file patch. Only as much of a file is read as that
// needs, and nothing but a regular file is read at all. A patch longer than
// `max_diff_bytes` is shown as diff_too_large_text, as git's diffs are.
Result<std::string> untracked_entry_text(const std::string& root, const std::string& path,
                                         uint64_t max_diff_bytes = kDiffMaxBytes);

// The staged or unstaged diff of one working-tree file: git's diff, the
// patch made up for an untracked file, or a fixed sentence when there is
// nothing to show. `repo_path` is resolved to the repository root first.
// The text holds the bytes git printed (names and lines need not be UTF-8);
// the diff view decodes it for drawing. `renamed_from`: the old path of a
// rename the index holds, which the staged diff pairs with `path`.
Result<DiffLoad> worktree_file_diff(const std::string& repo_path, const std::string& path, bool staged,
                                    uint64_t generation, const std::optional<std::string>& renamed_from = std::nullopt);

// The worker body of a working-tree diff load: sends worktree_file_diff's
// result once (a dropped receiver is ignored).
void load_worktree_diff_job(Sender<DiffLoadResult> tx, std::string repo_path, std::string path, uint64_t generation,
                            bool staged, std::optional<std::string> renamed_from = std::nullopt);

// The worker body of a commit diff load, whole (`path` none) or for one file
// with a state per hunk.
void load_commit_diff_job(Sender<DiffLoadResult> tx, std::string repo_path, std::string commit,
                          std::optional<std::string> path, uint64_t generation);

// worktree_file_diff in an already resolved repository root. A diff whose
// text goes past `max_diff_bytes` is shown as diff_too_large_text.
Result<DiffLoad> worktree_file_diff_in_root(const std::string& root, const std::string& path, bool staged,
                                            uint64_t generation,
                                            const std::optional<std::string>& renamed_from = std::nullopt,
                                            uint64_t max_diff_bytes = kDiffMaxBytes);

// The text of a commit's diff (first parent for merges, against the empty
// tree for a root commit), for one path or the whole commit; past
// `max_diff_bytes` the notice of diff_too_large_text or
// commit_diff_too_large_text.
Result<std::string> commit_patch(const std::string& root, const std::string& commit,
                                 const std::optional<std::string>& path, uint64_t max_diff_bytes = kDiffMaxBytes);

// The ranges of a zero-context diff from the commit's version of `path` to
// the working tree: what moved the commit's lines since.
Result<std::vector<HunkHeader>> changes_since_commit(const std::string& root, const std::string& commit,
                                                     const std::string& path);

// One state per hunk of a single-file commit patch, decided against the
// working tree (never the index), each hunk looked for only where its lines
// stand now after `later_changes` (see place_hunks).
std::vector<HunkState> compute_hunk_states(const std::string& root, std::string_view patch,
                                           const std::vector<HunkHeader>& later_changes = {});

// A commit diff with its hunk states, in an already resolved root.
Result<DiffLoad> commit_diff_in_root(const std::string& root, const std::string& commit,
                                     const std::optional<std::string>& path, uint64_t generation,
                                     uint64_t max_diff_bytes = kDiffMaxBytes);

}  // namespace tovik
