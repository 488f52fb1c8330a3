// The local-branch jobs against real repositories: every change, every
// refusal, and the re-checks that stop when a ref moved after the user
// looked; then the start methods and the follow-ups the app layer carries out.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "branches/branch_names.hpp"
#include "branches/local_branch_jobs.hpp"
#include "git/repo_open.hpp"
#include "git/snapshot.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/jobs.hpp"
#include "support/test_support.hpp"
#include "app/branch_actions.hpp"
#include "app/history_actions.hpp"

namespace tovik {
namespace {

using test::commit_all;
using test::git;
using test::write_file;

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// main with two commits; "merged" at main's first commit, "feature" one
// commit ahead of main's first commit (unmerged).
struct Repo {
    test::TempDir dir;
    test::fs::path path = dir / "repo";
    std::string root;
    std::string base, main_tip, feature_tip;

    Repo() {
        test::init_repo(path);
        write_file(path / "a.txt", "a\n");
        base = commit_all(path, "base");
        git(path, {"branch", "merged"});
        git(path, {"switch", "-q", "-c", "feature"});
        write_file(path / "a.txt", "feature\n");
        feature_tip = commit_all(path, "feature work");
        git(path, {"switch", "-q", "main"});
        write_file(path / "b.txt", "b\n");
        main_tip = commit_all(path, "main work");
        root = path.string();
    }
    std::string head() const { return trimmed(git(path, {"symbolic-ref", "--short", "HEAD"})); }
    bool has_ref(const std::string& ref) const {
        try {
            git(path, {"rev-parse", "--verify", "--quiet", ref});
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    std::string tip(const std::string& ref) const { return trimmed(git(path, {"rev-parse", ref})); }
};

constexpr const char* kGitFailed = "Git 命令失败：";

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

TEST(SwitchBranch, SwitchesAndCreatesOrSendsGitsRefusal) {
    Repo r;
    Result<RepoSnapshot> done = switch_branch(r.root, "feature");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->head, "feature");
    EXPECT_EQ(r.head(), "feature");

    // A local change that the switch would overwrite: git refuses, nothing moves.
    write_file(r.path / "a.txt", "local edit\n");
    Result<RepoSnapshot> refused = switch_branch(r.root, "main");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(starts_with(refused.error(), kGitFailed)) << refused.error();
    EXPECT_EQ(r.head(), "feature");
    EXPECT_EQ(test::read_file(r.path / "a.txt"), "local edit\n");

    // A local change that does not conflict travels with the switch.
    write_file(r.path / "a.txt", "feature\n");
    write_file(r.path / "new.txt", "untracked\n");
    ASSERT_TRUE(switch_branch(r.root, "merged"));
    EXPECT_EQ(r.head(), "merged");
    EXPECT_EQ(test::read_file(r.path / "new.txt"), "untracked\n");

    Result<RepoSnapshot> created = create_and_switch_branch(r.root, "topic/new");
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->head, "topic/new");
    EXPECT_EQ(r.tip("topic/new"), r.base);

    Result<RepoSnapshot> again = create_and_switch_branch(r.root, "feature");
    ASSERT_FALSE(again);
    EXPECT_TRUE(starts_with(again.error(), kGitFailed)) << again.error();
    EXPECT_EQ(r.tip("feature"), r.feature_tip);
    EXPECT_EQ(r.head(), "topic/new");

    // A name git refuses is git's failure; the switch job runs no extra check.
    Result<RepoSnapshot> spaced = create_and_switch_branch(r.root, "has space");
    ASSERT_FALSE(spaced);
    EXPECT_TRUE(starts_with(spaced.error(), kGitFailed));
}

TEST(SwitchBranch, RefusesBadNamesAndMissingRepositoryWithoutGit) {
    Repo r;
    for (const char* name : {"a..b", "ends.", "-x", "  ", "two\nlines"}) {
        for (bool create : {false, true}) {
            Result<RepoSnapshot> got = create ? create_and_switch_branch(r.root, name) : switch_branch(r.root, name);
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), "分支名称无效。") << name;
        }
    }
    EXPECT_EQ(r.head(), "main");
    EXPECT_FALSE(r.has_ref("refs/heads/a..b"));

    const std::string gone = (r.dir / "gone").string();
    Result<RepoSnapshot> missing = switch_branch(gone, "feature");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), resolve_repo_root(gone).error());
}

DeleteLocalBranchRequest del(const Repo& r, std::string branch, std::string expected, bool recovery) {
    DeleteLocalBranchRequest q;
    q.repo_path = r.root;
    q.branch = std::move(branch);
    q.expected_commit_id = std::move(expected);
    q.save_recovery_point = recovery;
    return q;
}

