// The side panel's branch lists, the local-branch menu, the new-branch form
// and the set-upstream, delete and rename windows, driven by the pointer in
// headless frames of the real panels against real repositories: each ends
// in the change git shows.

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/branch_dialogs_host_view.hpp"
#include "app/branch_repo.hpp"
#include "app/side_panel_view.hpp"
#include "app/workspace_view.hpp"
#include "git/snapshot.hpp"
#include "support/operation_wait.hpp"
#include "support/test_support.hpp"
#include "ui/headless_gui.hpp"
#include "util/text.hpp"
#include "window/chrome.hpp"
#include "window/main_panels.hpp"

namespace tovik {
namespace {

using test::commit_all;
using test::git;
using test::HeadlessGui;

// Owns a copy of what trim returns, so git's output, which ends in a newline, can be compared with
// plain strings in EXPECT_EQ.
std::string trimmed(const std::string& s) { return std::string(trim(s)); }

// A window drawn in the last frame: the one of exactly this name, else one
// whose name holds it (a child window's name starts with its parent's).
ImGuiWindow* window_named(std::string_view part) {
    // The exact-name pass runs first, so a parent window wins over a child whose longer name also
    // contains the parent's. Only Active windows count, meaning those drawn in the last frame.
    for (ImGuiWindow* window : GImGui->Windows) {
        if (window->Active && std::string_view(window->Name) == part) return window;
    }
    // Falls back to a substring match. This finds a child window by the part of its name it was
    // given.
    for (ImGuiWindow* window : GImGui->Windows) {
        if (window->Active && std::string_view(window->Name).find(part) != std::string_view::npos) return window;
    }
    // Null when nothing drawn matches. item() turns this into nullopt, and other callers assert on
    // it.
    return nullptr;
}

// The innermost open popup is the last entry on the toolkit's popup stack. After a submenu opens
// it is the submenu, and null means every level of the menu has closed.
ImGuiWindow* top_popup() { return GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.back().Window; }

// main (current) and dev at the first commit, feature one commit further
// (unmerged); origin/main and origin/dev on a bare remote.
struct BranchPanel : testing::Test {
    HeadlessGui gui;
    // The temporary folder holds the working repository, the bare remote.git beside it, and the
    // recent-repositories file.
    test::TempDir dir{"tovik-branch-panel"};
    test::fs::path path = dir / "repo";
    App app;
    std::string base;
    std::string feature_tip;
    // Rewritten by every drawn frame, so it holds the side panel's extent only after at least one
    // frame has been drawn.
    ui::MainPanelRects rects;

    // The order matters. main is pushed both as main and as dev, and then fetched, so origin/main
    // and origin/dev both sit at the base commit. The local dev branch is made from main at base.
    // feature is then committed on but never pushed, which leaves it unmerged. open_on_main
    // finally switches back to main and loads the App.
    void SetUp() override {
        base = test::init_repo_with_origin(dir, path);
        git(path, {"push", "-q", "origin", "main", "main:dev"});
        git(path, {"fetch", "-q", "origin"});
        git(path, {"branch", "dev"});
        git(path, {"switch", "-q", "-c", "feature"});
        test::write_file(path / "a.txt", "feature\n");
        feature_tip = commit_all(path, "feature work");
        test::open_on_main(app, dir, path);
    }
    // Needed after git changes the repository outside the App, so the snapshot the panels draw
    // from sees the change.
    void reload() { test::reload_repository(app, path); }

    std::function<void()> draw() {
        // Rebuilds the whole window each frame: the chrome, then the side panel and workspace
        // through the main-panel layout, then the branch dialogs host after the panels.
        return [this] {
            ui::show_window_chrome(gui.port, app.repo.repo_name);
            ui::MainPanelContent content;
            content.sidebar = [this] { ui::show_sidebar(app); };
            content.workspace = [this] { show_workspace_panel(app, gui.port); };
            // The rectangles are kept from the last frame so that scans can be limited to the side
            // panel.
            rects = ui::show_main_panels(38.0f, content);
            host_branch_dialogs(app, gui.port);
        };
    }
    // Two frames by default, so state the test has just set is drawn and laid out before positions
    // are read.
    void frames(int n = 2) {
        for (int i = 0; i < n; ++i) gui.frame(draw());
    }
    // The press and the release come in separate frames, so the toolkit sees a complete click on
    // the item under p.
    void click(ImVec2 p) {
        gui.press_at(p);
        gui.frame(draw());
        gui.release_at(p);
        gui.frame(draw());
    }
    // Two full clicks at one point. The tests read these as a double click on the row.
    void double_click(ImVec2 p) {
        click(p);
        click(p);
    }
    // The right button is set directly in the toolkit's input state. It is held for one frame and
    // released in the next, after which the row's context menu is expected to be open.
    void right_click(ImVec2 p) {
        gui.move_to(p);
        gui.io().MouseDown[1] = true;
        gui.frame(draw());
        gui.io().MouseDown[1] = false;
        gui.frame(draw());
    }
    void hover(ImVec2 p) {
        gui.move_to(p);
        frames(1);
    }
    // The toolkit sets this when the hovered item lies inside a disabled block. The tests use it
    // to tell greyed-out menu items and buttons from enabled ones.
    bool hovered_disabled() const { return GImGui->HoveredIdDisabled; }

