// Branches on the server against a bare remote over file://: the readers of
// git's output the checks use, and deleting a server branch with every
// refusal that comes before the push.

#include <gtest/gtest.h>

#include "branches/remote_branch_jobs.hpp"
#include "branches/server_checks.hpp"
#include "git/repo_open.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::commit_all;
using test::git;

std::string trimmed(const std::string& s) { return std::string(trim(s)); }

// Holds git's lock of a ref, as another git process would: every later
// update of it fails until the lock goes.
void lock_ref(const test::fs::path& repo, const std::string& ref) {
    test::write_file(repo / ".git" / (ref + ".lock"), "");
}

TEST(ServerChecks, ReadersTakeGitsLinesAsPrinted) {
    EXPECT_EQ(collect_output_lines("  https://a/x \r\n\n\thttps://b\n"),
              (std::vector<std::string>{"https://a/x", "https://b"}));
    EXPECT_TRUE(output_has_line("ref: refs/heads/main\tHEAD\r\nabc\tHEAD\n", "refs/heads/main"));
    EXPECT_FALSE(output_has_line("ref: refs/heads/main \tHEAD\n", "refs/heads/main"));
    EXPECT_EQ(symref_head_target("abc\tHEAD\nref: refs/heads/trunk\tHEAD\n"), std::optional<std::string>("refs/heads/trunk"));
    EXPECT_FALSE(symref_head_target("abc\tHEAD\n"));
    EXPECT_EQ(ls_remote_ref_id("no tab\nid1\trefs/heads/a\nid2\trefs/heads/b\n", "refs/heads/b"),
              std::optional<std::string>("id2"));
    // The id is compared as printed: surrounding blanks make it another id.
    EXPECT_EQ(ls_remote_ref_id(" id1\trefs/heads/a\n", "refs/heads/a"), std::optional<std::string>(" id1"));
    EXPECT_FALSE(ls_remote_ref_id("id1\trefs/heads/ab\n", "refs/heads/a"));

    const char* changed = "changed";
    EXPECT_TRUE(check_server_heads("e\trefs/heads/src\n", "refs/heads/src", "refs/heads/new", "e", changed));
    EXPECT_EQ(check_server_heads("x\trefs/heads/src\n", "refs/heads/src", "refs/heads/new", "e", changed).error(),
              changed);
    EXPECT_EQ(check_server_heads("", "refs/heads/src", "refs/heads/new", "e", changed).error(), changed);
    // The new name on the server wins whatever the source's state.
    EXPECT_EQ(check_server_heads("x\trefs/heads/new\n", "refs/heads/src", "refs/heads/new", "e", changed).error(),
              "服务器上已存在同名分支，请更换名称。");
}

// A bare remote with main (its HEAD), dev and feature; "work" and "other"
// are clones of it.
struct Remote : testing::Test {
    test::TempDir dir{"tovik-remote-branches"};
    test::fs::path bare = dir / "remote.git";
    test::fs::path work = dir / "work";
    test::fs::path other = dir / "other";
    std::string url;
    std::string base;

    void SetUp() override {
        const test::fs::path seed = dir / "seed";
        test::init_repo(seed);
        test::write_file(seed / "a.txt", "a\n");
        base = commit_all(seed, "base");
        git(dir.path(), {"init", "-q", "--bare", "-b", "main", bare.string()});
        git(seed, {"push", "-q", bare.string(), "main", "main:dev", "main:feature"});
        url = "file://" + bare.string();
        git(dir.path(), {"clone", "-q", url, work.string()});
        git(dir.path(), {"clone", "-q", url, other.string()});
        for (const test::fs::path& p : {work, other}) {
            git(p, {"config", "user.name", "t"});
            git(p, {"config", "user.email", "t@example.com"});
        }
    }
    std::string server(const std::string& branch) const {
        return trimmed(git(dir.path(), {"--git-dir", bare.string(), "for-each-ref", "--format=%(objectname)",
                                        "refs/heads/" + branch}));
    }
    bool tracking(const std::string& name) const {
        return !trimmed(git(work, {"for-each-ref", "refs/remotes/" + name})).empty();
    }
    DeleteRemoteBranchRequest del(const std::string& name, std::string expected = "") const {
        return DeleteRemoteBranchRequest{{}, work.string(), name, expected.empty() ? base : expected, std::nullopt};
    }
};

TEST_F(Remote, DeletingRemovesTheServerBranchAndItsTrackingRef) {
    Result<RepoSnapshot> done = delete_remote_branch(del("origin/dev"));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(server("dev"), "");
    EXPECT_FALSE(tracking("origin/dev"));
    EXPECT_FALSE(done->remote_branch_oids.contains("origin/dev"));
    EXPECT_EQ(server("feature"), base);
}

