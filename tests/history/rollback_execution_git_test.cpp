// The re-verification of a plan and the execution on real repositories:
// the branch ends at the target with or without a backup branch, hooks
// never run, and a change at any point stops the rollback with the
// repository as the texts describe it.
#include "history/rollback_checks.hpp"
#include "history/rollback_execute.hpp"
#include "history/rollback_plan.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "history/rollback_repo.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::RollbackRepo;
using test::trimmed;
namespace fs = test::fs;

RollbackPlan plan_of(const RollbackRepo& r, const std::string& target) {
    Result<RollbackPlan> plan = prepare_rollback_plan(r.path(), target);
    if (!plan) throw std::runtime_error(plan.error());
    return std::move(*plan);
}

std::string error_of(const Status& status) { return status ? std::string("(passed)") : status.error(); }
std::string error_of(const Result<RollbackOutcome>& outcome) {
    return outcome ? std::string("(passed)") : outcome.error();
}

std::string local_branches(const RollbackRepo& r) {
    return r.git({"for-each-ref", "--format=%(refname:short) %(objectname)", "refs/heads"});
}

TEST(RollbackExecution, WithABackupTheBranchMovesAndTheBackupKeepsTheOldHead) {
    RollbackRepo r;
    test::write_file(r.repo / ".git" / "info" / "exclude", "*.log\n");
    const std::string old_head = r.head;
    test::write_file(r.repo / "notes.log", "mine\n");  // ignored, out of the target's way
    const RollbackPlan plan = plan_of(r, r.first);

    Result<RollbackOutcome> outcome = execute_rollback(plan, true);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(r.id("main"), r.first);
    EXPECT_EQ(r.id(plan.backup_branch), old_head);
    EXPECT_EQ(trimmed(r.git({"symbolic-ref", "HEAD"})), "refs/heads/main");
    EXPECT_EQ(r.git({"status", "--porcelain", "--untracked-files=all"}), "");
    EXPECT_EQ(test::read_file(r.repo / "a.txt"), "one\n");
    EXPECT_FALSE(fs::exists(r.repo / "src" / "b.txt"));
    EXPECT_EQ(test::read_file(r.repo / "notes.log"), "mine\n");

    EXPECT_EQ(outcome->root, plan.root);
    EXPECT_EQ(outcome->previous_head_id, old_head);
    EXPECT_EQ(outcome->target_id, r.first);
    EXPECT_EQ(outcome->backup_branch, plan.backup_branch);
    ASSERT_TRUE(outcome->refreshed_snapshot) << outcome->refreshed_snapshot.error();
    EXPECT_EQ(outcome->refreshed_snapshot->head_oid, r.first);
}

TEST(RollbackExecution, WithoutABackupNoBranchIsMade) {
    RollbackRepo r;
    const RollbackPlan plan = plan_of(r, r.first);
    Result<RollbackOutcome> outcome = execute_rollback(plan, false);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(local_branches(r), "main " + r.first + "\n");
    EXPECT_EQ(outcome->backup_branch, std::nullopt);
    EXPECT_EQ(r.git({"status", "--porcelain", "--untracked-files=all"}), "");
}

// Another tool rewrote a tracked file with the same content: only its
// timestamp differs from what the index recorded. The checks compare
// content and call the tree clean; the reset compares the index's stat
// data unless the index is refreshed first.
TEST(RollbackExecution, ATrackedFileTouchedWithoutAChangeDoesNotStopTheReset) {
    RollbackRepo r;
    const RollbackPlan plan = plan_of(r, r.first);
    // An hour before the index was written, so git cannot count the entry
    // as racily clean and look at the content on its own.
    const fs::path touched = r.repo / "a.txt";
    fs::last_write_time(touched, fs::last_write_time(touched) - std::chrono::hours(1));

    Result<RollbackOutcome> outcome = execute_rollback(plan, true);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(r.id("main"), r.first);
    EXPECT_EQ(test::read_file(r.repo / "a.txt"), "one\n");
    EXPECT_EQ(r.git({"status", "--porcelain", "--untracked-files=all"}), "");
}

