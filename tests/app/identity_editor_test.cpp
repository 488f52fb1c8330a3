// The configuration tab's editor on App: committing the inputs, switching
// entries, saving an identity in its fixed order (identity file, token,
// activation, clean-up) with the rollback, and deleting an identity with
// its tokens and bindings. Tokens go to a vault held in memory.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/identity_actions.hpp"
#include "app/identity_editor_actions.hpp"
#include "git/commit_identity.hpp"
#include "identity/auth_urls.hpp"
#include "identity/identity_store.hpp"
#include "identity/memory_token_vault.hpp"
#include "settings/identity_editor.hpp"
#include "settings/repo_bindings.hpp"
#include "support/canonical.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::MemoryTokenVault;
using test::TempDir;

class Editor : public ::testing::Test {
protected:
    Editor() {
        app.settings.token_vault = &vault;
        app.identity.identity_store.path = (dir / "identities-v3.json").string();
        app.settings.binding_store.path = (dir / "repository-identities.json").string();
    }

    // Fills the inputs of a new identity.
    void new_identity(const std::string& label, const std::string& url, const std::string& user,
                      const std::string& token) {
        new_identity(app, label, url, user, token);
    }
    static void new_identity(App& window, const std::string& label, const std::string& url, const std::string& user,
                             const std::string& token) {
        load_profile_into_form(window, nullptr);
        window.settings.label_input = label;
        window.settings.name_input = "Ann";
        window.settings.email_input = "ann@example.com";
        window.settings.auth_url_input = url;
        window.settings.auth_username_input = user;
        window.settings.token_input = token;
    }

    // Saves "工作" with its token and enables it; its id.
    std::string save_work() {
        new_identity("工作", "https://h.example/a", "ann", "tok-1");
        EXPECT_TRUE(save_identity(app, true));
        return stored("工作").id;
    }

    // Saves "工作" (enabled) and "个人", each with its token.
    void save_work_and_personal() {
        save_work();
        new_identity("个人", "https://h.example/b", "bob", "tok-2");
        ASSERT_TRUE(save_identity(app, false));
    }

    // A second window of the program over the same data folder and the same
    // credential store, started now: it reads the identity file as it is and
    // the bindings the first window holds.
    void open_second_window(App& window) {
        window.settings.token_vault = &vault;
        IdentityResult<IdentityStore> loaded = load_identity_store_at((dir / "identities-v3.json").string());
        ASSERT_TRUE(loaded.ok()) << loaded.error().text();
        window.identity.identity_store = std::move(*loaded);
        window.settings.binding_store = app.settings.binding_store;
        reload_identities(window);
    }

    // Adds an entry with its token to the listed identity at `index` of the window.
    static bool add_entry(App& window, size_t index, const std::string& url, const std::string& user,
                          const std::string& token) {
        const IdentityProfile listed = window.identity.identity_profiles.at(index);
        load_profile_into_form(window, &listed);
        select_auth_entry(window, false, 0);
        window.settings.auth_url_input = url;
        window.settings.auth_username_input = user;
        window.settings.token_input = token;
        return save_identity(window, false);
    }

    const IdentityProfile& stored(const std::string& label) {
        for (const IdentityProfile& p : app.identity.identity_store.profiles) {
            if (p.label == label) return p;
        }
        static const IdentityProfile none;
        ADD_FAILURE() << "no identity " << label;
        return none;
    }

    bool has_token(const std::string& id, const std::string& url, const std::string& user) {
        IdentityResult<bool> saved = has_saved_token(vault, app.identity.identity_store.profiles, id, url, user);
        return saved.ok() && *saved;
    }

    std::string target(const std::string& id, const std::string& url, const std::string& user) {
        IdentityResult<CredentialKey> key = validate_auth_entry(id, url, user);
        return credential_target_v2(*key);
    }

    std::string identity_file() { return test::read_file(dir / "identities-v3.json"); }

    TempDir dir{"tovik-editor"};
    MemoryTokenVault vault;
    App app;
};

