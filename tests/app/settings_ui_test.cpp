// The configuration tab and the binding panel in headless frames: what they
// show for two identities, the scope editor of a Gitee remote, the rows of
// the binding panel by binding and cached check, and clicks on the list.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/binding_panel.hpp"
#include "app/identity_editor_actions.hpp"
#include "app/settings_view.hpp"
#include "identity/memory_token_vault.hpp"
#include "support/test_support.hpp"
#include "ui/headless_gui.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;

// A fixed 1200 by 2000 window at the origin that cannot move or save settings, so each frame lays
// out the same way and tall content fits.
void in_window(const std::function<void()>& f) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 2000));
    ImGui::Begin("##test-host", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    f();
    ImGui::End();
}

// The texts the toolkit logged in one frame.
std::string logged_frame(HeadlessGui& gui, const std::function<void()>& f) {
    std::string text;
    gui.frame([&] {
        in_window([&] {
            ImGui::LogToBuffer();
            f();
            // Copied before LogFinish, which ends the capture and empties the toolkit's log
            // buffer.
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
    });
    return text;
}

IdentityProfile identity(std::string id, std::string label, std::vector<AuthEntry> entries) {
    IdentityProfile p;
    p.id = std::move(id);
    p.label = std::move(label);
    p.name = "Ann";
    p.email = "ann@example.com";
    p.auth_entries = std::move(entries);
    return p;
}

class ConfigurationTab : public ::testing::Test {
protected:
    // The constructor body runs after gui, vault and app are built, so app can point at the member
    // vault, which starts empty.
    ConfigurationTab() {
        app.settings.token_vault = &vault;
        // The work identity holds an entry for the repository's own address, and the home identity
        // holds one for the Gitee site. The store and the app's copy get the same list.
        app.identity.identity_store.profiles = {
            identity("id-work", "工作", {{"https://gitee.com/team/app.git", "ann", false}}),
            identity("id-home", "个人", {{"https://gitee.com", "ann-home", false}}),
        };
        app.identity.identity_store.active_id = "id-work";
        app.identity.identity_profiles = app.identity.identity_store.profiles;
        // A path that does not exist, a snapshot for that same path, and a remote read as the work
        // entry's address.
        app.repo.repo_path = "/no/such/repo";
        auto snapshot = std::make_shared<RepoSnapshot>();
        snapshot->path = app.repo.repo_path;
        app.repo.snapshot = snapshot;
        app.settings.form_remote = Result<std::string>(std::string("https://gitee.com/team/app.git"));
    }
    bool shows(const std::string& log, std::string_view text) { return log.find(text) != std::string::npos; }

    HeadlessGui gui;
    test::MemoryTokenVault vault;
    App app;
};

TEST_F(ConfigurationTab, TwoIdentitiesTheEditedOneAndTheScopeEditor) {
    // Work is both the active identity and the one in the form, and its only entry is the
    // single-repository address.
    const std::string log = logged_frame(gui, [&] { show_configuration_body(app); });
    EXPECT_TRUE(shows(log, "当前启用：工作 · Ann <ann@example.com>")) << log;
    EXPECT_TRUE(shows(log, "已保存身份（2）"));
    EXPECT_TRUE(shows(log, "工作 · Ann <ann@example.com>"));
    EXPECT_TRUE(shows(log, "个人 · Ann <ann@example.com>"));
    EXPECT_TRUE(shows(log, "已启用"));
    EXPECT_TRUE(shows(log, "编辑身份"));
    EXPECT_TRUE(shows(log, "已添加的认证地址（1）"));
    EXPECT_TRUE(shows(log, "单仓库"));
    EXPECT_TRUE(shows(log, "已保存 · 适用当前仓库"));
    EXPECT_TRUE(shows(log, "当前仓库用于验证的远程地址：https://gitee.com/team/app.git"));
    EXPECT_TRUE(shows(log, "此身份的 Gitee 仓库共用认证"));
    EXPECT_TRUE(shows(log, "Gitee 登录名（个人空间地址）"));
    EXPECT_TRUE(shows(log, "此仓库认证尚未保存令牌"));  // the memory vault holds nothing
    EXPECT_TRUE(shows(log, "当前仓库关联状态"));
    EXPECT_TRUE(shows(log, "远程地址：https://gitee.com/team/app.git"));
    EXPECT_TRUE(shows(log, "尚未关联当前启用身份"));
    // The active identity is the one in the form: no "编辑当前身份".
    EXPECT_FALSE(shows(log, "编辑当前身份"));
    EXPECT_TRUE(shows(log, "保存并验证关联当前仓库"));
}

TEST_F(ConfigurationTab, TheSharedGiteeScopeReplacesTheRepositoryEntry) {
    // One frame is drawn before the switch. After it, the repository entry is gone and its login,
    // ann, moves to the site inputs.
    logged_frame(gui, [&] { show_configuration_body(app); });
    use_gitee_site_scope(app, "https://gitee.com/team/app.git");
    EXPECT_TRUE(app.settings.editor_auth_entries.empty());
    EXPECT_EQ(app.settings.auth_url_input, "https://gitee.com");
    EXPECT_EQ(app.settings.auth_username_input, "ann");
    const std::string log = logged_frame(gui, [&] { show_configuration_body(app); });
    EXPECT_FALSE(shows(log, "此身份的 Gitee 仓库共用认证"));
    EXPECT_TRUE(shows(log, "已选择 Gitee 站点范围。"));

    // With a site entry present, it is selected instead.
    IdentityProfile home = app.identity.identity_profiles[1];
    home.auth_entries.push_back({"https://gitee.com/team/app.git", "ann-home", false});
    // Home now holds the site entry and a repository entry with the same login. The switch leaves
    // one entry and selects it, with the site address in the input.
    load_profile_into_form(app, &home);
    ASSERT_EQ(app.settings.auth_url_input, "https://gitee.com/team/app.git");
    use_gitee_site_scope(app, "https://gitee.com/team/app.git");
    ASSERT_EQ(app.settings.editor_auth_entries.size(), 1u);
    EXPECT_EQ(app.settings.selected_entry, std::optional<size_t>(0));
    EXPECT_EQ(app.settings.auth_url_input, "https://gitee.com");
    EXPECT_EQ(app.settings.auth_username_input, "ann-home");
}

TEST_F(ConfigurationTab, UsingTheRepositoryAddressUnderASiteEntryTakesItsLogin) {
    IdentityProfile home = app.identity.identity_profiles[1];
    load_profile_into_form(app, &home);
    // Selects home's only entry, the site one, and then takes the repository address. This drops
    // the selection but keeps the login ann-home.
    select_auth_entry(app, false, 0);
    use_current_repository_address(app, "https://gitee.com/team/app.git");
    EXPECT_FALSE(app.settings.selected_entry);
    EXPECT_EQ(app.settings.auth_url_input, "https://gitee.com/team/app.git");
    EXPECT_EQ(app.settings.auth_username_input, "ann-home");
    EXPECT_EQ(app.settings.settings_notice,
              "已填入当前仓库地址。同一登录名可在保存时沿用已保存的站点令牌；如更换登录名，请填写该账号的新令牌。");
}

TEST_F(ConfigurationTab, BindingPanelRows) {
    // Reads the model's last line afresh after each change to the app.
    auto last = [&] { return binding_panel_model(app).lines.back().text; };
    // With a binding to the active identity and no cached result yet, the panel reports a check in
    // progress.
    app.settings.binding_store.bindings = {Binding{app.repo.repo_path, "id-work", true, false, {}}};
    EXPECT_EQ(last(), "正在检查远程访问，已有身份关联已保留。");
    app.identity.remote_check_results[app.repo.repo_path] = remote_outcome::Verified{};
    EXPECT_EQ(last(), "上次远程验证通过，可继续使用已保存的认证。");
    // No covering entry wins over a pass.
    app.settings.form_remote = Result<std::string>(std::string("https://gitee.com/other/x.git"));
    EXPECT_EQ(last(), "当前启用身份缺少此远程地址的认证，请编辑当前身份补充配置。");
    // A failure wins over the public mark; a public result over everything.
    app.settings.binding_store.bindings[0].is_public = true;
    app.identity.remote_check_results[app.repo.repo_path] = remote_outcome::Failed{"不行"};
    EXPECT_EQ(binding_panel_model(app).failure, std::optional<std::string>("不行"));
    app.identity.remote_check_results[app.repo.repo_path] = remote_outcome::Public{};
    EXPECT_EQ(last(), "公开仓库：远程允许匿名读取，无需令牌。");

    // An identity id that no profile has is shown as another identity.
    app.settings.binding_store.bindings[0].identity_id = "id-gone";
    EXPECT_EQ(last(), "此仓库已关联“其他身份”；如需改为当前身份，请在下方保存认证并验证关联。");
    app.settings.binding_store.bindings[0].identity_id = "id-work";
    // An unconfirmed binding to the active identity asks for one verification.
    app.settings.binding_store.bindings[0].confirmed = false;
    EXPECT_EQ(last(), "此仓库保留了旧版本关联记录；请验证一次以确认当前身份可访问远程。");

    // A remote that could not be read: the heading and the error only.
    app.settings.form_remote = Result<std::string>(Failure{"此仓库的远程不是 HTTPS"});
    const BindingPanelModel error = binding_panel_model(app);
    ASSERT_EQ(error.lines.size(), 2u);
    EXPECT_EQ(error.lines[1].text, "此仓库的远程不是 HTTPS");
    EXPECT_FALSE(error.edit_button);

    // The running check of this repository replaces the status line.
    app.settings.form_remote = Result<std::string>(std::string("https://gitee.com/team/app.git"));
    auto [sender, receiver] = make_channel<Result<RemoteAccessResult>>();
    // A pending identity check for this repository and the active identity.
    app.identity.identity_check_task = IdentityCheckTask{std::move(receiver), app.repo.repo_path, "id-work", {}};
    const BindingPanelModel checking = binding_panel_model(app);
    EXPECT_TRUE(checking.checking);
    EXPECT_EQ(checking.lines.size(), 2u);
    // With the form on id-home while id-work is active, the edit button appears.
    app.settings.editing_id = "id-home";
    EXPECT_TRUE(binding_panel_model(app).edit_button);
}

TEST_F(ConfigurationTab, AddressEditsSetTheirNotices) {
    logged_frame(gui, [&] { show_configuration_body(app); });
    // With no token typed, removing the only entry empties the list.
    remove_form_entry(app, 0);
    EXPECT_TRUE(app.settings.editor_auth_entries.empty());
    // With a token typed, the removal is refused, the message says why, and the entry stays.
    app.settings.token_input = "typed";
    app.settings.editor_auth_entries = {{"https://gitee.com/a/b", "x", false}};
    remove_form_entry(app, 0);
    EXPECT_EQ(app.status.result_message,
              std::optional<std::string>("请先保存当前输入的访问令牌，或清空令牌输入框，再移除认证。"));
    EXPECT_EQ(app.settings.editor_auth_entries.size(), 1u);
}

}  // namespace
}  // namespace tovik
