// Branches on the server against a bare remote over file://: the readers of
// git's output the checks use, and deleting a server branch with every
// refusal that comes before the push.

#include <gtest/gtest.h>

#include <functional>

#include "branches/remote_branch_jobs.hpp"
#include "branches/server_checks.hpp"
#include "branches/upstream_job.hpp"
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
    EXPECT_TRUE(output_has_line("ref: refs/heads/main\tHEAD\r\nabc\tHEAD\n", "refs/heads/main"));
    EXPECT_FALSE(output_has_line("ref: refs/heads/main \tHEAD\n", "refs/heads/main"));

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
    CreateRemoteBranchRequest create(const std::string& source, const std::string& name,
                                     std::string expected = "") const {
        return CreateRemoteBranchRequest{{},          work.string(), source, name, expected.empty() ? base : expected,
                                         std::nullopt};
    }
    Result<RepoSnapshot> rename(const std::string& name, const std::string& new_name, std::string expected = "") const {
        return rename_remote_branch(work.string(), name, expected.empty() ? base : expected, new_name, std::nullopt);
    }
    // Every branch on the server with its commit.
    std::string server_heads() const {
        return git(dir.path(),
                   {"--git-dir", bare.string(), "for-each-ref", "--format=%(refname) %(objectname)", "refs/heads"});
    }
    std::string config(const std::string& key) const {
        try {
            return trimmed(git(work, {"config", "--get", key}));
        } catch (const std::exception&) {
            return "";
        }
    }
    // The other clone pushes a new commit to `branch` on the server.
    std::string other_pushes(const std::string& branch) {
        test::write_file(other / (branch + ".txt"), branch + "\n");
        const std::string id = commit_all(other, "theirs on " + branch);
        git(other, {"push", "-q", "origin", "HEAD:refs/heads/" + branch});
        return id;
    }
    // Another client moves `ref` on the server to `id` right after the
    // work clone's `n`-th listing of the server's refs, before its push:
    // git runs this in place of upload-pack for the work clone.
    void server_changes_after_listing(int n, const std::string& ref, const std::string& id) {
        const test::fs::path script = dir / "upload-pack";
        test::write_file(script,
                         "#!/bin/sh\n"
                         "count=" +
                             (dir / "listings").string() +
                             "\n"
                             "n=$(( $(cat \"$count\" 2>/dev/null || echo 0) + 1 ))\n"
                             "echo $n > \"$count\"\n"
                             "git upload-pack \"$@\"\n"
                             "status=$?\n"
                             "if [ $n -eq " +
                             std::to_string(n) + " ]; then git --git-dir=" + bare.string() + " update-ref " + ref +
                             " " + id +
                             "; fi\n"
                             "exit $status\n");
        test::fs::permissions(script, test::fs::perms::owner_all);
        test::fs::remove(dir / "listings");
        git(work, {"config", "remote.origin.uploadpack", script.string()});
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

// A local name that git would expand ("@{-1}", the branch checked out
// before) or that is a link to nothing would make a branch of another name.
TEST_F(Remote, CheckingOutUnderANameGitRewritesOrALinkTakesMakesNoBranch) {
    git(work, {"switch", "-q", "-c", "gone"});
    git(work, {"switch", "-q", "main"});
    git(work, {"branch", "-q", "-D", "gone"});
    ASSERT_EQ(trimmed(git(work, {"check-ref-format", "--branch", "@{-1}"})), "gone");
    git(work, {"symbolic-ref", "refs/heads/dangling", "refs/heads/nowhere"});
    ASSERT_EQ(trimmed(git(work, {"symbolic-ref", "refs/heads/dangling"})), "refs/heads/nowhere");
    ASSERT_THROW(git(work, {"rev-parse", "--verify", "refs/heads/dangling"}), std::exception);
    const std::string refs_before = git(work, {"for-each-ref"});

    Result<RepoSnapshot> expanded = checkout_remote(checkout(*this, "origin/dev", "@{-1}", base));
    ASSERT_FALSE(expanded);
    EXPECT_EQ(expanded.error(), "分支名称无效。");
    Result<RepoSnapshot> linked = checkout_remote(checkout(*this, "origin/dev", "dangling", base));
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), "同名本地分支已存在，请更换名称或切换已有分支。");
    // The step after the fetch checks the name again.
    Result<RepoSnapshot> after_fetch = checkout_remote_branch(work.string(), "origin/dev", "@{-1}", base);
    ASSERT_FALSE(after_fetch);
    EXPECT_EQ(after_fetch.error(), "分支名称无效。");

    EXPECT_EQ(git(work, {"for-each-ref"}), refs_before);
    EXPECT_EQ(trimmed(git(work, {"symbolic-ref", "--short", "HEAD"})), "main");
}

