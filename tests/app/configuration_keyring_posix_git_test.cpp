// The configuration tab's whole road against a real Secret Service and a
// real git server on loopback: an identity with a token is created and
// enabled, the open repository is verified and bound, re-verified once its
// result is five minutes old, and deleting the identity takes its tokens
// out of the keyring and its bindings out of the bindings file.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/binding_panel.hpp"
#include "app/frame.hpp"
#include "app/identity_check_drain.hpp"
#include "app/identity_editor_actions.hpp"
#include "app/reverify_actions.hpp"
#include "git/repo_open.hpp"
#include "identity/auth_urls.hpp"
#include "identity/git_https_server.hpp"
#include "identity/identity_store.hpp"
#include "platform/secret_service_session.hpp"
#include "platform/vault.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::GitHttpsServer;
using test::TempDir;

// Both values are the credentials the server's private repository accepts; the tests type them
// into the identity form, so a verification only passes if the stored token really reaches the
// server.
constexpr char kUser[] = "alice";
constexpr char kToken[] = "keyring-token-7";

// The server sets GIT_SSL_CAINFO, so it starts before the Secret Service
// session (and its threads).
class ServerEnvironment : public ::testing::Environment {
public:
    // One server serves the whole test program: it has no public repositories and a single private
    // one, `private.git`, which accepts only kUser with kToken.
    void SetUp() override { server_ = std::make_unique<GitHttpsServer>(std::vector<std::string>{},
                                                                       std::vector<test::PrivateRepo>{{"private.git", kUser, kToken}}); }
    // The server stops only after every test has run; gtest tears global environments down in the
    // reverse order of their setup.
    void TearDown() override { server_.reset(); }
    static GitHttpsServer& server() { return *server_; }

private:
    // This is set only between SetUp and TearDown, so server() may be called only from test
    // bodies.
    static inline std::unique_ptr<GitHttpsServer> server_;
};

// Within one translation unit these initialisers run in the order written, and gtest sets
// environments up in the order they were added, so the server is up before the Secret Service
// session.
[[maybe_unused]] ::testing::Environment* const server_env =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);
[[maybe_unused]] ::testing::Environment* const secret_service =
    ::testing::AddGlobalTestEnvironment(new test::SecretServiceEnvironment);