    // Moves the pointer down a column of the screen and gives, for each item
    // hovered on the way, the middle of the stretch over which it was.
    std::map<ImGuiID, ImVec2> scan_column(float x, float top, float bottom) {
        // Each hovered id keeps the first and the last y at which it was hovered. try_emplace
        // stores the first y only once, and the second value is overwritten on every later hit.
        std::map<ImGuiID, std::pair<float, float>> seen;
        // Steps of 2 px, so an item shorter than that can be missed entirely.
        for (float y = top; y <= bottom; y += 2.0f) {
            gui.move_to(ImVec2(x, y));
            gui.frame(draw());
            if (const ImGuiID id = GImGui->HoveredId) {
                auto [it, added] = seen.try_emplace(id, y, y);
                it->second.second = y;
            }
        }
        std::map<ImGuiID, ImVec2> points;
        // The middle of the stretch lies away from the item's edges. For example, an item hovered
        // from y=100 through y=118 yields y=109.
        for (const auto& [id, span] : seen) points[id] = ImVec2(x, (span.first + span.second) * 0.5f);
        return points;
    }
    // The same scan across a line in 4 px steps. It finds items placed side by side, which a
    // single column misses.
    std::map<ImGuiID, ImVec2> scan_row(float y, float left, float right) {
        std::map<ImGuiID, std::pair<float, float>> seen;
        for (float x = left; x <= right; x += 4.0f) {
            gui.move_to(ImVec2(x, y));
            gui.frame(draw());
            if (const ImGuiID id = GImGui->HoveredId) {
                auto [it, added] = seen.try_emplace(id, x, x);
                it->second.second = x;
            }
        }
        std::map<ImGuiID, ImVec2> points;
        for (const auto& [id, span] : seen) points[id] = ImVec2((span.first + span.second) * 0.5f, y);
        return points;
    }
    std::map<ImGuiID, ImVec2> scan_window(ImGuiWindow* w) {
        // The column runs 6 px inside the window's padding, where left-aligned labels of menu
        // items, checkboxes and buttons begin. It covers the window's full height.
        return scan_column(w->Pos.x + w->WindowPadding.x + 6.0f, w->Pos.y, w->Pos.y + w->Size.y);
    }

    // The side panel's rows by branch name.
    ImGuiID row_id(const std::string& name) {
        // Recomputes a row's id as the side panel's window would derive it: the branch name is
        // hashed on the sidebar scroll window's id stack, and "##branch-row" is then hashed with
        // that seed. A row identified any other way is not found by the scans.
        ImGuiWindow* side = window_named("##tovik-sidebar-scroll");
        const ImGuiID seed = side->GetID(name.data(), name.data() + name.size());
        return ImHashStr("##branch-row", 0, seed);
    }
    std::map<std::string, ImVec2> sidebar_rows(const std::vector<std::string>& names) {
        // Scans at x=60 from the top to the bottom of the side panel. Names whose row was not
        // hovered, for example because it was not drawn, are left out of the result, so callers
        // test with contains.
        const std::map<ImGuiID, ImVec2> found = scan_column(60.0f, rects.side.min.y, rects.side.max.y);
        std::map<std::string, ImVec2> rows;
        for (const std::string& name : names) {
            const auto it = found.find(row_id(name));
            if (it != found.end()) rows[name] = it->second;
        }
        return rows;
    }
    ImVec2 row(const std::string& name) {
        const std::map<std::string, ImVec2> rows = sidebar_rows({name});
        EXPECT_TRUE(rows.contains(name)) << name;
        // Returns (0, 0) after the failed expectation, so the test goes on and fails at its own
        // checks.
        return rows.contains(name) ? rows.at(name) : ImVec2(0, 0);
    }

