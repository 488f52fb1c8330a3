// The history tab on headless frames over real repositories: the summary
// line, the rows, clicks and the selection they leave, the commit menu, the
// scope and its outlined switch, the column drag, and that only the rows in
// view are built.
#include "app/history_view.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/history_actions.hpp"
#include "app/hunk_rollback_actions.hpp"
#include "app/jobs.hpp"
#include "app/toolbar.hpp"
#include "git/git_runner.hpp"
#include "git/snapshot.hpp"
#include "history/history_table_view.hpp"
#include "support/test_support.hpp"
#include "ui/context_memory.hpp"
#include "ui/fonts.hpp"
#include "ui/headless_gui.hpp"
#include "util/text.hpp"
#include "worktree/hunk_rollback.hpp"

namespace tovik {
namespace {

using test::commit_all;
using test::HeadlessGui;
using test::write_file;

RepoSnapshot read(const test::fs::path& dir) {
    Result<RepoSnapshot> s = read_repo_snapshot(dir.string());
    if (!s) throw std::runtime_error(s.error());
    return std::move(*s);
}

// Takes in what workers sent, as the frame does, until `done` holds (a
// minute at most).
bool drain_until(App& app, const std::function<bool()>& done) {
    for (int i = 0; i < 6000; ++i) {
        poll_operation_results(app, std::chrono::steady_clock::now());
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

ImVec2 centre_of(const RectF& r) { return ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f); }

// Three commits on main, the middle one also the tip of "feature".
struct HistoryTab {
    test::TempDir dir;
    test::fs::path repo = dir / "repo";
    std::vector<std::string> ids;  // newest first
    HeadlessGui gui{ImVec2(1200.0f, 800.0f)};
    App app;
    HistoryTableTrace trace;

    HistoryTab() {
        test::init_repo(repo);
        write_file(repo / "a.txt", "a");
        ids.insert(ids.begin(), commit_all(repo, "first"));
        write_file(repo / "b.txt", "b");
        ids.insert(ids.begin(), commit_all(repo, "second"));
        test::git(repo, {"branch", "feature"});
        write_file(repo / "c.txt", "c");
        ids.insert(ids.begin(), commit_all(repo, "third"));
        apply_repository_snapshot(app, read(repo), false);
        app.repo.selected_tab = WorkspaceTab::History;
    }

    // One frame of the tab in a window filling the display; returns the
    // texts the toolkit's widgets logged. (While it logs, the toolkit builds
    // every row of a list.)
    std::string frame(bool log = true) {
        std::string text;
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 800));
            ImGui::Begin("##history-test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            if (log) ImGui::LogToBuffer();
            show_history_tab(app, gui.port, &trace);
            if (log) text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
        });
        return text;
    }
    const HistoryTableTrace::Row& row(size_t table_row) const {
        for (const auto& r : trace.rows)
            if (r.table_row == table_row) return r;
        throw std::runtime_error("row not drawn");
    }
    void click(ImVec2 p, int button = 0) {
        gui.io().MousePos = p;
        gui.io().MouseDown[button] = true;
        frame();
        gui.io().MouseDown[button] = false;
        frame();
    }
};

