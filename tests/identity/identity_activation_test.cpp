// Making an identity the active one from the window.

#include "identity/identity_activation.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "identity/identity_store.hpp"
#include "app/app.hpp"
#include "support/test_support.hpp"
#include "app/identity_actions.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

IdentityProfile profile(const std::string& id, const std::string& label) {
    IdentityProfile p;
    p.id = id;
    p.label = label;
    p.name = "Name " + id;
    p.email = id + "@example.com";
    return p;
}

class ActivateIdentity : public ::testing::Test {
protected:
    // The store file is only named, not written, so a file on disk proves that activation saved
    // the store. The Verified result and the ahead count of 3 are there to show whether activation
    // clears them.
    ActivateIdentity() {
        app.identity.identity_store.path = (dir / "identities-v3.json").string();
        app.identity.identity_store.profiles = {profile("alice", "工作"), profile("bob", "个人")};
        app.identity.identity_store.active_id = "alice";
        app.identity.identity_store.writable = true;
        app.identity.identity_profiles = app.identity.identity_store.profiles;
        app.settings.editor_profile_index = 0;
        app.settings.editor_label = "工作";
        app.repo.repo_path = (dir / "repo").string();
        app.repo.repo_name = "repo";
        app.repo.snapshot = std::make_shared<RepoSnapshot>();
        app.status.status_text = "仓库状态已更新";
        app.identity.remote_check_results[app.repo.repo_path] = remote_outcome::Verified{};
        app.sync.repo_ahead_counts[app.repo.repo_path] = 3;
    }

    // The active id the store file holds now.
    std::optional<std::string> stored_active_id() const {
        // Reading the file back, rather than the in-memory store, checks that the new active id
        // was persisted.
        IdentityResult<IdentityStore> loaded = load_identity_store_at(app.identity.identity_store.path);
        EXPECT_TRUE(loaded.ok());
        return loaded->active_id;
    }

    // Every refusal leaves the store unwritten, alice active, the editor on alice, the repository
    // open and the single recorded result in place; only the status text may differ.
    void expect_nothing_but_status_changed(const std::string& status) {
        EXPECT_EQ(app.status.status_text, status);
        EXPECT_EQ(app.identity.identity_store.active_id, "alice");
        EXPECT_FALSE(fs::exists(app.identity.identity_store.path));
        EXPECT_EQ(app.settings.editor_profile_index, 0u);
        EXPECT_EQ(app.settings.editor_label, "工作");
        EXPECT_EQ(app.repo.repo_path, (dir / "repo").string());
        EXPECT_TRUE(app.repo.snapshot);
        EXPECT_EQ(app.identity.remote_check_results.size(), 1u);
    }

    test::TempDir dir;
    App app;
};

// Index 2 lies past the two-profile list, so the call returns without touching even the status
// text.
TEST_F(ActivateIdentity, IndexOutsideTheListDoesNothing) {
    activate_identity(app, 2);
    expect_nothing_but_status_changed("仓库状态已更新");
}

// Both the busy flag and a running check task lead to the same refusal text and no result dialog.
TEST_F(ActivateIdentity, RefusedWhileAnOperationOrACheckRuns) {
    app.op.busy = true;
    activate_identity(app, 1);
    expect_nothing_but_status_changed("正在执行 Git 操作或验证身份，请完成后再切换身份。");
    EXPECT_FALSE(app.status.result_message);

    app.op.busy = false;
    app.status.status_text = "仓库状态已更新";
    // The sender stays alive to the end of the test; the task only has to exist for activation to
    // be refused.
    auto [sender, receiver] = make_channel<Result<RemoteAccessResult>>();
    app.identity.identity_check_task = IdentityCheckTask{std::move(receiver), app.repo.repo_path, "alice", {}};
    activate_identity(app, 1);
    expect_nothing_but_status_changed("正在执行 Git 操作或验证身份，请完成后再切换身份。");
    EXPECT_FALSE(app.status.result_message);
}

// Switching to bob keeps the open repository, which has a snapshot, shows all repositories,
// refills the editor from bob's profile and drops the remote results and ahead counts of the
// previous identity.
TEST_F(ActivateIdentity, AnotherIdentityKeepsAnUnboundRepositoryAndShowsAllRepositories) {
    app.recent.show_all_repositories = false;
    activate_identity(app, 1);

    EXPECT_EQ(app.identity.identity_store.active_id, "bob");
    EXPECT_EQ(stored_active_id(), "bob");
    EXPECT_EQ(app.repo.repo_path, (dir / "repo").string());
    EXPECT_TRUE(app.repo.snapshot);
    EXPECT_TRUE(app.recent.show_all_repositories);
    EXPECT_EQ(app.settings.editor_profile_index, 1u);
    EXPECT_EQ(app.settings.editor_label, "个人");
    EXPECT_EQ(app.settings.editor_name, "Name bob");
    EXPECT_EQ(app.settings.editor_email, "bob@example.com");
    EXPECT_TRUE(app.identity.remote_check_results.empty());
    EXPECT_TRUE(app.sync.repo_ahead_counts.empty());
    EXPECT_EQ(app.status.status_text, "已启用提交身份：个人");
    EXPECT_FALSE(app.status.result_message);
}

