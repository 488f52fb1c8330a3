// The folder deletion as the frame carries it: the check's answer, the
// confirmation's conditions, the deletion job, the follow-up on the recent
// list, the bindings and the open repository, and the window's close refused
// only while the deletion runs.
#include "app/folder_delete_actions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/app_state.hpp"
#include "app/frame.hpp"
#include "settings/recent_repos.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = test::fs;

// Each test gets a committed repository holding src/a.txt, with a plain folder named other beside
// it. The recent list also names repo/src and repo spelled with a trailing "//". This lets a test
// check that deletion drops every entry inside the deleted folder or spelling it differently.
struct FolderDeleteFlow : testing::Test {
    TempDir dir{"tovik-fdelete-app"};
    App app;
    std::string repo;
    std::string other;

    void SetUp() override {
        test::init_repo(dir / "repo");
        test::write_file(dir / "repo" / "src" / "a.txt", "a");
        test::commit_all(dir / "repo", "first");
        test::write_file(dir / "other" / "b.txt", "b");
        repo = (dir / "repo").string();
        other = (dir / "other").string();
        app.recent.recent_repos = {repo, other, repo + "/src", repo + "//"};
        // Saving the recent list writes into the temporary directory, where a test can read it
        // back.
        app.recent.recent_repos_file = (dir / "repositories.json").string();
    }

    // One host frame. The task is advanced before the close request is judged, so a result that
    // arrives in the same frame finishes the task first and the close goes through.
    void tick(bool close_requested = false) {
        FrameContext frame;
        frame.now = std::chrono::steady_clock::now();
        frame.close_requested = close_requested;
        advance_folder_delete_task(app, frame);
        refuse_close_during_task(app, frame);
        last_refused = frame.refuse_close;
    }

    // Frames until the task leaves `State` (at most a minute: the jobs run
    // git and read every file, which a loaded machine makes slow).
    template <typename State>
    void tick_while() {
        // When the minute passes the loop just stops, and the caller's next assertion on the state
        // fails instead of the test hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::holds_alternative<State>(app.folder_delete.folder_delete_task) &&
               std::chrono::steady_clock::now() < deadline) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    folder_delete::Confirming* confirming() {
        return std::get_if<folder_delete::Confirming>(&app.folder_delete.folder_delete_task);
    }

    // The dialog's answer for the frame, with the task as the host takes it.
    void settle(bool close, bool start) {
        // The task is moved out and the slot is left empty. settle_folder_delete_window owns the
        // task for the frame, and whatever state it stores back becomes the next one; a cancel
        // stores nothing, so the slot stays empty.
        FolderDeleteTask task = std::move(app.folder_delete.folder_delete_task);
        app.folder_delete.folder_delete_task = std::monostate{};
        settle_folder_delete_window(app, std::move(task), close, start, std::chrono::steady_clock::now());
    }

    bool last_refused = false;
};