TEST(HistoryTab, WithoutARepositoryOnlyTheHeadingAndTheHint) {
    HeadlessGui gui;
    App app;
    std::string text;
    gui.frame([&] {
        ImGui::Begin("##t", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::LogToBuffer();
        show_history_tab(app, gui.port);
        text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    });
    EXPECT_EQ(text, "提交图谱\n导入仓库后显示真实提交历史。");
}

TEST(HistoryTab, SummaryRowsAndLabelsOfARealRepository) {
    HistoryTab t;
    const std::string text = t.frame();
    EXPECT_NE(text.find("查看：所有分支 · 工作分支：main · 3 次提交 · 0 个变更"), std::string::npos) << text;
    EXPECT_EQ(t.trace.first_row, 0u);
    EXPECT_EQ(t.trace.end_row, 4u);  // the working tree and three commits
    EXPECT_TRUE(t.row(0).focused);   // no commit selected
    EXPECT_EQ(t.row(1).labels, (std::vector<std::string>{"main"}));
    EXPECT_EQ(t.row(2).labels, (std::vector<std::string>{"feature"}));
}

// A history git cannot read shows as a failure, in git's words, not as a
// repository without commits.
TEST(HistoryTab, AHistoryGitCannotReadSaysWhyInGitsWords) {
    HistoryTab t;
    const std::string gone = t.ids[2];  // the root, the tip of no branch
    ASSERT_TRUE(test::fs::remove(t.repo / ".git" / "objects" / gone.substr(0, 2) / gone.substr(2)));
    Result<RepoSnapshot> reread = read_repo_snapshot_in_full(t.repo.string());
    ASSERT_TRUE(reread) << reread.error();
    apply_repository_snapshot(t.app, std::move(reread).value(), false);
    const std::string text = t.frame();
    EXPECT_NE(text.find("0 次提交（不完整）"), std::string::npos) << text;
    EXPECT_NE(text.find("提交历史读取失败：Git 命令失败：error: Could not read " + gone), std::string::npos) << text;
}

TEST(HistoryTab, ClicksSelectFocusAndLoadTheCommitDiff) {
    HistoryTab t;
    t.frame();
    t.click(centre_of(t.row(2).rect));
    EXPECT_EQ(t.app.history.selected_history_row, std::optional<size_t>(1));
    EXPECT_EQ(t.app.history.selected_commit_set, std::set<std::string>{t.ids[1]});
    EXPECT_EQ(t.app.history.selected_commit, t.ids[1]);
    // The click asks for the commit's files; the first file's diff follows.
    EXPECT_TRUE(t.app.history.commit_files_loading);
    EXPECT_EQ(t.app.history.commit_files_id, t.ids[1]);
    ASSERT_TRUE(drain_until(t.app, [&] { return !t.app.history.commit_files_loading && !t.app.worktree.diff_rx; }));
    ASSERT_EQ(t.app.history.commit_files.size(), 1u);
    EXPECT_EQ(t.app.history.commit_files[0].path, "b.txt");
    EXPECT_EQ(t.app.worktree.diff_key, fmt::format("commit:{}:b.txt", t.ids[1]));
    EXPECT_NE(t.app.worktree.diff_text.find("+b"), std::string::npos);
    t.frame();
    EXPECT_TRUE(t.row(2).focused);
    EXPECT_FALSE(t.row(0).focused);

    // Ctrl-click adds the newest commit; Shift-click from the anchor spans all three.
    t.gui.io().KeyCtrl = true;
    t.click(centre_of(t.row(1).rect));
    t.gui.io().KeyCtrl = false;
    EXPECT_EQ(t.app.history.selected_commit_set, (std::set<std::string>{t.ids[0], t.ids[1]}));
    t.gui.io().KeyShift = true;
    t.click(centre_of(t.row(3).rect));
    t.gui.io().KeyShift = false;
    EXPECT_EQ(t.app.history.selected_commit_set, (std::set<std::string>{t.ids[0], t.ids[1], t.ids[2]}));

    // The working-tree row clears the selection and the shown diff.
    t.click(centre_of(t.row(0).rect));
    EXPECT_FALSE(t.app.history.selected_history_row);
    EXPECT_TRUE(t.app.history.selected_commit_set.empty());
    EXPECT_TRUE(t.app.worktree.diff_key.empty());
}

std::string logged_menu(HeadlessGui& gui, const CommitMenuInput& input, HistoryTableOutput& output) {
    std::string text;
    gui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 300));
        ImGui::Begin("##menu", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::LogToBuffer();
        show_commit_menu(input, output);
        text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    });
    return text;
}

TEST(HistoryTab, TheKeyboardMovesToTheNextRowAndActivatesIt) {
    HistoryTab t;
    ImGuiIO& io = t.gui.io();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.KeyMap[ImGuiKey_DownArrow] = 1;
    io.KeyMap[ImGuiKey_Space] = 2;
    const auto key = [&](int index) {
        io.KeysDown[index] = true;
        t.frame();
        io.KeysDown[index] = false;
        t.frame();
    };
    t.frame();
    t.click(centre_of(t.row(1).rect));
    ASSERT_EQ(t.app.history.selected_commit, std::optional<std::string>(t.ids[0]));
    key(1);
    key(2);
    EXPECT_EQ(t.app.history.selected_commit, std::optional<std::string>(t.ids[1]));
}

