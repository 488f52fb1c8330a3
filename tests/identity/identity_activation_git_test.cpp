// The window's remote check against a real git server: started from App,
// run on its worker, taken in by the frame.

#include "identity/identity_activation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/app.hpp"
#include "app/frame.hpp"
#include "app/identity_actions.hpp"
#include "app/identity_check_drain.hpp"
#include "identity/git_https_server.hpp"
#include "identity/remote_access.hpp"
#include "settings/repo_bindings.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class IdentityRemoteCheckGit : public ::testing::Test {
protected:
    // The server is made once for the suite, outside any one test.
    void SetUp() override { TOVIK_SKIP_ON_WINDOWS(test::GitHttpsServer::kNoHttps); }
    // The server is built once, before any test runs, because its constructor changes this
    // process's environment (the CA file for git and the proxy variables). It serves one public
    // repository and one private repository that needs Basic authentication as alice.
    static void SetUpTestSuite() { server = new test::GitHttpsServer({"public.git"}, {{"private.git", "alice", "t0k"}}); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // An open repository whose origin is `url`, and an active identity
    // without authentication addresses.
    void open_repo(const std::string& url) {
        // The repository lives in this test's own temporary directory, so every test starts from a
        // fresh clone-free repository with one commit and an origin pointing at the server.
        const fs::path repo = dir / "repo";
        test::init_repo(repo);
        test::write_file(repo / "a.txt", "a");
        test::commit_all(repo, "first");
        test::git(repo, {"remote", "add", "origin", url});
        app.repo.repo_path = repo.string();
        app.repo.repo_name = "repo";
        // An empty snapshot is enough: start_identity_remote_check does nothing while the snapshot
        // is missing.
        app.repo.snapshot = std::make_shared<RepoSnapshot>();
        IdentityProfile alice;
        alice.id = "alice";
        alice.label = "工作";
        alice.name = "Alice";
        alice.email = "alice@example.com";
        // The profile has no authentication entries, so the check against the private repository
        // cannot send credentials and fails with the message about missing HTTPS addresses.
        app.identity.identity_store.profiles = {alice};
        app.identity.identity_store.active_id = "alice";
        // The window's list is a copy of the store's profiles; activate_identity takes an index
        // into this list.
        app.identity.identity_profiles = app.identity.identity_store.profiles;
        // The binding store is read here so the public test can later see whether the repository
        // was bound to alice.
        app.settings.binding_store = load_binding_store().store;  // in this process's temporary HOME
    }

    // Runs the frame's intake until the check has ended.
    void wait_for_check() {
        // The deadline keeps a check that never ends from hanging the suite: after 60 seconds the
        // loop stops and the assertion below fails.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        FrameContext frame;
        // Each pass sleeps 20 ms, stamps the frame with the current time and lets
        // drain_identity_check take in the result; the task is cleared once the worker's answer
        // has been handled, which ends the loop.
        while (app.identity.identity_check_task && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            frame.now = std::chrono::steady_clock::now();
            drain_identity_check(app, frame);
        }
        ASSERT_FALSE(app.identity.identity_check_task) << "the check did not end";
    }

    static test::GitHttpsServer* server;
    test::TempDir dir;
    App app;
};

test::GitHttpsServer* IdentityRemoteCheckGit::server = nullptr;

TEST_F(IdentityRemoteCheckGit, FailedCheckIsRecordedAndExplained) {
    open_repo(server->url("private.git"));
    start_identity_remote_check(app);
    ASSERT_TRUE(app.identity.identity_check_task);
    EXPECT_EQ(app.identity.identity_check_task->repo_path, app.repo.repo_path);
    EXPECT_EQ(app.identity.identity_check_task->identity_id, "alice");
    EXPECT_EQ(app.status.status_text, "正在验证当前身份能否连接此仓库的远程…");
    // The check runs without setting op.busy; switching identity is still refused below because a
    // check task exists.
    EXPECT_FALSE(app.op.busy);

    // While it runs the identity cannot be switched.
    activate_identity(app, 0);
    EXPECT_EQ(app.status.status_text, "正在执行 Git 操作或验证身份，请完成后再切换身份。");

    wait_for_check();
    // Results are keyed by repository path; at() throws if the check recorded nothing for this
    // path, and get_if yields null when the outcome is not Failed.
    const auto* failed = std::get_if<remote_outcome::Failed>(&app.identity.remote_check_results.at(app.repo.repo_path));
    ASSERT_TRUE(failed);
    EXPECT_TRUE(starts_with(failed->text, "当前身份未配置 HTTPS 认证地址和用户名；")) << failed->text;
    // The repository is marked as checked by the user, whatever the outcome.
    EXPECT_TRUE(app.identity.user_checked_repos.count(app.repo.repo_path));
    EXPECT_EQ(app.status.result_message, "此仓库未关联到当前身份：" + failed->text +
                                      "\n\n请检查网络连接，以及当前身份的 HTTPS 地址、认证用户名和令牌。");
    EXPECT_EQ(app.status.status_text, "就绪");
}

TEST_F(IdentityRemoteCheckGit, PublicRepositoryIsBoundAsPublicOnceTheCheckStillHolds) {
    const std::string url = server->url("public.git");
    open_repo(url);
    start_identity_remote_check(app);
    wait_for_check();

    const IdentityProfile& alice = app.identity.identity_store.profiles[0];
    // Binding a public repository depends on a second verification of the remote. The test asks
    // reverify_lost_remote_message itself, with no authentication and alice's profile, and accepts
    // either branch: a reason means nothing is bound and the reason is shown; no reason means the
    // Public outcome, the status text and the binding are expected.
    if (std::optional<std::string> reason = reverify_lost_remote_message(app.repo.repo_path, url, {}, alice)) {
        // The check could not be confirmed afterwards: nothing is bound.
        EXPECT_EQ(app.status.result_message, *reason);
        EXPECT_TRUE(app.identity.remote_check_results.empty());
    } else {
        EXPECT_TRUE(std::holds_alternative<remote_outcome::Public>(app.identity.remote_check_results.at(app.repo.repo_path)));
        EXPECT_EQ(app.status.status_text,
                  "这是公开仓库：已匿名验证可读取，并加入当前身份的仓库列表；推送仍需有写入权限的令牌。");
        EXPECT_TRUE(is_bound_to_identity(app.settings.binding_store.bindings, app.repo.repo_path, "alice"));
    }
}

}  // namespace
}  // namespace tovik
