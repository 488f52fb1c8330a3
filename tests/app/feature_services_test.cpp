// The small helpers of the neighbouring features that the app layer relies on.

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/history_actions.hpp"
#include "app/identity_actions.hpp"
#include "app/sync_actions.hpp"
#include "branches/branch_names.hpp"
#include "folder_delete/folder_delete.hpp"
#include "history/history_scope.hpp"
#include "identity/identity_types.hpp"
#include "sync/push_plan.hpp"
#include "sync/sync_types.hpp"

namespace tovik {
namespace {

// Each name is paired with whether validate_branch_name accepts it. Surrounding spaces pass ("
// main  "). An empty or blank name is refused, and so are a leading '-' even after a space, a line
// break, "..", a trailing '.' even before a space, and any "@{" form. A leading '.', a lone "@"
// and "a@b" all pass.
TEST(BranchNames, ValidationTable) {
    struct Case {
        const char* name;
        bool ok;
    };
    const Case cases[] = {
        {"main", true}, {"feature/x y", true}, {"  main  ", true}, {"", false},     {" \t", false}, {"-x", false},
        {" -x", false}, {"a\nb", false},       {"a\rb", false},    {"a..b", false}, {"a.", false},  {"a. ", false},
        {".a", true},   {"@{-1}", false},      {"x@{u}", false},   {"a@b", true},   {"@", true},
    };
    for (const Case& c : cases) {
        Status s = validate_branch_name(c.name);
        EXPECT_EQ(s.ok(), c.ok) << c.name;
        // Whatever the reason for the refusal, every refused name in the table carries the same
        // one message.
        if (!s) {
            EXPECT_EQ(s.error(), "分支名称无效。");
        }
    }
}

TEST(BranchNames, SplitRemoteBranch) {
    const std::vector<RemoteFetchRefspecs> origin = {{"origin", {"+refs/heads/*:refs/remotes/origin/*"}}};
    Result<RemoteBranchParts> parts = split_remote_branch("origin/feature/x", origin);
    ASSERT_TRUE(parts.ok());
    EXPECT_EQ(parts->remote, "origin");
    EXPECT_EQ(parts->branch, "feature/x");
    // These four fail on the split itself: no branch part, an empty remote, an empty branch, or a
    // remote that reads as an option. Each gets the remote-branch message. "origin/a..b" below
    // does split, but its branch part then fails validate_branch_name, so the branch-name message
    // comes back instead.
    for (const char* bad : {"origin", "/x", "origin/", "-o/x"}) {
        Result<RemoteBranchParts> r = split_remote_branch(bad, origin);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error(), "远程分支名称无效。") << bad;
    }
    Result<RemoteBranchParts> r = split_remote_branch("origin/a..b", origin);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "分支名称无效。");

    // Where the remote's name ends is the refspecs' answer, not the first "/".
    struct Case {
        const char* what;
        std::vector<RemoteFetchRefspecs> remotes;
        const char* name;
        const char* remote;  // null: refused with `text`
        const char* branch;
        const char* text;
    };
    const std::string a_usual = "+refs/heads/*:refs/remotes/a/*";
    const std::string ab_usual = "+refs/heads/*:refs/remotes/a/b/*";
    const Case cases[] = {
        {"a mapped elsewhere",
         {{"a", {"+refs/heads/*:refs/remotes/A/*"}}, {"a/b", {ab_usual}}},
         "a/b/c",
         "a/b",
         "c",
         ""},
        {"a/b excludes c, a keeps it",
         {{"a", {a_usual}}, {"a/b", {ab_usual, "^refs/heads/c"}}},
         "a/b/c",
         "a",
         "b/c",
         ""},
        {"both claim",
         {{"a", {a_usual}}, {"a/b", {ab_usual}}},
         "a/b/c",
         nullptr,
         nullptr,
         "无法确定远程分支 a/b/c 属于哪个远程：远程 a、a/b 的获取规则都对应它。请修改远程设置，使它只属于一个远程。"},
        {"nobody claims",
         {{"a", {"+refs/heads/*:refs/remotes/A/*"}}},
         "a/b/c",
         nullptr,
         nullptr,
         "无法确定远程分支 a/b/c 属于哪个远程：没有远程的获取规则对应它。请检查远程设置并刷新仓库。"},
        {"not a branch there",
         {{"a", {"+refs/tags/*:refs/remotes/a/*"}}},
         "a/v1",
         nullptr,
         nullptr,
         "远程分支 a/v1 对应的不是远程 a 上的分支（refs/tags/v1），无法在此操作。"},
        {"a remote that reads as an option",
         {{"-a", {"+refs/heads/*:refs/remotes/x/*"}}},
         "x/main",
         nullptr,
         nullptr,
         "远程分支名称无效。"},
    };
    // A null expected remote turns the case from checking the split into checking the refusal
    // text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result<RemoteBranchParts> got = split_remote_branch(c.name, c.remotes);
        if (c.remote) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(got->remote, c.remote);
            EXPECT_EQ(got->branch, c.branch);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), c.text);
        }
    }

    // Where a new branch's tracking ref goes, and that it reads back as the same remote's.
    const std::vector<RemoteFetchRefspecs> elsewhere = {{"a", {"+refs/heads/*:refs/remotes/A/*"}}, {"a/b", {ab_usual}}};
    // tracking_name_for runs the refspecs forward. a's refs/heads/b/c lands at refs/remotes/A/b/c,
    // so the tracking name is A/b/c, and a/b's branch next lands at a/b/next.
    EXPECT_EQ(tracking_name_for("a", "b/c", elsewhere).value(), "A/b/c");
    EXPECT_EQ(tracking_name_for("a/b", "next", elsewhere).value(), "a/b/next");
    // Here another remote's refspec also maps to the resulting name, so the name would not read
    // back as a's. It is refused with the same ambiguity text that split_remote_branch gives.
    EXPECT_EQ(
        tracking_name_for("a", "b/c", {{"a", {a_usual}}, {"a/b", {ab_usual}}}).error(),
        "无法确定远程分支 a/b/c 属于哪个远程：远程 a、a/b 的获取规则都对应它。请修改远程设置，使它只属于一个远程。");
    EXPECT_EQ(tracking_name_for("a/b", "c", {{"a/b", {ab_usual, "^refs/heads/c"}}}).error(),
              "远程 a/b 的获取规则不包含分支 c，无法为它建立远程跟踪记录。");
    // A remote missing from the list gets the same refusal as a remote whose refspecs exclude the
    // branch.
    EXPECT_EQ(tracking_name_for("gone", "c", elsewhere).error(),
              "远程 gone 的获取规则不包含分支 c，无法为它建立远程跟踪记录。");

    // The branch name is kept as given, and the second argument is appended under
    // refs/tovik-recovery/deleted/.
    auto [branch, ref] = recovery_ref_name("topic", "0123abc");
    EXPECT_EQ(branch, "topic");
    EXPECT_EQ(ref, "refs/tovik-recovery/deleted/0123abc");
}