TEST(HistoryTab, TheHeadCommitsMenuExplainsWhyItCannotRollBack) {
    HistoryTab t;
    const std::set<std::string> none;
    HistoryTableOutput output;
    const std::string head =
        logged_menu(t.gui, {t.ids[0], &none, t.app.repo.snapshot.get(), false, false}, output);
    EXPECT_NE(head.find("复制提交信息（Markdown）"), std::string::npos) << head;
    EXPECT_EQ(head.find("撤销提交"), std::string::npos);  // pushed or without upstream: no take-back
    EXPECT_NE(head.find("本地仓库回退此版本"), std::string::npos);
    EXPECT_NE(head.find("当前本地分支已经位于此版本。"), std::string::npos);
    const std::string older =
        logged_menu(t.gui, {t.ids[2], &none, t.app.repo.snapshot.get(), true, false}, output);
    EXPECT_NE(older.find("撤销提交"), std::string::npos);
    EXPECT_EQ(older.find("当前本地分支已经位于此版本。"), std::string::npos);

    // A right click on a row selects it and opens its menu.
    t.frame();
    t.click(centre_of(t.row(1).rect), 1);
    EXPECT_EQ(t.app.history.selected_commit_set, std::set<std::string>{t.ids[0]});
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 1);
}

TEST(HistoryTab, CopyPutsTheSelectedCommitsOnTheClipboardInTableOrder) {
    HistoryTab t;
    const std::set<std::string> selected = {t.ids[2], t.ids[0]};
    HistoryTableOutput output;
    const CommitMenuInput input{t.ids[2], &selected, t.app.repo.snapshot.get(), false, false};
    // Clicking the first entry of the menu.
    logged_menu(t.gui, input, output);
    t.gui.io().MousePos = ImVec2(30.0f, 14.0f);
    t.gui.io().MouseDown[0] = true;
    logged_menu(t.gui, input, output);
    t.gui.io().MouseDown[0] = false;
    logged_menu(t.gui, input, output);
    const std::string clipboard = ImGui::GetClipboardText();
    EXPECT_EQ(split_lines(clipboard).size(), 2u) << clipboard;
    EXPECT_TRUE(starts_with(clipboard, fmt::format("- `{}` third — ", t.ids[0].substr(0, 7)))) << clipboard;
}

TEST(HistoryTab, ScopeFromABranchRowAndTheRemoteSwitch) {
    HistoryTab t;
    t.app.history.selected_history_row = 0;
    t.app.history.selected_commit_set = {t.ids[0]};
    set_history_scope(t.app, HistoryScope::local("feature"));
    EXPECT_TRUE(t.app.history.selected_commit_set.empty());
    const std::string text = t.frame();
    EXPECT_NE(text.find("查看：本地：feature"), std::string::npos);
    EXPECT_EQ(t.trace.end_row, 3u);  // the working tree and feature's two commits

    // A remote-tracking scope turns the switch on; with the switch off again
    // the scope falls back to all branches and the selection goes.
    test::git(t.repo, {"update-ref", "refs/remotes/origin/main", t.ids[1]});
    apply_repository_snapshot(t.app, read(t.repo), false);
    t.app.history.show_remote_branches = false;
    set_history_scope(t.app, HistoryScope::remote("origin/main"));
    EXPECT_TRUE(t.app.history.show_remote_branches);
    t.frame();
    EXPECT_EQ(t.trace.end_row, 3u);
    t.app.history.selected_commit_set = {t.ids[1]};
    t.app.history.show_remote_branches = false;
    t.frame();
    EXPECT_EQ(t.app.history.history_scope.kind, HistoryScope::Kind::AllBranches);
    EXPECT_TRUE(t.app.history.selected_commit_set.empty());
}

// The remote switch stands on the light tab: on or off, its box is outlined.
TEST(HistoryTab, TheRemoteSwitchIsOutlined) {
    HistoryTab t;
    ui::apply_app_style();
    for (const bool show : {false, true}) {
        SCOPED_TRACE(show);
        t.app.history.show_remote_branches = show;
        t.frame(false);
        const std::vector<test::DrawnCheckBox> boxes =
            test::drawn_check_boxes(*ImGui::FindWindowByName("##history-test"));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].outlined);
    }
}

TEST(HistoryTab, ToolbarCommitOpensTheCommitBoxOnTheHistoryTab) {
    HistoryTab t;
    t.app.repo.selected_tab = WorkspaceTab::Worktree;
    t.app.history.selected_history_row = 1;
    toolbar_commit_click(t.app);
    EXPECT_EQ(t.app.repo.selected_tab, WorkspaceTab::History);
    EXPECT_TRUE(t.app.worktree.commit_box_open);
    EXPECT_FALSE(t.app.history.selected_history_row);
}