TEST_F(FolderDeleteFlow, TheWholeDeletionOfTheOpenRepository) {
    app.repo.repo_path = repo;
    app.repo.repo_name = "repo";
    app.worktree.commit_message = "draft";
    app.repo.selected_tab = WorkspaceTab::History;
    // The check runs as a job, and the operation is marked busy at once.
    start_folder_delete_check(app, repo, std::chrono::steady_clock::now());
    ASSERT_TRUE(app.op.busy);
    // Closing the window while the check runs is allowed.
    tick(true);
    EXPECT_FALSE(last_refused);
    tick_while<folder_delete::Checking>();
    ASSERT_TRUE(confirming());
    EXPECT_EQ(app.status.status_text, "请完成三步确认；确认前不会删除文件。");
    EXPECT_EQ(confirming()->step, 0);

    // A start request before every condition holds starts nothing.
    const std::string path_text = canonical_path_text(confirming()->plan);
    confirming()->reviewed = true;
    confirming()->understood = true;
    confirming()->typed_path = path_text;
    settle(false, true);
    ASSERT_TRUE(confirming());  // step 0
    confirming()->step = 2;
    // The typed text must equal the canonical path exactly. A trailing space, a trailing slash or
    // nothing at all each keep the dialog confirming.
    for (const std::string& wrong : {path_text + " ", path_text + "/", std::string()}) {
        confirming()->typed_path = wrong;
        settle(false, true);
        ASSERT_TRUE(confirming()) << wrong;
    }
    confirming()->typed_path = path_text;
    settle(false, true);
    ASSERT_TRUE(std::holds_alternative<folder_delete::Running>(app.folder_delete.folder_delete_task));
    EXPECT_EQ(app.status.status_text, "正在删除已确认的本地文件夹…");
    // While it runs neither the dialog nor the window closes.
    settle(true, false);
    ASSERT_TRUE(std::holds_alternative<folder_delete::Running>(app.folder_delete.folder_delete_task));

    tick_while<folder_delete::Running>();
    auto* finished = std::get_if<folder_delete::Finished>(&app.folder_delete.folder_delete_task);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished->deleted) << finished->message;
    // The message names the canonical path, so the expected text resolves the temporary directory
    // the same way.
    EXPECT_EQ(finished->message, "已删除磁盘上的整个文件夹：" + fs::canonical(dir.path()).string() +
                                     "/repo\n本地提交、分支、未提交文件及该目录中的其他内容均已删除。远程仓库未修改。");
    EXPECT_FALSE(fs::exists(dir / "repo"));
    // Every recent entry for the folder is gone (repo, repo/src and repo//), both in memory and in
    // the saved file, while other stays.
    EXPECT_EQ(app.recent.recent_repos, (std::vector<std::string>{other}));
    EXPECT_EQ(load_recent_repositories(app.recent.recent_repos_file).entries, (std::vector<std::string>{other}));
    // The open repository was the one deleted, so its path, its name and the draft commit message
    // are cleared, and the tab returns to Worktree.
    EXPECT_EQ(app.repo.repo_path, "");
    EXPECT_EQ(app.repo.repo_name, "");
    EXPECT_EQ(app.worktree.commit_message, "");
    EXPECT_EQ(app.repo.selected_tab, WorkspaceTab::Worktree);
    EXPECT_EQ(app.status.status_text, "本地文件夹已删除");
    EXPECT_TRUE(app.op.busy);  // held until the dialog is closed

    // Closing the finished dialog empties the task and releases busy, while the completion status
    // stays.
    settle(true, false);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app.folder_delete.folder_delete_task));
    EXPECT_FALSE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "本地文件夹已删除");
}

TEST_F(FolderDeleteFlow, CancellingTheCheckOrTheConfirmationLeavesTheFolder) {
    start_folder_delete_check(app, repo, std::chrono::steady_clock::now());
    // Cancelling while the check still runs raises op_counter by one and releases busy without
    // waiting for the check's answer.
    const uint64_t counter = app.sync.monitor.op_counter;
    settle(true, false);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app.folder_delete.folder_delete_task));
    EXPECT_FALSE(app.op.busy);
    EXPECT_EQ(app.sync.monitor.op_counter, counter + 1);
    EXPECT_EQ(app.status.status_text, "已取消删除，文件夹未修改。");

    start_folder_delete_check(app, repo, std::chrono::steady_clock::now());
    tick_while<folder_delete::Checking>();
    ASSERT_TRUE(confirming());
    settle(true, false);
    EXPECT_EQ(app.status.status_text, "已取消删除，文件夹未修改。");
    // Cancelling at the confirmation also leaves every file in place.
    EXPECT_TRUE(fs::exists(dir / "repo" / "src" / "a.txt"));
}

TEST_F(FolderDeleteFlow, ARefusedCheckIsShownAsAFinishedTask) {
    // A directory symlink inside the folder makes the check refuse. The refusal arrives as a
    // Finished task with deleted false, and the status goes back to its ready text.
    fs::create_directory_symlink(dir / "other", dir / "repo" / "link");
    start_folder_delete_check(app, repo, std::chrono::steady_clock::now());
    tick_while<folder_delete::Checking>();
    auto* finished = std::get_if<folder_delete::Finished>(&app.folder_delete.folder_delete_task);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(finished->deleted);
    EXPECT_TRUE(finished->message.starts_with("文件夹包含链接、重解析点或特殊文件 ")) << finished->message;
    EXPECT_EQ(app.status.status_text, "就绪");
}

