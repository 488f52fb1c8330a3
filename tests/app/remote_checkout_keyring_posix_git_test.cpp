// Checking out a remote-tracking branch of a repository behind an HTTPS
// server that wants Basic authentication, with the enabled identity's token
// in a real Secret Service: the window proposes the name after the remote,
// the fetch carries the token and the new branch tracks the remote branch.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/branch_actions.hpp"
#include "git/snapshot.hpp"
#include "identity/auth_urls.hpp"
#include "identity/git_https_server.hpp"
#include "identity/identity_types.hpp"
#include "identity/token_vault.hpp"
#include "platform/secret_service_session.hpp"
#include "platform/vault.hpp"
#include "support/operation_wait.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::git;

constexpr char kUser[] = "alice";
constexpr char kToken[] = "checkout-token-5";

// The server sets GIT_SSL_CAINFO, so it starts before the Secret Service
// session (and its threads).
class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        server_ = std::make_unique<test::GitHttpsServer>(
            std::vector<std::string>{}, std::vector<test::PrivateRepo>{{"private.git", kUser, kToken}});
    }
    void TearDown() override { server_.reset(); }
    static test::GitHttpsServer& server() { return *server_; }

private:
    static inline std::unique_ptr<test::GitHttpsServer> server_;
};

[[maybe_unused]] ::testing::Environment* const server_env = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);
[[maybe_unused]] ::testing::Environment* const secret_service =
    ::testing::AddGlobalTestEnvironment(new test::SecretServiceEnvironment);

std::string trimmed(const std::string& s) { return std::string(trim(s)); }

void set_committer(const test::fs::path& repo) {
    git(repo, {"config", "user.name", "t"});
    git(repo, {"config", "user.email", "t@example.com"});
}

TEST(RemoteCheckoutOverHttps, TheFetchCarriesTheTokenAndTheNewBranchTracksTheRemoteOne) {
    test::GitHttpsServer& server = ServerEnvironment::server();
    const std::string url = server.url("private.git");
    const test::fs::path bare = server.repo_path("private.git");
    test::TempDir dir("tovik-https-checkout");

    // feature/login on the server, known to the clone from an earlier fetch;
    // then one more commit on it that only the check-out's fetch brings.
    const test::fs::path seed = dir / "seed";
    git(dir.path(), {"clone", "-q", bare.string(), seed.string()});
    set_committer(seed);
    test::write_file(seed / "login.txt", "login\n");
    test::commit_all(seed, "login form");
    git(seed, {"push", "-q", "origin", "HEAD:refs/heads/feature/login"});
    const test::fs::path work = dir / "work";
    git(dir.path(), {"clone", "-q", bare.string(), work.string()});
    set_committer(work);
    git(work, {"remote", "set-url", "origin", url});
    const std::string known = trimmed(git(work, {"rev-parse", "refs/remotes/origin/feature/login"}));
    test::write_file(seed / "login.txt", "login with a token\n");
    const std::string newest = test::commit_all(seed, "token login");
    git(seed, {"push", "-q", "origin", "HEAD:refs/heads/feature/login"});

    // The enabled identity covers the repository's address; its token is in the keyring.
    IdentityStore store;
    Result<std::string> store_path = identity_store_path();
    ASSERT_TRUE(store_path) << store_path.error();
    store.path = store_path.value();
    store.writable = true;
    IdentityProfile profile;
    profile.id = "work";
    profile.label = "工作";
    profile.name = "Alice";
    profile.email = "alice@example.com";
    profile.auth_entries = {{url, kUser, false}};
    store.profiles = {profile};
    store.active_id = profile.id;
    ASSERT_FALSE(write_identity_store(store).has_value());
    const std::string target =
        credential_target_v2(validate_auth_entry(profile.id, url, kUser).value());
    ASSERT_TRUE(platform::vault_write(target, kUser, kToken));

    App app;
    app.recent.recent_repos_file = (dir / "repositories.json").string();
    app.identity.identity_store = store;
    Result<RepoSnapshot> snapshot = read_repo_snapshot(work.string());
    ASSERT_TRUE(snapshot) << snapshot.error();
    apply_repository_snapshot(app, std::move(snapshot.value()), false);

    open_checkout_remote_dialog(app, "origin/feature/login");
    ASSERT_TRUE(app.branches.checkout_remote_dialog);
    EXPECT_EQ(app.branches.checkout_remote_dialog->local_name, "feature/login");
    EXPECT_EQ(app.branches.checkout_remote_dialog->remote_commit, known);
    CheckoutRemoteDialog dialog = std::move(*app.branches.checkout_remote_dialog);
    app.branches.checkout_remote_dialog.reset();

    const size_t before = server.requests().size();
    confirm_checkout_remote(app, std::move(dialog));
    EXPECT_EQ(app.status.status_text, "正在拉取并检出远程分支…");
    ASSERT_TRUE(test::wait_for_operation(app));
    ASSERT_FALSE(app.status.result_message) << *app.status.result_message;

    // Every request of the fetch carried the Basic header (the server
    // refuses the repository without it).
    const std::vector<std::string> requests = server.requests();
    ASSERT_GT(requests.size(), before);
    EXPECT_TRUE(std::all_of(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                            [](const std::string& line) { return ends_with(line, " basic"); }));

    EXPECT_EQ(app.repo.snapshot->head, "feature/login");
    EXPECT_EQ(app.repo.snapshot->upstream, std::optional<std::string>("origin/feature/login"));
    EXPECT_EQ(trimmed(git(work, {"rev-parse", "refs/heads/feature/login"})), newest);
    EXPECT_EQ(trimmed(git(work, {"config", "branch.feature/login.remote"})), "origin");
    EXPECT_EQ(trimmed(git(work, {"config", "branch.feature/login.merge"})), "refs/heads/feature/login");
    // No token went into the repository's configuration.
    EXPECT_EQ(test::read_file(work / ".git" / "config").find(kToken), std::string::npos);
}

}  // namespace
}  // namespace tovik
