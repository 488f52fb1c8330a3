// The three push jobs against a bare remote over file://: pushing HEAD to
// chosen branches, pushing only chosen commits (as they are or copied), and
// taking back a commit that is not pushed yet; every path leaves no
// temporary worktree or folder behind.
#include "sync/selective_push.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "git/commit_identity.hpp"
#include "support/other_committers.hpp"
#include "sync/push_fixture.hpp"

namespace tovik {
namespace {

using test::git;
using test::PushRemote;
using test::trimmed;

IdentityProfile pusher() {
    IdentityProfile p;
    p.id = "id-1";
    p.label = "me";
    p.name = "Pusher";
    p.email = "pusher@example.com";
    return p;
}

// The plan's selective part with the rows at `picks` checked.
SelectivePushPlan pick(const PushPlan& plan, std::initializer_list<size_t> picks) {
    // Copies the plan's selective part, so one plan can be picked from several times with
    // different rows; the plan must carry a selective part, since it is dereferenced as it is.
    SelectivePushPlan part = *plan.selective;
    // Rows are indexed by position, and the tests read row i as the commit c[i]: picking {0} gives
    // a Direct range ending at c[0].
    for (size_t i : picks) part.commits[i].checked = true;
    return part;
}

// One line holding "committer name <email>|author name" of the commit at `rev`, so a single
// comparison checks both that the committer was replaced and that the author was kept.
std::string committer_of(const test::fs::path& dir, const std::string& rev) {
    return trimmed(git(dir, {"log", "-1", "--format=%cn <%ce>|%an", rev}));
}

// PushRemote plus four local commits, "one" to "four", made on top of what the remote's main holds
// (base); `c` keeps their ids in the order made, which is the row order pick indexes.
struct Four : PushRemote {
    std::vector<std::string> c;
    void SetUp() override {
        PushRemote::SetUp();
        c.push_back(commit("b.txt", "b\n", "one"));
        c.push_back(commit("c.txt", "c\n", "two"));
        c.push_back(commit("d.txt", "d\n", "three"));
        c.push_back(commit("e.txt", "e\n", "four"));
    }
};

TEST_F(Four, TheRangeIsDirectOnlyForTheOldestCommitsUpToOne) {
    const PushPlan p = plan();
    struct Case {
        std::initializer_list<size_t> picks;
        // Empty when the range must be copied instead of pushed as it is.
        std::optional<size_t> direct;  // else Copy
    };
    // Direct only when the checked rows run without a gap from row 0, and then it ends at the
    // newest checked row: {0, 1} gives c[1] and all four give c[3]; a gap ({0, 2}) or a start
    // above row 0 ({3}, {1, 2}) needs copies.
    const Case cases[] = {{{0, 1}, 1}, {{0}, 0}, {{0, 1, 2, 3}, 3}, {{0, 2}, std::nullopt}, {{3}, std::nullopt}, {{1, 2}, std::nullopt}};
    for (const Case& k : cases) {
        Result<SelectiveRangeState> got = selected_commit_range(pick(p, k.picks));
        ASSERT_TRUE(got) << got.error();
        if (k.direct) {
            ASSERT_TRUE(std::holds_alternative<selective_range::Direct>(*got));
            EXPECT_EQ(std::get<selective_range::Direct>(*got).commit_id, c[*k.direct]);
        } else {
            EXPECT_TRUE(std::holds_alternative<selective_range::Copy>(*got));
        }
    }
    // No checked row is an error with a fixed message, not an empty range.
    EXPECT_EQ(selected_commit_range(pick(p, {})).error(), "请至少选择一个提交。");
}

TEST_F(Four, PushingTwoOfFourCopiesExactlyThoseOntoTheRemoteBranch) {
    const PushPlan p = plan();
    Result<RepoSnapshot> done = push_selected_commits(pick(p, {0, 2}), pusher());
    ASSERT_TRUE(done) << done.error();
    // Rebuilt on the remote branch, in order; the local branch as it was.
    EXPECT_EQ(server_subjects(base, "main"), (std::vector<std::string>{"one", "three"}));
    // The two copies sit directly on base on the remote: two parents back from main is base.
    EXPECT_EQ(trimmed(git(dir.path(), {"--git-dir", bare.string(), "rev-parse", "main~2"})), base);
    // The local branch is untouched: HEAD is still c[3], and three parents back is still c[0].
    EXPECT_EQ(work_rev("HEAD"), c[3]);
    EXPECT_EQ(work_rev("main~3"), c[0]);
    // The tracking reference follows the server's new main.
    EXPECT_EQ(work_rev("origin/main"), server("main"));
    // The copy on the remote names the active identity as committer and keeps the original author.
    EXPECT_EQ(committer_of(bare, "main"), "Pusher <pusher@example.com>|Author");
    // The copied commit's message contains the full id of the commit it copies, c[2].
    EXPECT_NE(git(dir.path(), {"--git-dir", bare.string(), "log", "-1", "--format=%B", "main"}).find(c[2]),
              std::string::npos);
    // Every path must leave no temporary folder and no extra worktree registered.
    EXPECT_TRUE(temp_left().empty());
    EXPECT_EQ(extra_worktrees(), 0u);
}

// The user's own configuration or the program's environment names other
// people for commits: the copies pushed and the commits rebuilt after a
// take-back still name the active identity as their committer, and each
// keeps its author.
struct FourWithOtherPeople : Four, testing::WithParamInterface<test::OtherPeopleSource> {
    // The author every commit from the fixture records, and the committer the active identity from
    // pusher() must put on each copy or rebuilt commit.
    const std::string author = "Author <author@example.com>";
    const std::string committer = "Pusher <pusher@example.com>";
};

TEST_P(FourWithOtherPeople, PushedCopiesAreCommittedAsTheActiveIdentity) {
    // Kept as a local for the whole test, so the other people it sets up from the parameter's
    // source are in place while the job runs.
    const test::OtherCommitPeople others(work, GetParam());
    Result<RepoSnapshot> pushed = push_selected_commits(pick(plan(), {0, 2}), pusher());
    ASSERT_TRUE(pushed) << pushed.error();
    EXPECT_EQ(server_subjects(base, "main"), (std::vector<std::string>{"one", "three"}));
    // Both copies, main and its parent, are checked, not only the newest.
    EXPECT_EQ(test::commit_people(bare, "main"), test::people_lines(author, committer));
    EXPECT_EQ(test::commit_people(bare, "main~1"), test::people_lines(author, committer));
}

TEST_P(FourWithOtherPeople, CommitsRebuiltAfterATakeBackAreCommittedAsTheActiveIdentity) {
    const test::OtherCommitPeople others(work, GetParam());
    // Takes back "two", so "three" and "four" must be rebuilt and committed again.
    Result<RepoSnapshot> taken = undo_prepush_commit(plan(), c[1], pusher());
    ASSERT_TRUE(taken) << taken.error();
    // Listed newest first: "two" is gone and the rest keep their order.
    EXPECT_EQ(trimmed(git(work, {"log", "--format=%s", base + "..HEAD"})), "four\nthree\none");
    EXPECT_EQ(test::commit_people(work, "HEAD"), test::people_lines(author, committer));
    EXPECT_EQ(test::commit_people(work, "HEAD~1"), test::people_lines(author, committer));
}

// One run of each TEST_P per source in kOtherPeopleSources; the generator names each run after its
// source, so the names it returns must be valid test-name suffixes.
INSTANTIATE_TEST_SUITE_P(Sources, FourWithOtherPeople, testing::ValuesIn(test::kOtherPeopleSources),
                         [](const testing::TestParamInfo<test::OtherPeopleSource>& info) {
                             return std::string(test::other_people_source_name(info.param));
                         });

TEST_F(Four, PushingTheOldestTwoSendsTheSecondUnchangedWithoutAWorktree) {
    const PushPlan p = plan();
    // A worktree could not be made at all: the temporary folder is missing.
    test::put_env("TMPDIR", (dir / "missing").string());
    // No identity is given, and with TMPDIR pointing to a missing folder any attempt to make a
    // worktree would fail, so success shows that the oldest two are pushed without one.
    Result<RepoSnapshot> done = push_selected_commits(pick(p, {0, 1}), std::nullopt);
    ASSERT_TRUE(done) << done.error();
    // The server holds c[1] itself, the original id, not a copy.
    EXPECT_EQ(server("main"), c[1]);
    EXPECT_EQ(work_rev("origin/main"), c[1]);
    EXPECT_EQ(work_rev("HEAD"), c[3]);
}

TEST_F(Four, AConflictingCopyPushesNothingAndLeavesNoWorktree) {
    // Three rewrites the line two wrote: without two it cannot apply.
    git(work, {"reset", "-q", "--hard", c[1]});
    // Drops the ids of "three" and "four", which the reset removed, so c[2] becomes the commit
    // made next.
    c.resize(2);
    // It rewrites c.txt, which "two" created; picking {0, 2} leaves "two" out, so its copy cannot
    // apply.
    c.push_back(commit("c.txt", "c changed\n", "rewrite"));
    const PushPlan p = plan();
    Result<RepoSnapshot> got = push_selected_commits(pick(p, {0, 2}), std::nullopt);
    ASSERT_FALSE(got);
    // The message begins by naming the failing commit by its first 7 characters and ends with a
    // fixed line about the remote and the working tree.
    EXPECT_TRUE(starts_with(got.error(), "复制提交 " + c[2].substr(0, 7) + " 时失败：")) << got.error();
    EXPECT_TRUE(ends_with(got.error(), "\n远程未修改，当前工作区未修改。")) << got.error();
    // Neither the remote nor the local HEAD moved.
    EXPECT_EQ(server("main"), base);
    EXPECT_EQ(work_rev("HEAD"), c[2]);
    EXPECT_TRUE(temp_left().empty());
    EXPECT_EQ(extra_worktrees(), 0u);
}

// An active identity stored with a name git would record otherwise: the
// copies and the rebuilt commits that would name it as their committer are
// refused with what git would record, and nothing moves; pushing commits
// as they are names nobody and goes ahead.
TEST_F(Four, CopiesAsAnIdentityGitWouldRecordOtherwiseAreRefused) {
    // A name ending in a period, which git would record differently.
    IdentityProfile crud = pusher();
    crud.name = "Pusher Jr.";
    // The refusal git's rules give for this identity; "(accepted)" stands in when there is none,
    // so the comparisons below fail visibly instead of matching an empty message.
    const std::string refusal = ident_recording_refusal(crud.name, crud.email).value_or("(accepted)");
    // The refusal quotes the name as git would record it, without the trailing period.
    EXPECT_NE(refusal.find("会被 Git 记录为“Pusher Jr”"), std::string::npos) << refusal;

    // Both jobs that would name this identity as committer refuse with exactly that text before
    // anything is done.
    Result<RepoSnapshot> copied = push_selected_commits(pick(plan(), {0, 2}), crud);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), refusal);
    Result<RepoSnapshot> taken = undo_prepush_commit(plan(), c[1], crud);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), refusal);
    // Nothing moved: remote, HEAD, working tree, temporary folders and worktrees are all as
    // before.
    EXPECT_EQ(server("main"), base);
    EXPECT_EQ(work_rev("HEAD"), c[3]);
    EXPECT_EQ(git(work, {"status", "--porcelain"}), "");
    EXPECT_TRUE(temp_left().empty());
    EXPECT_EQ(extra_worktrees(), 0u);

    // Rows {0, 1} form a Direct range, which pushes commits as they are and names no committer, so
    // the same identity is accepted.
    Result<RepoSnapshot> direct = push_selected_commits(pick(plan(), {0, 1}), crud);
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_EQ(server("main"), c[1]);
}