TEST_F(Editor, CheckAuthFormCommitsInputsIntoTheList) {
    // An empty form passes and selects nothing.
    EXPECT_TRUE(check_auth_form(app));
    EXPECT_FALSE(app.settings.selected_entry);

    const struct {
        const char* url;
        const char* user;
        const char* token;
        const char* refusal;
    } refusals[] = {
        {"", "ann", "", "已填写认证用户名或令牌，请同时填写 HTTPS 远程地址。"},
        {"", "", "t", "已填写认证用户名或令牌，请同时填写 HTTPS 远程地址。"},
        {"https://h.example/a", " ", "",
         "已填写 HTTPS 地址，但认证用户名为空。请填写 Git 平台的登录用户名；提交姓名不会自动用于远程认证。"},
    };
    for (const auto& c : refusals) {
        app.settings.auth_url_input = c.url;
        app.settings.auth_username_input = c.user;
        app.settings.token_input = c.token;
        Status checked = check_auth_form(app);
        ASSERT_FALSE(checked) << c.url;
        EXPECT_EQ(checked.error(), c.refusal);
        EXPECT_TRUE(app.settings.editor_auth_entries.empty());
    }
    app.settings.token_input.clear();

    app.settings.editor_auth_entries = {{"https://h.example/a", "ann", true}, {"https://h.example/b", "ann", false}};
    app.settings.selected_entry = 0;
    // Unchanged: the legacy flag stays.
    app.settings.auth_url_input = " https://h.example/a ";
    app.settings.auth_username_input = "ann";
    ASSERT_TRUE(check_auth_form(app));
    EXPECT_EQ(app.settings.editor_auth_entries[0], (AuthEntry{"https://h.example/a", "ann", true}));
    // A new login replaces in place without the flag.
    app.settings.auth_username_input = "bob";
    ASSERT_TRUE(check_auth_form(app));
    EXPECT_EQ(app.settings.editor_auth_entries[0], (AuthEntry{"https://h.example/a", "bob", false}));
    EXPECT_EQ(app.settings.selected_entry, std::optional<size_t>(0));
    // Another entry's scope is refused.
    app.settings.auth_url_input = "https://h.example/b.git";
    Status duplicate = check_auth_form(app);
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error(), "此 HTTPS 地址已有仓库认证；请在上方选择已有条目修改，不能重复添加。");
    // A new scope is appended and selected; the old entry stays.
    app.settings.auth_url_input = "https://h.example/c";
    ASSERT_TRUE(check_auth_form(app));
    ASSERT_EQ(app.settings.editor_auth_entries.size(), 3u);
    EXPECT_EQ(app.settings.editor_auth_entries[0].url, "https://h.example/a");
    EXPECT_EQ(app.settings.selected_entry, std::optional<size_t>(2));
    // A selection past the end is reported, not used.
    app.settings.selected_entry = 7;
    app.settings.auth_url_input = "https://h.example/d";
    Status gone = check_auth_form(app);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "当前仓库认证不存在，请重新选择。");
    // Clearing the address of a selected entry is not how it is removed.
    app.settings.selected_entry = 0;
    app.settings.auth_url_input.clear();
    app.settings.auth_username_input.clear();
    Status removal = check_auth_form(app);
    ASSERT_FALSE(removal);
    EXPECT_EQ(removal.error(), "要移除仓库认证，请点击“移除当前认证”并保存身份。");
}

TEST_F(Editor, SwitchingEntriesWithATypedTokenIsRefused) {
    app.settings.editor_auth_entries = {{"https://h.example/a", "ann", false}, {"https://h.example/b", "ann", false}};
    app.settings.selected_entry = 0;
    app.settings.auth_url_input = "https://h.example/a";
    app.settings.auth_username_input = "ann";
    app.settings.token_input = "typed";
    select_auth_entry(app, true, 1);
    EXPECT_EQ(app.status.result_message, std::optional<std::string>("请先保存当前输入的访问令牌，再切换仓库认证。"));
    EXPECT_EQ(app.settings.selected_entry, std::optional<size_t>(0));
    EXPECT_EQ(app.settings.token_input, "typed");

    app.settings.token_input.clear();
    select_auth_entry(app, true, 1);
    EXPECT_EQ(app.settings.selected_entry, std::optional<size_t>(1));
    EXPECT_EQ(app.settings.auth_url_input, "https://h.example/b");
    select_auth_entry(app, false, 0);
    EXPECT_FALSE(app.settings.selected_entry);
    EXPECT_TRUE(app.settings.auth_url_input.empty());
}

