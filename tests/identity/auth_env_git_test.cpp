// Authenticated git runs against a real HTTPS server on loopback that wants
// Basic authentication.
#include "identity/auth_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "identity/git_https_server.hpp"
#include "identity/identity_store.hpp"
#include "identity/memory_token_vault.hpp"
#include "identity/test_profile.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::MemoryTokenVault;

const std::string kToken = "s3cret-token-value";

class AuthenticatedRun : public ::testing::Test {
protected:
    AuthenticatedRun() : server_({"public.git"}, {{"private.git", "alice", kToken}}) {}

    void SetUp() override {
        std::vector<IdentityProfile> profiles;
        ASSERT_FALSE(test::write_work_identity(server_.url("private.git"), profiles, store_path_).has_value());
        work_ = profiles[0];
        vault_.put(credential_target_v2(CredentialKey{"work", "127.0.0.1:" + std::to_string(server_.port()), "alice",
                                                      "/private"}),
                   kToken);
        test::init_repo(client_.path());
    }
    void TearDown() override { std::filesystem::remove(store_path_); }

    void save_store(const std::vector<IdentityProfile>& profiles) {
        IdentityStore store;
        store.path = store_path_;
        store.profiles = profiles;
        store.writable = true;
        ASSERT_FALSE(write_identity_store(store).has_value());
    }

    Result<std::string> fetch(const std::string& url, const std::string& remote_url) {
        return run_git_authenticated(client_.str(), {"fetch", "-q", url, "main:refs/remotes/origin/main"}, work_,
                                     remote_url, vault_);
    }

    std::vector<std::string> auth_kinds() const {
        std::vector<std::string> kinds;
        for (const std::string& line : server_.requests()) kinds.push_back(line.substr(line.rfind(' ') + 1));
        return kinds;
    }

    bool fetched() const { return !test::git(client_.path(), {"for-each-ref", "refs/remotes/origin/main"}).empty(); }

    test::GitHttpsServer server_;
    test::TempDir client_{"tovik-client"};
    IdentityProfile work_;
    MemoryTokenVault vault_;
    std::string store_path_;
};

TEST_F(AuthenticatedRun, TheTokenTravelsOnlyInTheEnvironmentOfThatRun) {
    const std::string url = server_.url("private.git");
    Result<std::string> run = fetch(url, url);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_TRUE(fetched());
    const std::vector<std::string> kinds = auth_kinds();
    ASSERT_FALSE(kinds.empty());
    EXPECT_TRUE(std::all_of(kinds.begin(), kinds.end(), [](const std::string& k) { return k == "basic"; }));

    // Nothing of it was left in the repository's configuration.
    const std::string config = test::read_file(client_.path() / ".git" / "config");
    EXPECT_EQ(config.find(kToken), std::string::npos);
    EXPECT_EQ(config.find(base64_encode("alice:" + kToken)), std::string::npos);
    EXPECT_EQ(config.find("extraHeader"), std::string::npos);
}

// The header's key carries the remote URL as the caller read it; git's own
// matching of URL-specific settings ignores the scheme's letter case.
TEST_F(AuthenticatedRun, AnUpperCaseSchemeStillSendsTheHeader) {
    const std::string url = "HTTPS://127.0.0.1:" + std::to_string(server_.port()) + "/private.git";
    Result<std::string> run = fetch(server_.url("private.git"), url);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_TRUE(fetched());
}

TEST_F(AuthenticatedRun, WithoutAStoredTokenGitRunsPlainly) {
    vault_.items.clear();
    const std::string url = server_.url("private.git");
    Result<std::string> run = fetch(url, url);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error().rfind("Git 命令失败：", 0), 0u) << run.error();
    const std::vector<std::string> kinds = auth_kinds();
    EXPECT_TRUE(std::all_of(kinds.begin(), kinds.end(), [](const std::string& k) { return k == "none"; }));
}