// Without a snapshot the repository is closed on switching, and the list is not widened to all
// repositories.
TEST_F(ActivateIdentity, AnotherIdentityClosesARepositoryWithoutSnapshot) {
    app.repo.snapshot.reset();
    activate_identity(app, 1);
    EXPECT_EQ(app.identity.identity_store.active_id, "bob");
    EXPECT_TRUE(app.repo.repo_path.empty());
    EXPECT_TRUE(app.repo.repo_name.empty());
    EXPECT_FALSE(app.recent.show_all_repositories);
    EXPECT_EQ(app.status.status_text, "已启用提交身份：个人");
}

// Activating the already active identity still writes the store and clears the results, restores
// the editor index from empty to 0, and filters the list back to this identity's repositories.
TEST_F(ActivateIdentity, TheActiveIdentityAgainKeepsTheRepositoryAndFiltersTheList) {
    app.recent.show_all_repositories = true;
    app.settings.editor_profile_index.reset();
    activate_identity(app, 0);
    EXPECT_EQ(app.identity.identity_store.active_id, "alice");
    EXPECT_EQ(stored_active_id(), "alice");
    EXPECT_EQ(app.repo.repo_path, (dir / "repo").string());
    EXPECT_TRUE(app.repo.snapshot);
    EXPECT_FALSE(app.recent.show_all_repositories);
    EXPECT_EQ(app.settings.editor_profile_index, 0u);
    EXPECT_TRUE(app.identity.remote_check_results.empty());
    EXPECT_EQ(app.status.status_text, "已启用提交身份：工作");
}

// A read-only store refuses the change: the error goes into the result dialog with the
// invalid-configuration prefix, the status returns to ready and the editor, repository and
// recorded result stay as they were.
TEST_F(ActivateIdentity, StoreThatCannotBeWrittenChangesNothingButTheResultDialog) {
    app.identity.identity_store.writable = false;
    activate_identity(app, 1);
    EXPECT_EQ(app.identity.identity_store.active_id, "alice");
    EXPECT_EQ(app.status.status_text, "就绪");
    ASSERT_TRUE(app.status.result_message);
    EXPECT_EQ(*app.status.result_message, "身份配置无效：" + std::string(kIdentityStoreReadOnlyText));
    EXPECT_EQ(app.settings.editor_profile_index, 0u);
    EXPECT_EQ(app.settings.editor_label, "工作");
    EXPECT_TRUE(app.repo.snapshot);
    EXPECT_EQ(app.identity.remote_check_results.size(), 1u);
}

// Index 2 exists in the window's list of three but not in the store's two profiles, so the lookup
// by id fails and is reported instead of activating anything.
TEST_F(ActivateIdentity, IdentityGoneFromTheStoreIsReported) {
    // The window's list still shows an identity the store no longer has.
    app.identity.identity_profiles.push_back(profile("carol", "旧"));
    activate_identity(app, 2);
    EXPECT_EQ(app.identity.identity_store.active_id, "alice");
    EXPECT_EQ(app.status.result_message, "身份配置无效：要启用的身份不存在");
    EXPECT_EQ(app.status.status_text, "就绪");
}

// A check starts only with an active id that matches a profile, a snapshot, a non-empty repository
// path and no running check; every refusal leaves the status text alone.
TEST(StartIdentityRemoteCheck, DoesNothingWithoutActiveIdentityRepositoryOrWhileACheckRuns) {
    App app;
    app.identity.identity_store.profiles = {profile("alice", "工作")};
    app.repo.repo_path = "/nowhere/repo";
    app.repo.snapshot = std::make_shared<RepoSnapshot>();
    app.status.status_text = "原状态";

    start_identity_remote_check(app);  // no active identity
    app.identity.identity_store.active_id = "ghost";
    start_identity_remote_check(app);  // active id without a profile
    EXPECT_FALSE(app.identity.identity_check_task);

    app.identity.identity_store.active_id = "alice";
    app.repo.snapshot.reset();
    start_identity_remote_check(app);  // no snapshot
    app.repo.snapshot = std::make_shared<RepoSnapshot>();
    app.repo.repo_path.clear();
    start_identity_remote_check(app);  // no repository
    EXPECT_FALSE(app.identity.identity_check_task);
    EXPECT_EQ(app.status.status_text, "原状态");

    app.repo.repo_path = "/nowhere/repo";
    auto [sender, receiver] = make_channel<Result<RemoteAccessResult>>();
    // A check that is already running is kept: the new call neither replaces it nor points it at
    // the current repository.
    app.identity.identity_check_task = IdentityCheckTask{std::move(receiver), "/elsewhere", "alice", {}};
    start_identity_remote_check(app);  // a check already runs
    EXPECT_EQ(app.identity.identity_check_task->repo_path, "/elsewhere");
    EXPECT_EQ(app.status.status_text, "原状态");
}

}  // namespace
}  // namespace tovik