TEST(DeleteLocalBranch, SafeDeletionTakesMergedAndRefusesUnmerged) {
    Repo r;
    Result<RepoSnapshot> done = delete_local_branch(del(r, "merged", r.base, false));
    ASSERT_TRUE(done) << done.error();
    EXPECT_FALSE(r.has_ref("refs/heads/merged"));
    EXPECT_EQ(done->local_branch_oids.count("merged"), 0u);
    EXPECT_FALSE(r.has_ref("refs/tovik-recovery/deleted/" + r.base));

    Result<RepoSnapshot> unmerged = delete_local_branch(del(r, "feature", r.feature_tip, false));
    ASSERT_FALSE(unmerged);
    EXPECT_TRUE(starts_with(unmerged.error(), std::string("删除本地分支失败：") + kGitFailed)) << unmerged.error();
    EXPECT_NE(unmerged.error().find("\n若分支未完全合并，可重新选择“保存恢复点后删除”并输入完整分支名。"), std::string::npos);
    EXPECT_EQ(r.tip("refs/heads/feature"), r.feature_tip);
}

TEST(DeleteLocalBranch, RecoveryPointKeepsTheCommitAndIsSharedAtOneCommit) {
    Repo r;
    git(r.path, {"branch", "twin", "feature"});
    git(r.path, {"config", "branch.feature.remote", "origin"});
    git(r.path, {"config", "branch.feature.merge", "refs/heads/feature"});
    const std::string recovery = "refs/tovik-recovery/deleted/" + r.feature_tip;

    Result<RepoSnapshot> done = delete_local_branch(del(r, "feature", r.feature_tip, true));
    ASSERT_TRUE(done) << done.error();
    EXPECT_FALSE(r.has_ref("refs/heads/feature"));
    EXPECT_EQ(r.tip(recovery), r.feature_tip);
    EXPECT_THROW(git(r.path, {"config", "--get", "branch.feature.remote"}), std::exception);

    // The same commit again: the existing ref is reused.
    ASSERT_TRUE(delete_local_branch(del(r, "twin", r.feature_tip, true)));
    EXPECT_FALSE(r.has_ref("refs/heads/twin"));
    EXPECT_EQ(r.tip(recovery), r.feature_tip);
}

TEST(DeleteLocalBranch, RecoveryRefAtAnotherCommitStopsBeforeTheBranch) {
    Repo r;
    const std::string recovery = "refs/tovik-recovery/deleted/" + r.feature_tip;
    git(r.path, {"update-ref", recovery, r.base});
    Result<RepoSnapshot> got = delete_local_branch(del(r, "feature", r.feature_tip, true));
    ASSERT_FALSE(got);
    EXPECT_TRUE(starts_with(got.error(), std::string("无法为分支创建本地恢复引用；分支未删除：") + kGitFailed))
        << got.error();
    EXPECT_EQ(r.tip("refs/heads/feature"), r.feature_tip);
    EXPECT_EQ(r.tip(recovery), r.base);
}

TEST(DeleteLocalBranch, RefusalsChangeNothing) {
    Repo r;
    git(r.path, {"worktree", "add", "-q", (r.dir / "second").string(), "merged"});
    // A tag of the current branch's name makes git's short name of HEAD
    // "heads/main": the current branch is still recognised.
    git(r.path, {"tag", "main", r.base});
    const std::string gone = (r.dir / "gone").string();
    struct Case {
        DeleteLocalBranchRequest request;
        std::string text;  // exact, or a prefix when it ends in "："
    };
    std::vector<Case> cases;
    cases.push_back({del(r, "main", r.main_tip, true), "不能删除当前工作分支，请先切换到其他本地分支。"});
    cases.push_back({del(r, "merged", r.base, false), "此分支仍在当前或其他工作树中使用，请先切换该工作树的分支。"});
    cases.push_back({del(r, "feature", r.base, true), "本地分支已变化，请刷新仓库后重新确认。"});
    cases.push_back({del(r, "feature", "", false), "本地分支已变化，请刷新仓库后重新确认。"});
    cases.push_back({del(r, "absent", r.base, true), kGitFailed});
    cases.push_back({del(r, "bad name", r.base, true), kGitFailed});
    cases.push_back({del(r, "x..y", r.base, true), "分支名称无效。"});
    cases.push_back({del(r, "feature", "not-an-id", true), "本地分支已变化，请刷新仓库后重新确认。"});
    DeleteLocalBranchRequest missing = del(r, "feature", r.feature_tip, true);
    missing.repo_path = gone;
    cases.push_back({std::move(missing), resolve_repo_root(gone).error()});

    const std::string refs_before = git(r.path, {"for-each-ref"});
    for (const Case& c : cases) {
        Result<RepoSnapshot> got = delete_local_branch(c.request);
        ASSERT_FALSE(got) << c.request.branch;
        if (c.text == kGitFailed)
            EXPECT_TRUE(starts_with(got.error(), kGitFailed)) << got.error();
        else
            EXPECT_EQ(got.error(), c.text) << c.request.branch;
    }
    EXPECT_EQ(git(r.path, {"for-each-ref"}), refs_before);
}

