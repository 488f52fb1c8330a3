// A git run that carries an identity's token against a repository whose own
// configuration sends HTTPS elsewhere (a host mapping, a proxy) and loosens
// the certificate check (verification off, a CA file or folder of its own):
// another machine on loopback with a certificate nothing trusts logs every
// Authorization header it gets. Each row first shows that plain git with
// the same configuration and a credential does send the header there. POSIX
// only: the other machine listens at a second loopback address.
#include "git/token_run_settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "identity/auth_env.hpp"
#include "identity/git_https_server.hpp"
#include "identity/memory_token_vault.hpp"
#include "identity/remote_access.hpp"
#include "identity/test_profile.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using test::MemoryTokenVault;

const std::string kToken = "s3cret-token-value";

// Sets or removes a variable of this process for the scope. The runs of a
// row happen on this thread, before and after it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class TokenRun : public ::testing::Test {
protected:
    // The rogue listens at another loopback address on the remote's own port,
    // so a host mapping alone takes the connection there.
    TokenRun() : server_({}, {{"private.git", "alice", kToken}}), rogue_("127.0.0.2", server_.port()) {}

    void SetUp() override {
        std::vector<IdentityProfile> profiles;
        ASSERT_FALSE(test::write_work_identity(url(), profiles, store_path_).has_value());
        work_ = profiles[0];
        vault_.put(credential_target_v2(
                       CredentialKey{"work", "127.0.0.1:" + std::to_string(server_.port()), "alice", "/private"}),
                   kToken);
    }
    void TearDown() override { fs::remove(store_path_); }

    std::string url() const { return server_.url("private.git"); }
    std::string mapping() const { return "127.0.0.1:" + std::to_string(server_.port()) + ":127.0.0.2"; }
    std::string rogue_proxy() const { return "http://127.0.0.2:" + std::to_string(server_.port()); }

    // Plain git with the same configuration and the credential as a header.
    void plain_git_ls_remote(const fs::path& repo) {
        const EnvPairs header = {
            {"GIT_CONFIG_COUNT", "1"},
            {"GIT_CONFIG_KEY_0", "http." + url() + ".extraHeader"},
            {"GIT_CONFIG_VALUE_0", "Authorization: Basic " + base64_encode("alice:" + kToken)},
        };
        (void)run_git_process(repo.string(), {"ls-remote", "origin"}, header, 60);
    }

    // The program's token runs: a command run with the identity, and the
    // probe of the identity check.
    void token_runs(const fs::path& repo) {
        (void)run_git_authenticated(repo.string(), {"ls-remote", "origin"}, work_, url(), vault_);
        (void)run_git_authenticated(repo.string(), {"fetch", "origin"}, work_, url(), vault_);
        Result<ProbeTarget> target = read_probe_target(repo.string());
        if (!target) {
            ADD_FAILURE() << target.error();
            return;
        }
        (void)token_probe(*target, "alice", kToken);
    }

    test::GitHttpsServer server_;
    test::RogueHttpsServer rogue_;
    IdentityProfile work_;
    MemoryTokenVault vault_;
    std::string store_path_;
};

struct Setting {
    std::string key;
    std::string value;
};