TEST_F(Four, ChosenCommitsAreNotPushedOnceTheServerMoved) {
    const PushPlan p = plan();
    // Another clone pushes "theirs" to main, so the server moves while the work clone's tracking
    // reference does not.
    test::write_file(other / "o.txt", "o\n");
    test::commit_all(other, "theirs");
    git(other, {"push", "-q", "origin", "main"});
    const std::string theirs = server("main");
    // The plan, made before the move, is refused at push time and the server keeps their commit.
    EXPECT_EQ(push_selected_commits(pick(p, {0, 2}), std::nullopt).error(),
              "远程分支已有新变化；本次未推送。请先获取变更并重新选择。");
    EXPECT_EQ(server("main"), theirs);
    // Once fetched, the frozen plan no longer matches the tracking reference.
    git(work, {"fetch", "-q"});
    // After the fetch even a Direct pick is refused, because the tracking reference no longer
    // matches the one the plan recorded.
    EXPECT_EQ(push_selected_commits(pick(p, {0, 1}), std::nullopt).error(),
              "本地分支或远程跟踪状态已变化，请重新打开推送列表。");
    EXPECT_TRUE(temp_left().empty());
}

TEST_F(PushRemote, PushingToTwoChosenBranchesUpdatesBothAtomically) {
    const std::string head = commit("b.txt", "b\n", "one");
    PushPlan p = plan();
    // Only the rows tracking origin/main and origin/dev are checked; every other row is unchecked.
    for (PushTarget& t : p.targets) t.checked = t.tracking_name == "origin/main" || t.tracking_name == "origin/dev";
    Result<RepoSnapshot> done = push_to_selected_branches(p, std::nullopt);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(server("main"), head);
    EXPECT_EQ(server("dev"), head);
    EXPECT_EQ(work_rev("origin/dev"), head);
    EXPECT_EQ(work_rev("origin/main"), head);
    // The returned snapshot already holds the new tracking id, without a fresh read.
    EXPECT_EQ(done->remote_branch_oids.at("origin/dev"), head);

    // Both there already: nothing to push.
    PushPlan again = plan();
    // A new plan in which both branches already hold HEAD is refused with a message instead of
    // sending an empty push.
    for (PushTarget& t : again.targets) t.checked = t.tracking_name == "origin/main" || t.tracking_name == "origin/dev";
    EXPECT_EQ(push_to_selected_branches(again, std::nullopt).error(), "所选远程分支都已包含当前提交，无需推送。");
}