TEST_F(Editor, SavingANewIdentityStoresFileThenToken) {
    new_identity("工作", "https://h.example/a", "ann", "tok-1");
    ASSERT_TRUE(save_identity(app, true)) << app.status.result_message.value_or("");
    const IdentityProfile& saved = stored("工作");
    EXPECT_EQ(saved.id.size(), 27u);
    EXPECT_EQ(saved.id.substr(0, 3), "id-");
    EXPECT_EQ(app.identity.identity_store.active_id, std::optional<std::string>(saved.id));
    EXPECT_EQ(vault.items.at(target(saved.id, "https://h.example/a", "ann")).bytes, "tok-1");
    EXPECT_TRUE(app.settings.token_input.empty());
    EXPECT_EQ(app.settings.editing_id, std::optional<std::string>(saved.id));
    EXPECT_EQ(app.status.status_text, "身份已保存并启用；重启后保持启用状态");
#ifdef _WIN32
    EXPECT_EQ(app.settings.settings_notice, "令牌已保存到 Windows 凭据管理器");
#else
    EXPECT_EQ(app.settings.settings_notice, "令牌已保存到系统密钥环");
#endif
    // The list shown was reloaded from the store.
    ASSERT_EQ(app.identity.identity_profiles.size(), 1u);
    EXPECT_EQ(app.settings.editor_label, "工作");
}

TEST_F(Editor, AFailedTokenWriteLeavesTheIdentityFileAsItWas) {
    new_identity("工作", "https://h.example/a", "ann", "tok-1");
    ASSERT_TRUE(save_identity(app, false));
    const std::string before = identity_file();
    const std::string first_id = stored("工作").id;

    // A brand-new identity whose token cannot be written is removed again.
    new_identity("个人", "https://h.example/b", "ann", "tok-2");
    vault.failures.clear();
    // Every write fails: the target of the new id is not known beforehand.
    struct FailingWrites final : public TokenVault {
        MemoryTokenVault& inner;
        explicit FailingWrites(MemoryTokenVault& v) : inner(v) {}
        Result<std::optional<std::string>> read(const std::string& t) override { return inner.read(t); }
        Status write(const std::string&, const std::string&, std::string_view) override {
            return Failure{"密钥环已锁定 (os error 5)"};
        }
        Status remove(const std::string& t) override { return inner.remove(t); }
    } failing(vault);
    app.settings.token_vault = &failing;
    EXPECT_FALSE(save_identity(app, true));
    EXPECT_EQ(app.status.result_message,
              std::optional<std::string>("令牌未保存，身份变更已撤销：凭据操作失败：密钥环已锁定 (os error 5)"))
        << app.status.result_message.value_or("");
    EXPECT_EQ(identity_file(), before);
    EXPECT_EQ(app.identity.identity_store.profiles.size(), 1u);
    EXPECT_EQ(app.settings.token_input, "tok-2");  // kept for another try

    // An existing identity is put back as it was.
    IdentityProfile first = stored("工作");
    load_profile_into_form(app, &first);
    app.settings.label_input = "工作（新）";
    app.settings.token_input = "tok-3";
    EXPECT_FALSE(save_identity(app, false));
    EXPECT_EQ(identity_file(), before);
    EXPECT_EQ(stored("工作").id, first_id);
}

