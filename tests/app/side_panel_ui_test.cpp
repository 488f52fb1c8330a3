// The side panel and the picker bar in headless frames, laid out by the
// real panels: tabs, the identity picker's button, the recent rows with
// their click, drag and drop, the row menu and the management button, and
// the folder picker (a stand-in) opening a real repository.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "settings/recent_repos.hpp"
#include "platform/environment.hpp"
#include "app/app.hpp"
#include "app/jobs.hpp"
#include "app/picker_bar_view.hpp"
#include "app/side_panel_view.hpp"
#include "support/test_support.hpp"
#include "window/chrome.hpp"
#include "ui/headless_gui.hpp"
#include "window/main_panels.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;
using test::TempDir;

ImVec2 centre(const RectF& r) { return ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f); }

ImGuiWindow* window_named(std::string_view part) {
    for (ImGuiWindow* window : GImGui->Windows) {
        if (std::string_view(window->Name).find(part) != std::string_view::npos) return window;
    }
    return nullptr;
}

struct PanelFixture : testing::Test {
    HeadlessGui gui;
    App app;
    std::vector<RectF> labels;
    ui::MainPanelRects rects;
    TempDir dir{"tovik-side"};

    std::function<void()> draw() {
        return [this] {
            ui::show_window_chrome(gui.port, app.repo.repo_name);
            ui::MainPanelContent content;
            content.top = [this] { ui::repository_picker_bar(app); };
            content.sidebar = [this] { labels = ui::show_sidebar(app); };
            rects = ui::show_main_panels(38.0f, content);
        };
    }
    void frames(int n = 2) {
        for (int i = 0; i < n; ++i) gui.frame(draw());
    }
    void click(ImVec2 p) {
        gui.press_at(p);
        gui.frame(draw());
        gui.release_at(p);
        gui.frame(draw());
    }
    void right_click(ImVec2 p) {
        gui.move_to(p);
        gui.io().MouseDown[1] = true;
        gui.frame(draw());
        gui.io().MouseDown[1] = false;
        gui.frame(draw());
    }

    // Moves the pointer over `area` until the item with `label` in the
    // window named like `window` is hovered; returns that point.
    std::optional<ImVec2> find_item(std::string_view window, const char* label, RectF area) {
        ImGuiWindow* w = window_named(window);
        if (!w) return std::nullopt;
        const ImGuiID id = w->GetID(label);
        for (float y = area.min.y; y <= area.max.y; y += 3.0f) {
            for (float x = area.min.x; x <= area.max.x; x += 6.0f) {
                gui.move_to(ImVec2(x, y));
                gui.frame(draw());
                if (GImGui->HoveredId == id) return ImVec2(x, y);
            }
        }
        return std::nullopt;
    }
    std::optional<ImVec2> find_in_sidebar(const char* label) {
        return find_item("##tovik-sidebar-scroll", label, {{40.0f, rects.side.min.y}, {40.0f, rects.side.max.y}});
    }

    // Three plain folders in the recent list, recorded in a file shaped so
    // that any rewrite shows.
    std::vector<std::string> three_folders() {
        std::vector<std::string> out;
        for (const char* name : {"alpha", "beta", "gamma"}) {
            test::write_file(dir / name / "file.txt", name);
            out.push_back((dir / name).string());
        }
        app.recent.recent_repos = out;
        app.recent.recent_repos_file = (dir / "repositories.json").string();
        test::write_file(app.recent.recent_repos_file, "[\"as\",\n\"before\"]");
        return out;
    }
    std::string file() const { return test::read_file(app.recent.recent_repos_file); }
};

TEST_F(PanelFixture, TabsSwitchTheWorkspaceAndCreateIdentityOpensTheConfiguration) {
    frames();
    EXPECT_EQ(app.repo.selected_tab, WorkspaceTab::History);
    const std::optional<ImVec2> settings = find_in_sidebar("配置");
    ASSERT_TRUE(settings);
    click(*settings);
    EXPECT_EQ(app.repo.selected_tab, WorkspaceTab::Settings);
    const std::optional<ImVec2> worktree = find_in_sidebar("文件状态");
    ASSERT_TRUE(worktree);
    EXPECT_LT(worktree->y, settings->y);
    click(*worktree);
    EXPECT_EQ(app.repo.selected_tab, WorkspaceTab::Worktree);

    // No identity stored: "创建身份" is offered below the drop-down.
    const std::optional<ImVec2> create = find_in_sidebar("创建身份");
    ASSERT_TRUE(create);
    EXPECT_GT(create->y, settings->y);
    click(*create);
    EXPECT_EQ(app.repo.selected_tab, WorkspaceTab::Settings);

    app.identity.identity_profiles.push_back(IdentityProfile{"id-1", "个人", "n", "e@x", {}, {}, {}, {}});
    frames();
    EXPECT_FALSE(find_in_sidebar("创建身份"));
}

