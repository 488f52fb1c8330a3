#include "branches/local_branch_jobs.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "branches/branch_names.hpp"
#include "git/git_commands.hpp"
#include "git/ref_links.hpp"
#include "git/repo_open.hpp"
#include "git/worktree_list.hpp"
#include "history/history_scope.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

constexpr std::string_view kInvalidName = "分支名称无效。";

std::string local_ref(std::string_view branch) { return fmt::format("refs/heads/{}", branch); }

// The branch's tip, trimmed; the git failure text when it cannot be read.
Result<std::string> read_tip(const std::string& root, const std::string& ref) {
    Result<std::string> out = run_git(root, {"rev-parse", "--verify", ref});
    if (!out) return out;
    return std::string(trim(out.value()));
}

// Whether the repository's own configuration file still holds settings of
// the branch (`branch.<name>.*`); included files are not read, as git's
// removal of a branch's section does not reach them either.
Result<bool> has_branch_settings(const std::string& root, const std::string& branch) {
    Result<std::string> listed = run_git_raw(root, {"config", "--local", "--null", "--list"});
    if (!listed) return listed.take_failure();
    // Keys come as "section.subsection.variable" with the subsection as
    // written; a branch name may hold dots, the variable holds none.
    const std::string prefix = fmt::format("branch.{}.", branch);
    for (std::string_view entry : split(listed.value(), '\0')) {
        const std::string_view key = entry.substr(0, entry.find('\n'));
        if (starts_with(key, prefix) && key.substr(prefix.size()).find('.') == std::string_view::npos) return true;
    }
    return false;
}

std::string branch_section(std::string_view branch) { return fmt::format("branch.{}", branch); }

constexpr std::string_view kSetAsidePrefix = "tovik-deleting-branch.";

// The set-aside sections of `branch` in the repository's own configuration
// file, as "tovik-deleting-branch.<branch> <commit>[ <run>]": what this
// deletion or an earlier one ended before its end left there. A branch
// name holds no blank, so the part before the first blank is the branch
// exactly ("topic" never takes "topic2"'s); the variable after the last dot
// holds no dot, the branch name may.
Result<std::vector<std::string>> set_aside_sections(const std::string& root, std::string_view branch) {
    Result<std::string> listed = run_git_raw(root, {"config", "--local", "--null", "--list"});
    if (!listed) return listed.take_failure();
    const std::string own = fmt::format("{}{} ", kSetAsidePrefix, branch);
    std::vector<std::string> sections;
    for (std::string_view entry : split(listed.value(), '\0')) {
        const std::string_view key = entry.substr(0, entry.find('\n'));
        const size_t dot = key.rfind('.');
        if (!starts_with(key, own) || dot == std::string_view::npos || dot < own.size()) continue;
        std::string section(key.substr(0, dot));
        if (std::find(sections.begin(), sections.end(), section) == sections.end())
            sections.push_back(std::move(section));
    }
    return sections;
}

// Where a branch's settings wait while the branch is deleted: a section no
// branch can have (a branch name holds no blank), so a new branch of this
// name never takes them over, and one a user can read and name. Each run
// takes a name of its own, one no section in the file has: git's renaming
// onto a section that is there (the leftover of a run ended before it
// removed it) would merge the two, and a branch given its settings back
// would then hold the old values beside its own.
Result<std::string> set_aside_section(const std::string& root, std::string_view branch, std::string_view commit) {
    Result<std::vector<std::string>> taken = set_aside_sections(root, branch);
    if (!taken) return taken.take_failure();
    auto run = static_cast<unsigned long long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    for (;; ++run) {
        std::string section = fmt::format("{}{} {} {}", kSetAsidePrefix, branch, commit, run);
        if (std::find(taken->begin(), taken->end(), section) == taken->end()) return section;
    }
}

// A section as the configuration file shows it.
std::string section_header(std::string_view section) {
    const size_t dot = section.find('.');
    return fmt::format("[{} \"{}\"]", section.substr(0, dot), section.substr(dot + 1));
}

enum class SectionMove { Moved, Absent };

