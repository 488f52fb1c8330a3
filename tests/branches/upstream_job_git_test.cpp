// Setting a branch's upstream against real repositories with a bare remote:
// the reader of the present upstream, the change, the refusals when a tip or
// the old upstream moved after the window opened, and a local branch named
// like the remote-tracking branch.

#include <gtest/gtest.h>

#include <functional>

#include "branches/upstream_job.hpp"
#include "support/canonical.hpp"
#include "support/test_support.hpp"
#include "util/channel.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::commit_all;
using test::git;

std::string trimmed(const std::string& s) { return std::string(trim(s)); }

// main pushed to origin with origin/main and origin/dev; local "topic" at
// main without an upstream.
struct Fixture {
    test::TempDir dir;
    test::fs::path path = dir / "repo";
    std::string root;
    std::string main_tip;

    Fixture() {
        test::init_repo(path);
        test::write_file(path / "a.txt", "a\n");
        main_tip = commit_all(path, "one");
        git(dir.path(), {"init", "-q", "--bare", "-b", "main", "remote.git"});
        git(path, {"remote", "add", "origin", (dir / "remote.git").string()});
        git(path, {"push", "-q", "origin", "main", "main:dev"});
        git(path, {"fetch", "-q", "origin"});
        git(path, {"branch", "topic"});
        root = test::canonical(path);
    }
    std::string tip(const std::string& ref) const { return trimmed(git(path, {"rev-parse", ref})); }
    std::string config(const std::string& key) const {
        try {
            return trimmed(git(path, {"config", "--get", key}));
        } catch (const std::exception&) {
            return "";
        }
    }
    SetUpstreamRequest request(const std::string& local, const std::string& remote,
                               std::optional<std::string> previous) const {
        return SetUpstreamRequest{{}, root, local, tip("refs/heads/" + local), remote,
                                  tip("refs/remotes/" + remote), std::move(previous)};
    }
};

TEST(ReadBranchUpstream, ShortNameNoneWithoutOneAndForAMissingBranch) {
    Fixture f;
    git(f.path, {"branch", "--set-upstream-to=origin/dev", "topic"});
    Result<std::optional<std::string>> up = read_branch_upstream(f.root, "topic");
    ASSERT_TRUE(up) << up.error();
    EXPECT_EQ(up.value(), std::optional<std::string>("origin/dev"));
    Result<std::optional<std::string>> none = read_branch_upstream(f.root, "main");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none.value());
    Result<std::optional<std::string>> missing = read_branch_upstream(f.root, "no-such-branch");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing.value());
    EXPECT_FALSE(read_branch_upstream((f.dir / "nowhere").string(), "topic"));
}

TEST(SetUpstream, RecordsTheRemoteBranchAndChangesNothingElse) {
    Fixture f;
    const std::string head = trimmed(git(f.path, {"symbolic-ref", "HEAD"}));
    Result<RepoSnapshot> done = set_upstream(f.request("topic", "origin/dev", std::nullopt));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(f.config("branch.topic.remote"), "origin");
    EXPECT_EQ(f.config("branch.topic.merge"), "refs/heads/dev");
    EXPECT_EQ(trimmed(git(f.path, {"symbolic-ref", "HEAD"})), head);
    EXPECT_EQ(done->path, f.root);

    // Choosing the present upstream again is allowed.
    ASSERT_TRUE(set_upstream(f.request("topic", "origin/dev", std::string("origin/dev"))));
    // And another one replaces it.
    ASSERT_TRUE(set_upstream(f.request("topic", "origin/main", std::string("origin/dev"))));
    EXPECT_EQ(f.config("branch.topic.merge"), "refs/heads/main");
}