TEST(DeleteLocalBranch, RefMovingBeforeTheDeletionKeepsBranchAndRecoveryRef) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    // The branch moves between the re-check and the deletion: update-ref's
    // old-value test refuses and the recovery ref keeps the commit the user saw.
    // The move is staged with a reference-transaction hook that fires when
    // the recovery ref is written. The branch keeps its settings.
    Repo r;
    git(r.path, {"config", "branch.feature.remote", "origin"});
    git(r.path, {"config", "branch.feature.merge", "refs/heads/feature"});
    git(r.path, {"config", "--add", "--", "branch.feature.merge", "-x"});
    const test::fs::path hook = r.path / ".git" / "hooks" / "reference-transaction";
    write_file(hook,
               "#!/bin/sh\n"
               "updates=$(cat)\n"
               "[ \"$1\" = committed ] || exit 0\n"
               "if printf '%s\\n' \"$updates\" | grep -q refs/tovik-recovery/; then\n"
               "  git update-ref refs/heads/feature " +
                   r.main_tip +
                   "\n"
                   "fi\n");
    test::fs::permissions(hook, test::fs::perms::owner_all);
    Result<RepoSnapshot> got = delete_local_branch(del(r, "feature", r.feature_tip, true));
    ASSERT_FALSE(got);
    const std::string recovery = "refs/tovik-recovery/deleted/" + r.feature_tip;
    EXPECT_TRUE(starts_with(got.error(), "本地分支未删除，提交已保存在 " + recovery + "。请刷新后核对分支：" + kGitFailed))
        << got.error();
    EXPECT_EQ(r.tip("refs/heads/feature"), r.main_tip);
    EXPECT_EQ(r.tip(recovery), r.feature_tip);
    EXPECT_EQ(git(r.path, {"config", "--get-regexp", "^branch\\.feature\\."}),
              "branch.feature.remote origin\nbranch.feature.merge refs/heads/feature\nbranch.feature.merge -x\n");
}

TEST(DeleteLocalBranch, RefreshFailureAfterTheDeletionSaysDoneAndNamesTheRecoveryRef) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    // A hook damages the index right after the branch ref is deleted, so
    // reading the repository afterwards fails.
    Repo r;
    const test::fs::path hook = r.path / ".git" / "hooks" / "reference-transaction";
    write_file(hook,
               "#!/bin/sh\n"
               "updates=$(cat)\n"
               "[ \"$1\" = committed ] || exit 0\n"
               "if printf '%s\\n' \"$updates\" | grep -q ' 0000000000000000000000000000000000000000 "
               "refs/heads/feature$'; then\n"
               "  echo broken > \"$(git rev-parse --git-dir)/index\"\n"
               "fi\n");
    test::fs::permissions(hook, test::fs::perms::owner_all);
    Result<RepoSnapshot> got = delete_local_branch(del(r, "feature", r.feature_tip, true));
    ASSERT_FALSE(got);
    const std::string recovery = "refs/tovik-recovery/deleted/" + r.feature_tip;
    EXPECT_TRUE(starts_with(got.error(), "操作已完成，但仓库状态刷新失败：")) << got.error();
    const std::string tail = "\n删除前的提交保存在 " + recovery + "。";
    EXPECT_EQ(got.error().substr(got.error().size() - std::min(got.error().size(), tail.size())), tail);
    EXPECT_FALSE(r.has_ref("refs/heads/feature"));
    EXPECT_EQ(r.tip(recovery), r.feature_tip);
}

// The branch's section is set aside and put back by git itself, so a
// deletion that fails leaves the configuration file as it was: the section
// keeps its place before an [include] that overrides one of its keys, its
// key without a value and its comments.
TEST(DeleteLocalBranch, AFailedDeletionLeavesTheSettingsAsWritten) {
    Repo r;
    write_file(r.path / ".git" / "extra.inc", "[branch \"feature\"]\n\tremote = included\n");
    {
        std::ofstream config(r.path / ".git" / "config", std::ios::binary | std::ios::app);
        config << "# where feature goes\n"
                  "[branch \"feature\"]\n"
                  "\tremote = origin\n"
                  "\t# its upstream\n"
                  "\tmerge = refs/heads/feature\n"
                  "\trebase\n"
                  "[include]\n"
                  "\tpath = extra.inc\n";
    }
    ASSERT_EQ(git(r.path, {"config", "--get", "branch.feature.remote"}), "included\n");
    ASSERT_EQ(git(r.path, {"config", "--type=bool", "--get", "branch.feature.rebase"}), "true\n");
    const std::string written = test::read_file(r.path / ".git" / "config");
    // The ref is locked by another git: its deletion fails.
    write_file(r.path / ".git" / "refs" / "heads" / "feature.lock", "");

    Result<RepoSnapshot> got = delete_local_branch(del(r, "feature", r.feature_tip, true));
    ASSERT_FALSE(got);
    const std::string recovery = "refs/tovik-recovery/deleted/" + r.feature_tip;
    EXPECT_TRUE(starts_with(got.error(), recovery_kept_text(recovery, kGitFailed))) << got.error();
    EXPECT_EQ(r.tip("refs/heads/feature"), r.feature_tip);
    EXPECT_EQ(test::read_file(r.path / ".git" / "config"), written);
    EXPECT_EQ(git(r.path, {"config", "--get", "branch.feature.remote"}), "included\n");
}

