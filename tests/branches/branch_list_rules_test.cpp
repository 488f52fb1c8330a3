// The rules of the side panel's branch lists and of the local-branch menu:
// the order of the remote-tracking rows, which items are enabled with which
// reason, what a click leaves, and whether a history scope still names a
// branch.

#include <gtest/gtest.h>

#include "branches/branch_list_rules.hpp"

namespace tovik {
namespace {

const std::map<std::string, std::string> kRemotes = {
    {"origin/main", "1"}, {"Upstream/x", "2"}, {"origin/dev", "3"}, {"origin/ma", "4"}};

TEST(BranchListRules, RemoteNamesSortByBytesPrefixFirstUpperCaseFirst) {
    EXPECT_EQ(sorted_remote_branch_names(kRemotes),
              (std::vector<std::string>{"Upstream/x", "origin/dev", "origin/ma", "origin/main"}));
    // Bytes above 0x7F sort after ASCII, as unsigned bytes do.
    const std::map<std::string, std::string> wide = {{"origin/\xE5\x88\x86", "1"}, {"origin/z", "2"}};
    EXPECT_EQ(sorted_remote_branch_names(wide), (std::vector<std::string>{"origin/z", "origin/\xE5\x88\x86"}));
    EXPECT_TRUE(sorted_remote_branch_names({}).empty());
    EXPECT_EQ(remote_branches_heading(0), "远程分支 (0)");
    EXPECT_EQ(local_branches_heading(10), "本地分支 (10)");
}

TEST(BranchListRules, LocalMenuEnablingTable) {
    struct Case {
        bool current;
        bool busy;
        bool switch_enabled;
        bool targets_enabled;
        bool rename_enabled;
        bool delete_enabled;
        std::optional<std::string_view> delete_hover;
    };
    const Case cases[] = {
        {false, false, true, true, true, true, std::nullopt},
        {true, false, false, true, true, false, kCurrentBranchUndeletable},
        {false, true, false, false, false, false, kWaitForOperation},
        // The current branch's reason wins over the busy one.
        {true, true, false, false, false, false, kCurrentBranchUndeletable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "current " << c.current << " busy " << c.busy);
        const LocalBranchMenu menu = local_branch_menu(c.current, c.busy, kRemotes);
        EXPECT_EQ(menu.switch_enabled, c.switch_enabled);
        EXPECT_EQ(menu.track_targets_enabled, c.targets_enabled);
        EXPECT_EQ(menu.rename_enabled, c.rename_enabled);
        EXPECT_EQ(menu.delete_enabled, c.delete_enabled);
        EXPECT_EQ(menu.delete_hover, c.delete_hover);
        // The submenu lists every remote-tracking branch, sorted, whatever the state.
        EXPECT_EQ(menu.track_targets, sorted_remote_branch_names(kRemotes));
    }
    EXPECT_TRUE(local_branch_menu(false, false, {}).track_targets.empty());
    EXPECT_EQ(kCurrentBranchUndeletable, "当前工作分支不能删除；请先切换分支");
    EXPECT_EQ(kWaitForOperation, "请等待当前操作完成");
}

TEST(BranchListRules, RemoteMenuEnablingTable) {
    const std::optional<std::string> upstream = "origin/main";
    struct Case {
        const char* name;
        bool busy;
        std::optional<std::string> upstream;
        bool others;
        bool del;
        std::optional<std::string_view> hover;
    };
    const Case cases[] = {
        {"origin/dev", false, upstream, true, true, std::nullopt},
        {"origin/main", false, upstream, true, false, kUpstreamUndeletable},  // rename stays enabled
        {"origin/dev", true, upstream, false, false, kWaitForOperation},
        {"origin/main", true, upstream, false, false, kUpstreamUndeletable},  // the upstream reason wins
        {"origin/main", false, std::nullopt, true, true, std::nullopt},
        {"origin/mai", false, upstream, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " busy " << c.busy);
        const RemoteBranchMenu menu = remote_branch_menu(c.name, c.busy, c.upstream);
        EXPECT_EQ(menu.others_enabled, c.others);
        EXPECT_EQ(menu.delete_enabled, c.del);
        EXPECT_EQ(menu.delete_hover, c.hover);
    }
}

TEST(BranchListRules, RowClicksLeaveOneAction) {
    using A = BranchPanelAction;
    auto scope_of = [](const A& a) { return std::get<branch_action::ViewCommits>(a).scope; };

    // A double-click on another branch switches; on the current one it only shows the history.
    EXPECT_EQ(std::get<branch_action::SwitchBranch>(local_row_action("dev", false, false, true)).branch, "dev");
    EXPECT_TRUE(same_history_scope(scope_of(local_row_action("main", true, false, true)), HistoryScope::local("main")));
    EXPECT_TRUE(same_history_scope(scope_of(local_row_action("dev", false, true, false)), HistoryScope::local("dev")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(local_row_action("dev", false, false, false)));

    EXPECT_EQ(std::get<branch_action::CheckoutRemote>(remote_row_action("origin/x", false, true)).remote_branch,
              "origin/x");
    EXPECT_TRUE(same_history_scope(scope_of(remote_row_action("origin/x", true, false)), HistoryScope::remote("origin/x")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(remote_row_action("origin/x", false, false)));
}

TEST(BranchListRules, HoverTextsAndTheHighlightedRow) {
    EXPECT_EQ(local_row_hover("main", true), "当前工作分支 main；单击查看提交，右击查看操作");
    EXPECT_EQ(local_row_hover("dev", false), "本地分支 dev；单击查看提交，双击切换工作分支");
    EXPECT_EQ(remote_row_hover("origin/dev"), "远程跟踪分支 origin/dev；单击查看，双击拉取到本地分支");

    const HistoryScope local = HistoryScope::local("origin/main");
    EXPECT_TRUE(branch_row_selected(true, local, HistoryScope::Kind::LocalBranch, "origin/main"));
    // The same text as a remote-tracking row is another branch.
    EXPECT_FALSE(branch_row_selected(true, local, HistoryScope::Kind::RemoteBranch, "origin/main"));
    // Another tab removes the highlight; the scope stays as it is.
    EXPECT_FALSE(branch_row_selected(false, local, HistoryScope::Kind::LocalBranch, "origin/main"));
    EXPECT_FALSE(branch_row_selected(true, local, HistoryScope::Kind::LocalBranch, "origin/mai"));
}

TEST(BranchListRules, SnapshotHasBranch) {
    RepoSnapshot snapshot;
    snapshot.local_branch_oids = {{"main", "1"}};
    snapshot.remote_branch_oids = {{"origin/main", "1"}};
    EXPECT_TRUE(snapshot_has_branch(HistoryScope::all(), snapshot, false));
    EXPECT_TRUE(snapshot_has_branch(HistoryScope::local("main"), snapshot, false));
    EXPECT_FALSE(snapshot_has_branch(HistoryScope::local("gone"), snapshot, true));
    EXPECT_TRUE(snapshot_has_branch(HistoryScope::remote("origin/main"), snapshot, true));
    // Remote branches switched off in the history: the scope no longer holds.
    EXPECT_FALSE(snapshot_has_branch(HistoryScope::remote("origin/main"), snapshot, false));
    EXPECT_FALSE(snapshot_has_branch(HistoryScope::remote("main"), snapshot, true));
}

}  // namespace
}  // namespace tovik