TEST(SetUpstream, RefusesWhatMovedSinceTheWindowOpenedAndChangesNothing) {
    Fixture f;
    struct Case {
        const char* what;
        std::function<void(SetUpstreamRequest&)> change;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"local branch moved", [](SetUpstreamRequest& r) { r.local_commit = std::string(40, '1'); },
         "本地分支已变化，请刷新后重新选择跟踪目标。"},
        {"old upstream differs", [](SetUpstreamRequest& r) { r.previous_upstream = "origin/main"; },
         "本地分支的原跟踪关系已变化，请刷新后重新选择。"},
        {"remote-tracking branch moved", [](SetUpstreamRequest& r) { r.remote_commit = std::string(40, '2'); },
         "目标远程分支已变化，请刷新后重新选择。"},
        {"remote name without a slash", [](SetUpstreamRequest& r) { r.remote_branch = "origin"; },
         "远程分支名称无效。"},
        {"invalid local name", [](SetUpstreamRequest& r) { r.local_branch = "bad..name"; }, "分支名称无效。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUpstreamRequest r = f.request("topic", "origin/dev", std::nullopt);
        c.change(r);
        Result<RepoSnapshot> got = set_upstream(r);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.text);
        EXPECT_EQ(f.config("branch.topic.merge"), "");
    }
    // A remote-tracking branch that is gone: git's own failure text.
    SetUpstreamRequest gone = f.request("topic", "origin/dev", std::nullopt);
    gone.remote_branch = "origin/gone";
    Result<RepoSnapshot> got = set_upstream(gone);
    ASSERT_FALSE(got);
    EXPECT_TRUE(starts_with(got.error(), "Git 命令失败：")) << got.error();

    // The upstream set by another tool after the window opened without one.
    git(f.path, {"branch", "--set-upstream-to=origin/main", "topic"});
    Result<RepoSnapshot> changed = set_upstream(f.request("topic", "origin/dev", std::nullopt));
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "本地分支的原跟踪关系已变化，请刷新后重新选择。");
    EXPECT_EQ(f.config("branch.topic.merge"), "refs/heads/main");

    SetUpstreamRequest missing_repo = f.request("topic", "origin/dev", std::nullopt);
    missing_repo.repo_path = (f.dir / "nowhere").string();
    EXPECT_FALSE(set_upstream(missing_repo));
}

TEST(SetUpstream, ALocalBranchNamedLikeTheRemoteTrackingBranchDoesNotGetInTheWay) {
    Fixture f;
    // A local branch "origin/dev" at another commit than the remote-tracking one.
    git(f.path, {"branch", "origin/dev"});
    git(f.path, {"switch", "-q", "origin/dev"});
    test::write_file(f.path / "b.txt", "b\n");
    commit_all(f.path, "local work");
    git(f.path, {"switch", "-q", "main"});
    ASSERT_NE(f.tip("refs/heads/origin/dev"), f.tip("refs/remotes/origin/dev"));

    Result<RepoSnapshot> done = set_upstream(f.request("topic", "origin/dev", std::nullopt));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(f.config("branch.topic.remote"), "origin");
    EXPECT_EQ(f.config("branch.topic.merge"), "refs/heads/dev");

    // git names such an upstream in its unambiguous short form; the reader
    // gives that form back, so the job's comparison holds.
    Result<std::optional<std::string>> up = read_branch_upstream(f.root, "topic");
    ASSERT_TRUE(up);
    ASSERT_TRUE(up.value());
    Result<RepoSnapshot> again = set_upstream(f.request("topic", "origin/main", up.value()));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(f.config("branch.topic.merge"), "refs/heads/main");

    // The local branch with the remote-looking name gets an upstream too.
    ASSERT_TRUE(set_upstream(f.request("origin/dev", "origin/dev", std::nullopt)));
    EXPECT_EQ(f.config("branch.origin/dev.merge"), "refs/heads/dev");
}

TEST(SetUpstream, TheJobSendsExactlyItsResult) {
    Fixture f;
    auto [sender, receiver] = make_channel<OperationResult>();
    SetUpstreamRequest r = f.request("topic", "origin/dev", std::nullopt);
    r.result_sender = std::move(sender);
    set_upstream_job(std::move(r));
    Received<OperationResult> got = receiver.try_recv();
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got.value->ok());
    // The sender went with the job: one result and nothing more.
    Received<OperationResult> after = receiver.try_recv();
    EXPECT_FALSE(after.has_value());
    EXPECT_FALSE(after.empty());
}

}  // namespace
}  // namespace tovik