// Settings that stay while the branch goes would pass to the next branch of
// that name. With the configuration locked by another git: the deletion
// with a recovery point stops before the branch goes; git's own safe
// deletion deletes the branch and cannot remove them, which is said, naming
// where they are. Unlocked, both leave nothing behind.
TEST(DeleteLocalBranch, SettingsAreNeverReportedGoneWhileTheyStay) {
    struct Case {
        const char* name;
        bool recovery;
        bool locked;
        bool branch_kept;
    };
    const Case cases[] = {
        {"recovery point, locked", true, true, true},
        {"safe deletion, locked", false, true, false},
        {"recovery point", true, false, false},
        {"safe deletion", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Repo r;
        const std::string branch = c.recovery ? "feature" : "merged";
        const std::string tip = c.recovery ? r.feature_tip : r.base;
        git(r.path, {"config", "branch." + branch + ".remote", "origin"});
        git(r.path, {"config", "branch." + branch + ".merge", "refs/heads/main"});
        const std::string settings = git(r.path, {"config", "--local", "--list"});
        const test::fs::path lock = r.path / ".git" / "config.lock";
        if (c.locked) {
            write_file(lock, "");
            EXPECT_THROW(git(r.path, {"config", "branch.x.remote", "y"}), std::exception)
                << "the lock keeps plain git out";
        }

        Result<RepoSnapshot> got = delete_local_branch(del(r, branch, tip, c.recovery));
        if (c.locked) test::fs::remove(lock);
        EXPECT_EQ(r.has_ref("refs/heads/" + branch), c.branch_kept);
        if (!c.locked) {
            ASSERT_TRUE(got) << got.error();
            const std::string left = git(r.path, {"config", "--local", "--list"});
            EXPECT_EQ(left.find("branch." + branch + "."), std::string::npos) << left;
            EXPECT_EQ(left.find("tovik-deleting-branch"), std::string::npos) << left;
            continue;
        }
        EXPECT_FALSE(got);
        if (got) continue;
        EXPECT_NE(got.error().find("could not lock config file"), std::string::npos) << got.error();
        EXPECT_EQ(git(r.path, {"config", "--local", "--list"}), settings);
        if (c.recovery) {
            const std::string recovery = "refs/tovik-recovery/deleted/" + tip;
            EXPECT_EQ(got.error(),
                      settings_not_set_aside_text(
                          branch, std::string(kGitFailed) + "error: could not lock config file .git/config", recovery));
            EXPECT_EQ(r.tip(recovery), tip);
        } else {
            EXPECT_EQ(got.error(),
                      branch_settings_left_text(
                          branch, std::string(kGitFailed) + "error: could not lock config file .git/config"));
            EXPECT_TRUE(starts_with(got.error(), kRefreshFailedPrefix)) << got.error();
            EXPECT_NE(got.error().find("[branch \"merged\"]"), std::string::npos) << got.error();
        }
    }
}

// A deletion ended between setting the branch's section aside and deleting
// the ref leaves the section under its set-aside name, as written here by
// hand. A later deletion of the same branch at the same commit that fails at
// the ref gives the branch back its own settings only, never the old ones
// merged in beside them.
TEST(DeleteLocalBranch, ALeftoverOfAnEndedDeletionIsNotMergedIntoTheBranch) {
    Repo r;
    const std::string leftover = "tovik-deleting-branch.feature " + r.feature_tip;
    git(r.path, {"config", leftover + ".remote", "old-remote"});
    git(r.path, {"config", leftover + ".merge", "refs/heads/old"});
    git(r.path, {"config", "branch.feature.remote", "origin"});
    git(r.path, {"config", "branch.feature.merge", "refs/heads/feature"});
    ASSERT_EQ(git(r.path, {"config", "--get-all", leftover + ".merge"}), "refs/heads/old\n");
    // The ref is locked by another git: its deletion fails.
    write_file(r.path / ".git" / "refs" / "heads" / "feature.lock", "");

    Result<RepoSnapshot> got = delete_local_branch(del(r, "feature", r.feature_tip, true));
    ASSERT_FALSE(got);
    const std::string recovery = "refs/tovik-recovery/deleted/" + r.feature_tip;
    EXPECT_TRUE(starts_with(got.error(), recovery_kept_text(recovery, kGitFailed))) << got.error();
    EXPECT_EQ(r.tip("refs/heads/feature"), r.feature_tip);
    EXPECT_EQ(git(r.path, {"config", "--get-all", "branch.feature.merge"}), "refs/heads/feature\n");
    EXPECT_EQ(git(r.path, {"config", "--get-all", "branch.feature.remote"}), "origin\n");
    // The leftover stays as it was for the user to read.
    EXPECT_EQ(git(r.path, {"config", "--get-all", leftover + ".merge"}), "refs/heads/old\n");
}

// A branch deleted leaves no section of its own name behind, leftovers of
// earlier ended deletions included, in whichever form they were set aside;
// the leftovers of other branches stay, also of one whose name begins with
// this one's.
TEST(DeleteLocalBranch, ASuccessfulDeletionRemovesTheBranchsLeftoversOnly) {
    struct Case {
        const char* branch;
        bool recovery;
    };
    const Case cases[] = {
        {"topic", true}, {"topic", false}, {"v1.2", true}, {"v1.2", false}, {"功能/修复", true}, {"功能/修复", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.branch) + (c.recovery ? ", recovery point" : ", safe deletion"));
        Repo r;
        const std::string b = c.branch;
        git(r.path, {"branch", b, r.base});
        git(r.path, {"config", "branch." + b + ".merge", "refs/heads/" + b});
        const std::string own[] = {
            "tovik-deleting-branch." + b + " " + r.base,
            "tovik-deleting-branch." + b + " " + r.feature_tip,
            "tovik-deleting-branch." + b + " " + r.base + " 17",
        };
        for (const std::string& section : own) git(r.path, {"config", section + ".merge", "refs/heads/old"});
        const std::string others[] = {
            "tovik-deleting-branch." + b + "2 " + r.base,
            "tovik-deleting-branch." + b + ".x " + r.base,
            "tovik-deleting-branch.v1 " + r.base,
        };
        std::string kept;
        for (const std::string& section : others) {
            git(r.path, {"config", section + ".merge", "refs/heads/other"});
            kept += section + ".merge refs/heads/other\n";
        }
        const std::string pattern = "^(branch|tovik-deleting-branch)\\.";
        ASSERT_NE(git(r.path, {"config", "--local", "--get-regexp", pattern}), kept);

        Result<RepoSnapshot> got = delete_local_branch(del(r, b, r.base, c.recovery));
        ASSERT_TRUE(got) << got.error();
        EXPECT_FALSE(r.has_ref("refs/heads/" + b));
        EXPECT_EQ(git(r.path, {"config", "--local", "--get-regexp", pattern}), kept);
    }
}

