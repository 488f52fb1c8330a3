// The job convention and the result drain, through the start methods and
// the frame tick, on real repositories.
#include "app/jobs.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "ui/dialog_rules.hpp"
#include "app/frame.hpp"
#include "support/operation_wait.hpp"
#include "support/test_support.hpp"
#include "support/unprivileged.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Drains until the running operation has delivered (or fails the test).
void wait_for_result(App& app) { ASSERT_TRUE(test::wait_for_operation(app)); }

// Reads the persisted recent-repositories list from the test home's config folder. Comparing the
// whole text checks the JSON layout too: a two-space indent and one path per line.
std::string recent_file_text() {
    return test::read_file(test::test_home() / ".config" / "tovik" / "repositories.json");
}

// Covers three things: the typed path is trimmed, a subfolder resolves to the repository root, and
// the root is what gets remembered.
TEST(OpenRepositoryJob, SubfolderWithBlanksOpensTheRootAndIsRemembered) {
    TempDir dir;
    test::init_repo(dir / "repo");
    test::write_file(dir / "repo" / "sub" / "f.txt", "x\n");
    App app = load_app_state();
    // The blanks around the path must be trimmed before the job looks it up. The path names a
    // subfolder, not the root.
    start_open_repository(app, "  " + (dir / "repo" / "sub").string() + "  ");
    // Starting is synchronous up to this point. The busy flag, the reading status and the first
    // monitor counter raise are all set before the worker delivers anything.
    EXPECT_TRUE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "正在读取仓库…");
    EXPECT_EQ(app.sync.monitor.op_counter, 1u);
    wait_for_result(app);
    EXPECT_EQ(app.status.status_text, "仓库状态已更新");
    EXPECT_EQ(app.repo.repo_path, (dir / "repo").string());
    ASSERT_TRUE(app.repo.snapshot);
    // The only content is the untracked file under sub, so the snapshot has a single entry.
    EXPECT_EQ(app.repo.snapshot->entries.size(), 1u);
    // Raised by the result, and by the monitor's reset for the newly opened folder.
    EXPECT_EQ(app.sync.monitor.op_counter, 3u);
    // The remembered path is the root, not the subfolder that was asked for.
    EXPECT_EQ(recent_file_text(), "[\n  \"" + (dir / "repo").string() + "\"\n]");
}

// Warnings Git prints while reading status are appended to the success status line. The first
// warning is shown in full and any others only as a count.
TEST(OpenRepositoryJob, GitsWarningAboutAnUnreadableFolderIsOnTheStatusLine) {
    // The body is compiled only off Windows because it relies on chmod. It also runs only
    // unprivileged, since a privileged process could still read a folder with mode 0.
    TOVIK_RUN_UNPRIVILEGED();
#ifndef _WIN32
    TempDir dir;
    test::init_repo(dir / "repo");
    test::write_file(dir / "repo" / "a" / "f.txt", "x\n");
    test::write_file(dir / "repo" / "b" / "f.txt", "x\n");
    // Both guards are created before either folder is locked, so each guarded folder's mode is put
    // back when the test leaves scope.
    const test::RestoreMode restore_a(dir / "repo" / "a");
    const test::RestoreMode restore_b(dir / "repo" / "b");
    // Mode 0 makes a/ unreadable, which is what makes Git print the warning checked below.
    ASSERT_EQ(::chmod((dir / "repo" / "a").c_str(), 0), 0);
    App app = load_app_state();
    start_open_repository(app, (dir / "repo").string());
    wait_for_result(app);
    EXPECT_EQ(app.status.status_text, "仓库状态已更新 · Git 警告：warning: could not open directory 'a/': Permission denied");

    // With both folders unreadable, the test does not fix which one Git names first. So only the
    // common prefix is checked, plus the suffix carrying the count of one further warning.
    ASSERT_EQ(::chmod((dir / "repo" / "b").c_str(), 0), 0);
    start_open_repository(app, (dir / "repo").string());
    wait_for_result(app);
    EXPECT_TRUE(starts_with(app.status.status_text, "仓库状态已更新 · Git 警告：warning: could not open directory '")) << app.status.status_text;
    EXPECT_TRUE(ends_with(app.status.status_text, "': Permission denied（另有 1 条）")) << app.status.status_text;
#endif
}