    // An item of `w` by its label; the buttons of a row are found along it.
    std::optional<ImVec2> item(ImGuiWindow* w, const char* label) {
        // Tries the single column scan first. If the label is not on it, each item found there is
        // scanned along its own line, for example a button to the right of a field. Every scan
        // step costs a frame.
        if (!w) return std::nullopt;
        const ImGuiID id = w->GetID(label);
        std::map<ImGuiID, ImVec2> found = scan_window(w);
        if (const auto it = found.find(id); it != found.end()) return it->second;
        for (const auto& [other, point] : found) {
            std::map<ImGuiID, ImVec2> along = scan_row(point.y, w->Pos.x, w->Pos.x + w->Size.x);
            if (const auto it = along.find(id); it != along.end()) return it->second;
        }
        return std::nullopt;
    }

    // Whether the item is enabled as the window is laid out now (a line
    // shown or hidden moves what lies below it).
    bool enabled(const char* window, const char* label) {
        // Draws first, so the item's position reflects whatever the test has just changed in the
        // dialog's state.
        frames();
        const std::optional<ImVec2> at = item(window_named(window), label);
        EXPECT_TRUE(at) << label;
        if (!at) return false;
        hover(*at);
        // Comparing the hovered id guards against another item having moved under the point
        // between the scan and the hover.
        return GImGui->HoveredId == window_named(window)->GetID(label) && !hovered_disabled();
    }
    void click_item(const char* window, const char* label) {
        frames();
        const std::optional<ImVec2> at = item(window_named(window), label);
        // ASSERT_TRUE here only returns from this helper, not from the test, so the test goes on
        // after a failed lookup without clicking.
        ASSERT_TRUE(at) << label;
        click(*at);
    }

    // Opens the row's menu and returns it.
    ImGuiWindow* open_menu(const std::string& branch) {
        // One more frame after the right click, so the opened popup is on the stack when it is
        // read.
        right_click(row(branch));
        frames(1);
        return top_popup();
    }