TEST(DeleteLocalBranch, HelpersReadRunsExactly) {
    EXPECT_TRUE(output_equals(Result<std::string>(std::string(" main\r\n")), "main"));
    EXPECT_FALSE(output_equals(Result<std::string>(std::string("main2\n")), "main"));
    EXPECT_FALSE(output_equals(Result<std::string>(Failure{"main"}), "main"));
    EXPECT_EQ(deleted_refresh_failed_text("操作已完成，但仓库状态刷新失败：x", "refs/r"),
              "操作已完成，但仓库状态刷新失败：x\n删除前的提交保存在 refs/r。");
}

RenameLocalBranchRequest ren(const Repo& r, std::string from, std::string to, std::string expected) {
    RenameLocalBranchRequest q;
    q.repo_path = r.root;
    q.old_name = std::move(from);
    q.new_name = std::move(to);
    q.expected_commit_id = std::move(expected);
    return q;
}

TEST(RenameLocalBranch, RenamesKeepingUpstreamAlsoTheCurrentBranch) {
    Repo r;
    git(r.path, {"config", "branch.feature.remote", "origin"});
    Result<RepoSnapshot> done = rename_local_branch(ren(r, "feature", "feature/renamed", r.feature_tip));
    ASSERT_TRUE(done) << done.error();
    EXPECT_FALSE(r.has_ref("refs/heads/feature"));
    EXPECT_EQ(r.tip("refs/heads/feature/renamed"), r.feature_tip);
    EXPECT_EQ(trimmed(git(r.path, {"config", "--get", "branch.feature/renamed.remote"})), "origin");

    Result<RepoSnapshot> current = rename_local_branch(ren(r, "main", "trunk", r.main_tip));
    ASSERT_TRUE(current) << current.error();
    EXPECT_EQ(current->head, "trunk");
}