TEST(RollbackExecution, HooksOfTheRepositoryNeverRun) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    RollbackRepo r;
    // Both the default hooks folder and a configured one hold hooks that the
    // branch creation and the reset would run: each leaves a mark outside
    // the repository.
    const fs::path marks = r.dir.path() / "marks";
    const std::string hook = "#!/bin/sh\ncat >/dev/null\necho \"$0\" >> '" + marks.string() + "'\n";
    for (const fs::path& folder : {r.repo / ".git" / "hooks", r.dir.path() / "hooks"}) {
        for (const char* name : {"reference-transaction", "post-checkout", "post-rewrite"}) {
            test::write_file(folder / name, hook);
            fs::permissions(folder / name, fs::perms::owner_all);
        }
    }
    // The hooks work: a plain branch command leaves a mark.
    r.git({"branch", "probe"});
    ASSERT_TRUE(fs::exists(marks));
    fs::remove(marks);
    r.git({"branch", "-q", "-D", "probe"});
    fs::remove(marks);
    r.git({"config", "core.hooksPath", (r.dir.path() / "hooks").string()});

    const RollbackPlan plan = plan_of(r, r.first);
    Result<RollbackOutcome> outcome = execute_rollback(plan, true);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(r.id("main"), r.first);
    EXPECT_FALSE(fs::exists(marks)) << test::read_file(marks);
}

TEST(RollbackExecution, AnExistingBackupNameStopsBeforeAnythingChanges) {
    RollbackRepo r;
    const RollbackPlan plan = plan_of(r, r.first);
    r.git({"branch", plan.backup_branch, r.first});
    const std::string before = r.refs_and_status();
    const std::string got = error_of(execute_rollback(plan, true));
    EXPECT_TRUE(got.starts_with("未能创建本地备份分支，没有执行回退：Git 命令失败：")) << got;
    EXPECT_EQ(r.refs_and_status(), before);
}

// git would make the backup through a link of its name, in the ref the
// link names, where nobody looks for it.
TEST(RollbackExecution, ABackupNameTakenByALinkStopsBeforeAnythingChanges) {
    RollbackRepo r;
    const RollbackPlan plan = plan_of(r, r.first);
    r.git({"symbolic-ref", "refs/heads/" + plan.backup_branch, "refs/heads/elsewhere"});
    ASSERT_EQ(trimmed(r.git({"symbolic-ref", "refs/heads/" + plan.backup_branch})), "refs/heads/elsewhere");
    const std::string before = r.refs_and_status();
    EXPECT_EQ(error_of(execute_rollback(plan, true)),
              "未能创建本地备份分支，没有执行回退：备份分支名称已被符号引用占用。");
    EXPECT_EQ(r.refs_and_status(), before);
    EXPECT_EQ(r.id("main"), r.head);
    EXPECT_THROW(r.git({"rev-parse", "--verify", "refs/heads/elsewhere"}), std::exception);
}

TEST(RollbackExecution, AChangeBeforeTheStartStopsWithoutABackup) {
    RollbackRepo r;
    const RollbackPlan plan = plan_of(r, r.first);
    test::write_file(r.repo / "a.txt", "four\n");
    test::commit_all(r.repo, "fourth");
    const std::string before = r.refs_and_status();
    EXPECT_EQ(error_of(execute_rollback(plan, true)), "确认期间分支或 HEAD 已发生变化，回退已取消；请刷新仓库后重试。");
    EXPECT_EQ(r.refs_and_status(), before);
}