TEST_F(Editor, AChangedLoginReusesTheSavedTokenAndOldTokensAreCleanedUp) {
    new_identity("工作", "https://h.example/a", "ann", "tok-1");
    ASSERT_TRUE(save_identity(app, true));
    const std::string id = stored("工作").id;

    // Only the login changes: the token is carried over under the new login
    // and the old one is deleted.
    app.settings.auth_username_input = "ann2";
    ASSERT_TRUE(save_identity(app, true)) << app.status.result_message.value_or("");
    EXPECT_EQ(vault.items.at(target(id, "https://h.example/a", "ann2")).bytes, "tok-1");
    EXPECT_FALSE(vault.has(target(id, "https://h.example/a", "ann")));
    EXPECT_TRUE(stored("工作").pending_token_deletes.empty());
    EXPECT_EQ(app.settings.settings_notice, "身份变更已保存，旧认证令牌已删除。");

    // An entry removed from the form loses its token on the next save.
    remove_form_entry(app, 0);
    EXPECT_EQ(app.settings.settings_notice,
              "已从表单移除 https://h.example/a；点击“保存身份”后删除该条及其令牌。");
    EXPECT_TRUE(app.settings.auth_url_input.empty());
    ASSERT_TRUE(save_identity(app, false));
    EXPECT_FALSE(vault.has(target(id, "https://h.example/a", "ann2")));
    EXPECT_TRUE(stored("工作").auth_entries.empty());
}

TEST_F(Editor, AFailedCleanUpKeepsThePendingRecord) {
    new_identity("工作", "https://h.example/a", "ann", "tok-1");
    ASSERT_TRUE(save_identity(app, false));
    const std::string id = stored("工作").id;
    vault.failures[target(id, "https://h.example/a", "ann")] = "拒绝访问";
    remove_form_entry(app, 0);
    EXPECT_TRUE(save_identity(app, false));
    EXPECT_EQ(app.settings.settings_notice,
              "身份变更已保存，但旧认证令牌尚未全部清理；再次保存身份可重试：凭据操作失败：拒绝访问");
    ASSERT_EQ(stored("工作").pending_token_deletes.size(), 1u);
    vault.failures.clear();
    ASSERT_TRUE(save_identity(app, false));
    EXPECT_TRUE(stored("工作").pending_token_deletes.empty());
}

TEST_F(Editor, ASiteTokenNamesTheRepositoryEntriesBelowIt) {
    new_identity("工作", "https://h.example/a/one", "ann", "tok-1");
    ASSERT_TRUE(save_identity(app, false));
    select_auth_entry(app, false, 0);
    app.settings.auth_url_input = "https://h.example/a/two";
    app.settings.auth_username_input = "ann";
    app.settings.token_input = "tok-2";
    ASSERT_TRUE(save_identity(app, false));
    select_auth_entry(app, false, 0);
    app.settings.auth_url_input = "https://h.example/";
    app.settings.auth_username_input = "ann";
    app.settings.token_input = "tok-3";
    ASSERT_TRUE(save_identity(app, false));
    const std::string saved = std::string(
#ifdef _WIN32
        "令牌已保存到 Windows 凭据管理器"
#else
        "令牌已保存到系统密钥环"
#endif
    );
    EXPECT_EQ(app.settings.settings_notice,
              saved + " 另有 2 条单仓库认证优先，不随站点令牌更新；请逐条更新或移除以使用站点认证。");
}

// git would commit as somebody else than the form shows: neither a new
// identity nor an edit is saved, and the text says what git would record.
TEST_F(Editor, ANameOrEmailGitWouldRecordOtherwiseIsNotSaved) {
    const std::string work = save_work();
    const std::string before = identity_file();
    const struct {
        bool edit;
        std::string name, email;
    } rows[] = {
        {true, "Eve <boss> Smith", "ann@example.com"},
        {true, "Ann", "ann@example.com."},
        {false, "\"Ann\"", "ann@example.com"},
        {false, "Ann", "ann>x@example.com"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + " " + row.email);
        if (row.edit) {
            const IdentityProfile listed = stored("工作");
            load_profile_into_form(app, &listed);
            app.settings.token_input = "tok-new";
        } else {
            new_identity("个人", "https://h.example/b", "ann", "tok-2");
        }
        app.settings.name_input = row.name;
        app.settings.email_input = row.email;
        EXPECT_FALSE(save_identity(app, true));
        EXPECT_EQ(app.status.result_message, ident_recording_refusal(row.name, row.email));
        EXPECT_EQ(identity_file(), before);
        EXPECT_EQ(app.identity.identity_store.profiles.size(), 1u);
        EXPECT_EQ(app.identity.identity_store.active_id, std::optional<std::string>(work));
        EXPECT_EQ(vault.items.at(target(work, "https://h.example/a", "ann")).bytes, "tok-1");
        EXPECT_EQ(vault.items.size(), 1u);
    }
}