// Runs `step` on `app` until `done` holds, for at most 60 s of real time.
template <typename Done>
bool wait_until(Done done, const std::function<void()>& step) {
    // The deadline is taken once, and `step` runs before each check of `done`, so the final state
    // is drained before it is judged. At 20 ms a pass, that is at most about 3000 passes. A
    // timeout returns false, so the caller's ASSERT fails instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Counts the server's logged request lines that contain "basic" (the match is case-sensitive).
// Comparing the count before and after a re-check shows that the re-check really sent credentials.
size_t authenticated_requests() {
    size_t n = 0;
    for (const std::string& line : ServerEnvironment::server().requests()) {
        if (line.find("basic") != std::string::npos) ++n;
    }
    return n;
}

TEST(ConfigurationKeyring, CreateEnableBindReverifyAndDelete) {
    TempDir dir("tovik-config-keyring");
    // Every later time is an offset from this fixed start, so the five-minute threshold can be
    // tested to the second.
    const Instant t0 = Instant{} + 50000s;
    App app(t0);
    // Both files are in the temporary folder, so the test never reads or writes the user's own
    // identities or bindings.
    app.identity.identity_store.path = (dir / "identities-v3.json").string();
    app.settings.binding_store.path = (dir / "repository-identities.json").string();

    const std::string url = ServerEnvironment::server().url("private.git");
    const std::filesystem::path folder = dir / "work";
    test::init_repo(folder);
    test::write_file(folder / "a.txt", "a");
    test::commit_all(folder, "first");
    test::git(folder, {"remote", "add", "origin", url});
    Result<RepoSnapshot> snapshot = open_repository(folder.string());
    ASSERT_TRUE(snapshot) << snapshot.error();
    apply_repository_snapshot(app, std::move(*snapshot), true);
    // Bindings and check results are looked up by this stored path, not by `folder`.
    const std::string path = app.repo.repo_path;
    ASSERT_EQ(app.recent.recent_repos, std::vector<std::string>{path});

    // A new identity with its token, saved and enabled.
    load_profile_into_form(app, nullptr);
    app.settings.label_input = "工作";
    app.settings.name_input = "Alice";
    app.settings.email_input = "alice@example.com";
    app.settings.auth_url_input = url;
    app.settings.auth_username_input = kUser;
    app.settings.token_input = kToken;
    // The true argument makes the saved identity the active one as well, as the next check of
    // active_id shows.
    ASSERT_TRUE(save_identity(app, true)) << app.status.result_message.value_or("");
    ASSERT_EQ(app.identity.identity_store.profiles.size(), 1u);
    const std::string id = app.identity.identity_store.profiles[0].id;
    EXPECT_EQ(app.identity.identity_store.active_id, std::optional<std::string>(id));
    // The keyring key is built from the identity's id, the URL and the username. Reading it back
    // shows the token was written to the Secret Service under that key.
    const std::string target = credential_target_v2(validate_auth_entry(id, url, kUser).value());
    Result<std::optional<std::string>> stored = platform::vault_read(target);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, std::optional<std::string>(kToken));

    // Verify and bind the open repository.
    save_and_verify_current_repository(app);
    // The verification runs as a background task; if it did not start, the notice and the result
    // message say why.
    ASSERT_TRUE(app.identity.identity_check_task) << app.settings.settings_notice << " / "
                                                  << app.status.result_message.value_or("");
    FrameContext frame;
    // The drain records frame.now as the time of the check, so this result is stamped t0 + 10 s.
    frame.now = t0 + 10s;
    // The task clears only once its result has been applied. At that point the status text, the
    // binding and the Verified outcome checked below are in place.
    ASSERT_TRUE(wait_until([&] { return !app.identity.identity_check_task; },
                           [&] { drain_identity_check(app, frame); }));
    EXPECT_EQ(app.status.status_text, "当前身份令牌可读取远程，已关联此仓库") << app.status.result_message.value_or("");
    EXPECT_TRUE(is_bound_to_identity(app.settings.binding_store.bindings, path, id));
    EXPECT_TRUE(std::holds_alternative<remote_outcome::Verified>(app.identity.remote_check_results.at(path)));
    const BindingPanelModel panel = binding_panel_model(app);
    ASSERT_FALSE(panel.lines.empty());
    EXPECT_EQ(panel.lines.back().text, "上次远程验证通过，可继续使用已保存的认证。");

    // Nothing to do until the result is five minutes old.
    reverify_bound_repositories(app, t0 + 309s);
    // The last check was stamped at t0 + 10 s, so at t0 + 309 s it is 299 s old, under five
    // minutes, and no re-check receiver is made. At t0 + 310 s it is exactly 300 s old, and a
    // re-check starts.
    EXPECT_FALSE(app.identity.remote_check_rx);
    // Taken before the re-check: a larger count afterwards proves the re-check sent an
    // authenticated request.
    const size_t before = authenticated_requests();
    reverify_bound_repositories(app, t0 + 310s);
    ASSERT_TRUE(app.identity.remote_check_rx);
    // The re-check drain stamps its result with this time, which is why the recorded time below is
    // t0 + 312 s.
    frame.now = t0 + 312s;
    ASSERT_TRUE(wait_until([&] { return !app.identity.remote_check_rx; },
                           [&] { drain_recheck_results(app, frame); }));
    EXPECT_TRUE(std::holds_alternative<remote_outcome::Verified>(app.identity.remote_check_results.at(path)));
    EXPECT_EQ(app.identity.remote_check_times.at(path), t0 + 312s);
    EXPECT_GT(authenticated_requests(), before);

    // Deleting the identity: its token leaves the keyring, its binding the file.
    delete_identity_profile(app, 0);
    EXPECT_EQ(app.status.status_text, "身份、绑定令牌及仓库归属已删除") << app.status.result_message.value_or("");
    // The read still succeeds, but it yields an empty optional: the entry is absent, which is not
    // an error.
    stored = platform::vault_read(target);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_FALSE(*stored);
    EXPECT_TRUE(app.identity.identity_store.profiles.empty());
    EXPECT_TRUE(app.settings.binding_store.bindings.empty());
    // The id no longer appears anywhere in the file, so the removal was written to disk and not
    // only to memory.
    EXPECT_EQ(test::read_file(dir / "repository-identities.json").find(id), std::string::npos);
}


TEST(ConfigurationKeyring, VerifyingReusesTheOnlyTokenSavedOnTheSameSite) {
    TempDir dir("tovik-config-reuse");
    const Instant t0 = Instant{} + 50000s;
    App app(t0);
    app.identity.identity_store.path = (dir / "identities-v3.json").string();
    app.settings.binding_store.path = (dir / "repository-identities.json").string();
    const GitHttpsServer& server = ServerEnvironment::server();

    // The identity has a token for another repository of the same site only.
    load_profile_into_form(app, nullptr);
    app.settings.label_input = "站点";
    app.settings.name_input = "Alice";
    app.settings.email_input = "alice@example.com";
    // The server has no repository by this name. The entry only supplies a site (the loopback host
    // and port) and a token for it.
    app.settings.auth_url_input = server.url("other.git");
    app.settings.auth_username_input = kUser;
    app.settings.token_input = kToken;
    ASSERT_TRUE(save_identity(app, true)) << app.status.result_message.value_or("");
    const std::string id = app.identity.identity_store.profiles[0].id;

    const std::string url = server.url("private.git");
    const std::filesystem::path folder = dir / "work";
    test::init_repo(folder);
    test::git(folder, {"remote", "add", "origin", url});
    Result<RepoSnapshot> snapshot = open_repository(folder.string());
    ASSERT_TRUE(snapshot) << snapshot.error();
    apply_repository_snapshot(app, std::move(*snapshot), true);

    verify_and_bind_current_repository(app);
    ASSERT_TRUE(app.identity.identity_check_task) << app.settings.settings_notice << " / "
                                                  << app.status.result_message.value_or("");
    // The notice names the reused username and the host:port on loopback where the token was
    // found.
    EXPECT_EQ(app.settings.settings_notice,
              fmt::format("已为当前仓库沿用登录名 {} 在 127.0.0.1:{} 保存的令牌，正在验证远程访问。", kUser,
                          server.port()));
    const std::vector<AuthEntry>& entries = app.identity.identity_store.profiles[0].auth_entries;
    // The reuse appends a second entry for the open repository's URL with the same username after
    // the original one.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1], (AuthEntry{url, kUser, false}));
    // The token is copied under the new entry's own key, so the verification reads it from there.
    const std::string target = credential_target_v2(validate_auth_entry(id, url, kUser).value());
    Result<std::optional<std::string>> stored = platform::vault_read(target);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, std::optional<std::string>(kToken));

    FrameContext frame;
    frame.now = t0 + 1s;
    ASSERT_TRUE(wait_until([&] { return !app.identity.identity_check_task; },
                           [&] { drain_identity_check(app, frame); }));
    EXPECT_TRUE(is_bound_to_identity(app.settings.binding_store.bindings, app.repo.repo_path, id))
        << app.status.result_message.value_or("");
    // The Secret Service is shared by every test in the program, so the identity is deleted to
    // take its tokens out of the keyring.
    delete_identity_profile(app, 0);
}

