// The read-only checks of a rollback. Besides git they read only this
// program's environment and the file system (canonical folders, whether a
// marker path exists); no file content.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "git/git_commands.hpp"
#include "history/rollback_checks.hpp"
#include "platform/environment.hpp"
#include "platform/fs.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// A full object id is 40 hex digits for SHA-1 repositories or 64 for SHA-256 ones; either letter
// case passes here, and any other length, including a 12-digit abbreviation, is refused.
bool is_full_commit_id(std::string_view id) {
    if (id.size() != 40 && id.size() != 64) return false;
    for (char c : id) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// Only A–F are changed, so on an id that passed is_full_commit_id the result is exactly the
// lower-case form git prints, and comparing with git's output needs no other normalising.
std::string lower_hex(std::string_view id) {
    std::string out(id);
    for (char& c : out) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Every proper folder prefix of a "/"-separated path: a and a/b for a/b/c.
template <typename Visit>
void for_each_folder_prefix(std::string_view path, Visit&& visit) {
    // Each slash after the first character ends one prefix: "a/b/c" visits "a" then "a/b", never
    // the whole path; a leading slash gives no empty prefix, because slash 0 is skipped.
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        if (slash > 0) visit(path.substr(0, slash));
    }
}

}  // namespace

// Output comes back undecoded-to-text only after a zero exit; any other exit is a failure, so
// callers that need the exit code itself use run_rollback_git_output.
Result<std::string> run_rollback_git(const std::string& folder, std::vector<std::string> args) {
    return run_git_args(folder, hardened_git_args(std::move(args)));
}

Result<GitOutput> run_rollback_git_output(const std::string& folder, std::vector<std::string> args) {
    return run_git_process(folder, hardened_git_args(std::move(args)), {}, kGitTimeoutSecs);
}

Result<std::vector<std::string>> list_git_paths(const std::string& folder, std::vector<std::string> args) {
    Result<GitOutput> run = run_rollback_git_output(folder, std::move(args));
    if (!run) return run.take_failure();
    // A listing that exits non-zero may be partial, so nothing is judged on it.
    if (run->exit_code != 0) return Failure{"无法完整检查仓库文件，已拒绝回退。"};
    if (!is_valid_utf8(run->stdout_bytes)) return Failure{"文件名包含无法安全识别的编码，已拒绝回退。"};
    std::vector<std::string> paths;
    // Pieces are split on NUL because -z listings end each path with one, so the last piece is
    // empty and dropped; paths holding newlines or spaces stay whole.
    for (std::string_view piece : split(run->stdout_bytes, '\0')) {
        if (!piece.empty()) paths.emplace_back(piece);
    }
    return paths;
}

Result<RollbackRepository> check_rollback_repository(std::string_view folder) {
    // Any of these variables would point git at another git directory, work tree or index than the
    // folder being checked, so their mere presence refuses.
    for (std::string_view variable : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR"}) {
        if (platform::get_env(variable))
            return Failure{fmt::format("检测到 {} 环境覆盖，请从普通环境启动 tovik 后再回退。", variable)};
    }
    Result<std::string> root = platform::canonical_path(folder);
    if (!root) return Failure{"仓库目录已不存在。"};

    Result<std::string> bare = run_rollback_git(*root, {"rev-parse", "--is-bare-repository"});
    if (!bare) return bare.take_failure();
    // Only the exact text "false" passes; a run that printed anything else also refuses.
    if (trim(*bare) != "false") return Failure{"裸仓库不能执行工作区回退。"};

    // The paths undecoded, as the file system names them.
    Result<std::string> top = run_git_raw(*root, hardened_git_args({"rev-parse", "--show-toplevel"}));
    if (!top) return top.take_failure();
    Result<std::string> top_canonical = platform::canonical_path(git_printed_path(*top));
    if (!top_canonical) return Failure{"无法验证仓库根目录。"};
    // A subdirectory or a linked work tree resolves to a different top level, so comparing
    // canonical components keeps the rollback at the repository's own root.
    if (!platform::same_components(*top_canonical, *root))
        return Failure{"必须从该仓库的根目录回退，不能使用子目录或其他工作区。"};

    Result<std::string> git_dir = run_git_raw(*root, hardened_git_args({"rev-parse", "--absolute-git-dir"}));
    if (!git_dir) return git_dir.take_failure();
    Result<std::string> git_dir_canonical = platform::canonical_path(git_printed_path(*git_dir));
    if (!git_dir_canonical) return Failure{"无法验证仓库 Git 目录。"};
    return RollbackRepository{std::move(*root), std::move(*git_dir_canonical)};
}