TEST_F(TokenRun, TheRepositorysOwnConfigurationSendsTheTokenNowhereElse) {
    test::TempDir files("tovik-token-run");
    // The rogue's certificate in a CA folder of the repository's choice.
    fs::create_directories(files / "ca");
    fs::copy_file(rogue_.certificate(), files / "ca" / "rogue.pem");
    const std::string host = "https://127.0.0.1:" + std::to_string(server_.port());

    struct Case {
        std::string what;
        std::vector<Setting> settings;       // in .git/config
        std::vector<Setting> included;       // in a file .git/config includes
        bool without_user_ca = false;        // no GIT_SSL_CAINFO: the system's trust alone
        std::vector<Setting> worktree = {};  // in config.worktree
    };
    const std::vector<Case> cases = {
        {"host mapping, verification off", {{"http.curloptResolve", mapping()}, {"http.sslVerify", "false"}}, {}},
        {"both for the remote's URL",
         {{"http." + url() + "/.curloptResolve", mapping()}, {"http." + url() + "/.sslVerify", "false"}},
         {}},
        {"both for the host",
         {{"http." + host + ".curloptResolve", mapping()}, {"http." + host + ".sslVerify", "false"}},
         {}},
        {"proxy", {{"http.proxy", rogue_proxy()}, {"http.sslVerify", "false"}}, {}},
        {"proxy for the URL",
         {{"http." + url() + ".proxy", rogue_proxy()}, {"http." + url() + ".sslVerify", "false"}},
         {}},
        {"remote's proxy", {{"remote.origin.proxy", rogue_proxy()}, {"http.sslVerify", "false"}}, {}},
        {"CA folder", {{"http.curloptResolve", mapping()}, {"http.sslCAPath", (files / "ca").string()}}, {}},
        {"CA file", {{"http.curloptResolve", mapping()}, {"http.sslCAInfo", rogue_.certificate()}}, {}, true},
        {"redirects followed",
         {{"http.curloptResolve", mapping()}, {"http.sslVerify", "false"}, {"http.followRedirects", "true"}},
         {}},
        {"from an included file", {}, {{"http.curloptResolve", mapping()}, {"http.sslVerify", "false"}}},
        {"from config.worktree", {}, {}, false, {{"http.curloptResolve", mapping()}, {"http.sslVerify", "false"}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const fs::path repo = files / ("repo" + std::to_string(i));
        test::init_repo(repo);
        test::git(repo, {"remote", "add", "origin", url()});
        for (const Setting& s : c.settings) test::git(repo, {"config", "--add", s.key, s.value});
        if (!c.included.empty()) {
            const fs::path include = files / ("included" + std::to_string(i));
            for (const Setting& s : c.included)
                test::git(repo, {"config", "--file", include.string(), "--add", s.key, s.value});
            test::git(repo, {"config", "include.path", include.string()});
        }
        if (!c.worktree.empty()) {
            test::git(repo, {"config", "extensions.worktreeConfig", "true"});
            for (const Setting& s : c.worktree) test::git(repo, {"config", "--worktree", "--add", s.key, s.value});
        }
        std::optional<ScopedVariable> no_user_ca;
        if (c.without_user_ca) no_user_ca.emplace("GIT_SSL_CAINFO", std::nullopt);

        const size_t before = rogue_.authorized_requests();
        plain_git_ls_remote(repo);
        const size_t set_up = rogue_.authorized_requests();
        ASSERT_GT(set_up, before) << "plain git did not go to the other machine";

        token_runs(repo);
        EXPECT_EQ(rogue_.authorized_requests(), set_up);
    }
}

// The user's own configuration keeps its effect where the repository names
// the same settings: here the user's own mapping or proxy, and verification
// off, take the run to the other machine.
TEST_F(TokenRun, TheUsersOwnSettingsStand) {
    test::TempDir files("tovik-token-run");
    struct Case {
        std::string what;
        std::vector<Setting> repository;
        std::vector<Setting> global;
    };
    const std::vector<Case> cases = {
        {"mapping",
         {{"http.curloptResolve", "127.0.0.1:" + std::to_string(server_.port()) + ":127.0.0.1"},
          {"http.sslVerify", "true"}},
         {{"http.curloptResolve", mapping()}, {"http.sslVerify", "false"}}},
        {"proxy",
         {{"http.proxy", ""}, {"remote.origin.proxy", ""}, {"http.sslVerify", "true"}},
         {{"http.proxy", rogue_proxy()}, {"http.sslVerify", "false"}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const fs::path repo = files / ("repo" + std::to_string(i));
        test::init_repo(repo);
        test::git(repo, {"remote", "add", "origin", url()});
        for (const Setting& s : c.repository) test::git(repo, {"config", "--add", s.key, s.value});
        for (const Setting& s : c.global) test::git(repo, {"config", "--global", "--add", s.key, s.value});
        struct Unset {
            const fs::path& repo;
            const std::vector<Setting>& global;
            ~Unset() {
                for (const Setting& s : global)
                    (void)run_git_process(repo.string(), {"config", "--global", "--unset-all", s.key}, {}, 60);
            }
        } unset{repo, c.global};

        const size_t before = rogue_.authorized_requests();
        (void)run_git_authenticated(repo.string(), {"ls-remote", "origin"}, work_, url(), vault_);
        EXPECT_GT(rogue_.authorized_requests(), before);
    }
}

// Without anything of the kind in the repository the run gets no extra
// settings, and a run with them still authenticates where the token belongs.
TEST_F(TokenRun, ARepositoryWithoutSuchSettingsGetsNoneAndTheTokenStillWorks) {
    test::TempDir files("tovik-token-run");
    const fs::path repo = files / "repo";
    test::init_repo(repo);
    test::git(repo, {"remote", "add", "origin", url()});
    Result<std::vector<ConfigSetting>> none = token_run_settings(repo.string(), url());
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_TRUE(none->empty());

    test::git(repo, {"config", "http.sslVerify", "false"});
    test::git(repo, {"config", "http.postBuffer", "1048576"});
    Result<std::vector<ConfigSetting>> some = token_run_settings(repo.string(), url());
    ASSERT_TRUE(some.ok()) << some.error();
    ASSERT_EQ(some->size(), 1u);
    EXPECT_EQ((*some)[0].key, "http.sslverify");
    EXPECT_EQ((*some)[0].value, "true");
    Result<std::string> listed = run_git_authenticated(repo.string(), {"ls-remote", "origin"}, work_, url(), vault_);
    EXPECT_TRUE(listed.ok()) << listed.error();
}

}  // namespace
}  // namespace tovik
