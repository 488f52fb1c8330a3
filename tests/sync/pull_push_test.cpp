// What a pull or push of the current branch runs, and which remote addresses
// can be bound as origin.
#include "sync/pull_push.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

using Args = std::vector<std::string>;

RepoSnapshot on_branch(std::string head, std::optional<std::string> upstream, bool counted = true) {
    RepoSnapshot s;
    s.head = std::move(head);
    s.upstream = std::move(upstream);
    s.has_ahead_behind = counted;
    return s;
}

TEST(PlanPullPush, TheShortListBecomesTheFinalOneForTheBranch) {
    struct Case {
        RepoSnapshot snapshot;
        Args args;
        Args final_args;
    };
    const Case cases[] = {
        {on_branch("main", "origin/main"), {"pull", "--rebase"}, {"pull", "--rebase", "origin", "main"}},
        // Only the first "/" separates the remote from the branch.
        {on_branch("x", "origin/feature/x"), {"pull", "--rebase"}, {"pull", "--rebase", "origin", "feature/x"}},
        {on_branch("main", "origin/main"), {"push"}, {"push", "origin", "HEAD:refs/heads/main"}},
        {on_branch("topic", "upstream/work"), {"push", "ignored"}, {"push", "upstream", "HEAD:refs/heads/work"}},
        // No upstream: a first push to origin that sets it.
        {on_branch("feature", std::nullopt, false), {"push"}, {"push", "-u", "origin", "HEAD:refs/heads/feature"}},
        // An upstream that does not split still counts as one: no "-u".
        {on_branch("main", "/main"), {"push"}, {"push", "origin", "HEAD:refs/heads/main"}},
        {on_branch("main", "origin/"), {"push"}, {"push", "origin", "HEAD:refs/heads/main"}},
        {on_branch("main", "plain"), {"push"}, {"push", "origin", "HEAD:refs/heads/main"}},
    };
    for (const Case& c : cases) {
        Result<PullPushPlan> plan = plan_pull_push(c.snapshot, c.args);
        ASSERT_TRUE(plan) << plan.error();
        EXPECT_EQ(plan->args, c.final_args);
        EXPECT_EQ(plan->set_upstream, !c.snapshot.upstream.has_value());
    }
}

TEST(PlanPullPush, WhatCannotWorkIsRefusedWithItsReason) {
    const std::string no_branch = "当前没有可同步的本地分支，请先切换到本地分支。";
    const std::string no_upstream = "当前本地分支没有有效的上游分支，请先设置跟踪关系。";
    const std::string bad_name = "上游分支名称无效，请检查仓库配置。";
    struct Case {
        RepoSnapshot snapshot;
        Args args;
        std::string refusal;
    };
    const Case cases[] = {
        {on_branch("(detached)", "origin/main"), {"pull", "--rebase"}, no_branch},
        {on_branch("", "origin/main"), {"push"}, no_branch},
        {on_branch("main", std::nullopt), {"pull", "--rebase"}, no_upstream},
        {on_branch("main", "/main"), {"pull", "--rebase"}, no_upstream},
        {on_branch("main", "origin/"), {"pull", "--rebase"}, no_upstream},
        {on_branch("main", "-x/main"), {"pull", "--rebase"}, bad_name},
        {on_branch("main", "origin/-main"), {"push"}, bad_name},
        {on_branch("main", "origin/ma\nin"), {"pull", "--rebase"}, bad_name},
        {on_branch("-main", std::nullopt, false), {"push"}, bad_name},
        {on_branch("main", "origin/gone", false),
         {"pull", "--rebase"},
         "上游分支不存在：本地分支“main”仍跟踪“origin/gone”。请先获取远程变更；若该分支已删除或改名，在左侧右击本地分支"
         "并选择“跟踪远程分支”。"},
        {on_branch("main", "origin/main"), {"fetch"}, "不支持的远程操作。"},
    };
    for (const Case& c : cases) {
        Result<PullPushPlan> plan = plan_pull_push(c.snapshot, c.args);
        ASSERT_FALSE(plan) << c.snapshot.head << " " << c.snapshot.upstream.value_or("-");
        EXPECT_EQ(plan.error(), c.refusal) << c.snapshot.head << " " << c.snapshot.upstream.value_or("-");
    }
}