TEST(HistoryScopeRules, ChangingTheScopeClearsTheSelection) {
    App app;
    app.repo.selected_tab = WorkspaceTab::Worktree;
    app.history.selected_commit = "c";
    app.history.selected_history_row = 3;
    app.worktree.diff_key = "commit:c:*";
    // Setting the scope already in force keeps the selected commit, but it still switches the tab
    // to History.
    set_history_scope(app, HistoryScope::all());  // the same scope: selection kept
    EXPECT_EQ(app.history.selected_commit, std::optional<std::string>("c"));
    EXPECT_EQ(app.repo.selected_tab, WorkspaceTab::History);

    app.history.show_remote_branches = false;
    // A different scope clears the selected commit, the row and the diff key, raises both
    // generation counters from 0 to 1, and turns show_remote_branches back on.
    set_history_scope(app, HistoryScope::remote("origin/main"));
    EXPECT_FALSE(app.history.selected_commit.has_value());
    EXPECT_FALSE(app.history.selected_history_row.has_value());
    EXPECT_TRUE(app.worktree.diff_key.empty());
    EXPECT_EQ(app.worktree.diff_generation, 1u);
    EXPECT_EQ(app.history.commit_files_generation, 1u);
    EXPECT_TRUE(app.history.show_remote_branches);
    EXPECT_EQ(app.history.history_scope.name, "origin/main");

    app.history.selected_commit = "d";
    set_history_scope(app, HistoryScope::local("origin/main"));  // same name, other kind
    EXPECT_FALSE(app.history.selected_commit.has_value());
    // An AllBranches scope compares equal to the all-branches scope whatever name it carries.
    EXPECT_TRUE(same_history_scope(HistoryScope{HistoryScope::Kind::AllBranches, "a"}, HistoryScope::all()));
}

TEST(CredentialHelper, ArgumentShape) {
    using Args = std::vector<std::string>;
    // The --identity form followed by one operation word is accepted. A missing operation, a
    // differently spelled flag and a trailing extra argument all get the same invalid-arguments
    // message.
    EXPECT_TRUE(credential_helper_main(Args{"tovik", "credential-helper", "--identity", "id", "store"}).ok());
    EXPECT_TRUE(credential_helper_main(Args{"tovik", "credential-helper", "--identity", "id", "erase"}).ok());
    for (const Args& bad : {Args{"tovik", "credential-helper", "--identity", "id"},
                            Args{"tovik", "credential-helper", "--id", "id", "get"},
                            Args{"tovik", "credential-helper", "--identity", "id", "get", "x"}}) {
        Status s = credential_helper_main(bad);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error(), "无效凭据助手参数");
    }
}

TEST(FolderDeleteTask, PollTellsNothingYetFromAVanishedWorker) {
    auto [sender, receiver] = make_channel<FolderDeleteMessage>();
    EXPECT_FALSE(poll_folder_delete_task(receiver).has_value());
    // An empty channel polls as nothing, and a failure that was sent is handed back as the
    // message.
    sender.send(Failure{"拒绝"});
    std::optional<FolderDeleteMessage> got = poll_folder_delete_task(receiver);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->error(), "拒绝");
    { auto gone = std::move(sender); }
    got = poll_folder_delete_task(receiver);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->error(), "删除检查或操作线程已中断。请到原路径检查仓库状态，不要直接重试。");
}

TEST(SyncHelpers, FetchOfTheOpenRepositoryAndCheckedCommits) {
    App app;
    app.repo.repo_path = "/r";
    EXPECT_FALSE(is_fetch_running_for_current_repo(app));
    // The temporary channel's sender is gone at once, yet the job still counts when its path
    // matches repo_path. A job for another path does not count.
    app.sync.fetch_jobs.push_back(BackgroundFetchJob{make_channel<FetchRemoteResult>().second, "/other", 0});
    EXPECT_FALSE(is_fetch_running_for_current_repo(app));
    app.sync.fetch_jobs.push_back(BackgroundFetchJob{make_channel<FetchRemoteResult>().second, "/r", 0});
    EXPECT_TRUE(is_fetch_running_for_current_repo(app));

    SelectivePushPlan plan;
    plan.commits = {{"a", {}, "", true}, {"b", {}, "", false}, {"c", {}, "", true}};
    // Only commits whose fourth field is true are returned, in plan order.
    EXPECT_EQ(checked_commit_ids(plan), (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace tovik
