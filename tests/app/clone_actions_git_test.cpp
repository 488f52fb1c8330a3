// The clone dialog's actions on App: the refusals of "开始克隆", a clone
// taken in like every other operation, and the branch listing.
#include "app/clone_actions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/jobs.hpp"
#include "identity/git_https_server.hpp"
#include "support/operation_wait.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
namespace fs = std::filesystem;

// A profile with the given id and label and fixed name and email fields.
IdentityProfile profile(std::string id, std::string label) {
    IdentityProfile p;
    p.id = std::move(id);
    p.label = std::move(label);
    p.name = "N";
    p.email = "n@example.com";
    return p;
}

TEST(StartClone, BlankFieldsAndAVanishedIdentityStartNothing) {
    App app;
    // A URL made only of spaces counts as blank.
    app.clone.clone_url_input = "   ";
    app.clone.clone_folder_input = "/tmp";
    EXPECT_FALSE(start_clone(app));
    EXPECT_FALSE(app.op.busy);
    EXPECT_EQ(app.status.result_message, std::string("请输入远程地址和克隆目标目录"));

    app.clone.clone_url_input = "https://example.com/r.git";
    // The chosen identity names a profile that the store does not have.
    app.clone.clone_identity_choice = "gone";
    app.identity.identity_store.profiles = {profile("a", "甲")};
    app.identity.identity_store.active_id = "a";
    EXPECT_FALSE(start_clone(app));
    EXPECT_FALSE(app.op.busy);
    // The choice is cleared, which makes the clone follow the active identity.
    EXPECT_FALSE(app.clone.clone_identity_choice);
    EXPECT_EQ(app.status.result_message,
              std::string("克隆面板选中的身份已不存在，已改回“跟随当前启用身份”；请确认后重试。"));
    // No progress channel was opened for a refused start.
    EXPECT_FALSE(app.clone.clone_progress_rx);
    // Following the active identity now, the dialog stands for it.
    ASSERT_TRUE(clone_panel_identity(app));
    EXPECT_EQ(clone_panel_identity(app)->id, "a");
}

class CloneFromServer : public ::testing::Test {
protected:
    // The server is started with shared.git as the single repository it serves.
    CloneFromServer() : server_({"shared.git"}, {}) {}
    test::GitHttpsServer server_;
    TempDir dir_{"tovik-app-clone"};
};

TEST_F(CloneFromServer, AFinishedCloneIsOpenedAndItsProgressRowEnds) {
    App app = load_app_state();
    app.repo.selected_tab = WorkspaceTab::Branches;
    // The URL is padded with spaces, yet the clone succeeds.
    app.clone.clone_url_input = "  " + server_.url("shared.git") + " ";
    app.clone.clone_folder_input = dir_.str();
    // A progress line left over from earlier is cleared when the clone starts.
    app.clone.clone_progress_text = CloneProgress{"旧的", 0.5f};
    ASSERT_TRUE(start_clone(app));
    EXPECT_TRUE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "正在克隆仓库…");
    EXPECT_TRUE(app.clone.clone_progress_rx);
    EXPECT_FALSE(app.clone.clone_progress_text);
    // The clone is not marked as a repository being opened.
    EXPECT_FALSE(app.repo.opening_repository);
    EXPECT_FALSE(start_clone(app));  // one operation at a time

    ASSERT_TRUE(test::wait_for_operation(app));
    EXPECT_EQ(app.status.result_message, std::nullopt);
    // The finished clone is opened from a folder named after the remote repository, inside the
    // chosen folder.
    EXPECT_EQ(app.repo.repo_path, test::utf8_text(fs::canonical(dir_ / "shared")));
    EXPECT_EQ(app.status.status_text, "仓库状态已更新");
    EXPECT_FALSE(app.clone.clone_progress_rx);
    EXPECT_FALSE(app.clone.clone_progress_text);
    // The selected tab is kept when the cloned repository opens.
    EXPECT_EQ(app.repo.selected_tab, WorkspaceTab::Branches);
    // The fields keep what was typed.
    EXPECT_EQ(app.clone.clone_url_input, "  " + server_.url("shared.git") + " ");
}

void wait_for_listing(App& app) {
    // Polls results until the listing ends or 60 seconds pass. On a timeout it returns quietly,
    // and the caller's ASSERT on clone_branches_loading reports it.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (app.clone.clone_branches_loading && std::chrono::steady_clock::now() < deadline) {
        poll_operation_results(app, std::chrono::steady_clock::now());
        std::this_thread::sleep_for(5ms);
    }
}

TEST_F(CloneFromServer, TheListingFillsTheChooserAndDropsAChoiceItLacks) {
    App app;
    app.clone.clone_url_input = "  ";
    // A blank URL is refused before anything starts.
    start_clone_branch_listing(app);
    EXPECT_FALSE(app.clone.clone_branches_loading);
    EXPECT_EQ(app.clone.clone_branches_message, std::string("请先填写远程仓库地址"));

    app.clone.clone_url_input = server_.url("shared.git");
    // The chosen branch is one the server does not have, so the listing clears the choice.
    app.clone.clone_branch_choice = "gone";
    start_clone_branch_listing(app);
    EXPECT_TRUE(app.clone.clone_branches_loading);
    EXPECT_FALSE(app.clone.clone_branches_message);
    EXPECT_FALSE(app.op.busy);  // a listing is no user operation
    wait_for_listing(app);
    ASSERT_FALSE(app.clone.clone_branches_loading);
    EXPECT_EQ(app.clone.clone_branches, std::vector<std::string>{"main"});
    EXPECT_EQ(app.clone.clone_default_branch, std::nullopt);  // the server's HEAD names no branch
    EXPECT_FALSE(app.clone.clone_branch_choice);
    EXPECT_FALSE(app.clone.clone_branches_message);

    // A failed listing empties the list but keeps the chosen branch.
    app.clone.clone_branch_choice = "main";
    app.clone.clone_url_input = server_.url("missing.git");
    start_clone_branch_listing(app);
    wait_for_listing(app);
    EXPECT_TRUE(app.clone.clone_branches.empty());
    EXPECT_FALSE(app.clone.clone_default_branch);
    EXPECT_EQ(app.clone.clone_branch_choice, std::string("main"));
    ASSERT_TRUE(app.clone.clone_branches_message);
    // rfind from position 0 returning 0 means the message starts with git's error prefix.
    EXPECT_EQ(app.clone.clone_branches_message->rfind("Git 命令失败：", 0), 0u);
}

}  // namespace
}  // namespace tovik