// Renames the section `from` of the repository's own configuration to `to`,
// or removes it without `to`, in one step of git's that keeps its lines as
// written: comments, keys without a value and its place before an
// [include]. A file without such a section is `Absent` where `absent_ok`
// allows it; any other failure (the file locked by another git, say) is
// git's text.
Result<SectionMove> move_config_section(const std::string& root, const std::string& from,
                                        const std::optional<std::string>& to, bool absent_ok) {
    std::vector<std::string> args = {"config", "--local"};
    if (to) {
        args.insert(args.end(), {"--rename-section", from, *to});
    } else {
        args.insert(args.end(), {"--remove-section", from});
    }
    Result<GitOutput> run = run_git_process(root, args, {}, kGitTimeoutSecs);
    if (!run) return run.take_failure();
    if (run->exit_code == 0) return SectionMove::Moved;
    // git dies with this message (exit 128) only when it read the whole
    // file and found no such section; a lock it cannot take or a file it
    // cannot read ends otherwise.
    if (absent_ok && run->exit_code == 128 &&
        trim(decode_utf8_lossy(run->stderr_bytes)).ends_with(fmt::format("fatal: no such section: {}", from)))
        return SectionMove::Absent;
    return Failure{git_failure_text(args, run.value())};
}

std::string set_aside_left_text(std::string_view section, std::string_view failure) {
    return fmt::format("{}本地分支已删除，但它的设置未能移除，仍保存在本仓库配置文件的 {} 节中：{}",
                       kRefreshFailedPrefix, section_header(section), failure);
}

// After the branch is gone: settings of its name that are still there (the
// configuration was locked when git removed them, or the section is written
// in a form git's removal does not match) are removed, and so are the
// set-aside sections earlier deletions of it ended before removing, or the
// failure is the text that says where they stay.
Status clear_branch_settings(const std::string& root, const std::string& branch) {
    Result<bool> left = has_branch_settings(root, branch);
    if (!left) return Failure{branch_settings_left_text(branch, left.error())};
    if (left.value()) {
        Result<SectionMove> removed = move_config_section(root, branch_section(branch), std::nullopt, false);
        if (!removed) return Failure{branch_settings_left_text(branch, removed.error())};
        Result<bool> still = has_branch_settings(root, branch);
        if (!still) return Failure{branch_settings_left_text(branch, still.error())};
        if (still.value()) return Failure{branch_settings_left_text(branch, "移除后仍能读到这些设置")};
    }
    Result<std::vector<std::string>> leftovers = set_aside_sections(root, branch);
    if (!leftovers) return Failure{branch_settings_left_text(branch, leftovers.error())};
    for (const std::string& section : leftovers.value()) {
        // Gone already (removed by hand meanwhile) is as good as removed.
        if (Result<SectionMove> removed = move_config_section(root, section, std::nullopt, true); !removed)
            return Failure{set_aside_left_text(section, removed.error())};
    }
    return ok_status();
}

Result<RepoSnapshot> run_switch(const std::string& repo_path, const std::string& branch, bool create) {
    Result<std::string> root = resolve_repo_root(repo_path);
    if (!root) return root.take_failure();
    if (!validate_branch_name(branch)) return Failure{std::string(kInvalidName)};
    if (create) {
        // git writes a new branch through a link of its name, so the branch
        // it made would be the one the link names.
        Result<std::optional<std::string>> link = symbolic_ref_target(root.value(), local_ref(branch));
        if (!link) return link.take_failure();
        if (link->has_value()) return Failure{std::string(kLocalNameTakenText)};
    }
    std::vector<std::string> args{"switch"};
    if (create) args.push_back("-c");
    args.push_back(branch);
    Result<std::string> switched = run_git_args(root.value(), std::move(args));
    if (!switched) return switched.take_failure();
    return refresh_after_operation(root.value());
}

}  // namespace

Result<bool> local_branch_name_taken(const std::string& root, const std::string& branch) {
    const std::string ref = local_ref(branch);
    if (run_git(root, {"rev-parse", "--verify", ref}).ok()) return true;
    // A link to nothing resolves to no commit, yet git would write a branch
    // of this name into the ref the link names.
    Result<std::optional<std::string>> link = symbolic_ref_target(root, ref);
    if (!link) return link.take_failure();
    return link->has_value();
}

bool output_equals(Result<std::string> run, std::string_view text) {
    return run.ok() && trim(run.value()) == text;
}

std::string delete_local_failed_text(std::string_view git_failure) {
    return fmt::format("删除本地分支失败：{}\n若分支未完全合并，可重新选择“保存恢复点后删除”并输入完整分支名。", git_failure);
}