Result<RollbackHead> check_head_branch(const std::string& root) {
    // Whatever made it fail — a detached HEAD, or git not running at all —
    // there is no branch to roll back.
    Result<std::string> ref = run_rollback_git(root, {"symbolic-ref", "--quiet", "HEAD"});
    // symbolic-ref --quiet exits non-zero on a detached HEAD, and every failure of the run maps to
    // this one refusal.
    if (!ref) return Failure{"当前为游离 HEAD，不能回退本地分支。"};
    constexpr std::string_view kHeads = "refs/heads/";
    const std::string_view name = trim(*ref);
    // The name must be longer than the prefix, so a bare "refs/heads/" with nothing after it is
    // refused.
    if (!name.starts_with(kHeads) || name.size() <= kHeads.size()) return Failure{"当前 HEAD 不指向本地分支。"};

    Result<std::string> head = run_rollback_git(root, {"rev-parse", "--verify", "HEAD^{commit}"});
    // On an unborn branch HEAD^{commit} does not resolve, which is the only case this refusal
    // names, though any failure of the run lands here.
    if (!head) return Failure{"当前分支还没有提交，不能回退。"};
    const std::string_view id = trim(*head);
    if (!is_full_commit_id(id)) return Failure{"当前提交 ID 无法验证。"};
    return RollbackHead{std::string(name.substr(kHeads.size())), std::string(id)};
}

