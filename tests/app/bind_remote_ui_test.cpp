// The bind-remote window as the frame hosts it, driven by headless frames:
// which buttons answer, how it closes, and that a binding starts the job.
#include "app/bind_remote_host_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/jobs.hpp"
#include "support/operation_wait.hpp"
#include "support/test_support.hpp"
#include "ui/headless_gui.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;
using test::TempDir;

// Captions of the bottom row from left to right. `button()` measures these strings to place the
// pointer, so they must match the window's own text and order.
const std::vector<std::string> kButtons{"取消", "仅绑定", "绑定并推送"};

void draw(HeadlessGui& gui, App& app) {
    // One whole frame in which only the bind-remote host runs, drawn into the headless port.
    gui.frame([&] { host_bind_remote_window(app, gui.port); });
}

// The content window is looked up by ImGui name: "##" followed by the dialog id.
ImGuiWindow* content_window() { return ImGui::FindWindowByName((std::string("##") + kBindRemoteDialogId).c_str()); }

// The centre of the n-th button of the window's bottom row.
ImVec2 button(size_t n) {
    ImGuiWindow* window = content_window();
    const ImGuiStyle& style = ImGui::GetStyle();
    float x = window->Pos.x + style.WindowPadding.x;
    for (size_t i = 0; i < n; ++i) {
        // Each earlier button adds its text width, its frame padding on both sides and the spacing
        // before the next button. For n = 2 the x moves past both "取消" and "仅绑定".
        x += ImGui::CalcTextSize(kButtons[i].c_str()).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
    }
    const float w = ImGui::CalcTextSize(kButtons[n].c_str()).x + 2 * style.FramePadding.x;
    // The vertical middle of the last row: the window's bottom edge, less the padding, less half a
    // frame height.
    const float y = window->Pos.y + window->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() * 0.5f;
    return ImVec2(x + w * 0.5f, y);
}

void click(HeadlessGui& gui, App& app, ImVec2 p) {
    // Press and release fall in separate frames so that the button sees the mouse go down and then
    // come up over it.
    gui.press_at(p);
    draw(gui, app);
    gui.release_at(p);
    draw(gui, app);
}

// Two frames: the first measures the window, the second places it.
void open_window(HeadlessGui& gui, App& app, std::string address) {
    // A set address is what opens the window; clearing it, as cancel does, closes it.
    app.sync.add_origin_url = std::move(address);
    draw(gui, app);
    draw(gui, app);
    ASSERT_NE(content_window(), nullptr);
}

// `commit` decides whether the repository has a first commit, and `identity` whether one active
// identity profile is stored.
App with_repository(const TempDir& dir, bool commit, bool identity) {
    const auto repo = dir / "repo";
    test::init_repo(repo);
    if (commit) {
        test::write_file(repo / "a.txt", "a\n");
        test::commit_all(repo, "first");
    }
    App app;
    start_open_repository(app, repo.string());
    // Opening runs as a job, so the test waits for it before touching any state.
    EXPECT_TRUE(test::wait_for_operation(app));
    // The test's data folder does not exist, so saving the recent list
    // complains; that message is not this window's.
    app.status.result_message.reset();
    if (identity) {
        IdentityProfile profile;
        profile.id = "id-1";
        profile.label = "工作";
        app.identity.identity_store.profiles = {profile};
        app.identity.identity_store.active_id = profile.id;
    }
    return app;
}

TEST(BindRemoteWindow, WithoutAnAddressOnlyCancelAnswers) {
    HeadlessGui gui;
    TempDir dir;
    App app = with_repository(dir, true, true);
    open_window(gui, app, "   ");
    // An address of only spaces: both bind buttons must leave the address as it is, start nothing
    // and say nothing.
    for (size_t n : {1u, 2u}) {
        click(gui, app, button(n));
        EXPECT_EQ(app.sync.add_origin_url, std::optional<std::string>("   ")) << kButtons[n];
        EXPECT_FALSE(app.op.busy);
        EXPECT_FALSE(app.status.result_message);
    }
    click(gui, app, button(0));
    EXPECT_FALSE(app.sync.add_origin_url);
    EXPECT_FALSE(app.status.result_message);
}

TEST(BindRemoteWindow, EscapeAndABackdropClickCloseWithoutAMessage) {
    HeadlessGui gui;
    TempDir dir;
    App app = with_repository(dir, true, true);
    open_window(gui, app, "https://h/r.git");
    gui.press_escape();
    draw(gui, app);
    EXPECT_FALSE(app.sync.add_origin_url);

    open_window(gui, app, "https://h/r.git");
    // A point outside the window, standing for a click on the backdrop behind it.
    click(gui, app, ImVec2(20.0f, 880.0f));
    EXPECT_FALSE(app.sync.add_origin_url);
    EXPECT_FALSE(app.status.result_message);
    EXPECT_FALSE(app.op.busy);
}

TEST(BindRemoteWindow, WithoutACommitOnlyBindingStartsAndTheWindowCloses) {
    HeadlessGui gui;
    TempDir dir;
    App app = with_repository(dir, false, true);
    open_window(gui, app, "https://example.invalid/r.git");
    const float width = content_window()->Size.x;
    EXPECT_GE(width, 320.0f);
    EXPECT_LE(width, 560.0f + 2 * ImGui::GetStyle().WindowPadding.x + 1.0f);

    // With no commit, "绑定并推送" does not answer: the window stays open and no job starts.
    click(gui, app, button(2));
    EXPECT_TRUE(app.sync.add_origin_url);
    EXPECT_FALSE(app.op.busy);

    click(gui, app, button(1));
    EXPECT_FALSE(app.sync.add_origin_url);
    EXPECT_TRUE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "正在绑定远程仓库…");
    // Binding only: no push is queued after the binding.
    EXPECT_FALSE(app.op.push_after_bind);
    ASSERT_TRUE(test::wait_for_operation(app));
    // Once the job ends, git's own configuration holds the address as origin.
    EXPECT_EQ(trim(test::git(dir / "repo", {"remote", "get-url", "origin"})), "https://example.invalid/r.git");
}

TEST(BindRemoteWindow, ARefusedAddressClosesTheWindowAndSaysWhy) {
    HeadlessGui gui;
    TempDir dir;
    App app = with_repository(dir, true, true);
    // An upper-case scheme is refused, so the check on the address's start is case-sensitive. The
    // window closes and the refusal is shown as the result message.
    open_window(gui, app, "HTTPS://h/r.git");
    click(gui, app, button(2));
    EXPECT_FALSE(app.sync.add_origin_url);
    EXPECT_FALSE(app.op.busy);
    EXPECT_EQ(app.status.result_message, std::optional<std::string>("远程地址必须以 HTTPS、HTTP、SSH 或 git@ 开头。"));
}

}  // namespace
}  // namespace tovik