TEST(RenameLocalBranch, RefusalsChangeNothing) {
    Repo r;
    const std::string gone = (r.dir / "gone").string();
    struct Case {
        RenameLocalBranchRequest request;
        std::string text;
    };
    std::vector<Case> cases;
    cases.push_back({ren(r, "feature", "feature", r.feature_tip), "新旧分支名称相同。"});
    cases.push_back({ren(r, "feature", "merged", r.feature_tip), "新名称已被本地分支占用。"});
    cases.push_back({ren(r, "feature", "other", r.base), "本地分支已变化，请刷新后重新命名。"});
    cases.push_back({ren(r, "feature", "bad name", r.feature_tip), kGitFailed});
    // The same bad name on both sides is git's refusal, not "the same name".
    cases.push_back({ren(r, "bad name", "bad name", r.feature_tip), kGitFailed});
    cases.push_back({ren(r, "absent", "other", r.feature_tip), kGitFailed});
    cases.push_back({ren(r, "feature", "x.", r.feature_tip), "分支名称无效。"});
    cases.push_back({ren(r, "-feature", "ok", r.feature_tip), "分支名称无效。"});
    RenameLocalBranchRequest missing = ren(r, "feature", "other", r.feature_tip);
    missing.repo_path = gone;
    cases.push_back({std::move(missing), resolve_repo_root(gone).error()});

    const std::string refs_before = git(r.path, {"for-each-ref"});
    for (const Case& c : cases) {
        Result<RepoSnapshot> got = rename_local_branch(c.request);
        ASSERT_FALSE(got) << c.request.new_name;
        if (c.text == kGitFailed)
            EXPECT_TRUE(starts_with(got.error(), kGitFailed)) << got.error();
        else
            EXPECT_EQ(got.error(), c.text) << c.request.new_name;
    }
    EXPECT_EQ(git(r.path, {"for-each-ref"}), refs_before);
}

// ---- Links (symbolic refs) and names git rewrites ----

std::string link_of(const Repo& r, const std::string& ref) {
    return trimmed(git(r.path, {"symbolic-ref", "--no-recurse", ref}));
}

// Old names kept as links, as after a move from "master" to "main": a job
// acts on the link alone and never on the branch behind it, and the checks
// of the current branch and of other worktrees see through it.
TEST(DeleteLocalBranch, ALinkGoesAloneAndIsCheckedAsTheBranchItNames) {
    for (const bool recovery : {false, true}) {
        SCOPED_TRACE(recovery);
        Repo r;
        git(r.path, {"worktree", "add", "-q", (r.dir / "second").string(), "merged"});
        git(r.path, {"symbolic-ref", "refs/heads/master", "refs/heads/main"});
        git(r.path, {"symbolic-ref", "refs/heads/alias", "refs/heads/feature"});
        git(r.path, {"symbolic-ref", "refs/heads/side", "refs/heads/merged"});
        ASSERT_EQ(link_of(r, "refs/heads/master"), "refs/heads/main");
        ASSERT_EQ(r.tip("refs/heads/master"), r.main_tip);
        ASSERT_EQ(r.tip("refs/heads/alias"), r.feature_tip);
        ASSERT_EQ(r.tip("refs/heads/side"), r.base);
        ASSERT_EQ(r.head(), "main");

        const std::string refs_before = git(r.path, {"for-each-ref"});
        Result<RepoSnapshot> current = delete_local_branch(del(r, "master", r.main_tip, recovery));
        ASSERT_FALSE(current);
        EXPECT_EQ(current.error(), "不能删除当前工作分支，请先切换到其他本地分支。");
        Result<RepoSnapshot> elsewhere = delete_local_branch(del(r, "side", r.base, recovery));
        ASSERT_FALSE(elsewhere);
        EXPECT_EQ(elsewhere.error(), "此分支仍在当前或其他工作树中使用，请先切换该工作树的分支。");
        EXPECT_EQ(git(r.path, {"for-each-ref"}), refs_before);

        Result<RepoSnapshot> done = delete_local_branch(del(r, "alias", r.feature_tip, recovery));
        ASSERT_TRUE(done) << done.error();
        EXPECT_FALSE(r.has_ref("refs/heads/alias"));
        EXPECT_EQ(r.tip("refs/heads/feature"), r.feature_tip);
        EXPECT_TRUE(done->local_branch_oids.contains("feature"));
        EXPECT_EQ(r.tip("refs/heads/main"), r.main_tip);
        EXPECT_EQ(r.head(), "main");

        // HEAD itself on the link: the branch behind it is the current one.
        git(r.path, {"symbolic-ref", "HEAD", "refs/heads/master"});
        ASSERT_EQ(link_of(r, "HEAD"), "refs/heads/master");
        Result<RepoSnapshot> behind_head = delete_local_branch(del(r, "main", r.main_tip, recovery));
        ASSERT_FALSE(behind_head);
        EXPECT_EQ(behind_head.error(), "不能删除当前工作分支，请先切换到其他本地分支。");
        EXPECT_EQ(r.tip("refs/heads/main"), r.main_tip);
    }
}

