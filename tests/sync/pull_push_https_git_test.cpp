// Pull and push of a private repository on a real HTTPS server on loopback,
// authenticated with the token of an identity.
#include <gtest/gtest.h>

#include <filesystem>

#include "identity/auth_env.hpp"
#include "identity/git_https_server.hpp"
#include "identity/identity_store.hpp"
#include "identity/memory_token_vault.hpp"
#include "support/test_support.hpp"
#include "sync/pull_push.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

const std::string kToken = "pull-push-token-4711";
const std::string kWrongToken = "wrong-token-0815";

class PrivateRemote : public ::testing::Test {
protected:
    PrivateRemote() : server_({}, {{"private.git", "alice", kToken}}) {}

    void SetUp() override {
        store_path_ = *identity_store_path();
        identity_.id = "work";
        identity_.label = "工作";
        identity_.name = "Worker";
        identity_.email = "worker@example.com";
        identity_.auth_entries = {{server_.url("private.git"), "alice", false}};
        IdentityStore store;
        store.path = store_path_;
        store.profiles = {identity_};
        store.active_id = identity_.id;
        store.writable = true;
        ASSERT_FALSE(write_identity_store(store).has_value());
        target_ = credential_target_v2(
            CredentialKey{"work", "127.0.0.1:" + std::to_string(server_.port()), "alice", "/private"});
        vault_.put(target_, kToken);

        // The working copy talks HTTPS; the outside clone writes to the
        // served repository directly.
        const std::string bare = server_.repo_path("private.git");
        test::git(dir_.path(), {"clone", "-q", "-b", "main", bare, work().string()});
        test::git(work(), {"config", "user.name", "Worker"});
        test::git(work(), {"config", "user.email", "worker@example.com"});
        test::git(work(), {"remote", "set-url", "origin", server_.url("private.git")});
        test::git(dir_.path(), {"clone", "-q", "-b", "main", bare, other().string()});
        test::git(other(), {"config", "user.name", "Outside"});
        test::git(other(), {"config", "user.email", "outside@example.com"});
    }
    void TearDown() override { fs::remove(store_path_); }

    fs::path work() const { return dir_ / "work"; }
    fs::path other() const { return dir_ / "other"; }
    std::string rev(const fs::path& repo, const std::string& what) const {
        return std::string(trim(test::git(repo, {"rev-parse", what})));
    }

    OperationResult run(std::vector<std::string> args) {
        return run_pull_push(PullPushJob{work().string(), std::move(args), identity_}, vault_);
    }

    test::GitHttpsServer server_;
    test::TempDir dir_{"tovik-https-sync"};
    IdentityProfile identity_;
    test::MemoryTokenVault vault_;
    std::string store_path_;
    std::string target_;
};

TEST_F(PrivateRemote, TheTokenPullsAndPushes) {
    test::write_file(other() / "b.txt", "b\n");
    test::commit_all(other(), "outside");
    test::git(other(), {"push", "-q", "origin", "main"});

    OperationResult pulled = run({"pull", "--rebase", "origin", "main"});
    ASSERT_TRUE(pulled.ok()) << pulled.outcome.error();
    EXPECT_EQ(rev(work(), "HEAD"), rev(other(), "HEAD"));

    test::write_file(work() / "c.txt", "c\n");
    test::commit_all(work(), "here");
    OperationResult pushed = run({"push", "origin", "HEAD:refs/heads/main"});
    ASSERT_TRUE(pushed.ok()) << pushed.outcome.error();
    EXPECT_EQ(rev(fs::path(server_.repo_path("private.git")), "main"), rev(work(), "HEAD"));

    const std::string config = test::read_file(work() / ".git" / "config");
    EXPECT_EQ(config.find(kToken), std::string::npos);
}

TEST_F(PrivateRemote, ARefusedTokenGivesTheAuthenticationRowWithoutTheToken) {
    vault_.put(target_, kWrongToken);
    const std::string before = rev(work(), "HEAD");
    OperationResult pulled = run({"pull", "--rebase", "origin", "main"});
    ASSERT_FALSE(pulled.ok());
    const std::string& text = pulled.outcome.error();
    EXPECT_TRUE(text.starts_with("拉取失败：拉取失败 · 远程认证未通过\n")) << text;

    test::write_file(work() / "c.txt", "c\n");
    test::commit_all(work(), "here");
    OperationResult pushed = run({"push", "origin", "HEAD:refs/heads/main"});
    ASSERT_FALSE(pushed.ok());
    EXPECT_TRUE(pushed.outcome.error().starts_with("Git 命令失败：")) << pushed.outcome.error();

    for (const std::string& shown : {text, pushed.outcome.error()}) {
        for (const std::string& secret : {kToken, kWrongToken, base64_encode("alice:" + kWrongToken)}) {
            EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
        }
    }
    EXPECT_EQ(rev(fs::path(server_.repo_path("private.git")), "main"), before);
}

}  // namespace
}  // namespace tovik