TEST(RollbackExecution, AChangeRightAfterTheBackupKeepsTheBackupAndSaysWhere) {
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup);
        RollbackRepo r;
        const RollbackPlan plan = plan_of(r, r.first);
        RollbackExecutionHooks hooks;
        hooks.after_backup = [&] { test::write_file(r.repo / "stray.txt", "x"); };
        const std::string got = error_of(execute_rollback(plan, backup, hooks));
        const std::string dirty =
            "工作区不干净：请先自行提交或保存已暂存、未暂存及未跟踪文件，再重新发起回退。tovik 不会自动删除或暂存它们。\n";
        if (backup) {
            EXPECT_EQ(got, dirty + "原版本的本地备份分支已保留在仓库 " + plan.root + "：" + plan.backup_branch +
                               "（提交 " + r.head + "）。");
            EXPECT_EQ(r.id(plan.backup_branch), r.head);
        } else {
            EXPECT_EQ(got, dirty + "本次未创建备份分支；如已回退，原提交可能无法再找回。");
            EXPECT_EQ(local_branches(r), "main " + r.head + "\n");
        }
        EXPECT_EQ(r.id("main"), r.head);
    }
}

TEST(RollbackPreflight, APlanThatDisagreesWithItsCopiesIsRefusedBeforeGitRuns) {
    RollbackRepo r;
    const RollbackPlan good = plan_of(r, r.first);
    EXPECT_EQ(error_of(rollback_preflight(good)), "(passed)");
    const std::vector<std::function<void(RollbackPlan&)>> edits = {
        [](RollbackPlan& p) { p.root += "/src"; },
        [](RollbackPlan& p) { p.branch = "other"; },
        [](RollbackPlan& p) { p.head_id = p.target_id; },
        [](RollbackPlan& p) { p.target_id = p.head_id; },
        [](RollbackPlan& p) { p.target_subject = "second"; },
        [](RollbackPlan& p) { p.backup_branch += "x"; },
        [](RollbackPlan& p) { p.commit_count = 1; },
        [](RollbackPlan& p) { p.confirmed_commit_count = 3; },
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE(i);
        RollbackPlan plan = good;
        // A folder that does not exist would be refused by the checks: the
        // plan's own disagreement is found before any of them runs.
        plan.root = plan.confirmed_root = (r.dir.path() / "gone").string();
        edits[i](plan);
        EXPECT_EQ(error_of(rollback_preflight(plan)), "回退确认信息已改变，请取消并重新选择目标版本。");
    }
}

TEST(RollbackPreflight, WhatChangedInTheRepositoryIsNamed) {
    struct Case {
        const char* name;
        std::function<void(RollbackRepo&)> change;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"a new commit on the branch",
         [](RollbackRepo& r) {
             r.git({"commit", "-q", "--allow-empty", "-m", "more"});
         },
         "确认期间分支或 HEAD 已发生变化，回退已取消；请刷新仓库后重试。"},
        {"a switch to another branch",
         [](RollbackRepo& r) { r.git({"checkout", "-q", "-b", "other"}); },
         "确认期间分支或 HEAD 已发生变化，回退已取消；请刷新仓库后重试。"},
        {"a commit on another branch", [](RollbackRepo& r) {
             r.git({"checkout", "-q", "-b", "other"});
             r.git({"commit", "-q", "--allow-empty", "-m", "elsewhere"});
             r.git({"checkout", "-q", "main"});
         },
         "(passed)"},
        {"the git directory moved elsewhere",
         [](RollbackRepo& r) {
             fs::rename(r.repo / ".git", r.dir.path() / "moved.git");
             test::write_file(r.repo / ".git", "gitdir: " + (r.dir.path() / "moved.git").string() + "\n");
         },
         "仓库或工作区位置已改变，请重新发起回退。"},
        {"the folder removed", [](RollbackRepo& r) { fs::remove_all(r.repo); }, "仓库目录已不存在。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RollbackRepo r;
        const RollbackPlan plan = plan_of(r, r.first);
        c.change(r);
        EXPECT_EQ(error_of(rollback_preflight(plan)), c.want);
    }
}

}  // namespace
}  // namespace tovik