TEST_F(Editor, ASaveRefusedDuringAVerificationChangesNothing) {
    new_identity("工作", "https://h.example/a", "ann", "tok-1");
    auto [sender, receiver] = make_channel<Result<RemoteAccessResult>>();
    app.identity.identity_check_task = IdentityCheckTask{std::move(receiver), "/r", "x", {}};
    app.identity.identity_profiles = {IdentityProfile{}};  // would be replaced by a reload
    EXPECT_FALSE(save_identity(app, true));
    EXPECT_EQ(app.status.result_message, std::optional<std::string>("正在验证远程访问；完成后再保存身份或令牌。"));
    EXPECT_EQ(app.identity.identity_profiles.size(), 1u);
    EXPECT_TRUE(app.identity.identity_store.profiles.empty());
}

TEST_F(Editor, DeletingAnIdentityTakesItsTokensAndOnlyItsBindings) {
    save_work_and_personal();
    const std::string work = stored("工作").id;
    const std::string own = stored("个人").id;

    // No binding points at "个人": the bindings file is not written at all.
    delete_identity_profile(app, 1);
    EXPECT_EQ(app.status.status_text, "身份、绑定令牌及仓库归属已删除");
    EXPECT_FALSE(vault.has(target(own, "https://h.example/b", "bob")));
    EXPECT_FALSE(std::filesystem::exists(dir / "repository-identities.json"));
    // The form showed it: it is empty now.
    EXPECT_FALSE(app.settings.editing_id);

    app.settings.binding_store.bindings = {Binding{"/r/one", work, true, false, {}},
                                           Binding{"/r/two", "someone-else", true, false, {}}};
    IdentityProfile shown = stored("工作");
    load_profile_into_form(app, &shown);
    delete_identity_profile(app, 0);
    EXPECT_FALSE(vault.has(target(work, "https://h.example/a", "ann")));
    EXPECT_TRUE(app.identity.identity_store.profiles.empty());
    EXPECT_FALSE(app.identity.identity_store.active_id);
    ASSERT_EQ(app.settings.binding_store.bindings.size(), 1u);
    EXPECT_EQ(app.settings.binding_store.bindings[0].identity_id, "someone-else");
    EXPECT_NE(test::read_file(dir / "repository-identities.json").find("someone-else"), std::string::npos);
    EXPECT_TRUE(app.recent.show_all_repositories);
}

TEST_F(Editor, ATokenThatCannotBeDeletedStopsTheDeletion) {
    new_identity("工作", "https://h.example/a", "ann", "tok-1");
    ASSERT_TRUE(save_identity(app, true));
    const std::string id = stored("工作").id;
    vault.failures[target(id, "https://h.example/a", "ann")] = "拒绝访问";
    delete_identity_profile(app, 0);
    EXPECT_EQ(app.status.result_message, std::optional<std::string>("凭据操作失败：拒绝访问"));
    EXPECT_EQ(app.identity.identity_store.profiles.size(), 1u);
}


TEST_F(Editor, ReloadingWithTheSameActiveIdentityKeepsTheCaches) {
    new_identity("工作", "https://h.example/a", "ann", "tok-1");
    ASSERT_TRUE(save_identity(app, true));
    app.identity.remote_check_results["/r"] = remote_outcome::Verified{};
    app.sync.repo_behind_counts["/r"] = 2;
    reload_identities(app);
    EXPECT_EQ(app.identity.remote_check_results.size(), 1u);
    EXPECT_EQ(app.sync.repo_behind_counts.size(), 1u);

    // Another active identity: the caches go.
    new_identity("个人", "https://h.example/b", "bob", "tok-2");
    ASSERT_TRUE(save_identity(app, true));
    EXPECT_TRUE(app.identity.remote_check_results.empty());
    EXPECT_TRUE(app.sync.repo_behind_counts.empty());
}