TEST_F(PanelFixture, DraggingTheSecondRowAboveTheFirstSavesTheNewOrder) {
    const std::vector<std::string> f = three_folders();
    frames();
    ASSERT_EQ(labels.size(), 3u);
    const RectF first = labels[0];
    gui.drag(centre(labels[1]), ImVec2(centre(first).x, first.min.y + 2.0f), draw());
    EXPECT_EQ(app.recent.recent_repos, (std::vector<std::string>{f[1], f[0], f[2]}));
    EXPECT_EQ(file(), encode_recent_repositories({f[1], f[0], f[2]}).value());
    EXPECT_FALSE(app.recent.dragged_recent_repo);
    // The press and release of the drag opened nothing.
    EXPECT_FALSE(app.op.busy);
    EXPECT_FALSE(app.status.result_message);

    // Dropped back onto its own place: nothing is written.
    std::filesystem::remove(app.recent.recent_repos_file);
    frames();
    gui.drag(centre(labels[0]), ImVec2(centre(labels[0]).x, centre(labels[0]).y + 8.0f), draw());
    EXPECT_FALSE(std::filesystem::exists(app.recent.recent_repos_file));
    EXPECT_EQ(app.recent.recent_repos, (std::vector<std::string>{f[1], f[0], f[2]}));
    // Released on the label it was pressed on, still no click: it was a drag.
    EXPECT_FALSE(app.status.result_message);

    // Below the last row: the dragged entry goes last.
    frames();
    gui.drag(centre(labels[0]), ImVec2(centre(labels[2]).x, labels[2].max.y + 2.0f), draw());
    EXPECT_EQ(app.recent.recent_repos, (std::vector<std::string>{f[0], f[2], f[1]}));
    EXPECT_EQ(file(), encode_recent_repositories(app.recent.recent_repos).value());
}

TEST_F(PanelFixture, AFailedSaveAfterADropKeepsTheOrderAndTheFile) {
    const std::vector<std::string> f = three_folders();
    for (int n = 0; n < 256; ++n) {
        test::write_file(dir / fmt::format(".repositories.json.tmp.{}.{}", platform::current_process_id(), n), "x");
    }
    frames();
    gui.drag(centre(labels[2]), ImVec2(centre(labels[0]).x, labels[0].min.y + 1.0f), draw());
    EXPECT_EQ(app.recent.recent_repos, f);
    EXPECT_EQ(file(), "[\"as\",\n\"before\"]");
    ASSERT_TRUE(app.status.result_message);
    EXPECT_TRUE(app.status.result_message->starts_with("保存最近仓库顺序失败：")) << *app.status.result_message;
    EXPECT_EQ(app.status.status_text, "就绪");
}

TEST_F(PanelFixture, AClickOnARowOpensItsFolder) {
    const std::vector<std::string> f = three_folders();
    frames();
    click(centre(labels[1]));
    // A folder without ".git" is explained rather than opened.
    ASSERT_TRUE(app.status.result_message);
    EXPECT_TRUE(app.status.result_message->starts_with("所选文件夹不是 Git 仓库：" + f[1])) << *app.status.result_message;
}

TEST_F(PanelFixture, TheRowMenuAndTheRemoveButtonAskForARemoval) {
    const std::vector<std::string> f = three_folders();
    // A read-only bindings store (as after a damaged load) that holds the first two folders.
    for (size_t i = 0; i < 2; ++i) {
        app.settings.binding_store.bindings.push_back(
            Binding{test::utf8_text(std::filesystem::canonical(f[i])), "id", true, false, {}});
    }
    app.settings.binding_store.writable = false;
    frames();
    right_click(centre(labels[0]));
    frames(1);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
    ASSERT_TRUE(menu);
    const ImVec2 entry(menu->Pos.x + menu->WindowPadding.x + 10.0f, menu->Pos.y + menu->WindowPadding.y + 8.0f);
    click(entry);
    // The bindings store refuses, so the entry stays.
    ASSERT_TRUE(app.status.result_message);
    EXPECT_TRUE(app.status.result_message->starts_with("无法清理仓库身份关联，最近仓库记录仍保留，可重试："));
    EXPECT_EQ(app.recent.recent_repos, f);
    EXPECT_TRUE(GImGui->OpenPopupStack.empty());

    // Management mode: the row's own button asks the same, unless busy.
    app.status.result_message.reset();
    app.recent.manage_recent_repositories = true;
    frames();
    const ImVec2 remove(labels[1].max.x + 20.0f, centre(labels[1]).y);
    app.op.busy = true;
    click(remove);
    EXPECT_FALSE(app.status.result_message);
    app.op.busy = false;
    frames();
    click(remove);
    ASSERT_TRUE(app.status.result_message);
    EXPECT_TRUE(app.status.result_message->starts_with("无法清理仓库身份关联"));
    EXPECT_EQ(test::read_file(dir / "beta" / "file.txt"), "beta");
}