// A folder with no repository above it fails with a message offering initialisation and records
// the folder as init_candidate. Initialising it then opens it like any other repository.
TEST(OpenRepositoryJob, PlainFolderOffersInitialisationWhichOpensTheNewRepository) {
    TempDir dir;
    const std::string folder = (dir / "plain").string();
    std::filesystem::create_directory(folder);
    App app = load_app_state();
    start_open_repository(app, folder);
    wait_for_result(app);
    ASSERT_TRUE(app.status.result_message);
    EXPECT_EQ(*app.status.result_message,
              "所选文件夹不是 Git 仓库：" + folder +
                  "\n\nGit 在此目录及其上级未找到仓库元数据。请选择仓库目录或其子目录；如果这是本地项目文件夹，"
                  "可点击“初始化 Git 仓库”创建本地仓库，或点击“克隆远程仓库”获取已有仓库。");
    // The failure leaves the status at the idle text rather than an error status, and opens
    // nothing.
    EXPECT_EQ(app.status.status_text, "就绪");
    EXPECT_EQ(app.status.init_candidate, folder);
    // The dialog heading and the init offer are derived from the message together with whether a
    // candidate exists.
    const ErrorDialogInputs dialog = error_dialog_inputs(*app.status.result_message, app.status.init_candidate.has_value());
    EXPECT_EQ(error_dialog_heading(dialog), "无法打开仓库");
    EXPECT_TRUE(dialog.offer_init);
    EXPECT_TRUE(app.repo.repo_path.empty());

    // The candidate is passed straight to the init job. Its result opens the new repository and
    // clears the candidate.
    start_init_repository(app, *app.status.init_candidate);
    EXPECT_EQ(app.status.status_text, "正在初始化 Git 仓库…");
    wait_for_result(app);
    EXPECT_EQ(app.status.status_text, "仓库状态已更新");
    EXPECT_EQ(app.repo.repo_path, folder);
    EXPECT_FALSE(app.status.init_candidate);
    // The new repository's HEAD must point at main; it is read back through git itself.
    EXPECT_EQ(trim(test::git(folder, {"symbolic-ref", "HEAD"})), "refs/heads/main");
}

TEST(OpenRepositoryJob, AFolderNameWithALineFeedIsOfferedWhole) {
    TempDir dir;
    // The first line alone names another existing folder: parsing the
    // message back would offer that one instead.
    std::filesystem::create_directory(dir / "a");
    const std::string folder = (dir / "a\nb").string();
    std::filesystem::create_directory(folder);
    App app = load_app_state();
    start_open_repository(app, folder);
    wait_for_result(app);
    // The candidate must come from the requested path itself. Here the message would put the line
    // feed in the middle of the path.
    EXPECT_EQ(app.status.init_candidate, folder);
}

// A regular file and a missing path both fail plainly. Neither sets a candidate, so the dialog
// uses the generic heading.
TEST(OpenRepositoryJob, FileAndMissingFolderTexts) {
    TempDir dir;
    test::write_file(dir / "file", "x");
    App app = load_app_state();
    start_open_repository(app, (dir / "file").string());
    wait_for_result(app);
    EXPECT_EQ(app.status.result_message, "仓库路径不是目录。");
    EXPECT_EQ(error_dialog_heading(error_dialog_inputs(*app.status.result_message, false)), "操作失败");
    EXPECT_FALSE(app.status.init_candidate);

    start_open_repository(app, (dir / "missing").string());
    wait_for_result(app);
    // The missing-folder message carries the path, followed by the OS error description and its
    // code in parentheses.
    EXPECT_EQ(app.status.result_message,
              "无法打开仓库目录：" + (dir / "missing").string() + " (No such file or directory (os error 2))");
}

// While a job runs, both a second open and a direct start_operation must be refused without
// touching the status or the monitor counter.
TEST(OpenRepositoryJob, SecondStartWhileBusyChangesNothing) {
    TempDir dir;
    test::init_repo(dir / "a");
    test::init_repo(dir / "b");
    App app = load_app_state();
    start_open_repository(app, (dir / "a").string());
    // The marker shows whether either refused start writes the status line.
    app.status.status_text = "marker";
    const uint64_t counter = app.sync.monitor.op_counter;
    start_open_repository(app, (dir / "b").string());
    EXPECT_FALSE(start_operation(app, "其他", [](OperationGuard&) {}));
    EXPECT_EQ(app.status.status_text, "marker");
    EXPECT_EQ(app.sync.monitor.op_counter, counter);
    wait_for_result(app);
    EXPECT_EQ(app.repo.repo_path, (dir / "a").string());  // the first job's receiver is still the one drained
}