TEST(HistoryTab, DraggingAColumnBoundaryStopsAtTheMinimumAndADoubleClickResets) {
    HistoryTab t;
    t.frame();
    ASSERT_EQ(t.trace.handles.size(), 4u);
    const float message_before = t.trace.handles[1].min.x - t.trace.handles[0].min.x;
    ASSERT_GT(message_before, 150.0f);
    const ImVec2 from = centre_of(t.trace.handles[1]);
    t.gui.drag(from, ImVec2(from.x - 2000.0f, from.y), [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 800));
        ImGui::Begin("##history-test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        show_history_tab(t.app, t.gui.port, &t.trace);
        ImGui::End();
    });
    const HistoryColumnState& state = ui::context_value<HistoryColumnState>(ImHashStr("tovik-history-columns"));
    EXPECT_TRUE(state.widths_set);
    EXPECT_FALSE(state.dragged_column);
    EXPECT_EQ(state.stored_widths[1], 150.0f);
    t.frame();
    EXPECT_FLOAT_EQ(t.trace.handles[1].min.x - t.trace.handles[0].min.x, 150.0f);

    // A double click on a handle returns to the defaults.
    const ImVec2 handle = centre_of(t.trace.handles[2]);
    t.click(handle);
    t.click(handle);
    EXPECT_FALSE(ui::context_value<HistoryColumnState>(ImHashStr("tovik-history-columns")).widths_set);
    t.frame();
    EXPECT_FLOAT_EQ(t.trace.handles[1].min.x - t.trace.handles[0].min.x, message_before);
}

TEST(HistoryTab, OnlyTheRowsInViewAreBuilt) {
    HistoryTab t;
    // A long linear history without a repository behind it.
    auto snapshot = std::make_shared<RepoSnapshot>(*t.app.repo.snapshot);
    CommitListBuilder builder;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const std::string parent = i + 1 < n ? fmt::format("{:040x}", i + 2) : "";
        std::string record = fmt::format("{:040x}|{}|A <a@b>|2024-01-01T00:00:00Z|c{}|", i + 1, parent, i);
        std::replace(record.begin(), record.end(), '|', '\0');  // as `log -z` ends each field
        builder.feed(record);
    }
    snapshot->commits = builder.finish();
    snapshot->local_branch_oids = {{"main", fmt::format("{:040x}", 1)}};
    t.app.repo.snapshot = snapshot;
    t.frame(false);
    t.frame(false);
    EXPECT_LT(t.trace.rows.size(), 40u);
    EXPECT_LT(t.app.history.view_cache.layout().laid_out(), 64u);  // lanes only as far as shown
    ImGuiWindow* rows = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string(w->Name).find("history-table-y") != std::string::npos) rows = w;
    ASSERT_NE(rows, nullptr);
    rows->Scroll.y = rows->ScrollMax.y;
    t.frame(false);
    t.frame(false);
    EXPECT_EQ(t.trace.end_row, static_cast<size_t>(n + 1));
    EXPECT_LT(t.trace.rows.size(), 40u);
}

ImGuiWindow* table_rows_window() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string(w->Name).find("history-table-y") != std::string::npos) return w;
    return nullptr;
}