TEST_F(Editor, TheVerifyButtonNeedsTheActiveIdentityOrANewOneForAnUnboundRepository) {
    new_identity("工作", "https://h.example/a", "ann", "tok-1");
    ASSERT_TRUE(save_identity(app, true));
    new_identity("个人", "https://h.example/b", "bob", "tok-2");
    ASSERT_TRUE(save_identity(app, false));
    EXPECT_FALSE(verify_button_enabled(app));  // editing "个人", which is not active
    IdentityProfile work = stored("工作");
    load_profile_into_form(app, &work);
    EXPECT_TRUE(verify_button_enabled(app));

    load_profile_into_form(app, nullptr);
    app.repo.repo_path = dir.str();
    EXPECT_TRUE(verify_button_enabled(app));
    app.settings.binding_store.bindings = {Binding{dir.str(), "someone", true, false, {}}};
    EXPECT_FALSE(verify_button_enabled(app));
}

// ---- A second window over the same data folder -------------------------------

std::string changed_elsewhere(const std::string& label) {
    return fmt::format("身份“{}”已在其他窗口中修改或删除，本次更改未保存；已重新读取身份列表，请核对后重试。", label);
}

TEST_F(Editor, ASecondWindowsSaveKeepsTheFirstWindowsIdentityAndToken) {
    App second;
    open_second_window(second);  // started before the first window saves anything

    new_identity("工作", "https://h.example/a", "ann", "tok-1");
    ASSERT_TRUE(save_identity(app, true));
    const std::string work = stored("工作").id;
    new_identity(second, "个人", "https://h.example/b", "bob", "tok-2");
    ASSERT_TRUE(save_identity(second, true)) << second.status.result_message.value_or("");

    // Both identities are in the file, each token with an identity that names it.
    IdentityResult<IdentityStore> file = load_identity_store_at((dir / "identities-v3.json").string());
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(file->profiles.size(), 2u);
    EXPECT_EQ(file->profiles[0].id, work);
    EXPECT_EQ(file->profiles[1].label, "个人");
    EXPECT_EQ(vault.items.at(target(work, "https://h.example/a", "ann")).bytes, "tok-1");
    EXPECT_EQ(vault.items.at(target(file->profiles[1].id, "https://h.example/b", "bob")).bytes, "tok-2");
    // The second window lists both; each window keeps the identity it enabled.
    EXPECT_EQ(second.identity.identity_profiles, file->profiles);
    EXPECT_EQ(app.identity.identity_store.active_id, std::optional<std::string>(work));
    EXPECT_EQ(second.identity.identity_store.active_id, std::optional<std::string>(file->profiles[1].id));
}

TEST_F(Editor, AnEditOfAnIdentityAnotherWindowChangedIsRefusedAndShowsItAsSaved) {
    const std::string id = save_work();
    App second;
    open_second_window(second);

    // The first window adds an entry with its token.
    ASSERT_TRUE(add_entry(app, 0, "https://h.example/b", "bob", "tok-2"));
    const std::string saved = identity_file();

    // The second one saves its older copy with another entry and its token:
    // refused before any token is written, so none is left that no file names.
    EXPECT_FALSE(add_entry(second, 0, "https://h.example/c", "carl", "tok-3"));
    EXPECT_EQ(second.status.result_message, std::optional<std::string>(changed_elsewhere("工作")));
    EXPECT_EQ(identity_file(), saved);
    EXPECT_FALSE(vault.has(target(id, "https://h.example/c", "carl")));
    EXPECT_TRUE(vault.has(target(id, "https://h.example/b", "bob")));
    // Its list and its form show the identity as the file has it now.
    EXPECT_EQ(second.identity.identity_profiles, app.identity.identity_store.profiles);
    ASSERT_EQ(second.settings.editor_auth_entries.size(), 2u);
    EXPECT_EQ(second.settings.editor_auth_entries[1].url, "https://h.example/b");
    EXPECT_TRUE(second.settings.token_input.empty());

    // Deleting its older copy would leave the new entry's token behind: refused,
    // and no token is deleted.
    App third;
    third.settings.token_vault = &vault;
    third.settings.binding_store = app.settings.binding_store;
    third.identity.identity_store = second.identity.identity_store;
    third.identity.identity_store.profiles[0] = IdentityProfile(stored("工作"));
    third.identity.identity_store.profiles[0].auth_entries.pop_back();
    reload_identities(third);
    const size_t removals = vault.removals.size();
    delete_identity_profile(third, 0);
    EXPECT_EQ(third.status.result_message, std::optional<std::string>(changed_elsewhere("工作")));
    EXPECT_EQ(identity_file(), saved);
    EXPECT_EQ(vault.removals.size(), removals);
    // Shown the file, the deletion takes every token of the identity.
    delete_identity_profile(third, 0);
    EXPECT_EQ(third.status.status_text, "身份、绑定令牌及仓库归属已删除") << third.status.result_message.value_or("");
    EXPECT_FALSE(vault.has(target(id, "https://h.example/a", "ann")));
    EXPECT_FALSE(vault.has(target(id, "https://h.example/b", "bob")));
    EXPECT_TRUE(third.identity.identity_store.profiles.empty());
}

