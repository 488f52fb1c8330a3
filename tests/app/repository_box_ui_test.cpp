// The side panel's box of the open repository in headless frames: the
// remote prompt without any remote, the status and owner lines, and the two
// ways to bind the repository to the active identity.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/side_panel_view.hpp"
#include "support/test_support.hpp"
#include "ui/headless_gui.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;
using test::TempDir;

// Runs one headless frame that draws the sidebar inside a fixed, undecorated 300 by 1000 window
// and returns everything ImGui logged while drawing, so a test can search the rendered labels as
// plain text.
std::string sidebar_log(HeadlessGui& gui, App& app) {
    std::string text;
    gui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 1000));
        ImGui::Begin("##side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::LogToBuffer();
        ui::show_sidebar(app);
        // The buffer is copied while logging is still on, before LogFinish ends the capture.
        text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    });
    return text;
}

// Sets up a real initialised repository as the open and only recent one, with a snapshot whose
// origin is an https URL, plus two identity profiles with the first one active; no binding exists
// until a test adds one.
class RepositoryBox : public ::testing::Test {
protected:
    RepositoryBox() {
        test::init_repo(dir.path());
        app.repo.repo_path = dir.str();
        app.recent.recent_repos = {dir.str()};
        auto snapshot = std::make_shared<RepoSnapshot>();
        snapshot->path = dir.str();
        snapshot->origin_url = "https://h.example/team/app.git";
        app.repo.snapshot = snapshot;
        IdentityProfile work;
        work.id = "id-work";
        work.label = "工作";
        work.name = "Ann";
        work.email = "ann@example.com";
        // The copy gives both profiles the same name and email, so only the id and the label tell
        // them apart.
        IdentityProfile home = work;
        home.id = "id-home";
        home.label = "个人";
        app.identity.identity_store.profiles = {work, home};
        app.identity.identity_store.active_id = "id-work";
        // The profile list is kept equal to the store's, which is the state the sidebar is drawn
        // from.
        app.identity.identity_profiles = app.identity.identity_store.profiles;
    }
    // Plain substring search over the logged text.
    static bool has(const std::string& log, std::string_view text) { return log.find(text) != std::string::npos; }

    TempDir dir{"tovik-box"};
    HeadlessGui gui;
    App app;
};

// With an empty binding store the repository counts as unbound, so the box shows the unbound
// status, the owner line and both bind buttons.
TEST_F(RepositoryBox, AnUnboundRepositoryOffersBothWaysToBindIt) {
    const std::string log = sidebar_log(gui, app);
    EXPECT_TRUE(has(log, "当前仓库：未关联身份")) << log;
    EXPECT_TRUE(has(log, "此仓库仅在“全部仓库”中显示。"));
    EXPECT_TRUE(has(log, "当前仓库归属：未绑定"));
    EXPECT_TRUE(has(log, "验证并关联当前身份"));
    EXPECT_TRUE(has(log, "仅关联为公开仓库"));

    // Bound to the other identity: named as the owner.
    app.settings.binding_store.bindings = {Binding{dir.str(), "id-home", true, false, {}}};
    // The owner line gives the bound profile's label, here the inactive one, not its id.
    EXPECT_TRUE(has(sidebar_log(gui, app), "当前仓库归属：个人"));
}

TEST_F(RepositoryBox, AFailedCheckOfAConfirmedBindingShowsOnlyTheStatus) {
    // The binding is to the active identity, and the failed remote check is stored under the
    // repository's path.
    app.settings.binding_store.bindings = {Binding{dir.str(), "id-work", true, false, {}}};
    app.identity.remote_check_results[dir.str()] = remote_outcome::Failed{"当前身份的令牌未通过远程认证"};
    const std::string log = sidebar_log(gui, app);
    EXPECT_TRUE(has(log, "当前仓库：认证失败或无权限")) << log;
    EXPECT_TRUE(has(log, "此仓库仅在“全部仓库”中显示。"));
    EXPECT_FALSE(has(log, "当前仓库归属"));
    EXPECT_FALSE(has(log, "验证并关联当前身份"));

    // A pass shows nothing at all.
    app.identity.remote_check_results[dir.str()] = remote_outcome::Verified{};
    // Once the check is Verified, no text starting with the current-repository prefix remains, so
    // the status and owner lines are both gone.
    EXPECT_FALSE(has(sidebar_log(gui, app), "当前仓库"));
}

TEST_F(RepositoryBox, ARepositoryWithoutAnyRemoteIsOfferedOne) {
    // The shared snapshot is copied before the origin is cleared, so the fixture's object stays as
    // it was.
    auto bare = std::make_shared<RepoSnapshot>(*app.repo.snapshot);
    bare->origin_url.reset();
    app.repo.snapshot = bare;
    const std::string log = sidebar_log(gui, app);
    EXPECT_TRUE(has(log, "当前仓库尚未绑定远程仓库。")) << log;
    EXPECT_TRUE(has(log, "绑定远程并推送…"));
    EXPECT_FALSE(has(log, "验证并关联当前身份"));

    // Only an upstream: no prompt.
    bare = std::make_shared<RepoSnapshot>(*bare);
    bare->upstream = "origin/main";
    app.repo.snapshot = bare;
    EXPECT_FALSE(has(sidebar_log(gui, app), "当前仓库尚未绑定远程仓库。"));
}

}  // namespace
}  // namespace tovik