// A repository being opened shows the first page of its history while the
// whole is read (the open's worker holds its result until the test lets it
// go); the whole history then takes the page's place under the selection
// and the scroll position the user left there.
TEST(HistoryTabFirstPage, TheWholeHistoryKeepsTheSelectionAndTheScrollOfThePage) {
    HistoryTab t;  // another repository is open
    const test::fs::path big = t.dir / "big";
    test::init_repo(big);
    test::import_history(big, 450);
    RepoSnapshot whole = read(big);
    ASSERT_EQ(whole.commits.size(), 450u);
    std::optional<CommitList> rows = read_first_page(big.string());
    ASSERT_TRUE(rows);
    RepoSnapshot page = whole;
    page.commits = *rows;
    page.history_complete = false;

    // The open as its start leaves it: busy, with both receivers.
    std::promise<void> let_go;
    std::shared_future<void> released = let_go.get_future().share();
    auto [page_tx, page_rx] = make_channel<RepoSnapshot>();
    t.app.repo.opening_repository = true;
    t.app.repo.first_page_rx = std::move(page_rx);
    ASSERT_TRUE(start_operation(t.app, "正在读取仓库…", [whole, released](OperationGuard& guard) {
        released.wait();
        guard.send(OperationResult(whole));
    }));
    page_tx.send(page);
    ASSERT_TRUE(drain_until(t.app, [&] { return t.app.repo.repo_path == whole.path; }));
    std::string text = t.frame();
    EXPECT_NE(text.find("工作分支：main · 加载中 · 0 个变更"), std::string::npos) << text;
    EXPECT_TRUE(t.app.op.busy);

    // A hundred rows down, and a click on a row there.
    ImGuiWindow* table = table_rows_window();
    ASSERT_NE(table, nullptr);
    table->Scroll.y = 100 * kHistoryRowHeight;
    t.frame(false);
    t.frame(false);
    const size_t first_row = t.trace.first_row;
    ASSERT_GE(first_row, 90u);
    const size_t clicked_row = first_row + 5;
    t.click(centre_of(t.row(clicked_row).rect));
    const std::string selected = page.commits[clicked_row - 1].hash();
    ASSERT_EQ(t.app.history.selected_commit, selected);
    const float scrolled = table_rows_window()->Scroll.y;
    t.gui.io().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);  // no row's hover text over the summary

    let_go.set_value();
    ASSERT_TRUE(drain_until(t.app, [&] { return !t.app.op.busy; }));
    text = t.frame();
    t.frame(false);
    ASSERT_TRUE(t.app.repo.snapshot->history_complete);
    EXPECT_TRUE(t.app.repo.snapshot->commits == whole.commits);
    EXPECT_NE(text.find("工作分支：main · 450 次提交 · 0 个变更"), std::string::npos) << text;
    ASSERT_TRUE(t.app.history.selected_history_row);
    EXPECT_EQ(t.app.repo.snapshot->commits[*t.app.history.selected_history_row].hash(), selected);
    EXPECT_EQ(t.app.history.selected_commit_set, std::set<std::string>{selected});
    EXPECT_EQ(table_rows_window()->Scroll.y, scrolled);
    EXPECT_EQ(t.trace.first_row, first_row);
    EXPECT_TRUE(t.row(clicked_row).focused);
}

// Ten wheel notches down a long history and a click on a row there, then
// the list is changed or read again. A list of another repository or of
// another branch starts at its top, its working-tree row in view and
// focused; a re-read of the same list (the refresh button, a commit made
// outside) keeps the scroll position and the selected commit.
TEST(HistoryTabScroll, AnotherListStartsAtItsTopAndARereadKeepsItsPlace) {
    enum class Change { OtherRepository, SidePanelBranch, Refresh, OutsideCommit };
    struct Case {
        const char* name;
        Change change;
        bool same_list;
        size_t rows_added;  // above the selected commit
    };
    const Case cases[] = {
        {"another repository", Change::OtherRepository, false, 0},
        {"a branch from the side panel", Change::SidePanelBranch, false, 0},
        {"the refresh button", Change::Refresh, true, 0},
        {"a commit made outside", Change::OutsideCommit, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryTab t;
        const auto open = [&](const test::fs::path& dir) {
            test::init_repo(dir);
            test::import_history(dir, 300);
            start_open_repository(t.app, dir.string());
            return drain_until(t.app, [&] { return !t.app.op.busy; }) && t.app.repo.snapshot->history_complete;
        };
        const test::fs::path one = t.dir / "one";
        ASSERT_TRUE(open(one));
        t.frame(false);
        t.frame(false);  // the rows' window knows its height from the second frame
        t.gui.io().MousePos = centre_of(t.row(5).rect);
        t.gui.io().MouseWheel = -10.0f;
        t.frame(false);
        t.frame(false);
        const size_t first_row = t.trace.first_row;
        ASSERT_GE(first_row, 20u);
        const float scrolled = table_rows_window()->Scroll.y;
        const size_t clicked = first_row + 3;
        t.click(centre_of(t.row(clicked).rect));
        const std::optional<std::string> selected = t.app.history.selected_commit;
        ASSERT_TRUE(selected);
        t.gui.io().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);

        switch (c.change) {
            case Change::OtherRepository: ASSERT_TRUE(open(t.dir / "two")); break;
            case Change::SidePanelBranch: set_history_scope(t.app, HistoryScope::local("side")); break;
            case Change::Refresh:
                ASSERT_TRUE(toolbar_refresh_click(t.app, std::chrono::steady_clock::now()));
                ASSERT_TRUE(drain_until(t.app, [&] { return !t.app.op.busy; }));
                break;
            case Change::OutsideCommit:
                // What the frame installs once the watch saw the change.
                write_file(one / "outside.txt", "outside\n");
                commit_all(one, "outside");
                apply_repository_snapshot(t.app, read(one), false);
                break;
        }
        t.frame(false);  // the list's first frame shows where it starts
        if (c.same_list) {
            EXPECT_EQ(table_rows_window()->Scroll.y, scrolled);
            EXPECT_EQ(t.trace.first_row, first_row);
            EXPECT_EQ(t.app.history.selected_commit, selected);
            ASSERT_TRUE(t.app.history.selected_history_row);
            EXPECT_EQ(t.app.repo.snapshot->commits[*t.app.history.selected_history_row].hash(), *selected);
            EXPECT_TRUE(t.row(clicked + c.rows_added).focused);
        } else {
            EXPECT_EQ(table_rows_window()->Scroll.y, 0.0f);
            EXPECT_EQ(t.trace.first_row, 0u);
            if (t.trace.first_row == 0) {
                EXPECT_TRUE(t.row(0).focused);
            }
            EXPECT_FALSE(t.app.history.selected_commit);
        }
    }
}