TEST_F(Remote, ABranchSomeoneElseMovedIsNotDeleted) {
    test::write_file(other / "b.txt", "b\n");
    commit_all(other, "theirs");
    git(other, {"push", "-q", "origin", "HEAD:feature"});
    const std::string theirs = server("feature");
    Result<RepoSnapshot> got = delete_remote_branch(del("origin/feature"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "服务器上的分支已变化或不存在。请先获取更新，再重新确认删除。");
    EXPECT_EQ(server("feature"), theirs);
    EXPECT_TRUE(tracking("origin/feature"));

    // Once fetched, the deletion with the new commit goes through.
    git(work, {"fetch", "-q"});
    ASSERT_TRUE(delete_remote_branch(del("origin/feature", theirs)));
    EXPECT_EQ(server("feature"), "");
}

TEST_F(Remote, RefusalsComeBeforeAnyChange) {
    // The current branch tracks it.
    Result<RepoSnapshot> tracked = delete_remote_branch(del("origin/main"));
    ASSERT_FALSE(tracked);
    EXPECT_EQ(tracked.error(), "当前工作分支正在跟踪此远程分支；请先切换或解除跟踪。");
    // From a branch without an upstream the server's default branch is refused.
    git(work, {"switch", "-q", "-c", "loose", "--no-track"});
    Result<RepoSnapshot> default_branch = delete_remote_branch(del("origin/main"));
    ASSERT_FALSE(default_branch);
    EXPECT_EQ(default_branch.error(), "不能在此删除远程默认分支；请先在托管平台更改默认分支。");
    EXPECT_EQ(server("main"), base);

    Result<RepoSnapshot> moved = delete_remote_branch(del("origin/dev", std::string(40, 'a')));
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), "本地远程跟踪记录已变化，请刷新仓库后重新确认。");

    Result<RepoSnapshot> bad = delete_remote_branch(del("-origin/dev"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "远程分支名称无效。");

    // A second push address: no network command runs, nothing changes.
    git(work, {"remote", "set-url", "--add", "--push", "origin", url});
    git(work, {"remote", "set-url", "--add", "--push", "origin", "file:///nowhere.git"});
    Result<RepoSnapshot> two = delete_remote_branch(del("origin/dev"));
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error(), "此远程配置了多个地址，或读取与推送地址不同；无法安全确认删除目标。请在托管平台管理该分支。");
    EXPECT_EQ(server("dev"), base);
    EXPECT_TRUE(tracking("origin/dev"));
}

// A local branch called "origin/dev" makes git's short name of the
// upstream "remotes/origin/dev"; the branch the current one tracks is
// still refused.
TEST_F(Remote, TheTrackedBranchIsRefusedBesideALocalBranchOfItsName) {
    git(work, {"switch", "-q", "-c", "topic", "--track", "refs/remotes/origin/dev"});
    git(work, {"branch", "origin/dev"});
    Result<RepoSnapshot> got = delete_remote_branch(del("origin/dev"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "当前工作分支正在跟踪此远程分支；请先切换或解除跟踪。");
    EXPECT_EQ(server("dev"), base);
}

// The server branch is gone once the push succeeded: a remote-tracking ref
// that cannot be removed afterwards reads as done with a warning.
TEST_F(Remote, ATrackingRefThatCannotBeRemovedAfterTheDeletionReadsAsDone) {
    lock_ref(work, "refs/remotes/origin/dev");
    Result<RepoSnapshot> got = delete_remote_branch(del("origin/dev"));
    ASSERT_FALSE(got);
    EXPECT_TRUE(starts_with(got.error(), std::string(kRefreshFailedPrefix) + "Git 命令失败：")) << got.error();
    EXPECT_EQ(server("dev"), "");
    EXPECT_TRUE(tracking("origin/dev"));
}

CheckoutRemoteBranchRequest checkout(const Remote& r, const std::string& name, const std::string& local,
                                     const std::string& expected) {
    return CheckoutRemoteBranchRequest{{}, r.work.string(), name, local, expected, std::nullopt};
}

TEST_F(Remote, CheckingOutFetchesFirstAndTracksTheRemoteBranch) {
    // Someone pushed after our last fetch: the new branch starts at the fetched commit.
    test::write_file(other / "b.txt", "b\n");
    const std::string theirs = commit_all(other, "theirs");
    git(other, {"push", "-q", "origin", "HEAD:feature"});
    // A local branch named like the remote-tracking one does not get in the way.
    git(work, {"branch", "origin/feature"});
    Result<RepoSnapshot> done = checkout_remote(checkout(*this, "origin/feature", "feature", base));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->head, "feature");
    EXPECT_EQ(trimmed(git(work, {"rev-parse", "refs/heads/feature"})), theirs);
    EXPECT_EQ(trimmed(git(work, {"config", "branch.feature.merge"})), "refs/heads/feature");
    EXPECT_EQ(trimmed(git(work, {"config", "branch.feature.remote"})), "origin");
}

TEST_F(Remote, CheckOutRefusalsAndAFailedSwitchAfterTheFetch) {
    Result<RepoSnapshot> exists = checkout_remote(checkout(*this, "origin/dev", "main", base));
    ASSERT_FALSE(exists);
    EXPECT_EQ(exists.error(), "同名本地分支已存在，请更换名称或切换已有分支。");
    Result<RepoSnapshot> moved = checkout_remote(checkout(*this, "origin/dev", "dev", std::string(40, 'b')));
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), "远程分支的本地记录已变化，请刷新后重新选择。");
    Result<RepoSnapshot> no_slash = checkout_remote(checkout(*this, "origin", "dev", base));
    ASSERT_FALSE(no_slash);
    EXPECT_EQ(no_slash.error(), "远程分支名称无效。");

    // The remote branch changes a.txt; a local edit of it stops the switch.
    test::write_file(other / "a.txt", "theirs\n");
    const std::string theirs = commit_all(other, "theirs");
    git(other, {"push", "-q", "origin", "HEAD:dev"});
    test::write_file(work / "a.txt", "local edit\n");
    Result<RepoSnapshot> stopped = checkout_remote(checkout(*this, "origin/dev", "dev", base));
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(starts_with(stopped.error(), "已获取远程最新提交，但未能创建并切换本地分支：Git 命令失败："))
        << stopped.error();
    EXPECT_EQ(trimmed(git(work, {"rev-parse", "refs/remotes/origin/dev"})), theirs);
    EXPECT_TRUE(git(work, {"branch", "--list", "dev"}).empty());
    EXPECT_EQ(test::read_file(work / "a.txt"), "local edit\n");

    EXPECT_EQ(fetched_checkout_failed_text("操作已完成，但仓库状态刷新失败：x"), "操作已完成，但仓库状态刷新失败：x");
}

}  // namespace
}  // namespace tovik