TEST_F(Remote, ALeaseRefusesThePushWhenTheServerChangesRightAfterTheChecks) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    // Their commit is on the server under another name, so the server can
    // point any branch at it.
    const std::string theirs = other_pushes("side");
    struct Case {
        const char* what;
        int listing;  // the work clone's listing after which the server changes
        std::string ref;
        std::function<Result<RepoSnapshot>()> run;
        std::string text;  // a prefix
    };
    const std::vector<Case> cases = {
        {"delete, the branch moved", 2, "refs/heads/dev", [&] { return delete_remote_branch(del("origin/dev")); },
         "Git 命令失败："},
        {"create, the name appeared", 1, "refs/heads/develop",
         [&] { return create_remote_branch(create("origin/feature", "develop")); }, "Git 命令失败："},
        {"rename, the new name appeared", 2, "refs/heads/next", [&] { return rename("origin/feature", "next"); },
         "Git 命令失败："},
        {"rename, the old name moved", 2, "refs/heads/feature", [&] { return rename("origin/feature", "later"); },
         "新分支 origin/later 已创建，但旧分支 origin/feature 删除失败：Git 命令失败："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_changes_after_listing(c.listing, c.ref, theirs);
        Result<RepoSnapshot> got = c.run();
        EXPECT_FALSE(got);
        if (got) continue;
        EXPECT_TRUE(starts_with(got.error(), c.text)) << got.error();
        // The other client's change stands.
        EXPECT_EQ(trimmed(git(dir.path(), {"--git-dir", bare.string(), "rev-parse", c.ref})), theirs);
    }
    EXPECT_EQ(server("later"), base);  // the rename's first push went through
    EXPECT_FALSE(tracking("origin/develop") || tracking("origin/next"));
}

TEST_F(Remote, CreatingPutsTheNewBranchAtTheSourcesCommitWithoutAFetch) {
    const std::string theirs = other_pushes("feature");
    git(work, {"fetch", "-q"});
    other_pushes("main");  // unfetched news elsewhere stay unfetched
    const std::string main_before = trimmed(git(work, {"rev-parse", "refs/remotes/origin/main"}));
    Result<RepoSnapshot> done = create_remote_branch(create("origin/feature", "  develop \t", theirs));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(server("develop"), theirs);
    EXPECT_EQ(server("feature"), theirs);
    EXPECT_EQ(done->remote_branch_oids.at("origin/develop"), theirs);
    EXPECT_EQ(trimmed(git(work, {"rev-parse", "refs/remotes/origin/main"})), main_before);
    // No local branch, no upstream.
    EXPECT_FALSE(done->local_branch_oids.contains("develop"));
    EXPECT_EQ(trimmed(git(work, {"for-each-ref", "--format=%(upstream)", "refs/heads"})), "refs/remotes/origin/main");
    EXPECT_EQ(done->head, "main");
}

TEST_F(Remote, CreateRefusalsLeaveTheServerAsItWas) {
    other_pushes("hidden");  // on the server, never fetched
    const std::string moved = other_pushes("dev");
    struct Case {
        CreateRemoteBranchRequest request;
        std::string text;  // exact, or a prefix when it ends in "："
    };
    std::vector<Case> cases = {
        {create("origin/feature", "feature"), "同名远程分支已存在，请刷新后重新命名。"},
        {create("origin/feature", " hidden "), "服务器上已存在同名分支，请更换名称。"},
        // The name on the server wins over a moved source.
        {create("origin/dev", "hidden"), "服务器上已存在同名分支，请更换名称。"},
        {create("origin/dev", "develop"), "服务器上的源分支已有更新或已删除，请先获取更新再创建。"},
        {create("origin/feature", "develop", std::string(40, 'a')), "源远程分支的本地记录已变化，请刷新后重试。"},
        {create("origin/feature", "has space"), "Git 命令失败："},
        {create("origin/feature", "a:b"), "Git 命令失败："},
        {create("origin/feature", " x.. "), "分支名称无效。"},
        {create("origin/feature", "   "), "分支名称无效。"},
        {create("origin", "develop"), "远程分支名称无效。"},
    };
    const std::string before = server_heads();
    const std::string refs_before = git(work, {"for-each-ref"});
    const auto check = [&](const Case& c) {
        Result<RepoSnapshot> got = create_remote_branch(c.request);
        ASSERT_FALSE(got) << c.request.new_name;
        if (ends_with(c.text, "："))
            EXPECT_TRUE(starts_with(got.error(), c.text)) << got.error();
        else
            EXPECT_EQ(got.error(), c.text) << c.request.new_name;
    };
    for (const Case& c : cases) check(c);
    // A second push address: refused before the server is asked.
    git(work, {"remote", "set-url", "--push", "origin", "file:///nowhere.git"});
    check(
        {create("origin/feature", "develop"), "此远程配置了多个地址，或读取与推送地址不同；无法安全确认新分支目标。"});
    EXPECT_EQ(server_heads(), before);
    EXPECT_EQ(git(work, {"for-each-ref"}), refs_before);
    EXPECT_EQ(server("dev"), moved);
}