std::string recovery_kept_text(std::string_view recovery_ref, std::string_view git_failure) {
    return fmt::format("本地分支未删除，提交已保存在 {}。请刷新后核对分支：{}", recovery_ref, git_failure);
}

std::string settings_not_set_aside_text(std::string_view branch, std::string_view git_failure,
                                        std::string_view recovery_ref) {
    return fmt::format("无法移开分支“{}”的设置，分支未删除：{}\n提交已保存在 {}。", branch, git_failure, recovery_ref);
}

std::string branch_settings_left_text(std::string_view branch, std::string_view failure) {
    return fmt::format(
        "{}本地分支已删除，但它的设置未能移除，仍保存在本仓库配置文件的 {} 节中，同名的新分支会沿用这些设置：{}",
        kRefreshFailedPrefix, section_header(branch_section(branch)), failure);
}

std::string deleted_refresh_failed_text(std::string_view refresh_failure, std::string_view recovery_ref) {
    return fmt::format("{}\n删除前的提交保存在 {}。", refresh_failure, recovery_ref);
}

Result<RepoSnapshot> switch_branch(const std::string& repo_path, const std::string& branch) {
    return run_switch(repo_path, branch, false);
}

Result<RepoSnapshot> create_and_switch_branch(const std::string& repo_path, const std::string& branch) {
    return run_switch(repo_path, branch, true);
}

Result<RepoSnapshot> delete_local_branch(const DeleteLocalBranchRequest& request) {
    Result<std::string> resolved = resolve_repo_root(request.repo_path);
    if (!resolved) return resolved.take_failure();
    const std::string& root = resolved.value();
    const std::string& branch = request.branch;
    const std::string& expected = request.expected_commit_id;
    if (!validate_branch_name(branch)) return Failure{std::string(kInvalidName)};
    if (Result<std::string> ok = run_git(root, {"check-ref-format", "--branch", branch}); !ok)
        return ok.take_failure();

    const std::string ref = local_ref(branch);
    Result<std::string> tip = read_tip(root, ref);
    if (!tip) return tip.take_failure();
    if (tip.value() != expected) return Failure{"本地分支已变化，请刷新仓库后重新确认。"};

    // A link ("master" kept pointing at "main") counts as the branch it
    // ends at, and so does HEAD. Full names: git's short one turns into
    // "heads/{}" beside a tag of the same name.
    Result<std::string> target = resolved_ref_name(root, ref);
    if (!target) return target.take_failure();
    if (Result<std::string> head = resolved_ref_name(root, "HEAD"); head && head.value() == target.value())
        return Failure{"不能删除当前工作分支，请先切换到其他本地分支。"};

    // git lists each worktree's branch where its HEAD ends, past links.
    Result<std::string> worktrees = run_git(root, {"worktree", "list", "--porcelain", "-z"});
    if (!worktrees) return worktrees.take_failure();
    const std::vector<WorktreeRecord> listed = parse_worktree_records(worktrees.value());
    if (worktree_uses_branch(listed, ref) || worktree_uses_branch(listed, target.value()))
        return Failure{"此分支仍在当前或其他工作树中使用，请先切换该工作树的分支。"};

    if (!request.save_recovery_point) {
        Result<std::string> deleted = run_git_args(root, {"branch", "-d", "--", branch});
        if (!deleted) return Failure{delete_local_failed_text(deleted.error())};
        // git removes the settings after the branch and only warns when it
        // cannot (its configuration locked at that moment).
        if (Status cleared = clear_branch_settings(root, branch); !cleared) return cleared.take_failure();
        return refresh_after_operation(root);
    }

    const std::string recovery_ref = recovery_ref_name(branch, expected).second;
    if (Result<std::string> ok = run_git(root, {"check-ref-format", recovery_ref}); !ok)
        return ok.take_failure();
    // Every ref is written and deleted as itself (--no-deref): git would
    // otherwise follow a link to the ref it names, and deleting the link
    // "master" would delete "main".
    const std::string zero_id(expected.size(), '0');
    Result<std::string> kept = run_git_args(root, {"update-ref", "--no-deref", recovery_ref, expected, zero_id});
    if (!kept) {
        // An earlier deletion at the same commit already keeps it under this
        // name. A link there keeps nothing once the ref it names moves.
        Result<std::string> existing = read_tip(root, recovery_ref);
        Result<std::optional<std::string>> link = symbolic_ref_target(root, recovery_ref);
        if (!existing || existing.value() != expected || !link || link->has_value())
            return Failure{fmt::format("无法为分支创建本地恢复引用；分支未删除：{}", kept.error())};
    }
    // The settings go aside before the branch: a program ended between the
    // two steps leaves a branch without its upstream, never settings that a
    // later branch of this name would take over. They come back as they
    // were when the branch stays.
    const std::string section = branch_section(branch);
    Result<std::string> aside_name = set_aside_section(root, branch, expected);
    if (!aside_name) return Failure{settings_not_set_aside_text(branch, aside_name.error(), recovery_ref)};
    const std::string& aside = aside_name.value();
    Result<SectionMove> set_aside = move_config_section(root, section, aside, true);
    if (!set_aside) return Failure{settings_not_set_aside_text(branch, set_aside.error(), recovery_ref)};
    const bool moved = set_aside.value() == SectionMove::Moved;
    Result<std::string> deleted = run_git_args(root, {"update-ref", "--no-deref", "-d", ref, expected});
    if (!deleted) {
        std::string text = recovery_kept_text(recovery_ref, deleted.error());
        if (moved) {
            if (Result<SectionMove> back = move_config_section(root, aside, section, false); !back) {
                text = fmt::format("{}\n分支“{}”的设置未能移回，仍保存在本仓库配置文件的 {} 节中：{}", text, branch,
                                   section_header(aside), back.error());
            }
        }
        return Failure{std::move(text)};
    }
    if (moved) {
        // Gone already (removed by hand meanwhile) is as good as removed.
        if (Result<SectionMove> removed = move_config_section(root, aside, std::nullopt, true); !removed)
            return Failure{deleted_refresh_failed_text(set_aside_left_text(aside, removed.error()), recovery_ref)};
    }
    if (Status cleared = clear_branch_settings(root, branch); !cleared)
        return Failure{deleted_refresh_failed_text(cleared.error(), recovery_ref)};

    Result<RepoSnapshot> refreshed = refresh_after_operation(root);
    if (!refreshed) return Failure{deleted_refresh_failed_text(refreshed.error(), recovery_ref)};
    return refreshed;
}