// Both windows show one identity in their forms; the first one saves a
// change of it, then the second saves its form (filled before that change)
// with its own change, or first without one.
TEST_F(Editor, AFormFilledBeforeAnotherWindowSavedCannotUndoThatSave) {
    const struct {
        const char* label;
        const char* first_name;    // the first window's new commit name
        const char* first_token;   // and the token it saves with it, if any
        bool unchanged_first;      // the second window saves without a change first
        const char* second_email;  // the second window's change
        const char* second_token;
    } rows[] = {
        {"IdB", "Bob W1", "", true, "bob@second.example", ""}, {"IdC", "Bob W1", "", false, "bob@second.example", ""},
        {"IdD", "张喆溢", "", true, "bob@second.example", ""}, {"IdE", "Bob W1", "tok-W1", true, "", "tok-W2"},
        {"IdF", "Bob W1", "tok-W1", false, "", "tok-W2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        new_identity(row.label, "https://h.example/a", "bob", "tok-0");
        app.settings.name_input = "Bob";
        app.settings.email_input = "bob@example.com";
        ASSERT_TRUE(save_identity(app, false)) << app.status.result_message.value_or("");
        const std::string id = stored(row.label).id;
        App second;
        open_second_window(second);
        const IdentityProfile listed = *listed_profile(second, id);
        load_profile_into_form(second, &listed);

        app.settings.name_input = row.first_name;
        app.settings.token_input = row.first_token;
        ASSERT_TRUE(save_identity(app, false)) << app.status.result_message.value_or("");
        const std::string saved = identity_file();
        const std::string token = *row.first_token ? row.first_token : "tok-0";
        auto change_second = [&] {
            if (*row.second_email) second.settings.email_input = row.second_email;
            second.settings.token_input = row.second_token;
        };

        if (!row.unchanged_first) change_second();
        EXPECT_FALSE(save_identity(second, false));
        EXPECT_EQ(second.status.result_message, std::optional<std::string>(changed_elsewhere(row.label)));
        // The file and the credential store keep what the first window saved.
        EXPECT_EQ(identity_file(), saved);
        EXPECT_EQ(vault.items.at(target(id, "https://h.example/a", "bob")).bytes, token);
        // The second window's form shows the identity as the file has it.
        EXPECT_EQ(second.settings.name_input, row.first_name);
        EXPECT_EQ(second.settings.email_input, "bob@example.com");
        EXPECT_TRUE(second.settings.token_input.empty());

        // Its change made on what the file holds now is saved over it.
        change_second();
        ASSERT_TRUE(save_identity(second, false)) << second.status.result_message.value_or("");
        IdentityResult<IdentityStore> file = load_identity_store_at((dir / "identities-v3.json").string());
        ASSERT_TRUE(file.ok());
        const IdentityProfile* now = nullptr;
        for (const IdentityProfile& p : file->profiles) {
            if (p.id == id) now = &p;
        }
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->name, row.first_name);
        EXPECT_EQ(now->email, *row.second_email ? row.second_email : "bob@example.com");
        EXPECT_EQ(vault.items.at(target(id, "https://h.example/a", "bob")).bytes,
                  *row.second_token ? row.second_token : token);
    }
}