TEST_F(Remote, ACreatedBranchWhoseTrackingRefCannotBeWrittenReadsAsDone) {
    lock_ref(work, "refs/remotes/origin/develop");
    Result<RepoSnapshot> got = create_remote_branch(create("origin/feature", "develop"));
    ASSERT_FALSE(got);
    const std::string start =
        std::string(kRefreshFailedPrefix) + "远程分支已创建，但本地跟踪记录未更新：Git 命令失败：";
    EXPECT_TRUE(starts_with(got.error(), start)) << got.error();
    EXPECT_TRUE(ends_with(got.error(), "\n请点击“获取变更”核对，不要重复创建。")) << got.error();
    EXPECT_EQ(server("develop"), base);
    EXPECT_FALSE(tracking("origin/develop"));
}

TEST_F(Remote, RenamingMovesTheServerBranchTheTrackingRefsAndTheUpstreams) {
    // dev, mine and a local branch named "origin/dev" track origin/dev;
    // feat tracks origin/feature.
    for (const char* name : {"dev", "mine", "origin/dev"}) {
        git(work, {"branch", "--track", name, "refs/remotes/origin/dev"});
    }
    git(work, {"branch", "--track", "feat", "refs/remotes/origin/feature"});
    // A branch named like an option tracks it too: its name comes from
    // git's own listing and must not reach git as "-f".
    git(work, {"update-ref", "refs/heads/-f", base});
    git(work, {"branch", "--set-upstream-to=refs/remotes/origin/dev", "--", "-f"});
    ASSERT_EQ(config("branch.-f.merge"), "refs/heads/dev");
    ASSERT_EQ(config("branch.main.merge"), "refs/heads/main");
    Result<RepoSnapshot> done = rename("origin/dev", "develop");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(server("develop"), base);
    EXPECT_EQ(server("dev"), "");
    EXPECT_EQ(done->remote_branch_oids.at("origin/develop"), base);
    EXPECT_FALSE(done->remote_branch_oids.contains("origin/dev"));
    for (const char* name : {"dev", "mine", "origin/dev", "-f"}) {
        EXPECT_EQ(config(std::string("branch.") + name + ".merge"), "refs/heads/develop") << name;
        EXPECT_EQ(config(std::string("branch.") + name + ".remote"), "origin") << name;
    }
    EXPECT_EQ(config("branch.feat.merge"), "refs/heads/feature");
    EXPECT_EQ(config("branch.main.merge"), "refs/heads/main");
    // Local branch names stay.
    EXPECT_TRUE(done->local_branch_oids.contains("dev"));
}

