// The push plan against a bare remote over file://: what a built plan holds,
// its refusals, and the checks the push jobs share.
#include "sync/push_plan.hpp"

#include <gtest/gtest.h>

#include "sync/push_fixture.hpp"

namespace tovik {
namespace {

using test::git;
using test::PushRemote;

std::vector<std::string> ids(const std::vector<PrepushCommit>& rows) {
    std::vector<std::string> out;
    for (const PrepushCommit& row : rows) out.push_back(row.id);
    return out;
}

TEST(PushPlanRefusals, NoCommitOrNoBranchRefusesBeforeAnyGitRuns) {
    // The folder does not exist: any git run would fail with another text.
    RepoSnapshot empty;
    empty.path = "/nonexistent/tovik-push-plan";
    empty.head = "main";
    EXPECT_EQ(build_push_plan(&empty).error(), "当前仓库还没有提交，无法推送。");
    RepoSnapshot detached = empty;
    detached.head_oid = std::string(40, 'a');
    for (const char* head : {"", "(detached)"}) {
        detached.head = head;
        EXPECT_EQ(build_push_plan(&detached).error(), "请先切换到本地分支，再打开推送。") << head;
    }
}

TEST_F(PushRemote, APlanFreezesTheCommitsAheadOldestFirstAndTheTargetsByName) {
    const std::string c1 = commit("b.txt", "b\n", "one");
    const std::string c2 = commit("c.txt", "c\n", "two");
    const std::string c3 = commit("d.txt", "d\n", "three");
    git(work, {"update-ref", "refs/remotes/origin/feature/x", base});
    git(work, {"update-ref", "refs/remotes/origin/-bad", base});
    // A second remote's branch; a ref no remote's fetch refspecs map is
    // nobody's branch and no target.
    git(work, {"remote", "add", "up", url});
    git(work, {"update-ref", "refs/remotes/up/main", base});
    git(work, {"update-ref", "refs/remotes/nobody/main", base});

    const PushPlan p = plan();
    EXPECT_EQ(p.branch, "main");
    EXPECT_EQ(p.head_oid, c3);
    EXPECT_EQ(p.upstream, std::optional<std::string>("origin/main"));
    EXPECT_EQ(p.upstream_oid, std::optional<std::string>(base));
    EXPECT_EQ(ids(p.prepush_commits), (std::vector<std::string>{c1, c2, c3}));
    EXPECT_EQ(p.prepush_commits[1].parents, std::vector<std::string>{c1});
    EXPECT_EQ(p.prepush_commits[1].subject, "two");
    std::vector<std::string> names;
    for (const PushTarget& t : p.targets) names.push_back(t.tracking_name + (t.checked ? "*" : ""));
    // origin/HEAD of the clone is a symbolic ref the snapshot may list; it is
    // a target like any other name with a slash.
    std::erase(names, "origin/HEAD");
    EXPECT_EQ(names, (std::vector<std::string>{"origin/dev", "origin/feature/x", "origin/main*", "up/main"}));
    const auto feature = std::find_if(p.targets.begin(), p.targets.end(),
                                      [](const PushTarget& t) { return t.tracking_name == "origin/feature/x"; });
    ASSERT_NE(feature, p.targets.end());
    EXPECT_EQ(feature->remote, "origin");
    EXPECT_EQ(feature->branch, "feature/x");
    ASSERT_TRUE(p.selective.has_value());
    EXPECT_EQ(p.selective->remote, "origin");
    EXPECT_EQ(p.selective->remote_branch, "main");
    EXPECT_EQ(p.selective->upstream_oid, base);
    EXPECT_EQ(ids(p.selective->commits), ids(p.prepush_commits));
    EXPECT_TRUE(std::holds_alternative<selective_range::Unchecked>(p.selective->range));
    EXPECT_FALSE(p.pending_undo);
    EXPECT_FALSE(p.confirming);
}

TEST_F(PushRemote, TheSelectivePartNeedsTwoCommitsAheadAndNothingBehind) {
    // Nothing ahead: no rows, no upstream commit, targets still listed.
    PushPlan none = plan();
    EXPECT_TRUE(none.prepush_commits.empty());
    EXPECT_FALSE(none.upstream_oid);
    EXPECT_FALSE(none.selective);
    EXPECT_FALSE(none.targets.empty());

    commit("b.txt", "b\n", "one");
    PushPlan one = plan();
    EXPECT_EQ(one.prepush_commits.size(), 1u);
    EXPECT_FALSE(one.selective);

    commit("c.txt", "c\n", "two");
    EXPECT_TRUE(plan().selective);

    // Someone else pushed: behind by one.
    test::write_file(other / "o.txt", "o\n");
    test::commit_all(other, "theirs");
    git(other, {"push", "-q", "origin", "main"});
    git(work, {"fetch", "-q"});
    PushPlan behind = plan();
    EXPECT_EQ(behind.prepush_commits.size(), 2u);
    EXPECT_FALSE(behind.selective);
}

TEST_F(PushRemote, ACountThatDiffersFromTheSnapshotRefusesTheWholePlan) {
    commit("b.txt", "b\n", "one");
    RepoSnapshot s = snapshot();
    s.ahead = 2;
    EXPECT_EQ(build_push_plan(&s).error(), "待推送提交数量已变化，请刷新后重新打开推送框。");
    s.ahead = 1;
    s.upstream.reset();
    EXPECT_EQ(build_push_plan(&s).error(), "当前分支没有有效的远程跟踪目标。");
}

TEST_F(PushRemote, APlanIsCurrentUntilBranchHeadUpstreamOrItsCommitMoves) {
    commit("b.txt", "b\n", "one");
    const std::string root = work.string();
    const PushPlan p = plan();
    EXPECT_TRUE(check_push_plan_current(root, p));

    PushPlan no_upstream = p;
    no_upstream.upstream.reset();
    EXPECT_EQ(check_push_plan_current(root, no_upstream).error(), "当前分支没有上游，无法确定预推送提交。");
    PushPlan other_head = p;
    other_head.head_oid = base;
    EXPECT_EQ(check_push_plan_current(root, other_head).error(), "本地分支或提交已变化，请重新打开推送框。");

    git(work, {"branch", "-q", "--set-upstream-to", "origin/dev"});
    EXPECT_EQ(check_push_plan_current(root, p).error(), "本地分支的跟踪关系已变化，请重新打开推送框。");
    git(work, {"branch", "-q", "--set-upstream-to", "origin/main"});

    // A fetch moved the upstream after the plan was built.
    test::write_file(other / "o.txt", "o\n");
    test::commit_all(other, "theirs");
    git(other, {"push", "-q", "origin", "main"});
    git(work, {"fetch", "-q"});
    EXPECT_EQ(check_push_plan_current(root, p).error(), "远程跟踪状态已变化，请重新打开推送框。");
}

TEST(PushPlanRows, ChosenTargetsMustShareOneRemote) {
    const PushTarget a{"origin/a", "origin", "a", "1", true};
    const PushTarget b{"origin/b", "origin", "b", "2", true};
    const PushTarget up{"up/a", "up", "a", "3", true};
    PushTarget off = up;
    off.checked = false;
    EXPECT_EQ(check_push_targets({a, off}).value(), "origin");
    EXPECT_EQ(check_push_targets({a, b}).value(), "origin");
    EXPECT_EQ(check_push_targets({off}).error(), "请先选择至少一个远程分支。");
    EXPECT_EQ(check_push_targets({a, up}).error(), "一次推送只能选择同一个远程仓库中的分支。请分次推送不同远程仓库。");
    EXPECT_EQ(selected_push_targets({off, b, a}).size(), 2u);
    EXPECT_EQ(selected_push_targets({off, b, a}).front().tracking_name, "origin/b");
}

TEST(PushPlanRows, OnlyAStraightLineUpToHeadCanBeTakenBack) {
    const std::vector<PrepushCommit> line = {{"a", {"base"}, "", false}, {"b", {"a"}, "", false}, {"c", {"b"}, "", false}};
    std::vector<PrepushCommit> merge_after = line;
    merge_after[2].parents = {"b", "side"};
    std::vector<PrepushCommit> fork = line;
    fork[2].parents = {"a"};
    std::vector<PrepushCommit> merge_last = line;
    merge_last[2].parents = {"b", "x"};
    struct Case {
        const char* name;
        const std::vector<PrepushCommit>& rows;
        size_t index;
        bool expected;
    };
    const Case cases[] = {
        {"last row", line, 2, true},        {"first of a line", line, 0, true},
        {"outside the list", line, 3, false}, {"a merge after it", merge_after, 0, false},
        {"a fork after it", fork, 1, false},  {"a merge itself", merge_last, 2, false},
    };
    for (const Case& c : cases) EXPECT_EQ(can_undo_prepush_commit(c.rows, c.index), c.expected) << c.name;
}

TEST(PushPlanRows, TheServersAnswerForOneBranchIsReadStrictly) {
    const std::string id(40, 'e');
    const std::string ref = "refs/heads/main";
    struct Case {
        std::string output;
        std::string expected;  // the id, or the refusal
    };
    const Case cases[] = {
        {id + "\t" + ref + "\r\n", id},
        {"", "目标远程分支不存在，请获取变更后重试。"},
        {id + " " + ref + "\n", "远程分支信息无法解析。"},
        {id + "\trefs/heads/mainline\n", "远程分支信息无法确认，请稍后重试。"},
        {id + "\t" + ref + "\n" + id + "\t" + ref + "\n", "远程分支信息无法确认，请稍后重试。"},
        {id.substr(1) + "\t" + ref + "\n", "远程分支信息无法确认，请稍后重试。"},
    };
    for (const Case& c : cases) {
        Result<std::string> got = parse_remote_branch_head(c.output, ref);
        EXPECT_EQ(got ? *got : got.error(), c.expected) << c.output;
    }
}

TEST_F(PushRemote, TheServerIsAskedForTheBranchAndOneAddressOnly) {
    const std::string root = work.string();
    EXPECT_EQ(remote_branch_head(root, "origin", "dev", std::nullopt, url).value(), base);
    EXPECT_EQ(remote_branch_head(root, "origin", "gone", std::nullopt, url).error(),
              "目标远程分支不存在，请获取变更后重试。");
    EXPECT_EQ(check_single_remote_url(root, "origin").value(), url);

    const char* refusal = "此远程配置了多个地址或单独的推送地址，无法安全校验选择性推送目标。";
    git(work, {"remote", "set-url", "--push", "origin", url + "/"});
    EXPECT_EQ(check_single_remote_url(root, "origin").error(), refusal);
    git(work, {"config", "--unset", "remote.origin.pushurl"});
    git(work, {"remote", "set-url", "--add", "origin", "file:///nowhere.git"});
    EXPECT_EQ(check_single_remote_url(root, "origin").error(), refusal);
}

}  // namespace
}  // namespace tovik