TEST_F(Editor, ATokenForAnEntryAnotherWindowRemovedIsNotStored) {
    new_identity("IdB", "https://h.example/a", "bob", "tok-a");
    ASSERT_TRUE(save_identity(app, false));
    select_auth_entry(app, false, 0);
    app.settings.auth_url_input = "https://h.example/b";
    app.settings.auth_username_input = "bob";
    app.settings.token_input = "tok-b";
    ASSERT_TRUE(save_identity(app, false));
    const std::string id = stored("IdB").id;
    App second;
    open_second_window(second);
    const IdentityProfile listed = *listed_profile(second, id);
    load_profile_into_form(second, &listed);

    // The first window removes entry a: its token goes.
    remove_form_entry(app, 0);
    ASSERT_TRUE(save_identity(app, false)) << app.status.result_message.value_or("");
    ASSERT_FALSE(vault.has(target(id, "https://h.example/a", "bob")));
    const std::string saved = identity_file();

    // The second window, still showing a, types a new token for it.
    select_auth_entry(second, true, 0);
    ASSERT_EQ(second.settings.auth_url_input, "https://h.example/a");
    second.settings.token_input = "tok-a2";
    EXPECT_FALSE(save_identity(second, false));
    EXPECT_EQ(second.status.result_message, std::optional<std::string>(changed_elsewhere("IdB")));
    EXPECT_NE(second.settings.settings_notice, "令牌已保存到系统密钥环");
    EXPECT_FALSE(vault.has(target(id, "https://h.example/a", "bob")));
    EXPECT_EQ(identity_file(), saved);
    ASSERT_EQ(second.settings.editor_auth_entries.size(), 1u);
    EXPECT_EQ(second.settings.editor_auth_entries[0].url, "https://h.example/b");
    EXPECT_TRUE(second.settings.token_input.empty());

    // Deleting the identity leaves no token of it behind.
    delete_identity_profile(second, 0);
    EXPECT_EQ(second.status.status_text, "身份、绑定令牌及仓库归属已删除");
    EXPECT_TRUE(vault.items.empty());
}

TEST_F(Editor, EnablingAnIdentityAnotherWindowDeletedIsRefusedAndItLeavesTheList) {
    save_work_and_personal();
    App second;
    open_second_window(second);

    delete_identity_profile(app, 1);
    activate_identity(second, 1);
    EXPECT_EQ(second.status.result_message, std::optional<std::string>(changed_elsewhere("个人")));
    ASSERT_EQ(second.identity.identity_profiles.size(), 1u);
    EXPECT_EQ(second.identity.identity_profiles[0].label, "工作");
    EXPECT_EQ(second.identity.identity_store.active_id, app.identity.identity_store.active_id);
}

TEST_F(Editor, DeletingAnIdentityTakesTheBindingsAnotherWindowMadeForIt) {
    const std::string id = save_work();
    App second;
    open_second_window(second);
    TempDir repo{"tovik-editor-repo"};
    TempDir other_repo{"tovik-editor-repo"};
    ASSERT_FALSE(bind_repository(app.settings.binding_store, other_repo.str(), "someone-else", false));
    ASSERT_FALSE(bind_repository(second.settings.binding_store, repo.str(), id, false));

    delete_identity_profile(app, 0);
    EXPECT_EQ(app.status.status_text, "身份、绑定令牌及仓库归属已删除");
    ASSERT_EQ(app.settings.binding_store.bindings.size(), 1u);
    EXPECT_EQ(app.settings.binding_store.bindings[0].path, test::canonical(other_repo.path()));
    const std::string file = test::read_file(dir / "repository-identities.json");
    EXPECT_EQ(file.find(id), std::string::npos) << file;
    EXPECT_NE(file.find("someone-else"), std::string::npos) << file;
}

}  // namespace
}  // namespace tovik