TEST_F(Remote, RenameRefusalsLeaveTheServerAsItWas) {
    other_pushes("hidden");  // on the server, never fetched
    other_pushes("dev");     // moved since the last fetch
    struct Case {
        std::string name;
        std::string new_name;
        std::string expected;
        std::string text;
    };
    const std::string stale(40, 'a');
    std::vector<Case> cases = {
        {"origin/feature", "feature", base, "新旧分支名称相同。"},
        {"origin/main", "trunk", base, "不能在此重命名远程默认分支；请先在托管平台更改默认分支。"},
        {"origin/feature", "dev", base, "新名称已被远程跟踪分支占用，请获取更新后重试。"},
        {"origin/feature", "hidden", base, "服务器上已存在同名分支，请更换名称。"},
        {"origin/dev", "develop", base, "服务器上的源分支已变化或已删除，请先获取更新。"},
        {"origin/feature", "develop", stale, "远程分支的本地记录已变化，请获取更新后重新命名。"},
        {"origin/feature", "x..y", base, "分支名称无效。"},
    };
    const std::string before = server_heads();
    const std::string refs_before = git(work, {"for-each-ref"});
    const auto check = [&](const Case& c) {
        Result<RepoSnapshot> got = rename(c.name, c.new_name, c.expected);
        ASSERT_FALSE(got) << c.new_name;
        EXPECT_EQ(got.error(), c.text) << c.name << " -> " << c.new_name;
    };
    for (const Case& c : cases) check(c);
    // A server whose HEAD names no branch cannot tell its default branch.
    git(dir.path(), {"--git-dir", bare.string(), "symbolic-ref", "HEAD", "refs/heads/unborn"});
    check({"origin/feature", "develop", base, "无法确认服务器的默认分支，请在托管平台重命名。"});
    git(work, {"remote", "set-url", "--add", "origin", "file:///nowhere.git"});
    check({"origin/feature", "develop", base, "此远程配置了多个地址，或读取与推送地址不同；无法安全确认重命名目标。"});
    EXPECT_EQ(server_heads(), before);
    EXPECT_EQ(git(work, {"for-each-ref"}), refs_before);
}

// A server that refuses deletions: the new name is made, the old one stays,
// and the text names both.
TEST_F(Remote, ARefusedDeletionOfTheOldNameLeavesBothOnTheServer) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    git(work, {"branch", "--track", "topic", "refs/remotes/origin/dev"});
    const test::fs::path hook = bare / "hooks" / "pre-receive";
    test::write_file(hook,
                     "#!/bin/sh\n"
                     "updates=$(cat)\n"
                     "printf '%s\\n' \"$updates\" | while read old new ref; do\n"
                     "  case $new in *[!0]*) ;; *) echo \"deleting $ref is not allowed\" >&2; exit 1;; esac\n"
                     "done\n");
    test::fs::permissions(hook, test::fs::perms::owner_all);
    Result<RepoSnapshot> got = rename("origin/dev", "develop");
    ASSERT_FALSE(got);
    EXPECT_TRUE(starts_with(got.error(), "新分支 origin/develop 已创建，但旧分支 origin/dev 删除失败：Git 命令失败："))
        << got.error();
    EXPECT_NE(got.error().find("deleting refs/heads/dev is not allowed"), std::string::npos) << got.error();
    EXPECT_TRUE(ends_with(got.error(), "\n两条远程分支可能同时存在。请获取变更核对，避免重复操作。")) << got.error();
    EXPECT_EQ(server("develop"), base);
    EXPECT_EQ(server("dev"), base);
    EXPECT_EQ(config("branch.topic.merge"), "refs/heads/dev");
    EXPECT_TRUE(tracking("origin/dev"));
}