// Reopening the open path counts as a refresh and keeps the tab and the worktree filter. Opening a
// different path resets the tab to History and clears the filter.
TEST(OpenRepositoryJob, RefreshKeepsTheViewOpeningAnotherResetsIt) {
    TempDir dir;
    test::init_repo(dir / "a");
    test::init_repo(dir / "b");
    App app = load_app_state();
    start_open_repository(app, (dir / "a").string());
    wait_for_result(app);
    EXPECT_EQ(app.repo.selected_tab, WorkspaceTab::History);
    app.repo.selected_tab = WorkspaceTab::Worktree;
    app.worktree.worktree_selection.filter = "src";

    start_open_repository(app, (dir / "a").string());
    wait_for_result(app);
    EXPECT_EQ(app.repo.selected_tab, WorkspaceTab::Worktree);
    EXPECT_EQ(app.worktree.worktree_selection.filter, "src");

    start_open_repository(app, (dir / "b").string());
    wait_for_result(app);
    EXPECT_EQ(app.repo.selected_tab, WorkspaceTab::History);
    EXPECT_EQ(app.worktree.worktree_selection.filter, "");
    EXPECT_EQ(app.repo.repo_path, (dir / "b").string());
}

// A result delivered by hand through a fresh channel, as a worker would.
void deliver(App& app, OperationResult result) {
    // The sender goes out of scope on return. The receiver therefore sees one queued result
    // followed by a closed channel, and the result must be taken first.
    auto [tx, rx] = make_channel<OperationResult>();
    // Busy is set by hand because no start_operation ran to set it.
    app.op.busy = true;
    app.op.op_rx = std::move(rx);
    tx.send(std::move(result));
}

// The smallest snapshot that counts as a successful result: only a path and a head.
RepoSnapshot snapshot_of(const std::string& path) {
    RepoSnapshot s;
    s.path = path;
    s.head = "main";
    return s;
}

// On success, the spin's end is rounded up to a whole turn measured from its start. A result at
// 1000 ms gives an end at 1600 ms, and one at 300 ms gives 800 ms, so a turn here is 800 ms. On
// failure the spin stops at once.
TEST(PollOperationResults, SpinEndsOnAWholeTurnAfterSuccessAndAtOnceAfterFailure) {
    TempDir dir;
    App app = load_app_state();
    const Instant t0 = std::chrono::steady_clock::now();
    app.op.refresh_spin_start = t0;
    deliver(app, OperationResult(snapshot_of(dir.str())));
    poll_operation_results(app, t0 + 1000ms);
    ASSERT_TRUE(app.op.refresh_spin_end);
    EXPECT_EQ(*app.op.refresh_spin_end, t0 + 1600ms);
    // end_refresh_spin clears the spin only once now has reached the end; 1599 ms is one
    // millisecond short.
    end_refresh_spin(app, t0 + 1599ms);
    EXPECT_TRUE(app.op.refresh_spin_start);
    // While the spin lasts, frames are requested every 16 ms. Once it ends, the idle interval is
    // 100 ms.
    EXPECT_EQ(request_next_frame(app), 16ms);
    end_refresh_spin(app, t0 + 1600ms);
    EXPECT_FALSE(app.op.refresh_spin_start);
    EXPECT_FALSE(app.op.refresh_spin_end);
    EXPECT_EQ(request_next_frame(app), 100ms);

    app.op.refresh_spin_start = t0;
    deliver(app, OperationResult(snapshot_of(dir.str())));
    poll_operation_results(app, t0 + 300ms);
    EXPECT_EQ(*app.op.refresh_spin_end, t0 + 800ms);

    app.op.refresh_spin_start = t0;
    // The end left over from the previous round is cleared, so the failure case starts from a spin
    // with only a start.
    app.op.refresh_spin_end.reset();
    deliver(app, OperationResult(Failure{"boom"}));
    poll_operation_results(app, t0 + 300ms);
    EXPECT_FALSE(app.op.refresh_spin_start);
    EXPECT_FALSE(app.op.refresh_spin_end);
}