// Waits for the open job to answer and takes its result in.
void finish_operation(App& app) {
    for (int i = 0; i < 1000 && app.op.busy; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        poll_operation_results(app, std::chrono::steady_clock::now());
    }
}

TEST_F(PanelFixture, ChoosingASubfolderInThePickerOpensItsRepositoryRoot) {
    const test::fs::path root = dir / "project";
    test::init_repo(root);
    test::write_file(root / "src" / "deep" / "main.c", "int main;");
    test::commit_all(root, "first");
    app.recent.recent_repos_file = (dir / "repositories.json").string();
    std::vector<std::string> titles;
    ui::set_folder_picker([&](const std::string& title) {
        titles.push_back(title);
        return platform::FolderPick{platform::FolderPickOutcome::Chosen, (root / "src" / "deep").string()};
    });
    frames();
    // "打开仓库" is the first item of the top panel.
    click(ImVec2(20.0f, rects.top.min.y + 12.0f));
    ASSERT_EQ(titles, std::vector<std::string>{"选择 Git 仓库"});
    EXPECT_TRUE(app.op.busy);
    EXPECT_TRUE(app.repo.opening_repository);
    finish_operation(app);
    const std::string canonical = std::filesystem::canonical(root).string();
    EXPECT_EQ(app.repo.repo_path, canonical);
    ASSERT_TRUE(app.repo.snapshot);
    EXPECT_EQ(app.recent.recent_repos, std::vector<std::string>{canonical});
    frames();
    // With a repository open the closing hint gives way; its row is selected.
    ASSERT_EQ(labels.size(), 1u);
}

TEST_F(PanelFixture, WithoutAFolderDialogThePathIsTypedInTheWindow) {
    const test::fs::path root = dir / "typed";
    test::init_repo(root);
    test::write_file(root / "a.txt", "a");
    test::commit_all(root, "first");
    app.recent.recent_repos_file = (dir / "repositories.json").string();
    int cancelled = 0;
    ui::set_folder_picker([&](const std::string&) {
        ++cancelled;
        return platform::FolderPick{cancelled == 1 ? platform::FolderPickOutcome::Cancelled
                                                   : platform::FolderPickOutcome::Unavailable,
                                    {}};
    });
    frames();
    const ImVec2 open_button(20.0f, rects.top.min.y + 12.0f);
    click(open_button);
    frames();
    const float one_row = rects.top.height();
    click(open_button);
    frames();
    EXPECT_GT(rects.top.height(), one_row + 10.0f);
    const RectF second_row{{0.0f, rects.top.min.y + one_row}, {900.0f, rects.top.max.y - 4.0f}};
    const std::optional<ImVec2> field = find_item("##tovik-top-panel", "##tovik-repo-path", second_row);
    ASSERT_TRUE(field);
    click(*field);
    gui.io().AddInputCharactersUTF8(root.string().c_str());
    frames();
    const std::optional<ImVec2> open = find_item("##tovik-top-panel", "打开", second_row);
    ASSERT_TRUE(open);
    click(*open);
    EXPECT_TRUE(app.op.busy);
    finish_operation(app);
    EXPECT_EQ(app.repo.repo_path, std::filesystem::canonical(root).string());
    frames();
    EXPECT_LT(rects.top.height(), one_row + 1.0f);
}

// "打开仓库" without a folder dialog: the path field has the keyboard at
// once, so the path is typed and Enter opens it without a click.
TEST_F(PanelFixture, TheOpenedPathFieldTakesTheKeyboardAtOnce) {
    const test::fs::path root = dir / "typed at once";
    test::init_repo(root);
    test::write_file(root / "a.txt", "a");
    test::commit_all(root, "first");
    app.recent.recent_repos_file = (dir / "repositories.json").string();
    ui::set_folder_picker([](const std::string&) {
        return platform::FolderPick{platform::FolderPickOutcome::Unavailable, {}};
    });
    frames();
    click(ImVec2(20.0f, rects.top.min.y + 12.0f));
    frames();
    gui.io().AddInputCharactersUTF8(root.string().c_str());
    frames();
    constexpr int kEnterKey = 13;
    gui.io().KeyMap[ImGuiKey_Enter] = kEnterKey;
    gui.io().KeysDown[kEnterKey] = true;
    gui.frame(draw());
    gui.io().KeysDown[kEnterKey] = false;
    gui.frame(draw());
    ASSERT_TRUE(app.op.busy);
    finish_operation(app);
    EXPECT_EQ(app.repo.repo_path, std::filesystem::canonical(root).string());
}

}  // namespace
}  // namespace tovik