// An open whose status fails after the first page went out: a tracked file
// whose stat data changed makes the status run the repository's clean
// filter, which waits on a pipe until the test lets it fail. The page shows
// the repository first; the failure then takes it away again, as a failure
// before the page would have: the repository shown before comes back, or
// none when none was.
TEST(HistoryTabFirstPage, AnOpenThatFailsAfterItsPageLeavesWhatWasShownBefore) {
    for (const bool another_open : {true, false}) {
        SCOPED_TRACE(another_open);
        HistoryTab t;
        if (!another_open) {
            reset_repository_state(t.app);
            t.app.repo.repo_path.clear();
            t.app.repo.repo_name.clear();
        }
        const std::string path_before = t.app.repo.repo_path;
        const std::shared_ptr<const RepoSnapshot> snapshot_before = t.app.repo.snapshot;
        t.app.repo.selected_tab = WorkspaceTab::Worktree;

        const test::fs::path late = t.dir / "late";
        test::init_repo(late);
        write_file(late / "a.txt", "a\n");
        commit_all(late, "first");
        // An hour back, so git cannot take the file as racily clean and has
        // to compare its content through the filter.
        test::fs::last_write_time(late / "a.txt", test::fs::last_write_time(late / "a.txt") - std::chrono::hours(1));
        const test::fs::path gate = t.dir / "gate";
        ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
        write_file(late / ".git" / "info" / "attributes", "a.txt filter=gate\n");
        test::git(late,
                  {"config", "filter.gate.clean", "cat >/dev/null; cat '" + gate.string() + "' >/dev/null; exit 1"});
        test::git(late, {"config", "filter.gate.required", "true"});

        start_open_repository(t.app, late.string());
        ASSERT_TRUE(drain_until(t.app, [&] { return t.app.repo.snapshot && t.app.repo.snapshot != snapshot_before; }));
        ASSERT_TRUE(t.app.op.busy);
        ASSERT_FALSE(t.app.repo.snapshot->status_complete);
        EXPECT_EQ(t.app.repo.selected_tab, WorkspaceTab::History);

        // The filter reads the pipe once the status runs it; opening the
        // writing end and closing it lets the filter fail.
        ASSERT_TRUE(drain_until(t.app, [&] {
            const int fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) return false;
            ::close(fd);
            return true;
        }));
        ASSERT_TRUE(drain_until(t.app, [&] { return !t.app.op.busy; }));
        const std::string message = t.app.status.result_message.value_or("(none)");
        EXPECT_NE(message.find("clean filter"), std::string::npos) << message;
        EXPECT_EQ(t.app.repo.repo_path, path_before);
        EXPECT_EQ(t.app.repo.snapshot, snapshot_before);
        EXPECT_EQ(t.app.repo.selected_tab, WorkspaceTab::Worktree);
        const std::string text = t.frame();
        EXPECT_EQ(text.find(std::string(kHistoryLoading)), std::string::npos) << text;
        if (another_open)
            EXPECT_NE(text.find("工作分支：main · 3 次提交 · 0 个变更"), std::string::npos) << text;
        else
            EXPECT_EQ(text, "提交图谱\n导入仓库后显示真实提交历史。");
    }
}