// Each case gives a failure text, then the status it should produce, whether the commit box stays
// open with its message, and the dialog heading. Only the refresh-failed-after-success prefix
// closes the box and empties the message. committing_message is cleared in every case.
TEST(PollOperationResults, FailurePrefixesChooseStatusAndCommitBox) {
    struct Case {
        std::string text;
        std::string status;
        bool box_open_after;
        std::string heading;
    };
    const Case cases[] = {
        {"操作已完成，但仓库状态刷新失败：x", "操作已完成，请刷新仓库状态", false, "操作已完成，刷新失败"},
        {"拉取失败：远程拒绝", "拉取失败 · 查看原因", true, "拉取失败"},
        {"Git 命令失败：nope", "就绪", true, "操作失败"},
    };
    for (const Case& c : cases) {
        App app = load_app_state();
        app.worktree.commit_message = "msg";
        app.op.committing_message = "msg";
        app.worktree.commit_box_open = true;
        deliver(app, OperationResult(Failure{c.text}));
        poll_operation_results(app, std::chrono::steady_clock::now());
        EXPECT_FALSE(app.op.busy);
        EXPECT_EQ(app.status.status_text, c.status) << c.text;
        EXPECT_EQ(app.status.result_message, c.text);
        EXPECT_EQ(app.worktree.commit_box_open, c.box_open_after) << c.text;
        // The commit message survives exactly when the box stays open.
        EXPECT_EQ(app.worktree.commit_message, c.box_open_after ? "msg" : "") << c.text;
        EXPECT_FALSE(app.op.committing_message);
        EXPECT_EQ(error_dialog_heading(error_dialog_inputs(c.text, false)), c.heading);
    }
}

// On success, the message is emptied only if it still equals the text being committed. Here it was
// edited meanwhile, so it is kept, while the box still closes.
TEST(PollOperationResults, MessageEditedDuringTheCommitIsKept) {
    TempDir dir;
    App app = load_app_state();
    app.op.committing_message = "first";
    app.worktree.commit_message = "first, then edited";
    app.worktree.commit_box_open = true;
    deliver(app, OperationResult(snapshot_of(dir.str())));
    poll_operation_results(app, std::chrono::steady_clock::now());
    EXPECT_EQ(app.worktree.commit_message, "first, then edited");
    EXPECT_FALSE(app.worktree.commit_box_open);
}

// Both a worker that returns without sending and one that throws must end the operation with the
// vanished-worker text instead of leaving it busy.
TEST(PollOperationResults, AWorkerThatEndsWithoutSendingIsReported) {
    App app = load_app_state();
    ASSERT_TRUE(start_operation(app, "正在工作…", [](OperationGuard&) { /* returns without a result */ }));
    wait_for_result(app);
    EXPECT_EQ(app.status.result_message, std::string(kWorkerVanishedText));
    EXPECT_EQ(app.status.status_text, "就绪");

    ASSERT_TRUE(start_operation(app, "正在工作…", [](OperationGuard&) { throw std::runtime_error("bad"); }));
    wait_for_result(app);
    ASSERT_TRUE(app.status.result_message);
    // The thrown case only has to start with the vanished text, so more may follow it.
    EXPECT_TRUE(starts_with(*app.status.result_message, kWorkerVanishedText));

    // A sender gone without any guard (no worker at all) is reported too.
    {
        // The block drops the sender at once. The receiver therefore sees a closed channel with
        // nothing queued.
        auto [tx, rx] = make_channel<OperationResult>();
        app.op.busy = true;
        app.op.op_rx = std::move(rx);
    }
    poll_operation_results(app, std::chrono::steady_clock::now());
    EXPECT_FALSE(app.op.busy);
    EXPECT_EQ(app.status.result_message, std::string(kWorkerVanishedText));
}

// All queued progress updates are drained in one poll, and only the last one reaches the status
// and clone_progress_text.
TEST(PollOperationResults, OnlyTheLastCloneProgressOfAFrameCounts) {
    App app = load_app_state();
    auto [tx, rx] = make_channel<CloneProgress>();
    app.clone.clone_progress_rx = std::move(rx);
    tx.send({"接收对象 10%", 0.1f});
    tx.send({"接收对象 20%", 0.2f});
    tx.send({"解析增量 30%", 0.3f});
    poll_operation_results(app, std::chrono::steady_clock::now());
    EXPECT_EQ(app.status.status_text, "正在克隆仓库 · 解析增量 30%");
    ASSERT_TRUE(app.clone.clone_progress_text);
    EXPECT_EQ(app.clone.clone_progress_text->text, "解析增量 30%");
    // The receiver stays in place because its sender is still alive in this scope.
    EXPECT_TRUE(app.clone.clone_progress_rx);
}