// A link under the recovery ref's name would keep the commit only while the
// branch it names stays there.
TEST(DeleteLocalBranch, ARecoveryNameTakenByALinkStopsBeforeTheBranch) {
    Repo r;
    git(r.path, {"branch", "twin", "feature"});
    const std::string recovery = "refs/tovik-recovery/deleted/" + r.feature_tip;
    git(r.path, {"symbolic-ref", recovery, "refs/heads/twin"});
    ASSERT_EQ(r.tip(recovery), r.feature_tip);
    Result<RepoSnapshot> got = delete_local_branch(del(r, "feature", r.feature_tip, true));
    ASSERT_FALSE(got);
    EXPECT_TRUE(starts_with(got.error(), "无法为分支创建本地恢复引用；分支未删除：")) << got.error();
    EXPECT_EQ(r.tip("refs/heads/feature"), r.feature_tip);
    EXPECT_EQ(link_of(r, recovery), "refs/heads/twin");
}

// git writes a new branch through a link of its name into the ref the link
// names, also when that ref does not exist.
TEST(NewBranchNames, ALinkToNothingTakesTheName) {
    Repo r;
    git(r.path, {"symbolic-ref", "refs/heads/dangling", "refs/heads/nowhere"});
    git(r.path, {"symbolic-ref", "refs/heads/alias", "refs/heads/feature"});
    ASSERT_EQ(link_of(r, "refs/heads/dangling"), "refs/heads/nowhere");
    ASSERT_FALSE(r.has_ref("refs/heads/dangling"));
    const std::string refs_before = git(r.path, {"for-each-ref"});

    Result<RepoSnapshot> created = create_and_switch_branch(r.root, "dangling");
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), "同名本地分支已存在，请更换名称或切换已有分支。");
    Result<RepoSnapshot> renamed = rename_local_branch(ren(r, "merged", "dangling", r.base));
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error(), "新名称已被本地分支占用。");
    // git cannot rename a link, and must not be asked to.
    Result<RepoSnapshot> link_renamed = rename_local_branch(ren(r, "alias", "renamed", r.feature_tip));
    ASSERT_FALSE(link_renamed);
    EXPECT_EQ(link_renamed.error(), "此分支是指向其他分支的符号引用，不能重命名。");

    EXPECT_FALSE(r.has_ref("refs/heads/nowhere"));
    EXPECT_EQ(git(r.path, {"for-each-ref"}), refs_before);
    EXPECT_EQ(link_of(r, "refs/heads/dangling"), "refs/heads/nowhere");
    EXPECT_EQ(r.head(), "main");
}

// git reads "@{-1}" as the branch checked out before; a branch the user names
// so would get that branch's name.
TEST(NewBranchNames, ANameGitWouldExpandIsRefusedNotRewritten) {
    Repo r;
    git(r.path, {"switch", "-q", "-c", "gone"});
    git(r.path, {"switch", "-q", "main"});
    git(r.path, {"branch", "-q", "-D", "gone"});
    ASSERT_EQ(trimmed(git(r.path, {"check-ref-format", "--branch", "@{-1}"})), "gone");
    ASSERT_EQ(trimmed(git(r.path, {"check-ref-format", "--branch", "@{-1}/x"})), "gone/x");
    const std::string refs_before = git(r.path, {"for-each-ref"});
    for (const char* name : {"@{-1}", "@{-1}/x", "x@{-1}", " @{-1} "}) {
        Result<RepoSnapshot> renamed = rename_local_branch(ren(r, "feature", name, r.feature_tip));
        ASSERT_FALSE(renamed) << name;
        EXPECT_EQ(renamed.error(), "分支名称无效。") << name;
        Result<RepoSnapshot> created = create_and_switch_branch(r.root, name);
        ASSERT_FALSE(created) << name;
        EXPECT_EQ(created.error(), "分支名称无效。") << name;
    }
    // git's check alone also tells: the name it prints is another one.
    EXPECT_EQ(check_new_branch_name(r.root, "@{-1}").error(), "分支名称无效。");
    EXPECT_TRUE(check_new_branch_name(r.root, "topic/ok"));
    EXPECT_TRUE(starts_with(check_new_branch_name(r.root, "bad name").error(), kGitFailed));
    EXPECT_EQ(git(r.path, {"for-each-ref"}), refs_before);
    EXPECT_EQ(r.head(), "main");
}

// ---- Start methods and the app layer's follow-ups ----