Result<RepoSnapshot> rename_local_branch(const RenameLocalBranchRequest& request) {
    Result<std::string> resolved = resolve_repo_root(request.repo_path);
    if (!resolved) return resolved.take_failure();
    const std::string& root = resolved.value();
    const std::string& old_name = request.old_name;
    const std::string& new_name = request.new_name;
    if (!validate_branch_name(old_name) || !validate_branch_name(new_name)) return Failure{std::string(kInvalidName)};
    if (Status ok = check_new_branch_name(root, new_name); !ok) return ok.take_failure();
    if (old_name == new_name) return Failure{"新旧分支名称相同。"};

    Result<std::string> tip = read_tip(root, local_ref(old_name));
    if (!tip) return tip.take_failure();
    if (tip.value() != request.expected_commit_id) return Failure{"本地分支已变化，请刷新后重新命名。"};
    // git refuses to rename a link; the user reads why in the program's words.
    Result<std::optional<std::string>> link = symbolic_ref_target(root, local_ref(old_name));
    if (!link) return link.take_failure();
    if (link->has_value()) return Failure{"此分支是指向其他分支的符号引用，不能重命名。"};
    Result<bool> taken = local_branch_name_taken(root, new_name);
    if (!taken) return taken.take_failure();
    if (taken.value()) return Failure{"新名称已被本地分支占用。"};

    Result<std::string> renamed = run_git_args(root, {"branch", "-m", "--", old_name, new_name});
    if (!renamed) return renamed.take_failure();
    return refresh_after_operation(root);
}

void switch_branch_job(SwitchBranchRequest request) {
    request.result_sender.send(OperationResult(switch_branch(request.repo_path, request.branch)));
}

void create_and_switch_branch_job(SwitchBranchRequest request) {
    request.result_sender.send(OperationResult(create_and_switch_branch(request.repo_path, request.branch)));
}

void delete_local_branch_job(DeleteLocalBranchRequest request) {
    request.result_sender.send(OperationResult(delete_local_branch(request)));
}

void rename_local_branch_job(RenameLocalBranchRequest request) {
    request.result_sender.send(OperationResult(rename_local_branch(request)));
}

// ---- Start methods (UI thread) ----

}  // namespace tovik