// HEAD one commit ahead of its upstream and one behind, the upstream's
// commit the newest and so listed first: the working-tree row leads into
// HEAD's lane, every row above HEAD's commit carries that lane down, and
// HEAD's commit sits in it.
TEST(HistoryTab, TheWorkingTreeRowLeadsIntoHeadsLaneAboveANewerUpstreamCommit) {
    test::TempDir dir;
    const test::fs::path repo = dir / "repo";
    test::init_repo(repo);
    auto commit_on = [&](const std::string& name, const std::string& date) {
        write_file(repo / (name + ".txt"), name);
        test::git(repo, {"add", "-A"});
        const Result<GitOutput> run = run_git_process(repo.string(), {"commit", "-q", "-m", name},
                                                      {{"GIT_COMMITTER_DATE", date}, {"GIT_AUTHOR_DATE", date}}, 60);
        ASSERT_TRUE(run && run->exit_code == 0) << (run ? run->stderr_bytes : run.error());
    };
    commit_on("base", "2024-01-01T10:00:00Z");
    test::git(repo, {"branch", "upstream"});
    commit_on("mine", "2024-01-02T10:00:00Z");
    test::git(repo, {"checkout", "-q", "upstream"});
    commit_on("theirs", "2024-01-03T10:00:00Z");
    test::git(repo, {"checkout", "-q", "main"});
    test::git(repo, {"branch", "-q", "--set-upstream-to=upstream"});
    write_file(repo / "mine.txt", "changed");

    HeadlessGui gui{ImVec2(1200.0f, 800.0f)};
    App app;
    apply_repository_snapshot(app, read(repo), false);
    app.repo.selected_tab = WorkspaceTab::History;
    HistoryTableTrace trace;
    for (int i = 0; i < 2; ++i) {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 800));
            ImGui::Begin("##history-test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            show_history_tab(app, gui.port, &trace);
            ImGui::End();
        });
    }
    const RepoSnapshot& s = *app.repo.snapshot;
    ASSERT_EQ(s.ahead, 1u);
    ASSERT_EQ(s.behind, 1u);
    const std::vector<uint32_t>& shown = app.history.view_cache.shown();
    ASSERT_EQ(shown.size(), 3u);
    ASSERT_EQ(std::string(s.commits[shown[0]].subject()), "theirs");
    EXPECT_TRUE(trace.worktree_joins_head);

    GraphLayout& layout = app.history.view_cache.layout();
    const std::vector<GraphRow> rows = layout.rows(0, shown.size());
    size_t head_at = 0;
    while (head_at < shown.size() && s.commits[shown[head_at]].hash() != *s.head_oid) ++head_at;
    ASSERT_EQ(head_at, 1u);
    for (size_t i = 0; i <= head_at; ++i) {
        ASSERT_FALSE(rows[i].lanes_before.empty());
        EXPECT_EQ(layout.lane_commit_id(rows[i].lanes_before[0]), *s.head_oid) << "row " << i;
    }
    EXPECT_EQ(rows[head_at].own_lane, 0u);
    EXPECT_NE(rows[0].own_lane, 0u);
}

std::string numbered(const std::set<int>& changed) {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += fmt::format("line {}{}\n", i, changed.contains(i) ? " changed" : "");
    return text;
}

TEST(HistoryTabRollback, AHunkOfAnOlderCommitGoesBackFromTheDiffPane) {
    HistoryTab t;
    write_file(t.repo / "f.txt", numbered({}));
    commit_all(t.repo, "numbered");
    write_file(t.repo / "f.txt", numbered({2, 28}));
    const std::string older = commit_all(t.repo, "two changes");
    write_file(t.repo / "g.txt", "g\n");
    commit_all(t.repo, "unrelated");
    apply_repository_snapshot(t.app, read(t.repo), false);
    t.frame();
    t.click(centre_of(t.row(2).rect));
    ASSERT_TRUE(drain_until(t.app, [&] { return !t.app.history.commit_files_loading && !t.app.worktree.diff_rx; }));
    ASSERT_EQ(t.app.worktree.diff_key, fmt::format("commit:{}:f.txt", older));

    // The pane offers the hunks of this file of the commit.
    const std::optional<HunkSource> source = build_hunk_rollback_request(t.app);
    ASSERT_TRUE(source.has_value());
    EXPECT_TRUE(std::holds_alternative<HunkSourceCommit>(*source));
    request_hunk_rollback(t.app, 1);
    ASSERT_TRUE(t.app.worktree.hunk_rollback_request.has_value());
    const OperationResult done = rollback_hunk_job(*t.app.worktree.hunk_rollback_request, t.app.repo.repo_path);
    ASSERT_TRUE(done.ok()) << done.outcome.error();
    EXPECT_EQ(test::read_file(t.repo / "f.txt"), numbered({2}));
    EXPECT_EQ(test::git(t.repo, {"status", "--porcelain"}), " M f.txt\n");

    // A commit made meanwhile: the next request is refused, nothing changes.
    t.app.worktree.hunk_rollback_request.reset();
    request_hunk_rollback(t.app, 0);
    ASSERT_TRUE(t.app.worktree.hunk_rollback_request.has_value());
    test::git(t.repo, {"commit", "-qam", "outside"});
    const OperationResult refused = rollback_hunk_job(*t.app.worktree.hunk_rollback_request, t.app.repo.repo_path);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.outcome.error(), kHunkHeadMovedText);
    EXPECT_EQ(test::read_file(t.repo / "f.txt"), numbered({2}));
}

