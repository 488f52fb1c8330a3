/*
 * Rolls one hunk, or every hunk of one file, out of the working tree on a worker, and builds the
 * texts and width of the confirmation window. rollback_hunk_job compares HEAD, the branch and a
 * freshly loaded diff with what the request recorded. It then cuts the patch with
 * extract_hunk_patch and, for a commit, moves its headers past later changes with place_hunks.
 * Last it runs git apply in reverse, first as a check and only then for real.
 * load_hunk_source_diff picks the diff by the source variant: a commit's patch or the unstaged
 * working-tree diff.
 */
#include "worktree/hunk_rollback.hpp"

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "git/git_commands.hpp"
#include "git/parsers.hpp"
#include "git/repo_open.hpp"
#include "util/text.hpp"
#include "worktree/diff_load.hpp"
#include "worktree/hunk_patch.hpp"

namespace tovik {

namespace {

// The commit HEAD names, or nullopt when git fails or prints nothing; a request whose expected
// head is nullopt matches only that case.
std::optional<std::string> current_head(const std::string& root) {
    Result<std::string> head = run_git(root, {"rev-parse", "HEAD"});
    if (!head) return std::nullopt;
    const std::string_view trimmed = trim(*head);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

const std::string& hunk_source_path(const HunkSource& source) {
    // Every alternative of HunkSource carries a `path` member; the returned reference points into
    // `source` and lives only as long as it does.
    return std::visit([](const auto& s) -> const std::string& { return s.path; }, source);
}

Result<std::string> load_hunk_source_diff(const HunkSource& source, const std::string& root) {
    if (const auto* commit = std::get_if<HunkSourceCommit>(&source))
        return commit_patch(root, commit->commit, commit->path);
    const auto& unstaged = std::get<HunkSourceUnstaged>(source);
    Result<DiffLoad> load = worktree_file_diff(root, unstaged.path, false, 0);
    if (!load) return load.take_failure();
    return std::move(load->text);
}

OperationResult rollback_hunk_job(const HunkRollbackRequest& request, const std::string& repo_path) {
    Result<std::string> root_result = resolve_repo_root(repo_path);
    if (!root_result) return root_result.take_failure();
    const std::string root = std::move(*root_result);

    const std::optional<std::string> head = current_head(root);
    Result<std::string> status = run_git(root, {"status", "--porcelain=2", "--branch", "-z"});
    if (!status) return status.take_failure();
    const std::string branch = parse_porcelain_v2_status(*status).head;
    // Either a new commit or another branch means the confirmed diff may describe another state,
    // so nothing further is read.
    if (head != request.expected_head || branch != request.expected_branch) return Failure{kHunkHeadMovedText};

    Result<std::string> diff = load_hunk_source_diff(request.source, root);
    if (!diff) return diff.take_failure();
    // A byte-for-byte comparison: any change to the file's diff since the user looked refuses the
    // job before a patch is cut.
    if (*diff != request.expected_diff) return Failure{kHunkDiffChangedText};

    std::string patch;
    if (const auto* hunk = std::get_if<HunkScopeHunk>(&request.scope)) {
        Result<HunkPatch> cut = extract_hunk_patch(*diff, hunk->index);
        if (!cut) return cut.take_failure();
        patch = std::move(cut->patch);
    } else {
        // For the whole file, hunk 0 is cut only for its refusals (not one file, creation,
        // deletion, mode or binary header, no hunk, a first hunk without changes). The patch
        // itself is the whole diff, with a rename turned into an edit at the new name.
        Result<HunkPatch> cut = extract_hunk_patch(*diff, 0);
        if (!cut) return cut.take_failure();
        patch = as_edit_at_new_path(*diff);
    }

    // A commit's lines may have moved since; an unstaged diff was just read
    // against the working tree itself, so its lines are where it says.
    std::vector<HunkHeader> later_changes;
    if (const auto* commit = std::get_if<HunkSourceCommit>(&request.source)) {
        Result<std::vector<HunkHeader>> later = changes_since_commit(root, commit->commit, commit->path);
        if (!later) return later.take_failure();
        later_changes = std::move(*later);
    }

    // Deleted when this function returns, whatever the outcome.
    Result<TempPatchFile> file = write_temp_patch(place_hunks(patch, later_changes));
    // The file's destructor deletes it on every return below, including failures of the check or
    // the apply.
    if (!file) return file.take_failure();
    const std::string patch_path = file->path_string();

    // The dry run with --reverse comes first, so a hunk that git would place only at an offset, or
    // not at all, is refused before the working tree changes.
    Status check = git_apply_fits(patch_path, root, true);
    if (!check) return Failure{fmt::format("此区块无法安全应用到当前工作区：{}", check.error())};
    Result<std::string> applied = run_git_args(root, apply_reverse_args(patch_path, false));
    if (!applied) return Failure{fmt::format("回滚区块失败：{}", applied.error())};
    return OperationResult(refresh_after_operation(root));
}

HunkRollbackConfirmTexts hunk_rollback_confirm_texts(const HunkRollbackRequest& request) {
    const bool whole_file = std::holds_alternative<HunkScopeAll>(request.scope);
    HunkRollbackConfirmTexts texts;
    texts.heading = whole_file ? "回滚此文件所有区块" : "回滚区块";
    texts.file_line = fmt::format("文件：{}", decode_utf8_lossy(hunk_source_path(request.source)));
    texts.label = decode_utf8_lossy(request.label);
    if (const auto* commit = std::get_if<HunkSourceCommit>(&request.source)) {
        // Ids are ASCII hex, so a byte prefix is a character prefix.
        const std::string_view short_id = std::string_view(commit->commit).substr(0, 7);
        texts.source_line = fmt::format("历史提交 {} 的变更将反向应用到工作区；不会改写提交或暂存区。", short_id);
    } else {
        texts.source_line = whole_file ? "此文件的所有未暂存修改将从工作区撤销；暂存区保持原样。"
                                       : "此区块的未暂存修改将从工作区撤销；暂存区保持原样。";
    }
    texts.warning = whole_file ? "只处理当前文件的所有文本区块；如果仓库或文件已变化，操作会被拒绝。"
                               : "只处理这一个区块；如果仓库或文件已变化，操作会被拒绝。";
    texts.confirm_button = whole_file ? "确认回滚所有区块" : "确认回滚此区块";
    return texts;
}

float hunk_rollback_confirm_width(float screen_width) {
    // Example: 1000.01 rounds to 1000, and 1000 - 60 = 940 is capped at 440; 300 gives 240; any
    // width below 60 gives 0.
    const float rounded = std::round(screen_width * 32.0f) / 32.0f;
    return std::max(0.0f, std::min(rounded - 60.0f, 440.0f));
}

}  // namespace tovik