    // Both read from git rather than from the App's snapshot, so the checks see what git itself
    // recorded.
    std::string tip(const std::string& ref) const { return trimmed(git(path, {"rev-parse", ref})); }
    std::string head() const { return trimmed(git(path, {"symbolic-ref", "--short", "HEAD"})); }
};

TEST_F(BranchPanel, ClicksShowHistoryAlsoWhileBusyAndADoubleClickSwitches) {
    // The test starts on another tab, to show that a row click switches to History.
    app.repo.selected_tab = WorkspaceTab::Worktree;
    frames();
    const std::map<std::string, ImVec2> rows =
        sidebar_rows({"dev", "feature", "main", "origin/dev", "origin/main"});
    // All five rows must be found before their order is checked.
    ASSERT_EQ(rows.size(), 5u);
    // Local rows in the snapshot's order, then the remote-tracking ones sorted.
    EXPECT_LT(rows.at("dev").y, rows.at("feature").y);
    EXPECT_LT(rows.at("feature").y, rows.at("main").y);
    EXPECT_LT(rows.at("main").y, rows.at("origin/dev").y);
    EXPECT_LT(rows.at("origin/dev").y, rows.at("origin/main").y);

    app.op.busy = true;  // a click only shows history: it works while an operation runs
    click(rows.at("feature"));
    EXPECT_EQ(app.repo.selected_tab, WorkspaceTab::History);
    EXPECT_TRUE(same_history_scope(app.history.history_scope, HistoryScope::local("feature")));
    // Cleared first, so the test shows that clicking a remote row turns it back on.
    app.history.show_remote_branches = false;
    click(rows.at("origin/dev"));
    EXPECT_TRUE(same_history_scope(app.history.history_scope, HistoryScope::remote("origin/dev")));
    EXPECT_TRUE(app.history.show_remote_branches);
    // A double-click on another local branch asks to switch; the start refuses while busy.
    double_click(rows.at("dev"));
    // Neither the switch nor a pending history branch came from the refused double click.
    EXPECT_EQ(head(), "main");
    EXPECT_FALSE(app.op.pending_history_branch);
    app.op.busy = false;

    // On the current branch it only shows the history.
    double_click(rows.at("main"));
    EXPECT_FALSE(app.op.busy);
    EXPECT_TRUE(same_history_scope(app.history.history_scope, HistoryScope::local("main")));

    // Not busy now, so the double click starts the switch. wait_for_operation then polls until it
    // finishes.
    double_click(rows.at("dev"));
    EXPECT_TRUE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "正在切换本地分支…");
    ASSERT_TRUE(test::wait_for_operation(app));
    EXPECT_EQ(head(), "dev");
    // The App's snapshot has been refreshed by the time the operation finishes.
    EXPECT_EQ(app.repo.snapshot->head, "dev");
    EXPECT_TRUE(same_history_scope(app.history.history_scope, HistoryScope::local("dev")));
}

TEST_F(BranchPanel, TheLocalMenuFollowsItsTableOnTheCurrentRowAndWhileBusy) {
    frames();
    ImGuiWindow* menu = open_menu("main");
    ASSERT_TRUE(menu);
    // One scan finds every menu item. The lambda gives (0, 0) for a missing label after a failed
    // expectation.
    const std::map<ImGuiID, ImVec2> items = scan_window(menu);
    auto at = [&](const char* label) {
        const auto it = items.find(menu->GetID(label));
        EXPECT_NE(it, items.end()) << label;
        return it == items.end() ? ImVec2(0, 0) : it->second;
    };
    const ImVec2 view = at("查看此分支的提交");
    const ImVec2 switch_item = at("切换到此本地分支");
    const ImVec2 track = at("跟踪远程分支");
    const ImVec2 rename = at("重命名本地分支…");
    const ImVec2 del = at("删除本地分支…");
    // Top to bottom from looking to changing: viewing first and deleting last,
    // furthest from where the menu opens under the pointer.
    EXPECT_LT(view.y, switch_item.y);
    EXPECT_LT(switch_item.y, track.y);
    EXPECT_LT(track.y, rename.y);
    EXPECT_LT(rename.y, del.y);

    // Switching is disabled on the current branch, and unlike delete it shows no tooltip.
    hover(switch_item);
    EXPECT_TRUE(hovered_disabled());
    EXPECT_FALSE(window_named("##Tooltip"));  // no reason for this one
    hover(del);
    EXPECT_TRUE(hovered_disabled());
    EXPECT_TRUE(window_named("##Tooltip"));  // "当前工作分支不能删除；请先切换分支"
    // Clicking a disabled item opens no dialog.
    click(del);
    EXPECT_FALSE(app.branches.delete_branch_dialog);
    hover(rename);
    EXPECT_FALSE(hovered_disabled());
    hover(view);
    EXPECT_FALSE(hovered_disabled());

    // While an operation runs only viewing and the submenu entry stay usable.
    app.op.busy = true;
    hover(rename);
    EXPECT_TRUE(hovered_disabled());
    // The submenu entry stays enabled while busy, so its list of targets can still be opened.
    hover(track);
    EXPECT_FALSE(hovered_disabled());
    // Viewing works while busy, and choosing it closes the menu.
    click(view);
    EXPECT_FALSE(top_popup());  // choosing an item closes the menu
    EXPECT_TRUE(same_history_scope(app.history.history_scope, HistoryScope::local("main")));
    app.op.busy = false;

    // The current branch can be renamed: the window opens with its name.
    menu = open_menu("main");
    ASSERT_TRUE(menu);
    click(*item(menu, "重命名本地分支…"));
    ASSERT_TRUE(app.branches.rename_branch_dialog);
    EXPECT_EQ(app.branches.rename_branch_dialog->input, "main");
    EXPECT_EQ(app.branches.rename_branch_dialog->expected_commit_id, base);
}

TEST_F(BranchPanel, SetUpstreamFromTheSubmenuNeedsTheTickAndGitRecordsIt) {
    frames();
    ImGuiWindow* menu = open_menu("dev");
    ASSERT_TRUE(menu);
    // Clicking the entry opens a submenu, which becomes the new innermost popup.
    click(*item(menu, "跟踪远程分支"));
    ImGuiWindow* submenu = top_popup();
    ASSERT_TRUE(submenu);
    ASSERT_NE(submenu, menu);
    // Sorted: origin/dev comes first.
    const std::map<ImGuiID, ImVec2> targets = scan_window(submenu);
    // One entry per remote-tracking branch, origin/dev and origin/main.
    ASSERT_EQ(targets.size(), 2u);
    ImVec2 first = targets.begin()->second;
    // The map is ordered by id, not by position, so the entry with the smallest y is picked as the
    // first one.
    for (const auto& [id, p] : targets) first = p.y < first.y ? p : first;
    click(first);
    EXPECT_FALSE(top_popup());  // the whole menu closed
    ASSERT_TRUE(app.branches.set_upstream_dialog);
    EXPECT_EQ(app.branches.set_upstream_dialog->local_branch, "dev");
    EXPECT_EQ(app.branches.set_upstream_dialog->remote_branch, "origin/dev");
    // dev has no upstream yet.
    EXPECT_FALSE(app.branches.set_upstream_dialog->current_upstream);

    frames();
    ImGuiWindow* dialog = window_named("##set-upstream");
    ASSERT_TRUE(dialog);
    const std::optional<ImVec2> confirm = item(dialog, "设置跟踪目标");
    const std::optional<ImVec2> tick = item(dialog, "我已确认新的远程目标");
    ASSERT_TRUE(confirm && tick);
    // The confirm button stays disabled until the box is ticked.
    hover(*confirm);
    EXPECT_TRUE(hovered_disabled());
    click(*tick);
    EXPECT_TRUE(app.branches.set_upstream_dialog->acknowledged);
    hover(*confirm);
    EXPECT_FALSE(hovered_disabled());
    click(*tick);  // unticked again: disabled again
    hover(*confirm);
    EXPECT_TRUE(hovered_disabled());
    // Ticked once more, then confirmed.
    click(*tick);
    click(*confirm);
    EXPECT_FALSE(app.branches.set_upstream_dialog);
    EXPECT_EQ(app.status.status_text, "正在设置分支跟踪目标…");
    ASSERT_TRUE(test::wait_for_operation(app));
    // The status text once the operation has finished and the repository has been re-read.
    EXPECT_EQ(app.status.status_text, "仓库状态已更新");
    // git recorded dev as tracking origin's dev.
    EXPECT_EQ(trimmed(git(path, {"config", "branch.dev.merge"})), "refs/heads/dev");
    EXPECT_EQ(trimmed(git(path, {"config", "branch.dev.remote"})), "origin");
}

TEST_F(BranchPanel, DeleteWithARecoveryPointNeedsTheTypedNameAndCanBeRestored) {
    frames();
    ImGuiWindow* menu = open_menu("feature");
    ASSERT_TRUE(menu);
    click(*item(menu, "删除本地分支…"));
    ASSERT_TRUE(app.branches.delete_branch_dialog);
    const char* dialog = "##delete-branch";
    // Disabled before the tick.
    EXPECT_FALSE(enabled(dialog, "确认删除分支"));
    click_item(dialog, "我已核对分支名称和删除范围");
    EXPECT_TRUE(enabled(dialog, "确认删除分支"));  // a safe deletion needs only the tick
    // Asking for a recovery point also requires the branch name to be typed.
    click_item(dialog, "保存本地恢复点后删除（适用于未合并分支）");
    ASSERT_TRUE(app.branches.delete_branch_dialog->save_recovery_point && app.branches.delete_branch_dialog->confirmed);
    EXPECT_FALSE(enabled(dialog, "确认删除分支"));
    // A trailing space is enough to keep the button disabled, so the typed name is compared as it
    // stands.
    app.branches.delete_branch_dialog->input = "feature ";
    EXPECT_FALSE(enabled(dialog, "确认删除分支"));
    app.branches.delete_branch_dialog->input = "feature";
    EXPECT_TRUE(enabled(dialog, "确认删除分支"));
    click_item(dialog, "确认删除分支");
    EXPECT_FALSE(app.branches.delete_branch_dialog);
    EXPECT_EQ(app.status.status_text, "正在删除本地分支…");
    ASSERT_TRUE(test::wait_for_operation(app));

    // The recovery ref is named after the deleted branch's tip commit.
    const std::string ref = "refs/tovik-recovery/deleted/" + feature_tip;
    EXPECT_EQ(app.status.status_text, "本地分支已删除 · 恢复点已保存");
    ASSERT_TRUE(app.status.push_hint);
    // The hint includes a git command that restores the branch from that ref.
    EXPECT_NE(app.status.push_hint->find("git branch restored " + ref), std::string::npos);
    EXPECT_FALSE(app.repo.snapshot->local_branch_oids.contains("feature"));
    // Restoring the branch by hand proves the ref still points at feature's commit.
    git(path, {"branch", "restored", ref});
    EXPECT_EQ(tip("refs/heads/restored"), feature_tip);
}

TEST_F(BranchPanel, RenamingTheShownBranchMovesTheHistoryToTheNewName) {
    frames();
    // Clicking the row first scopes the history to dev, so the test can show the scope following
    // the rename.
    click(row("dev"));
    ASSERT_TRUE(same_history_scope(app.history.history_scope, HistoryScope::local("dev")));
    ImGuiWindow* menu = open_menu("dev");
    ASSERT_TRUE(menu);
    click(*item(menu, "重命名本地分支…"));
    ASSERT_TRUE(app.branches.rename_branch_dialog);
    const char* dialog = "##rename-branch";
    EXPECT_FALSE(enabled(dialog, "重命名本地分支"));  // the old name
    app.branches.rename_branch_dialog->input = "feature";
    EXPECT_FALSE(enabled(dialog, "重命名本地分支"));  // taken
    // Surrounding spaces are accepted. The branch that results is named develop, so the input is
    // trimmed.
    app.branches.rename_branch_dialog->input = " develop ";
    EXPECT_TRUE(enabled(dialog, "重命名本地分支"));
    click_item(dialog, "重命名本地分支");
    EXPECT_EQ(app.status.status_text, "正在重命名本地分支…");
    ASSERT_TRUE(test::wait_for_operation(app));
    // develop keeps dev's commit, which is base.
    EXPECT_EQ(tip("refs/heads/develop"), base);
    EXPECT_TRUE(same_history_scope(app.history.history_scope, HistoryScope::local("develop")));
    frames();
    // Drawn again, so the side panel lists the row under its new name.
    EXPECT_TRUE(sidebar_rows({"develop"}).contains("develop"));
}

TEST_F(BranchPanel, EscapeOrTheBackdropClosesAWindowWithoutStartingAnything) {
    // The dialog is set directly, without going through a menu.
    app.branches.delete_branch_dialog = BranchTargetDialog{BranchKind::Local, "dev", base, app.repo.repo_path, "", true};
    frames();
    gui.press_escape();
    frames();
    EXPECT_FALSE(app.branches.delete_branch_dialog);
    app.branches.rename_branch_dialog =
        BranchTargetDialog{BranchKind::Local, "dev", base, app.repo.repo_path, "other", false};
    frames();
    // A point near the side panel's bottom-left corner, outside the dialog's window.
    click(ImVec2(rects.side.min.x + 5.0f, rects.side.max.y - 5.0f));
    EXPECT_FALSE(app.branches.rename_branch_dialog);
    EXPECT_FALSE(app.op.busy);
    // Closing this way renames nothing and starts no operation.
    EXPECT_TRUE(test::git(path, {"branch", "--list", "other"}).empty());
}

TEST_F(BranchPanel, EscapeClosesTheDeleteWindowWhileItsNameFieldIsBeingTyped) {
    // As in the window, the toolkit gets the key too, with its keyboard
    // navigation on.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) gui.io().KeyMap[k] = 300 + k;
    gui.io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    frames();
    ImGuiWindow* menu = open_menu("feature");
    ASSERT_TRUE(menu);
    click(*item(menu, "删除本地分支…"));
    ASSERT_TRUE(app.branches.delete_branch_dialog);
    const char* dialog = "##delete-branch";
    // With a recovery point chosen, the typed-name field takes part in the confirmation.
    click_item(dialog, "保存本地恢复点后删除（适用于未合并分支）");
    // Clicking the field makes it the active item, so the keyboard goes to the text input.
    click_item(dialog, "##typed-branch-name");
    gui.io().AddInputCharactersUTF8("fea");
    frames();
    // The field must hold the focus before Escape is pressed; otherwise the test would not cover
    // Escape during typing.
    ASSERT_EQ(GImGui->ActiveId, window_named(dialog)->GetID("##typed-branch-name"));
    ASSERT_EQ(app.branches.delete_branch_dialog->input, "fea");
    // Escape is sent through the helper and is also held down for a frame under the mapped key
    // code, so both ways the key can be read are present.
    gui.press_escape();
    gui.io().KeysDown[300 + ImGuiKey_Escape] = true;
    frames(1);
    gui.io().KeysDown[300 + ImGuiKey_Escape] = false;
    frames();
    EXPECT_FALSE(app.branches.delete_branch_dialog);
    EXPECT_FALSE(app.op.busy);
}

TEST_F(BranchPanel, TheNewBranchFormCreatesTheTrimmedNameAndEmptiesTheField) {
    app.repo.selected_tab = WorkspaceTab::Branches;
    frames();
    ImGuiWindow* body = window_named("##branches-body");
    ASSERT_TRUE(body) << "the branches tab's scroll area";
    // The button is found inside the branches tab's scroll area.
    const std::optional<ImVec2> button = item(body, "创建并切换");
    ASSERT_TRUE(button);

    // A name made only of whitespace is refused with a message. The field keeps what was typed and
    // nothing starts.
    app.branches.new_branch_name = " \t ";
    click(*button);
    EXPECT_EQ(app.status.result_message, std::optional<std::string>("请输入新分支名称"));
    EXPECT_EQ(app.branches.new_branch_name, " \t ");
    EXPECT_FALSE(app.op.busy);

    app.status.result_message.reset();
    // The padded name is trimmed to topic. The field is emptied as soon as the operation starts.
    app.branches.new_branch_name = "  topic  ";
    click(*button);
    EXPECT_EQ(app.status.status_text, "正在创建分支…");
    EXPECT_EQ(app.branches.new_branch_name, "");
    // While it runs a click discards the typed name and starts nothing.
    app.branches.new_branch_name = "second";
    click(*button);
    EXPECT_EQ(app.branches.new_branch_name, "");
    ASSERT_TRUE(test::wait_for_operation(app));
    EXPECT_EQ(head(), "topic");
    // topic is made at main's tip, base, and the switch goes to it.
    EXPECT_EQ(tip("refs/heads/topic"), base);
    EXPECT_TRUE(test::git(path, {"branch", "--list", "second"}).empty());
    // The form never scopes the history.
    EXPECT_FALSE(same_history_scope(app.history.history_scope, HistoryScope::local("topic")));

    // A name git refuses empties the field and ends in git's text.
    app.branches.new_branch_name = "has space";
    click(*button);
    ASSERT_TRUE(test::wait_for_operation(app));
    EXPECT_EQ(app.branches.new_branch_name, "");
    ASSERT_TRUE(app.status.result_message);
    // The failure message starts with git's error prefix.
    EXPECT_TRUE(starts_with(*app.status.result_message, "Git 命令失败：")) << *app.status.result_message;
}

TEST_F(BranchPanel, ADoubleClickOnARemoteRowOpensTheCheckOutWhichCreatesATrackingBranch) {
    frames();
    // A double click on a remote row opens the check-out dialog, proposing the remote branch's
    // name without its remote.
    double_click(row("origin/dev"));
    ASSERT_TRUE(app.branches.checkout_remote_dialog);
    EXPECT_EQ(app.branches.checkout_remote_dialog->local_name, "dev");
    const char* dialog = "##checkout-remote";
    // "dev" exists: switching to it is offered instead of creating it.
    EXPECT_TRUE(enabled(dialog, "切换已有本地分支"));
    EXPECT_FALSE(enabled(dialog, "创建并切换本地分支"));
    // A new, padded name is accepted and trimmed to fresh.
    app.branches.checkout_remote_dialog->local_name = " fresh ";
    EXPECT_TRUE(enabled(dialog, "创建并切换本地分支"));
    click_item(dialog, "创建并切换本地分支");
    EXPECT_FALSE(app.branches.checkout_remote_dialog);
    EXPECT_EQ(app.status.status_text, "正在拉取并检出远程分支…");
    ASSERT_TRUE(test::wait_for_operation(app));
    EXPECT_EQ(head(), "fresh");
    // fresh tracks origin's dev.
    EXPECT_EQ(trimmed(git(path, {"config", "branch.fresh.merge"})), "refs/heads/dev");
    EXPECT_TRUE(same_history_scope(app.history.history_scope, HistoryScope::local("fresh")));
}

TEST_F(BranchPanel, TheServerBranchTheCurrentBranchTracksCannotBeDeletedFromItsMenu) {
    // The upstream is set with git outside the App, and the App then re-reads the repository.
    git(path, {"branch", "--set-upstream-to=origin/main", "main"});
    reload();
    frames();
    ImGuiWindow* menu = open_menu("origin/main");
    ASSERT_TRUE(menu);
    const std::optional<ImVec2> del = item(menu, "删除服务器上的远程分支…");
    const std::optional<ImVec2> rename = item(menu, "重命名服务器上的远程分支…");
    ASSERT_TRUE(del && rename);
    // Renaming on the server stays enabled. Only deleting is blocked for the branch the current
    // branch tracks.
    hover(*rename);
    EXPECT_FALSE(hovered_disabled());
    hover(*del);
    EXPECT_TRUE(hovered_disabled());
    EXPECT_TRUE(window_named("##Tooltip"));  // "当前工作分支正在跟踪此远程分支；请先切换或解除跟踪"
    // The disabled item opens no dialog when clicked.
    click(*del);
    EXPECT_FALSE(app.branches.delete_branch_dialog);
    // A click outside the menu closes it.
    click(ImVec2(1300.0f, 700.0f));  // beside the menu: it closes
    ASSERT_FALSE(top_popup());

    // Another remote branch is deleted on the server through the window.
    menu = open_menu("origin/dev");
    ASSERT_TRUE(menu);
    click(*item(menu, "删除服务器上的远程分支…"));
    ASSERT_TRUE(app.branches.delete_branch_dialog);
    EXPECT_EQ(app.branches.delete_branch_dialog->kind, BranchKind::RemoteTracking);
    click_item("##delete-branch", "我已核对分支名称和删除范围");
    click_item("##delete-branch", "确认删除分支");
    EXPECT_EQ(app.status.status_text, "正在删除远程分支…");
    ASSERT_TRUE(test::wait_for_operation(app));
    EXPECT_FALSE(app.status.result_message) << *app.status.result_message;
    // The branch is checked directly in the bare remote, which no longer lists dev.
    EXPECT_TRUE(git(dir.path(), {"--git-dir", (dir / "remote.git").string(), "branch", "--list", "dev"}).empty());
    // The refreshed snapshot drops the remote-tracking ref as well.
    EXPECT_FALSE(app.repo.snapshot->remote_branch_oids.contains("origin/dev"));
}

TEST_F(BranchPanel, ABranchIsCreatedOnTheServerFromARemoteRowsMenu) {
    frames();
    ImGuiWindow* menu = open_menu("origin/dev");
    ASSERT_TRUE(menu);
    click(*item(menu, "基于此分支创建远程分支…"));
    EXPECT_FALSE(top_popup());
    ASSERT_TRUE(app.branches.create_remote_branch_dialog);
    const char* dialog = "##create-remote-branch";
    // The button stays disabled for an empty name, a name that already exists on the remote, a
    // name git refuses, and while busy.
    EXPECT_FALSE(enabled(dialog, "创建远程分支"));  // no name yet
    app.branches.create_remote_branch_dialog->new_name = "main";
    EXPECT_FALSE(enabled(dialog, "创建远程分支"));  // origin/main exists
    app.branches.create_remote_branch_dialog->new_name = "bad..name";
    EXPECT_FALSE(enabled(dialog, "创建远程分支"));
    app.branches.create_remote_branch_dialog->new_name = " release ";
    EXPECT_TRUE(enabled(dialog, "创建远程分支"));
    app.op.busy = true;
    EXPECT_FALSE(enabled(dialog, "创建远程分支"));
    app.op.busy = false;
    click_item(dialog, "创建远程分支");
    EXPECT_FALSE(app.branches.create_remote_branch_dialog);
    EXPECT_EQ(app.status.status_text, "正在创建远程分支…");
    ASSERT_TRUE(test::wait_for_operation(app));
    EXPECT_FALSE(app.status.result_message) << *app.status.result_message;
    // release was made on the server at origin/dev's commit, which is base.
    EXPECT_EQ(trimmed(git(dir.path(), {"--git-dir", (dir / "remote.git").string(), "rev-parse", "refs/heads/release"})),
              base);
    // Creating the remote branch leaves the local checkout where it was.
    EXPECT_EQ(head(), "main");
    frames();
    EXPECT_TRUE(sidebar_rows({"origin/release"}).contains("origin/release"));
}

TEST_F(BranchPanel, ARemoteRenameNeedsTheTickAndTheHistoryFollowsIt) {
    frames();
    // The history is first scoped to the remote branch, so the test can see the scope follow the
    // rename.
    click(row("origin/dev"));
    ASSERT_TRUE(same_history_scope(app.history.history_scope, HistoryScope::remote("origin/dev")));
    ImGuiWindow* menu = open_menu("origin/dev");
    ASSERT_TRUE(menu);
    click(*item(menu, "重命名服务器上的远程分支…"));
    ASSERT_TRUE(app.branches.rename_branch_dialog);
    // The input starts as the branch name without its remote.
    EXPECT_EQ(app.branches.rename_branch_dialog->input, "dev");
    const char* dialog = "##rename-branch";
    app.branches.rename_branch_dialog->input = "develop";
    EXPECT_FALSE(enabled(dialog, "确认重命名远程分支"));  // not ticked
    click_item(dialog, "我已确认远程分支名称和影响范围");
    EXPECT_TRUE(enabled(dialog, "确认重命名远程分支"));
    click_item(dialog, "确认重命名远程分支");
    EXPECT_EQ(app.status.status_text, "正在重命名远程分支…");
    ASSERT_TRUE(test::wait_for_operation(app));
    EXPECT_FALSE(app.status.result_message) << *app.status.result_message;
    const std::string server_heads = git(
        dir.path(), {"--git-dir", (dir / "remote.git").string(), "for-each-ref", "--format=%(refname)", "refs/heads"});
    // The server lists exactly develop and main, so dev is gone and nothing else was added.
    EXPECT_EQ(server_heads, "refs/heads/develop\nrefs/heads/main\n");
    EXPECT_TRUE(same_history_scope(app.history.history_scope, HistoryScope::remote("origin/develop")));
    frames();
    // After a redraw only the new name has a row.
    const std::map<std::string, ImVec2> rows = sidebar_rows({"origin/develop", "origin/dev"});
    EXPECT_TRUE(rows.contains("origin/develop"));
    EXPECT_FALSE(rows.contains("origin/dev"));
}

}  // namespace
}  // namespace tovik