TEST_F(PushRemote, WhenTheServerRefusesOneOfTwoBranchesNeitherMoves) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    const std::string head = commit("b.txt", "b\n", "one");
    // The update hook gets the ref name as $1 and fails only for refs/heads/dev, so the server
    // refuses one of the two refs.
    test::write_file(bare / "hooks" / "update", "#!/bin/sh\ntest \"$1\" != refs/heads/dev\n");
    // The hook must be executable for git to run it.
    test::fs::permissions(bare / "hooks" / "update", test::fs::perms::owner_all);
    PushPlan p = plan();
    for (PushTarget& t : p.targets) t.checked = t.tracking_name == "origin/main" || t.tracking_name == "origin/dev";
    Result<RepoSnapshot> got = push_to_selected_branches(p, std::nullopt);
    // One refused ref leaves both branches and the local tracking reference at base.
    ASSERT_FALSE(got);
    EXPECT_TRUE(starts_with(got.error(), "Git 命令失败：")) << got.error();
    EXPECT_EQ(server("main"), base);
    EXPECT_EQ(server("dev"), base);
    EXPECT_EQ(work_rev("origin/main"), base);

    // One branch alone goes through.
    for (PushTarget& t : p.targets) t.checked = t.tracking_name == "origin/main";
    // The same plan with main alone checked is pushed, so the earlier failure came only from the
    // hook.
    ASSERT_TRUE(push_to_selected_branches(p, std::nullopt));
    EXPECT_EQ(server("main"), head);
}

