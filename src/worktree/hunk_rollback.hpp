#pragma once
// Taking one hunk, or every hunk of one file, back out of the working tree.
// The request is built on the UI thread from the diff on screen and kept in
// App while the user confirms; the worker re-reads HEAD, the branch and the
// diff and refuses when any of them is no longer what the user saw, then
// applies the hunk's patch in reverse to the working tree only (the index
// and the commits are never touched).

#include <optional>
#include <string>

#include "git/operation_result.hpp"
#include "util/result.hpp"
#include "worktree/worktree_types.hpp"

namespace tovik {

inline constexpr const char* kHunkRollbackBusyText = "正在回滚区块…";
inline constexpr const char* kHunkMismatchText =
    "此区块与当前工作区不匹配，无法安全回滚；请刷新差异后检查文件。";
inline constexpr const char* kHunkAlreadyRolledBackText = "此区块已在工作区回滚。";
inline constexpr const char* kFileHasBlockedHunksText =
    "此文件有已回滚或无法安全应用的区块；请只回滚仍可操作的区块。";
inline constexpr const char* kHunkHeadMovedText = "当前分支或提交已变化，请重新打开差异后再回滚。";
inline constexpr const char* kHunkDiffChangedText = "文件差异已变化，请重新查看并选择区块。";

// The current diff text of the source, read in the repository root.
Result<std::string> load_hunk_source_diff(const HunkSource& source, const std::string& root);

// The worker's body: re-checks, then reverse-applies; the result is a fresh
// snapshot or a failure text.
OperationResult rollback_hunk_job(const HunkRollbackRequest& request, const std::string& repo_path);

// The path named by the source.
const std::string& hunk_source_path(const HunkSource& source);

// The texts of the confirmation window for one request.
struct HunkRollbackConfirmTexts {
    std::string heading;
    std::string file_line;
    std::string label;
    std::string source_line;
    std::string warning;
    std::string confirm_button;
};
HunkRollbackConfirmTexts hunk_rollback_confirm_texts(const HunkRollbackRequest& request);

// min(screen width - 60, 440), the screen width rounded to 1/32 point.
float hunk_rollback_confirm_width(float screen_width);

}  // namespace tovik