// After both pushes the server has only the new name: a local step that
// fails reads as done with a warning, and what it did not reach stays.
TEST_F(Remote, LocalFailuresAfterARenameReadAsDone) {
    git(work, {"push", "-q", "origin", "main:extra"});
    git(work, {"fetch", "-q"});
    git(work, {"branch", "--track", "topic", "refs/remotes/origin/extra"});
    struct Case {
        std::string name;
        std::string new_name;
        std::function<void()> obstacle;
        std::string text;  // a prefix after the refresh-failure prefix
    };
    const std::vector<Case> cases = {
        {"origin/dev", "dev2", [&] { lock_ref(work, "refs/remotes/origin/dev2"); },
         "远程已重命名，但本地记录未更新：Git 命令失败："},
        {"origin/feature", "feature2", [&] { lock_ref(work, "refs/remotes/origin/feature"); },
         "远程已重命名，但旧跟踪记录未移除：Git 命令失败："},
        {"origin/extra", "extra2", [&] { test::write_file(work / ".git" / "config.lock", ""); },
         "远程已重命名，但本地分支跟踪目标未更新：Git 命令失败："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.obstacle();
        Result<RepoSnapshot> got = rename(c.name, c.new_name);
        ASSERT_FALSE(got);
        EXPECT_TRUE(starts_with(got.error(), std::string(kRefreshFailedPrefix) + c.text)) << got.error();
        EXPECT_EQ(server(c.new_name), base);
        EXPECT_EQ(server(c.name.substr(c.name.find('/') + 1)), "");
    }
    // The last one moved both tracking refs but not the upstream.
    EXPECT_TRUE(tracking("origin/extra2"));
    EXPECT_FALSE(tracking("origin/extra"));
    test::fs::remove(work / ".git" / "config.lock");
    EXPECT_EQ(config("branch.topic.merge"), "refs/heads/extra");
}

// Remote "a" on server A, whose branch b/c is at X, and remote "a/b" on
// server B, whose branch c is at Y, over file://. Which remote
// refs/remotes/a/b/c belongs to is a question of their fetch refspecs: with
// a's mapped elsewhere it is a/b's branch c; on the usual refspecs both
// claim it and git itself takes it as nobody's.
struct SlashRemote : testing::Test {
    test::TempDir dir{"tovik-slash-remote"};
    test::fs::path work = dir / "work";
    test::fs::path seed = dir / "seed";
    test::fs::path server_a = dir / "a.git";
    test::fs::path server_b = dir / "b.git";
    std::string base;
    std::string x;
    std::string y;

    void SetUp() override {
        test::init_repo(seed);
        test::write_file(seed / "a.txt", "base\n");
        base = commit_all(seed, "base");
        test::write_file(seed / "a.txt", "x\n");
        x = commit_all(seed, "x");
        test::write_file(seed / "a.txt", "y\n");
        y = commit_all(seed, "y");
        for (const test::fs::path& p : {server_a, server_b})
            git(dir.path(), {"init", "-q", "--bare", "-b", "main", p.string()});
        git(seed, {"push", "-q", server_a.string(), base + ":refs/heads/main", x + ":refs/heads/b/c"});
        git(seed, {"push", "-q", server_b.string(), base + ":refs/heads/main", y + ":refs/heads/c"});
        test::init_repo(work);
        test::write_file(work / "w.txt", "w\n");
        commit_all(work, "w");
    }
    // Both remotes, fetched: a's refspec maps into refs/remotes/server-a/
    // when `a_elsewhere`, else it keeps git's usual one.
    void add_remotes(bool a_elsewhere) {
        git(work, {"remote", "add", "a", "file://" + server_a.string()});
        if (a_elsewhere) git(work, {"config", "remote.a.fetch", "+refs/heads/*:refs/remotes/server-a/*"});
        git(work, {"remote", "add", "a/b", "file://" + server_b.string()});
        git(work, {"fetch", "-q", "a"});
        git(work, {"fetch", "-q", "a/b"});
    }
    std::string tip(const test::fs::path& repo, const std::string& ref) const {
        return trimmed(git(repo, {"for-each-ref", "--format=%(objectname)", ref}));
    }
    std::string heads(const test::fs::path& server) const {
        return git(server, {"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads"});
    }
    // Everything a job could have changed, as plain git lists it.
    std::string state() const {
        return git(work, {"for-each-ref", "--format=%(refname) %(objectname)"}) +
               git(work, {"config", "--local", "--list"}) + git(work, {"symbolic-ref", "HEAD"}) + "A\n" +
               heads(server_a) + "B\n" + heads(server_b);
    }
};

TEST_F(SlashRemote, CheckingOutFetchesFromTheRemoteWhoseRefspecMapsTheRef) {
    add_remotes(true);
    ASSERT_EQ(tip(work, "refs/remotes/a/b/c"), y);
    ASSERT_EQ(tip(work, "refs/remotes/server-a/b/c"), x);
    // B's branch moved after the last fetch: the new branch starts at B's new commit.
    test::write_file(seed / "a.txt", "z\n");
    const std::string z = commit_all(seed, "z");
    git(seed, {"push", "-q", server_b.string(), z + ":refs/heads/c"});

    Result<RepoSnapshot> done =
        checkout_remote(CheckoutRemoteBranchRequest{{}, work.string(), "a/b/c", "c", y, std::nullopt});
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->head, "c");
    EXPECT_EQ(tip(work, "refs/heads/c"), z);
    EXPECT_EQ(trimmed(git(work, {"config", "branch.c.remote"})), "a/b");
    EXPECT_EQ(trimmed(git(work, {"config", "branch.c.merge"})), "refs/heads/c");
    EXPECT_EQ(tip(work, "refs/remotes/a/b/c"), z);
    EXPECT_EQ(tip(work, "refs/remotes/server-a/b/c"), x);
}