TEST(PushToBranches, OneRefspecPerRowByCommitId) {
    std::vector<std::string> args = {"push"};
    // Fields in order: tracking name, remote, branch, recorded id, checked.
    const PushTarget a{"origin/a", "origin", "a", "1", true};
    const PushTarget b{"origin/f/b", "origin", "f/b", "2", true};
    // Appends one "<id>:refs/heads/<branch>" per row after the existing arguments, using the given
    // commit id rather than a branch name; a branch holding a slash is kept whole.
    push_refspec(args, {a, b}, "abc");
    EXPECT_EQ(args, (std::vector<std::string>{"push", "abc:refs/heads/a", "abc:refs/heads/f/b"}));
    // The message names the row by its tracking name.
    EXPECT_EQ(not_fast_forward_message(b), "origin/f/b 与当前本地分支不构成快进关系。请先合并或切换到对应分支。");
}

TEST_F(PushRemote, NothingIsPushedWhenAChosenBranchMovedOrIsNotBehindHead) {
    commit("b.txt", "b\n", "one");
    PushPlan p = plan();
    for (PushTarget& t : p.targets) t.checked = t.tracking_name == "origin/main" || t.tracking_name == "origin/dev";

    // dev moved on the server only.
    test::write_file(other / "o.txt", "o\n");
    // Commits and pushes on dev from the other clone, so dev moves on the server only.
    git(other, {"switch", "-q", "dev"});
    test::commit_all(other, "theirs");
    git(other, {"push", "-q", "origin", "dev"});
    const std::string theirs = server("dev");
    // The plan, made before the move, is refused with a message naming origin/dev.
    EXPECT_EQ(push_to_selected_branches(p, std::nullopt).error(), "origin/dev 在远程已有新变化。请先获取变更，再重新选择推送。");
    // Fetched: the tracking reference moved since the plan.
    git(work, {"fetch", "-q"});
    // Once fetched, the same plan fails a different check: the tracking reference differs from the
    // one recorded.
    EXPECT_EQ(push_to_selected_branches(p, std::nullopt).error(), "origin/dev 的本地跟踪状态已变化，请重新打开推送框。");
    // A new plan sees dev diverged from HEAD.
    PushPlan fresh = plan();
    // A plan made after the fetch sees dev no longer behind HEAD.
    for (PushTarget& t : fresh.targets) t.checked = t.tracking_name == "origin/main" || t.tracking_name == "origin/dev";
    EXPECT_EQ(push_to_selected_branches(fresh, std::nullopt).error(),
              "origin/dev 与当前本地分支不构成快进关系。请先合并或切换到对应分支。");
    // None of the refusals pushed anything to either branch.
    EXPECT_EQ(server("main"), base);
    EXPECT_EQ(server("dev"), theirs);

    commit("z.txt", "z\n", "later");
    // A local commit made after the plan makes even the fresh plan stale.
    EXPECT_EQ(push_to_selected_branches(fresh, std::nullopt).error(), "本地分支或提交已变化，请重新打开推送框。");
}