App open_app(const Repo& r) {
    App app;
    Result<RepoSnapshot> s = read_repo_snapshot(r.root);
    if (!s) throw std::runtime_error(s.error());
    apply_repository_snapshot(app, std::move(*s), false);
    return app;
}

void finish(App& app) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (app.op.busy && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        poll_operation_results(app, std::chrono::steady_clock::now());
    }
    ASSERT_FALSE(app.op.busy);
}

TEST(BranchStart, SwitchShowsTheBranchOrOnlyScopesForTheCurrentOne) {
    Repo r;
    App app = open_app(r);
    const uint64_t counter = app.sync.monitor.op_counter;
    app.status.status_text = "before";

    start_switch_branch(app, "main");  // already current: no job
    EXPECT_FALSE(app.op.busy);
    EXPECT_EQ(app.sync.monitor.op_counter, counter);
    EXPECT_TRUE(same_history_scope(app.history.history_scope, HistoryScope::local("main")));
    EXPECT_EQ(app.status.status_text, "before");

    app.branches.checkout_remote_dialog = CheckoutRemoteDialog{};
    start_switch_branch(app, "feature");
    EXPECT_FALSE(app.op.busy);
    app.branches.checkout_remote_dialog.reset();

    start_switch_branch(app, "feature");
    EXPECT_TRUE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "正在切换本地分支…");
    // A second request while busy is dropped without a trace.
    start_switch_branch(app, "merged");
    start_delete_local_branch(app, del(r, "merged", r.base, false));
    start_rename_local_branch(app, ren(r, "merged", "m2", r.base));
    EXPECT_EQ(app.status.status_text, "正在切换本地分支…");
    EXPECT_EQ(app.sync.monitor.op_counter, counter + 1);
    finish(app);
    EXPECT_EQ(app.repo.snapshot->head, "feature");
    EXPECT_TRUE(same_history_scope(app.history.history_scope, HistoryScope::local("feature")));
    EXPECT_EQ(app.status.status_text, "仓库状态已更新");
    EXPECT_TRUE(r.has_ref("refs/heads/merged"));

    // A refused switch discards the follow-up: the scope stays.
    write_file(r.path / "a.txt", "local edit\n");
    start_switch_branch(app, "main");
    finish(app);
    EXPECT_EQ(r.head(), "feature");
    EXPECT_FALSE(app.op.pending_history_branch);
    EXPECT_TRUE(same_history_scope(app.history.history_scope, HistoryScope::local("feature")));
}

TEST(BranchStart, DeleteWithRecoveryPointLeavesTheNotice) {
    Repo r;
    App app = open_app(r);
    const std::string recovery = "refs/tovik-recovery/deleted/" + r.feature_tip;
    app.op.pending_recovery_point = recovery_ref_name("feature", r.feature_tip);
    start_delete_local_branch(app, del(r, "feature", r.feature_tip, true));
    EXPECT_EQ(app.status.status_text, "正在删除本地分支…");
    finish(app);
    EXPECT_EQ(app.status.status_text, "本地分支已删除 · 恢复点已保存");
    ASSERT_TRUE(app.status.push_hint);
    EXPECT_EQ(*app.status.push_hint, "已删除本地分支“feature”。原提交保存在本仓库的恢复引用：\n" + recovery +
                                  "\n\n如需恢复，可在仓库目录运行：\ngit branch restored " + recovery +
                                  "\n\n恢复引用只保存在本地，不会自动推送。");

    // A safe deletion without the record shows no notice.
    app.status.push_hint.reset();
    start_delete_local_branch(app, del(r, "merged", r.base, false));
    finish(app);
    EXPECT_EQ(app.status.status_text, "仓库状态已更新");
    EXPECT_FALSE(app.status.push_hint);
}

TEST(BranchStart, RenameMovesTheHistoryScopeOnlyWhenItShowedTheOldName) {
    Repo r;
    App app = open_app(r);
    set_history_scope(app, HistoryScope::local("feature"));
    app.op.pending_scope_rename = std::pair{HistoryScope::local("feature"), HistoryScope::local("renamed")};
    start_rename_local_branch(app, ren(r, "feature", "renamed", r.feature_tip));
    EXPECT_EQ(app.status.status_text, "正在重命名本地分支…");
    finish(app);
    EXPECT_TRUE(same_history_scope(app.history.history_scope, HistoryScope::local("renamed")));

    set_history_scope(app, HistoryScope::all());
    app.op.pending_scope_rename = std::pair{HistoryScope::local("merged"), HistoryScope::local("m2")};
    start_rename_local_branch(app, ren(r, "merged", "m2", r.base));
    finish(app);
    EXPECT_TRUE(r.has_ref("refs/heads/m2"));
    EXPECT_TRUE(same_history_scope(app.history.history_scope, HistoryScope::all()));
}

}  // namespace
}  // namespace tovik