TEST_F(SlashRemote, ServerSideJobsChangeTheBranchOnTheRemoteTheRefBelongsTo) {
    add_remotes(true);
    const std::string on_a = heads(server_a);

    Result<RepoSnapshot> created =
        create_remote_branch(CreateRemoteBranchRequest{{}, work.string(), "a/b/c", "e", y, std::nullopt});
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(tip(server_b, "refs/heads/e"), y);
    EXPECT_EQ(tip(work, "refs/remotes/a/b/e"), y);

    git(work, {"branch", "--track", "follows-e", "refs/remotes/a/b/e"});
    Result<RepoSnapshot> renamed = rename_remote_branch(work.string(), "a/b/e", y, "f", std::nullopt);
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_EQ(tip(server_b, "refs/heads/e"), "");
    EXPECT_EQ(tip(server_b, "refs/heads/f"), y);
    EXPECT_EQ(tip(work, "refs/remotes/a/b/f"), y);
    EXPECT_EQ(trimmed(git(work, {"config", "branch.follows-e.remote"})), "a/b");
    EXPECT_EQ(trimmed(git(work, {"config", "branch.follows-e.merge"})), "refs/heads/f");

    Result<RepoSnapshot> deleted =
        delete_remote_branch(DeleteRemoteBranchRequest{{}, work.string(), "a/b/c", y, std::nullopt});
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(tip(server_b, "refs/heads/c"), "");
    EXPECT_EQ(tip(work, "refs/remotes/a/b/c"), "");
    // A's b/c, which the text "a/b/c" also spells, never moved.
    EXPECT_EQ(heads(server_a), on_a);
    EXPECT_EQ(tip(work, "refs/remotes/server-a/b/c"), x);
}

TEST_F(SlashRemote, ARefTwoRemotesOrNoneClaimIsRefusedBeforeAnythingIsFetchedOrWritten) {
    add_remotes(false);
    // refs/remotes/gone/x: no remote fetches into it.
    git(work, {"update-ref", "refs/remotes/gone/x", y});
    const std::string ambiguous = tip(work, "refs/remotes/a/b/c");
    ASSERT_FALSE(ambiguous.empty());
    // git itself takes the first as no remote's branch.
    EXPECT_THROW(git(work, {"branch", "--set-upstream-to=refs/remotes/a/b/c", "main"}), std::exception);
    EXPECT_EQ(git(work, {"config", "--local", "--list"}).find("branch.main."), std::string::npos);

    const std::string main_tip = tip(work, "refs/heads/main");
    struct Case {
        const char* what;
        std::string name;
        std::string id;
        std::string text;
    };
    const std::string two =
        "无法确定远程分支 a/b/c 属于哪个远程：远程 a、a/b 的获取规则都对应它。请修改远程设置，使它只属于一个远程。";
    const std::string none =
        "无法确定远程分支 gone/x 属于哪个远程：没有远程的获取规则对应它。请检查远程设置并刷新仓库。";
    const Case cases[] = {{"two remotes", "a/b/c", ambiguous, two}, {"no remote", "gone/x", y, none}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = state();
        const std::vector<std::pair<const char*, Result<RepoSnapshot>>> runs = {
            {"checkout",
             checkout_remote(CheckoutRemoteBranchRequest{{}, work.string(), c.name, "c", c.id, std::nullopt})},
            {"upstream",
             set_upstream(SetUpstreamRequest{{}, work.string(), "main", main_tip, c.name, c.id, std::nullopt})},
            {"delete", delete_remote_branch(DeleteRemoteBranchRequest{{}, work.string(), c.name, c.id, std::nullopt})},
            {"create",
             create_remote_branch(CreateRemoteBranchRequest{{}, work.string(), c.name, "e", c.id, std::nullopt})},
            {"rename", rename_remote_branch(work.string(), c.name, c.id, "f", std::nullopt)},
        };
        for (const auto& [job, result] : runs) {
            ASSERT_FALSE(result) << job;
            EXPECT_EQ(result.error(), c.text) << job;
        }
        EXPECT_EQ(state(), before);
    }
}

TEST(ServerChecksReaders, BranchesTrackingTakeTheWholeUpstream) {
    const std::string listing =
        "dev\trefs/remotes/origin/dev\n"
        "no tab here\n"
        "origin/dev\trefs/remotes/origin/dev\r\n"
        "devx\trefs/remotes/origin/devx\n"
        "loose\t\n"
        "other\trefs/remotes/origin/dev \n";
    EXPECT_EQ(collect_branches_tracking(listing, "refs/remotes/origin/dev"),
              (std::vector<std::string>{"dev", "origin/dev"}));
    EXPECT_TRUE(collect_branches_tracking(listing, "refs/remotes/origin/de").empty());
}

}  // namespace
}  // namespace tovik