// Two windows over one data folder, both showing an identity with two
// entries: the first removes one and saves (its token leaves the keyring);
// the second, still showing it, types a new token for it and saves.
TEST(ConfigurationKeyring, ATokenForAnEntryAnotherWindowRemovedNeverReachesTheKeyring) {
    TempDir dir("tovik-config-two-windows");
    App first;
    first.identity.identity_store.path = (dir / "identities-v3.json").string();
    first.settings.binding_store.path = (dir / "repository-identities.json").string();
    const std::string a = "https://h.example/team/a.git";
    const std::string b = "https://h.example/team/b.git";
    load_profile_into_form(first, nullptr);
    first.settings.label_input = "喆溢";
    first.settings.name_input = "张喆溢";
    first.settings.email_input = "zhe@example.com";
    // Each pass saves one URL with the same user and token, so after the loop the identity holds
    // entry `a` at index 0 and `b` at index 1.
    for (const std::string& url : {a, b}) {
        select_auth_entry(first, false, 0);
        first.settings.auth_url_input = url;
        first.settings.auth_username_input = kUser;
        first.settings.token_input = kToken;
        ASSERT_TRUE(save_identity(first, false)) << first.status.result_message.value_or("");
    }
    const std::string id = first.identity.identity_store.profiles.at(0).id;
    // Both keys are computed while the id is known; at the end, both must read as absent.
    const std::string target_a = credential_target_v2(validate_auth_entry(id, a, kUser).value());
    const std::string target_b = credential_target_v2(validate_auth_entry(id, b, kUser).value());

    App second;
    // The second App reads the same identities file from disk, as another window would, and takes
    // a copy of the bindings.
    IdentityResult<IdentityStore> loaded = load_identity_store_at(first.identity.identity_store.path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    second.identity.identity_store = std::move(*loaded);
    second.settings.binding_store = first.settings.binding_store;
    reload_identities(second);
    const IdentityProfile shown = second.identity.identity_profiles.at(0);
    load_profile_into_form(second, &shown);
    // The second window's form shows entry `a`, the very entry the first window is about to
    // remove.
    ASSERT_EQ(second.settings.auth_url_input, a);

    remove_form_entry(first, 0);
    ASSERT_TRUE(save_identity(first, false)) << first.status.result_message.value_or("");
    Result<std::optional<std::string>> stored = platform::vault_read(target_a);
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_FALSE(*stored);

    second.settings.token_input = "keyring-token-8";
    // The identity on disk no longer matches what the second window showed, so the save is
    // refused. The refusal must also keep the typed token out of the keyring under `a`'s key.
    EXPECT_FALSE(save_identity(second, false));
    EXPECT_EQ(second.status.result_message,
              std::optional<std::string>(
                  "身份“喆溢”已在其他窗口中修改或删除，本次更改未保存；已重新读取身份列表，请核对后重试。"));
    stored = platform::vault_read(target_a);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_FALSE(*stored);
    // The refusal reloads the identity list, so the second window's editor now holds only entry
    // `b`.
    ASSERT_EQ(second.settings.editor_auth_entries.size(), 1u);
    EXPECT_EQ(second.settings.editor_auth_entries[0].url, b);

    delete_identity_profile(second, 0);
    EXPECT_EQ(second.status.status_text, "身份、绑定令牌及仓库归属已删除") << second.status.result_message.value_or("");
    // Deleting through the second window also removes `b`'s token, so neither key remains.
    for (const std::string& target : {target_a, target_b}) {
        stored = platform::vault_read(target);
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_FALSE(*stored) << target;
    }
}

}  // namespace
}  // namespace tovik