// A diff result is applied only when both its generation and its key match the current request.
// Each poll clears diff_rx whether the result was applied or dropped.
TEST(PollOperationResults, LateDiffResultsAreDropped) {
    App app = load_app_state();
    app.worktree.diff_generation = 5;
    app.worktree.diff_key = "unstaged:a.txt";
    app.worktree.diff_text = "正在读取文件差异…";
    // The fields are the key, the text, the hunk states and the generation. Generation 4 against
    // the current 5 is dropped, the b.txt key is dropped, and only the third result is applied.
    const DiffLoad stale_generation{"unstaged:a.txt", "old", {}, 4};
    const DiffLoad other_key{"unstaged:b.txt", "other", {}, 5};
    const DiffLoad current{"unstaged:a.txt", "new", {HunkState::RolledBack}, 5};
    for (const DiffLoad& load : {stale_generation, other_key, current}) {
        auto [tx, rx] = make_channel<Result<DiffLoad>>();
        app.worktree.diff_rx = std::move(rx);
        tx.send(load);
        poll_operation_results(app, std::chrono::steady_clock::now());
        EXPECT_FALSE(app.worktree.diff_rx);
    }
    EXPECT_EQ(app.worktree.diff_text, "new");
    EXPECT_EQ(app.worktree.hunk_states, std::vector<HunkState>{HunkState::RolledBack});
}

TEST(FrameTick, RunsItsStepsInOrder) {
    std::vector<std::string_view> seen;
    std::vector<FrameStep> watched;
    // Each real step still runs, so later steps see what earlier ones did.
    for (const FrameStep& step : frame_steps()) {
        // The step is copied into the lambda because the loop reference does not outlive the loop.
        watched.push_back({step.name, [&seen, step](App& app, FrameContext& frame) {
                               seen.push_back(step.name);
                               step.run(app, frame);
                           }});
    }

    App app = load_app_state();
    FrameContext frame{std::chrono::steady_clock::now()};
    run_frame_steps(app, frame, watched);
    const std::vector<std::string_view> expected = {"poll_operation_results",
                                                    "end_refresh_spin",
                                                    "refresh_folder_facts",
                                                    "advance_rollback_task",
                                                    "advance_folder_delete_task",
                                                    "drain_identity_check",
                                                    "refuse_close_during_task",
                                                    "tick_monitor",
                                                    "reverify_bound_repositories",
                                                    "drain_recheck_results",
                                                    "open_first_visible_repository",
                                                    "recent_background_work",
                                                    "request_next_frame"};
    EXPECT_EQ(seen, expected);
    // With no job, no spin and nothing open, the last step requests the 100 ms idle interval.
    EXPECT_EQ(frame.next_frame, 100ms);
}

// The first entry of the recent list is opened only when the list is neither expanded to all
// entries nor being managed, no job runs and no repository is open.
TEST(FrameTick, OpensTheFirstVisibleRepositoryOnlyWhenIdleAndNothingIsOpen) {
    TempDir dir;
    test::init_repo(dir / "first");
    test::init_repo(dir / "second");
    const std::string first = (dir / "first").string();

    App app = load_app_state();
    app.recent.recent_repos = {first, (dir / "second").string()};
    app.recent.show_all_repositories = true;  // the full list never opens anything by itself
    FrameContext frame{std::chrono::steady_clock::now()};
    tick_frame(app, frame);
    EXPECT_FALSE(app.op.busy);

    app.recent.show_all_repositories = false;
    app.recent.manage_recent_repositories = true;
    tick_frame(app, frame);
    EXPECT_FALSE(app.op.busy);

    app.recent.manage_recent_repositories = false;
    tick_frame(app, frame);
    // The tick itself started the open job for the first entry.
    EXPECT_TRUE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "正在读取仓库…");
    wait_for_result(app);
    EXPECT_EQ(app.repo.repo_path, first);

    // Something open: nothing more is opened.
    frame.now = std::chrono::steady_clock::now();
    tick_frame(app, frame);
    // A repository is now open, so the tick starts no job.
    EXPECT_FALSE(app.op.busy);
}

// open_recent_repository checks the folder before starting anything. Both failures set a message
// and leave busy false, and a folder without .git gets wording specific to a recent entry.
TEST(OpenRecentRepository, ExplainsMissingFoldersAndMissingGit) {
    TempDir dir;
    std::filesystem::create_directory(dir / "nogit");
    App app = load_app_state();
    open_recent_repository(app, (dir / "nogit").string());
    ASSERT_TRUE(app.status.result_message);
    EXPECT_TRUE(starts_with(*app.status.result_message, "所选文件夹不是 Git 仓库：" + (dir / "nogit").string() +
                                                     "\n\n这条最近仓库记录对应的文件夹缺少 .git。"));
    open_recent_repository(app, (dir / "gone").string());
    EXPECT_TRUE(starts_with(*app.status.result_message, "最近仓库文件夹不存在：" + (dir / "gone").string() + "\n\n"));
    EXPECT_FALSE(app.op.busy);
}

}  // namespace
}  // namespace tovik