TEST_F(PushRemote, TakingBackHeadLeavesItsChangesStaged) {
    const std::string c1 = commit("b.txt", "b\n", "one");
    const std::string c2 = commit("c.txt", "c\n", "two");
    PushPlan p = plan();
    // Takes back HEAD itself, so nothing needs rebuilding.
    Result<RepoSnapshot> done = undo_prepush_commit(p, c2, pusher());
    ASSERT_TRUE(done) << done.error();
    // HEAD moves to the parent, the change stays staged and the file keeps its contents.
    EXPECT_EQ(work_rev("HEAD"), c1);
    EXPECT_EQ(trimmed(git(work, {"diff", "--cached", "--name-only"})), "c.txt");
    EXPECT_EQ(test::read_file(work / "c.txt"), "c\n");
    EXPECT_EQ(server("main"), base);
    EXPECT_TRUE(temp_left().empty());
}

TEST_F(PushRemote, TakingBackAnOlderCommitRebuildsTheLaterOnesOnItsParent) {
    const std::string c1 = commit("b.txt", "b\n", "one");
    commit("c.txt", "c\n", "two");
    const std::string c3 = commit("d.txt", "d\n", "three");
    // Takes back the oldest of three, so both later commits are rebuilt on its parent, base.
    Result<RepoSnapshot> done = undo_prepush_commit(plan(), c1, pusher());
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(trimmed(git(work, {"log", "--format=%s", base + "..HEAD"})), "three\ntwo");
    // "three" was rebuilt, so HEAD has a new id.
    EXPECT_NE(work_rev("HEAD"), c3);
    EXPECT_EQ(work_rev("HEAD~2"), base);
    // The rebuilt commits name the active identity as committer and keep their author.
    EXPECT_EQ(committer_of(work, "HEAD"), "Pusher <pusher@example.com>|Author");
    // The taken-back change is staged, and the later commits no longer hold it.
    EXPECT_EQ(trimmed(git(work, {"diff", "--cached", "--name-only"})), "b.txt");
    // Staged as an added file, with nothing else changed or untracked.
    EXPECT_EQ(trimmed(git(work, {"status", "--porcelain"})), "A  b.txt");
    EXPECT_TRUE(temp_left().empty());
    EXPECT_EQ(extra_worktrees(), 0u);
}