TEST_F(FolderDeleteFlow, CompletionRemovesEveryFormOfTheFolderAndUnbindsEach) {
    FolderDeletePlan plan;
    plan.requested_path = repo + "//";
    plan.canonical_path = repo;
    app.repo.repo_path = other;
    std::vector<std::string> unbound;
    // The unbind step is injected. It is called once for each recent entry that is the folder or
    // lies inside it, in list order, and each call receives the list that will remain.
    const std::string message = complete_folder_deletion(
        app, plan, [&](BindingStore&, std::string_view folder, const std::vector<std::string>& remaining) {
            unbound.emplace_back(folder);
            EXPECT_EQ(remaining, (std::vector<std::string>{other}));
            // Failing the second call does not stop the third, and the failure is appended to the
            // returned message.
            return unbound.size() == 2 ? std::optional(StoreError::invalid(kBindingStore, "second")) : std::nullopt;
        });
    EXPECT_EQ(unbound, (std::vector<std::string>{repo, repo + "/src", repo + "//"}));
    EXPECT_EQ(app.recent.recent_repos, (std::vector<std::string>{other}));
    EXPECT_EQ(app.repo.repo_path, other);  // another folder stays open
    // With no git facts in the plan, the message describes a plain folder.
    EXPECT_EQ(message, "已删除磁盘上的整个文件夹：" + repo +
                           "\n这是没有 .git 的普通文件夹，其中的全部本地文件和子目录均已删除。远程仓库未修改。"
                           "\n仓库身份绑定清理失败：仓库身份绑定无效：second");

    // A save that fails is told, and the entry is gone from memory anyway.
    app.recent.recent_repos = {repo, other};
    // A regular file where the list file's directory should be makes the save fail. The failure
    // and a restart warning end the message, and the in-memory list is still pruned.
    test::write_file(dir / "a-file", "x");
    app.recent.recent_repos_file = (dir / "a-file" / "repositories.json").string();
    const std::string failed = complete_folder_deletion(
        app, plan, [](BindingStore&, std::string_view, const std::vector<std::string>&) { return std::nullopt; });
    EXPECT_NE(failed.find("\n最近仓库列表保存失败："), std::string::npos) << failed;
    EXPECT_TRUE(failed.ends_with("；重启后可能仍显示这条失效记录。")) << failed;
    EXPECT_EQ(app.recent.recent_repos, (std::vector<std::string>{other}));
}

TEST_F(FolderDeleteFlow, TheWindowCloseIsRefusedOnlyWhileADeletionRuns) {
    // Every state except Running lets a requested close through, including a check that is still
    // in progress.
    const std::vector<std::function<FolderDeleteTask()>> idle = {
        [] { return FolderDeleteTask{}; },
        [] { return FolderDeleteTask{folder_delete::Checking{make_channel<FolderDeleteMessage>().second}}; },
        [] { return FolderDeleteTask{folder_delete::Confirming{}}; },
        [] { return FolderDeleteTask{folder_delete::Finished{"x", true}}; },
    };
    for (size_t i = 0; i < idle.size(); ++i) {
        App fresh;
        fresh.folder_delete.folder_delete_task = idle[i]();
        FrameContext frame;
        frame.close_requested = true;
        refuse_close_during_task(fresh, frame);
        EXPECT_FALSE(frame.refuse_close) << i;
    }
    auto [sender, receiver] = make_channel<FolderDeleteMessage>();
    app.folder_delete.folder_delete_task = folder_delete::Running{std::move(receiver)};
    // Without a close request nothing is refused. With one during Running the close is refused,
    // and the status asks the user to wait.
    tick(false);
    EXPECT_FALSE(last_refused);
    tick(true);
    EXPECT_TRUE(last_refused);
    EXPECT_EQ(app.status.status_text, "正在删除或回退本地仓库，请等待操作结果后再关闭程序。");
    // In the frame the result arrives the task is finished before the close
    // request is looked at.
    sender.send(Failure{"失败"});
    tick(true);
    EXPECT_FALSE(last_refused);
    EXPECT_TRUE(std::holds_alternative<folder_delete::Finished>(app.folder_delete.folder_delete_task));
}

}  // namespace
}  // namespace tovik