Status check_repository_quiet(const std::string& root) {
    static constexpr std::array<std::string_view, 11> kMarkers = {
        "MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD", "REBASE_HEAD", "rebase-merge", "rebase-apply",
        "sequencer",  "BISECT_START",     "BISECT_LOG",  "index.lock",  "HEAD.lock",
    };
    // Each marker is located through git-path, so git decides where it lives (the common or the
    // per-worktree directory); the first marker found on disk refuses, and a probe that cannot
    // tell refuses too.
    for (std::string_view marker : kMarkers) {
        Result<std::string> where =
            run_git_raw(root, hardened_git_args({"rev-parse", "--git-path", std::string(marker)}));
        if (!where) return where.take_failure();
        Result<bool> exists = platform::probe_exists(git_path_on_disk(root, *where));
        if (!exists) return Failure{"无法检查 Git 操作状态。"};
        if (*exists) return Failure{"仓库正在合并、变基、拣选、二分或执行其他 Git 操作，请先完成或取消该操作。"};
    }

    // An unset key fails, and so counts as not sparse.
    Result<std::string> sparse = run_rollback_git(root, {"config", "--bool", "core.sparseCheckout"});
    // Only the printed "true" counts as sparse.
    if (sparse && trim(*sparse) == "true") return Failure{"稀疏检出仓库暂不支持安全回退。"};

    Result<std::vector<std::string>> entries = list_git_paths(root, {"ls-files", "-v", "-z"});
    if (!entries) return entries.take_failure();
    for (const std::string& entry : *entries) {
        // entry[0] is always readable because list_git_paths drops empty pieces; in ls-files -v
        // output a lower-case tag marks assume-unchanged and "S" marks skip-worktree.
        const char tag = entry[0];
        if (tag == 'S' || (tag >= 'a' && tag <= 'z'))
            return Failure{"存在 assume-unchanged 或 skip-worktree 文件，请先取消这些标记。"};
    }

    Result<std::string> status = run_rollback_git(
        root, {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--ignore-submodules=none"});
    if (!status) return status.take_failure();
    // With porcelain output any line at all, an untracked file or a changed submodule included,
    // makes the tree unclean.
    if (!status->empty())
        return Failure{"工作区不干净：请先自行提交或保存已暂存、未暂存及未跟踪文件，再重新发起回退。tovik 不会自动删除或暂存它们。"};
    return ok_status();
}

Result<std::string> verify_target_commit(const std::string& root, std::string_view requested_id) {
    if (!is_full_commit_id(requested_id))
        return Failure{"必须选择有效的完整提交 ID，不能使用分支名、缩写或命令参数。"};
    Result<std::string> resolved =
        run_rollback_git(root, {"rev-parse", "--verify", "--end-of-options", std::string(requested_id) + "^{commit}"});
    if (!resolved) return resolved.take_failure();
    // An annotated tag's id resolves to its commit, which is another id.
    const std::string_view id = trim(*resolved);
    // For example "ABCD…" (40 digits) naming a commit resolves to "abcd…" and passes, while the id
    // of an annotated tag resolves to its commit's different id and is refused.
    if (id != lower_hex(requested_id)) return Failure{"目标必须是提交对象本身的完整 ID。"};
    return std::string(id);
}

Result<uint64_t> count_commits_between(const std::string& root, std::string_view target_id, std::string_view head_id) {
    if (target_id == head_id) return Failure{"该版本已经是当前本地分支版本，无需回退。"};
    Result<GitOutput> ancestor =
        run_rollback_git_output(root, {"merge-base", "--is-ancestor", std::string(target_id), std::string(head_id)});
    if (!ancestor) return ancestor.take_failure();
    // merge-base --is-ancestor exits 0 only for an ancestor; every other exit, error or not,
    // refuses.
    if (ancestor->exit_code != 0)
        return Failure{"只能回退到当前本地分支的祖先提交，不能回退到未拉取或其他分叉上的提交。"};
    Result<std::string> counted =
        run_rollback_git(root, {"rev-list", "--count", fmt::format("{}..{}", target_id, head_id), "--"});
    if (!counted) return counted.take_failure();
    std::string_view text = trim(*counted);
    if (text.starts_with('+')) text.remove_prefix(1);
    unsigned long long count = 0;
    if (!parse_u64(text, count)) return Failure{"无法计算回退影响的提交数。"};
    return static_cast<uint64_t>(count);
}

std::optional<std::string> first_ignored_collision(const std::vector<std::string>& ignored,
                                                   const std::vector<std::string>& tree_files) {
    std::unordered_set<std::string> files;
    std::unordered_set<std::string> folders;
    for (const std::string& file : tree_files) {
        // Paths are compared lower-cased so that case-insensitive file systems, where "A.txt" and
        // "a.txt" are one file, are covered; every folder of every tree file is recorded too.
        std::string lower = unicode_lower(file);
        for_each_folder_prefix(lower, [&](std::string_view folder) { folders.emplace(folder); });
        files.insert(std::move(lower));
    }
    for (const std::string& path : ignored) {
        const std::string lower = unicode_lower(path);
        bool collides = files.contains(lower) || folders.contains(lower);
        // An ignored path under a prefix that the tree has as a file ("x/y" with tree file "x")
        // would need that file to be a folder; an ignored file merely inside a tree folder does
        // not collide.
        for_each_folder_prefix(lower, [&](std::string_view folder) {
            if (files.contains(std::string(folder))) collides = true;
        });
        if (collides) return path;
    }
    return std::nullopt;
}

Status check_ignored_collisions(const std::string& root, std::string_view target_id) {
    Result<std::vector<std::string>> ignored =
        list_git_paths(root, {"ls-files", "--others", "--ignored", "--exclude-standard", "-z"});
    if (!ignored) return ignored.take_failure();
    // With nothing ignored there can be no collision, so the target's tree is not listed.
    if (ignored->empty()) return ok_status();
    Result<std::vector<std::string>> tree =
        list_git_paths(root, {"ls-tree", "-r", "--name-only", "-z", std::string(target_id), "--"});
    if (!tree) return tree.take_failure();
    if (std::optional<std::string> hit = first_ignored_collision(*ignored, *tree))
        return Failure{fmt::format("被忽略的文件与目标版本冲突：{}。请先自行备份并移开该文件，tovik 不会覆盖它。", *hit)};
    return ok_status();
}

}  // namespace tovik