TEST_F(PushRemote, ALaterCommitThatNeedsTheTakenBackOneLeavesEverythingAsItWas) {
    const std::string c1 = commit("b.txt", "b\n", "one");
    // "two" rewrites b.txt, which "one" created, so rebuilding "two" without "one" conflicts.
    const std::string c2 = commit("b.txt", "b changed\n", "two");
    // Captured first, so the failure can be shown to leave the status exactly as it was.
    const std::string status = git(work, {"status", "--porcelain"});
    Result<RepoSnapshot> got = undo_prepush_commit(plan(), c1, std::nullopt);
    ASSERT_FALSE(got);
    // The message names the conflicting commit by its first 7 characters and ends with a fixed
    // closing line.
    EXPECT_TRUE(starts_with(got.error(), "重建后续提交 " + c2.substr(0, 7) + " 时发生冲突：")) << got.error();
    EXPECT_TRUE(ends_with(got.error(), "\n原分支和文件未修改。请先处理提交之间的依赖。")) << got.error();
    EXPECT_EQ(work_rev("HEAD"), c2);
    EXPECT_EQ(git(work, {"status", "--porcelain"}), status);
    EXPECT_TRUE(temp_left().empty());
    EXPECT_EQ(extra_worktrees(), 0u);
}

TEST_F(PushRemote, TakeBackRefusals) {
    const std::string c1 = commit("b.txt", "b\n", "one");
    const std::string c2 = commit("c.txt", "c\n", "two");
    const PushPlan p = plan();
    // A commit outside the plan's pre-push list is refused, even one in the history.
    EXPECT_EQ(undo_prepush_commit(p, base, std::nullopt).error(), "该提交不在当前预推送列表中。");
    PushPlan stale = p;
    stale.prepush_commits.pop_back();
    // A plan whose pre-push list no longer matches the repository is refused as stale, though c2
    // is asked for.
    EXPECT_EQ(undo_prepush_commit(stale, c2, std::nullopt).error(), "预推送提交已变化，请刷新后重试。");

    // An unfinished merge refuses even the take-back of HEAD.
    git(work, {"update-ref", "MERGE_HEAD", c1});
    // A MERGE_HEAD ref is enough to count as an unfinished merge; it is deleted right after so the
    // cases below are not refused for the same reason.
    EXPECT_EQ(undo_prepush_commit(p, c2, std::nullopt).error(), "当前有未完成的合并、变基或拣选，请先完成它。");
    git(work, {"update-ref", "-d", "MERGE_HEAD"});

    // A fetch moved the upstream since the plan.
    test::write_file(other / "o.txt", "o\n");
    // Another clone moves main and the work clone fetches, so the upstream differs from the one in
    // the plan.
    test::commit_all(other, "theirs");
    git(other, {"push", "-q", "origin", "main"});
    git(work, {"fetch", "-q"});
    EXPECT_EQ(undo_prepush_commit(p, c2, std::nullopt).error(), "远程跟踪状态已变化，请重新打开推送框。");
    // None of the refusals moved HEAD.
    EXPECT_EQ(work_rev("HEAD"), c2);
}