TEST_F(AuthenticatedRun, ARefusedTokenLeavesNoTraceInTheFailure) {
    const std::string wrong = "wrong-token-value";
    vault_.items.begin()->second.bytes = wrong;
    const std::string url = server_.url("private.git");
    Result<std::string> run = fetch(url, url);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error().find(wrong), std::string::npos) << run.error();
    EXPECT_EQ(run.error().find(base64_encode("alice:" + wrong)), std::string::npos) << run.error();
    EXPECT_EQ(auth_kinds().front(), "basic");
}

// The header is bound to the remote's address: a run that talks to another
// address (here a public repository of the same server) does not send it.
TEST_F(AuthenticatedRun, TheHeaderGoesOnlyToTheRemoteAddress) {
    Result<std::string> run = fetch(server_.url("public.git"), server_.url("private.git"));
    ASSERT_TRUE(run.ok()) << run.error();
    const std::vector<std::string> kinds = auth_kinds();
    ASSERT_FALSE(kinds.empty());
    EXPECT_TRUE(std::all_of(kinds.begin(), kinds.end(), [](const std::string& k) { return k == "none"; }));
}

// Extra headers of the user's own configuration are dropped for the run: a
// configured Authorization header would otherwise go to every address.
TEST_F(AuthenticatedRun, ConfiguredExtraHeadersAreDropped) {
    test::git(client_.path(), {"config", "http.extraHeader", "Authorization: Basic " + base64_encode("eve:nope")});
    Result<std::string> run = fetch(server_.url("public.git"), server_.url("private.git"));
    ASSERT_TRUE(run.ok()) << run.error();
    const std::vector<std::string> kinds = auth_kinds();
    ASSERT_FALSE(kinds.empty());
    EXPECT_TRUE(std::all_of(kinds.begin(), kinds.end(), [](const std::string& k) { return k == "none"; }));
}

// No credential helper of the user's is asked during the run: here one
// that knows the right token would rescue a refused one.
TEST_F(AuthenticatedRun, ConfiguredCredentialHelpersAreNotAsked) {
    vault_.items.begin()->second.bytes = "wrong-token-value";
    test::git(client_.path(), {"config", "credential.helper",
                               "!f() { cat >/dev/null; echo username=alice; echo password=" + kToken + "; }; f"});
    const std::string url = server_.url("private.git");
    Result<std::string> run = fetch(url, url);
    EXPECT_FALSE(run.ok());
    EXPECT_FALSE(fetched());
}

// A trace2 target in the user's configuration records, with configParams,
// the configuration a run is handed in its environment: the token's header.
TEST_F(AuthenticatedRun, NoTraceHoldsTheToken) {
    const std::string url = server_.url("private.git");
    const std::string credential = base64_encode("alice:" + kToken);
    const test::Trace2Events events(client_.path() / "events");
    // The set-up: a plain git handed the header writes it into the file.
    Result<GitOutput> plain = run_git_process(client_.str(), {"ls-remote", "--", url},
                                              {{"GIT_CONFIG_COUNT", "1"},
                                               {"GIT_CONFIG_KEY_0", "http." + url + ".extraHeader"},
                                               {"GIT_CONFIG_VALUE_0", "Authorization: Basic " + credential}},
                                              60);
    ASSERT_TRUE(plain.ok()) << plain.error();
    ASSERT_NE(events.text().find(credential), std::string::npos);
    events.clear();

    Result<std::string> run = fetch(url, url);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_TRUE(fetched());
    const std::string written = events.text();
    EXPECT_EQ(written.find(credential), std::string::npos);
    EXPECT_EQ(written.find(kToken), std::string::npos);
}

TEST_F(AuthenticatedRun, ADamagedStoreStopsCoveredRunsBeforeGitStarts) {
    test::write_file(store_path_, "{\"version\": 3");
    const std::string url = server_.url("private.git");
    Result<std::string> covered = fetch(url, url);
    ASSERT_FALSE(covered.ok());
    EXPECT_EQ(covered.error(), load_identity_store().error().text());
    EXPECT_TRUE(server_.requests().empty());

    // A run the identity does not cover goes ahead plainly.
    const std::string other = server_.url("public.git");
    Result<std::string> plain = fetch(other, other);
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_FALSE(server_.requests().empty());
}

}  // namespace
}  // namespace tovik