// The upstream's remote is the one whose fetch refspecs map its ref: a
// remote may be called "a/b", and the first "/" does not end its name.
TEST(PlanPullPush, TheRemoteIsTheOneWhoseRefspecsMapTheUpstream) {
    RepoSnapshot s = on_branch("c", "a/b/c");
    s.remote_fetch_refspecs = {{"a", {"+refs/heads/*:refs/remotes/A/*"}},
                               {"a/b", {"+refs/heads/*:refs/remotes/a/b/*"}}};
    Result<PullPushPlan> pull = plan_pull_push(s, {"pull", "--rebase"});
    ASSERT_TRUE(pull) << pull.error();
    EXPECT_EQ(pull->args, (Args{"pull", "--rebase", "a/b", "c"}));
    Result<PullPushPlan> push = plan_pull_push(s, {"push"});
    ASSERT_TRUE(push) << push.error();
    EXPECT_EQ(push->args, (Args{"push", "a/b", "HEAD:refs/heads/c"}));

    // Both remotes claim it: which one is meant cannot be told.
    s.remote_fetch_refspecs[0].refspecs = {"+refs/heads/*:refs/remotes/a/*"};
    for (const Args& args : {Args{"pull", "--rebase"}, Args{"push"}}) {
        Result<PullPushPlan> refused = plan_pull_push(s, args);
        ASSERT_FALSE(refused) << args.front();
        EXPECT_EQ(refused.error(),
                  "无法确定远程分支 a/b/c 属于哪个远程：远程 a、a/b "
                  "的获取规则都对应它。请修改远程设置，使它只属于一个远程。");
    }
}

TEST(CheckOriginAddress, AcceptedFormsAreTrimmedAndOthersRefused) {
    const std::string invalid = "远程仓库地址无效。";
    const std::string form = "远程地址必须以 HTTPS、HTTP、SSH 或 git@ 开头。";
    const std::string user_info = "请不要在地址中包含用户名或密码；HTTPS 推送由当前身份保存的令牌认证。";
    struct Case {
        std::string address;
        std::string outcome;  // the trimmed address, or the refusal
        bool ok;
    };
    const Case cases[] = {
        {"https://gitee.com/a/b.git", "https://gitee.com/a/b.git", true},
        {"  http://host/r.git \u3000", "http://host/r.git", true},
        {"ssh://git@host/r.git", "ssh://git@host/r.git", true},
        {"git@host:team/r.git", "git@host:team/r.git", true},
        // An "@" after the authority is not user information.
        {"https://host/r.git?ref=a@b", "https://host/r.git?ref=a@b", true},
        {"https://host/team/@r.git", "https://host/team/@r.git", true},
        {"", "请输入远程仓库地址。", false},
        {" \t ", "请输入远程仓库地址。", false},
        {"-uhttps://host/r", invalid, false},
        {"https://host/r\t.git", invalid, false},
        {"https://host/r.git\nx", invalid, false},
        {"C:\\repos\\r", invalid, false},
        {"HTTPS://host/r.git", form, false},
        {"/srv/git/r.git", form, false},
        {"file:///srv/git/r.git", form, false},
        {"https://alice@host/r.git", user_info, false},
        {"https://alice:token@host/r.git", user_info, false},
        {"http://@host", user_info, false},
        // git's transport skips a third slash and still sends the user.
        {"https:///alice:token@host/r.git", user_info, false},
        {"http:///alice@host/r.git", user_info, false},
    };
    for (const Case& c : cases) {
        Result<std::string> checked = check_origin_address(c.address);
        ASSERT_EQ(checked.ok(), c.ok) << c.address;
        EXPECT_EQ(c.ok ? *checked : checked.error(), c.outcome) << c.address;
    }
}

TEST(BindRemoteButtons, BindingNeedsAnAddressAndPushingACommitAndAnIdentity) {
    struct Case {
        std::string address;
        bool has_commit;
        bool has_identity;
        bool bind_only;
        bool bind_and_push;
    };
    const Case cases[] = {
        {"", true, true, false, false},
        {"   ", true, true, false, false},
        {"https://h/r.git", true, true, true, true},
        {"https://h/r.git", false, true, true, false},
        {"https://h/r.git", true, false, true, false},
        // The buttons judge presence only; the checks come on the click.
        {"not an address", true, true, true, true},
    };
    for (const Case& c : cases) {
        const BindRemoteButtonStates states = bind_remote_button_states(c.address, c.has_commit, c.has_identity);
        EXPECT_EQ(states.bind_only, c.bind_only) << c.address;
        EXPECT_EQ(states.bind_and_push, c.bind_and_push) << c.address << c.has_commit << c.has_identity;
    }
}

}  // namespace
}  // namespace tovik