TEST(HistoryTabDetails, TheSelectedCommitsFilesArriveWithTheFirstFilesDiff) {
    HistoryTab t;
    write_file(t.repo / "x/one.txt", "1\n2\n");
    write_file(t.repo / "两.txt", "2\n");
    const std::string id = commit_all(t.repo, "two files");
    apply_repository_snapshot(t.app, read(t.repo), false);
    t.frame();
    t.click(centre_of(t.row(1).rect));
    ASSERT_TRUE(drain_until(t.app, [&] { return !t.app.history.commit_files_loading && !t.app.worktree.diff_rx; }));
    ASSERT_EQ(t.app.history.commit_files.size(), 2u);
    EXPECT_EQ(t.app.worktree.diff_path, std::optional<std::string>("x/one.txt"));
    t.frame(false);
    // The file pane holds the commit's details instead of the working tree.
    bool details = false;
    for (ImGuiWindow* w : GImGui->Windows)
        details = details || (std::string(w->Name).find("history-commit-details") != std::string::npos && w->Active);
    EXPECT_TRUE(details);

    EXPECT_NE(t.app.worktree.diff_text.find("+1"), std::string::npos);
}

// The active window whose name holds `part`.
ImGuiWindow* window_named(std::string_view part) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
    return nullptr;
}

// Where the item `id` of `window` lies: the mouse sweeps the window from top
// to bottom, near its left edge, until the toolkit reports the item hovered.
std::optional<ImVec2> find_item(HistoryTab& t, ImGuiWindow* window, ImGuiID id) {
    const ImRect r = window->InnerRect;
    for (float y = r.Min.y + 2.0f; y < r.Max.y; y += 3.0f) {
        t.gui.io().MousePos = ImVec2(r.Min.x + 30.0f, y);
        t.frame(false);
        if (GImGui->HoveredId == id) return t.gui.io().MousePos;
    }
    return std::nullopt;
}

TEST(HistoryTabDetails, AFileRowShowsThatFileAndTheWholeCommitRowShowsEveryFile) {
    HistoryTab t;
    write_file(t.repo / "x/one.txt", "1\n2\n");
    write_file(t.repo / "两.txt", "zwei\n");
    commit_all(t.repo, "two files");
    apply_repository_snapshot(t.app, read(t.repo), false);
    t.frame();
    t.click(centre_of(t.row(1).rect));
    ASSERT_TRUE(drain_until(t.app, [&] { return !t.app.history.commit_files_loading && !t.app.worktree.diff_rx; }));
    t.frame(false);
    ImGuiWindow* details = window_named("history-commit-details");
    ASSERT_NE(details, nullptr);

    // A file row's id: its path pushed on the panel's own id.
    const std::string second = "两.txt";
    const ImGuiID second_seed = ImHashStr(second.data(), second.size(), details->ID);
    const std::optional<ImVec2> row = find_item(t, details, ImHashStr("##file", 0, second_seed));
    ASSERT_TRUE(row.has_value());
    t.click(*row);
    EXPECT_EQ(t.app.worktree.diff_path, std::optional<std::string>(second));
    ASSERT_TRUE(drain_until(t.app, [&] { return !t.app.worktree.diff_rx; }));
    EXPECT_NE(t.app.worktree.diff_text.find("+zwei"), std::string::npos);
    EXPECT_EQ(t.app.worktree.diff_text.find("+1\n+2"), std::string::npos);

    const std::optional<ImVec2> whole = find_item(t, details, ImHashStr(kWholeCommitButton, 0, details->ID));
    ASSERT_TRUE(whole.has_value());
    t.click(*whole);
    EXPECT_FALSE(t.app.worktree.diff_path.has_value());
    ASSERT_TRUE(drain_until(t.app, [&] { return !t.app.worktree.diff_rx; }));
    EXPECT_NE(t.app.worktree.diff_text.find("+zwei"), std::string::npos);
    EXPECT_NE(t.app.worktree.diff_text.find("+1\n+2"), std::string::npos);
}

}  // namespace
}  // namespace tovik