TEST_F(PushRemote, ACommitFollowedByAMergeCannotBeTakenBack) {
    const std::string c1 = commit("b.txt", "b\n", "one");
    // A side branch from origin/main merged with --no-ff puts a merge commit after c1, so the
    // history after it is not a single line.
    git(work, {"switch", "-q", "-c", "side", "origin/main"});
    commit("s.txt", "s\n", "side");
    git(work, {"switch", "-q", "main"});
    git(work, {"merge", "-q", "--no-ff", "-m", "merge", "side"});
    const PushPlan p = plan();
    EXPECT_EQ(undo_prepush_commit(p, c1, std::nullopt).error(), "此提交之后的历史包含合并或分叉，无法安全地只撤销这一项。");
}

TEST_F(PushRemote, TheWorktreeLivesInAPrivateFolderAndAFailedRemovalNamesIt) {
    // A worktree checked out at base, made the way the copy jobs make theirs.
    Result<TempWorktree> made = add_selective_push_worktree(work.string(), base);
    ASSERT_TRUE(made) << made.error();
    const TempWorktree wt = *made;
    // Its folder lies directly in the fixture's temporary folder and carries the fixed prefix.
    EXPECT_EQ(test::fs::path(wt.folder).parent_path(), temp);
    EXPECT_TRUE(starts_with(test::fs::path(wt.folder).filename().string(), "tovik-selective-push-"));
    struct stat st {};
    ASSERT_EQ(::stat(wt.folder.c_str(), &st), 0);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(trimmed(git(wt.path, {"rev-parse", "HEAD"})), base);
    // It is registered with the repository, as the one extra worktree.
    EXPECT_EQ(extra_worktrees(), 1u);

    // A locked worktree is refused by one --force: it stays and is named.
    git(work, {"worktree", "lock", wt.path});
    // Removal returns a failure naming the path and git's text when it does not succeed, and
    // nothing when it does.
    std::optional<CleanupFailure> left = remove_selective_push_worktree(wt);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->path, wt.path);
    // The failure is appended to an error as a new line naming the path and git's text.
    EXPECT_EQ(with_cleanup_failure("E", *left), "E\n清理临时工作区 " + wt.path + " 失败：" + left->text);
    EXPECT_TRUE(test::fs::exists(wt.path));
    git(work, {"worktree", "unlock", wt.path});
    // Unlocked, the same worktree is removed, with its folder and its registration.
    EXPECT_FALSE(remove_selective_push_worktree(wt));
    EXPECT_TRUE(temp_left().empty());
    EXPECT_EQ(extra_worktrees(), 0u);

    // A base that does not exist: nothing is left behind.
    EXPECT_FALSE(add_selective_push_worktree(work.string(), std::string(40, '0')));
    // A failed add removes the folder it made.
    EXPECT_TRUE(temp_left().empty());
}

}  // namespace
}  // namespace tovik
