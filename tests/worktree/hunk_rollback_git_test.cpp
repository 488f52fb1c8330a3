/*
 * Tests hunk rollback end to end against real repositories. The fixture commits a 30-line f.txt
 * and points the temporary-folder variable at a private folder, so that tmp_is_empty proves every
 * patch file was removed. Most tests set up an App the way the diff pane would, with a snapshot,
 * diff key, text, path and sometimes hunk states. They then call request_hunk_rollback or
 * request_file_rollback to get a HunkRollbackRequest, run rollback_hunk_job synchronously, and
 * check the working tree, index and HEAD. Other tests cover the refusals when HEAD or the diff
 * changes, commit hunks reversed where they now stand, the confirmation flow and the dialog texts.
 */
#include "worktree/hunk_rollback.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "git/repo_open.hpp"
#include "app/app.hpp"
#include "support/test_support.hpp"
#include "worktree/diff_load.hpp"
#include "app/hunk_rollback_actions.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = test::fs;

// Ten numbered lines; hunks far enough apart that git keeps them separate.
std::string numbered(int count, int changed_a = -1, int changed_b = -1, const char* mark = " changed") {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += "line " + std::to_string(i);
        if (i == changed_a || i == changed_b) text += mark;
        text += "\n";
    }
    return text;
}

// The patch files land in the temporary folder; each test gets its own so
// that a file left behind can be seen.
class HunkRollback : public ::testing::Test {
public:
    // Members are initialised in declaration order, so `tmp` already exists when `tmp_variable`
    // reads its path.
    TempDir repo{"tovik-hunk"};
    TempDir tmp{"tovik-hunk-tmp"};
    test::ScopedEnv tmp_variable{test::kTempFolderVariable, tmp.str()};

    // The first commit gives HEAD and the index the plain 30 lines that each test diffs against.
    void SetUp() override {
        test::init_repo(repo.path());
        test::write_file(repo / "f.txt", numbered(30));
        test::commit_all(repo.path(), "first");
    }

    std::string git(const std::vector<std::string>& args) { return test::git(repo.path(), args); }

    bool tmp_is_empty() const { return fs::is_empty(tmp.path()); }

    // The App as the working-tree pane leaves it with the unstaged diff of
    // `path` on screen.
    App app_showing_unstaged(const std::string& path) {
        // The false argument to worktree_file_diff selects the unstaged diff; the staged test
        // further down passes true.
        App app;
        app.repo.repo_path = repo.str();
        Result<RepoSnapshot> snapshot = open_repository(repo.str());
        EXPECT_TRUE(snapshot.ok());
        app.repo.snapshot = std::make_shared<const RepoSnapshot>(std::move(*snapshot));
        Result<DiffLoad> load = worktree_file_diff(repo.str(), path, false, 0);
        EXPECT_TRUE(load.ok());
        app.worktree.diff_key = load->key;
        app.worktree.diff_text = load->text;
        app.worktree.diff_path = path;
        return app;
    }
};

TEST_F(HunkRollback, OneUnstagedHunkGoesBackAndTheOtherHunkAndTheIndexStay) {
    // A staged edit in the middle, then two unstaged edits far apart.
    test::write_file(repo / "f.txt", numbered(30, 15, -1, " staged"));
    git({"add", "f.txt"});
    std::string worktree = numbered(30, 2, 28);
    worktree.replace(worktree.find("line 15\n"), 8, "line 15 staged\n");
    test::write_file(repo / "f.txt", worktree);
    const std::string index_before = git({"diff", "--cached"});

    App app = app_showing_unstaged("f.txt");
    ASSERT_TRUE(build_hunk_rollback_request(app).has_value());
    request_hunk_rollback(app, 0);
    ASSERT_TRUE(app.worktree.hunk_rollback_request.has_value());
    EXPECT_EQ(app.worktree.hunk_rollback_request->label.substr(0, 2), "@@");
    EXPECT_TRUE(std::holds_alternative<HunkSourceUnstaged>(app.worktree.hunk_rollback_request->source));

    // The job runs on this thread, outside the App's operation machinery.
    OperationResult result = rollback_hunk_job(*app.worktree.hunk_rollback_request, app.repo.repo_path);
    ASSERT_TRUE(result.ok()) << result.outcome.error();
    std::string expected = numbered(30, -1, 28);
    expected.replace(expected.find("line 15\n"), 8, "line 15 staged\n");
    EXPECT_EQ(test::read_file(repo / "f.txt"), expected);
    EXPECT_EQ(git({"diff", "--cached"}), index_before);
    EXPECT_TRUE(tmp_is_empty());
}

TEST_F(HunkRollback, TheWholeFileReturnsToTheIndexContent) {
    test::write_file(repo / "f.txt", numbered(30, 2, 15));
    std::string three = numbered(30, 2, 15);
    three.replace(three.find("line 28\n"), 8, "line 28 changed\n");
    test::write_file(repo / "f.txt", three);

    App app = app_showing_unstaged("f.txt");
    request_file_rollback(app);
    ASSERT_TRUE(app.worktree.hunk_rollback_request.has_value());
    EXPECT_EQ(app.worktree.hunk_rollback_request->label, "此文件的全部 3 个区块");
    EXPECT_TRUE(std::holds_alternative<HunkScopeAll>(app.worktree.hunk_rollback_request->scope));

    OperationResult result = rollback_hunk_job(*app.worktree.hunk_rollback_request, app.repo.repo_path);
    ASSERT_TRUE(result.ok()) << result.outcome.error();
    EXPECT_EQ(test::read_file(repo / "f.txt"), numbered(30));
    EXPECT_EQ(git({"status", "--porcelain"}), "");
    EXPECT_TRUE(tmp_is_empty());
}

// Each case changes the repository after the request is made and before the job runs. An edit
// changes the diff, while a commit or a branch switch moves HEAD. Each is refused, the file keeps
// its bytes and no patch file remains.
TEST_F(HunkRollback, ChangesBetweenRequestAndConfirmAreRefusedWithoutTouchingTheFile) {
    struct Case {
        const char* name;
        void (*change)(HunkRollback& t);
        const char* refusal;
    };
    const Case cases[] = {
        {"file edited", [](HunkRollback& t) { test::write_file(t.repo / "f.txt", numbered(30, 2, 20)); },
         kHunkDiffChangedText},
        {"commit made",
         [](HunkRollback& t) {
             test::write_file(t.repo / "other.txt", "x\n");
             t.git({"add", "other.txt"});
             t.git({"commit", "-m", "other"});
         },
         kHunkHeadMovedText},
        {"branch switched", [](HunkRollback& t) { t.git({"switch", "-c", "side"}); }, kHunkHeadMovedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(repo / "f.txt", numbered(30, 2));
        App app = app_showing_unstaged("f.txt");
        request_hunk_rollback(app, 0);
        ASSERT_TRUE(app.worktree.hunk_rollback_request.has_value());
        c.change(*this);
        const std::string before = test::read_file(repo / "f.txt");

        OperationResult result = rollback_hunk_job(*app.worktree.hunk_rollback_request, app.repo.repo_path);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.outcome.error(), c.refusal);
        EXPECT_EQ(test::read_file(repo / "f.txt"), before);
        EXPECT_TRUE(tmp_is_empty());
        // Returns to main so the next case starts there. After a case that stayed on main, git
        // only reports that it is already on that branch.
        git({"switch", "main"});
    }
}

TEST_F(HunkRollback, APatchThatNoLongerAppliesIsRefusedAndLeavesNoPatchFile) {
    // The request claims a diff that the working tree does not hold: the
    // re-read catches it before any patch is written.
    test::write_file(repo / "f.txt", numbered(30, 2));
    App app = app_showing_unstaged("f.txt");
    request_hunk_rollback(app, 0);
    ASSERT_TRUE(app.worktree.hunk_rollback_request.has_value());
    // A commit source whose diff matches but whose change is already gone
    // from the working tree: the check refuses.
    const std::string commit = test::commit_all(repo.path(), "second");
    test::write_file(repo / "f.txt", numbered(30, 2, -1, " other"));
    HunkRollbackRequest request = *app.worktree.hunk_rollback_request;
    request.source = HunkSourceCommit{commit, "f.txt"};
    request.expected_diff = *commit_patch(repo.str(), commit, std::string("f.txt"));
    request.expected_head = commit;

    OperationResult result = rollback_hunk_job(request, repo.str());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.outcome.error().rfind("此区块无法安全应用到当前工作区：", 0), 0u) << result.outcome.error();
    EXPECT_EQ(test::read_file(repo / "f.txt"), numbered(30, 2, -1, " other"));
    EXPECT_TRUE(tmp_is_empty());
}

TEST_F(HunkRollback, AHistoricalCommitHunkIsReverseAppliedWithoutTouchingTheCommitOrIndex) {
    const std::string commit = [&] {
        test::write_file(repo / "f.txt", numbered(30, 2, 28));
        return test::commit_all(repo.path(), "second");
    }();
    App app;
    app.repo.repo_path = repo.str();
    app.repo.snapshot = std::make_shared<const RepoSnapshot>(*open_repository(repo.str()));
    ASSERT_FALSE(app.repo.snapshot->commits.empty());
    ASSERT_EQ(app.repo.snapshot->commits[0].hash(), commit);
    // Row 0 is the newest commit, which the assert above ties to `commit`.
    app.history.selected_history_row = 0;
    Result<DiffLoad> load = commit_diff_in_root(repo.str(), commit, std::string("f.txt"), 0);
    ASSERT_TRUE(load.ok());
    app.worktree.diff_key = load->key;
    app.worktree.diff_text = load->text;
    // The request functions read the per-hunk states, as the already-rolled-back refusal below
    // shows.
    app.worktree.hunk_states = load->hunk_states;
    app.worktree.diff_path = "f.txt";

    request_hunk_rollback(app, 1);
    ASSERT_TRUE(app.worktree.hunk_rollback_request.has_value());
    const HunkRollbackConfirmTexts texts = hunk_rollback_confirm_texts(*app.worktree.hunk_rollback_request);
    // The commit id is cut to its first 7 characters in the source line.
    EXPECT_EQ(texts.source_line,
              "历史提交 " + commit.substr(0, 7) + " 的变更将反向应用到工作区；不会改写提交或暂存区。");
    EXPECT_EQ(texts.heading, "回滚区块");
    OperationResult result = rollback_hunk_job(*app.worktree.hunk_rollback_request, app.repo.repo_path);
    ASSERT_TRUE(result.ok()) << result.outcome.error();
    EXPECT_EQ(test::read_file(repo / "f.txt"), numbered(30, 2));
    EXPECT_EQ(git({"rev-parse", "HEAD"}), commit + "\n");
    EXPECT_EQ(git({"diff", "--cached"}), "");

    // After the refresh the hunk reads as rolled back, and asking again only
    // says so.
    Result<DiffLoad> again = commit_diff_in_root(repo.str(), commit, std::string("f.txt"), 0);
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(again->hunk_states.size(), 2u);
    EXPECT_EQ(again->hunk_states[1], HunkState::RolledBack);
    app.worktree.hunk_states = again->hunk_states;
    app.worktree.hunk_rollback_request.reset();
    request_hunk_rollback(app, 1);
    EXPECT_FALSE(app.worktree.hunk_rollback_request.has_value());
    EXPECT_EQ(app.status.status_text, kHunkAlreadyRolledBackText);
    request_file_rollback(app);
    EXPECT_FALSE(app.worktree.hunk_rollback_request.has_value());
    EXPECT_EQ(app.status.result_message, std::optional<std::string>(kFileHasBlockedHunksText));
}

TEST_F(HunkRollback, ARenamedFilesHunkGoesBackInTheFileAtItsNewNameAndNothingMoves) {
    std::string forty;
    for (int i = 1; i <= 40; ++i) forty += std::to_string(i) + "\n";
    test::write_file(repo / "old.txt", forty);
    test::commit_all(repo.path(), "a");
    git({"mv", "old.txt", "new.txt"});
    std::string changed = forty;
    // The offset after find points at the "20" line itself. Its two characters are replaced with
    // "twenty".
    changed.replace(changed.find("\n20\n") + 1, 2, "twenty");
    test::write_file(repo / "new.txt", changed);
    const std::string commit = test::commit_all(repo.path(), "b");
    // This confirms git pairs the two files as a rename ("R"), so the commit diff carries a rename
    // header.
    ASSERT_EQ(git({"diff", "--name-status", "--find-renames", "HEAD~1", "HEAD"}).substr(0, 1), "R");

    App app;
    app.repo.repo_path = repo.str();
    app.repo.snapshot = std::make_shared<const RepoSnapshot>(*open_repository(repo.str()));
    ASSERT_EQ(app.repo.snapshot->commits[0].hash(), commit);
    app.history.selected_history_row = 0;
    app.worktree.diff_path = "new.txt";

    // One hunk, then the whole file, each from the file as the commit left it.
    for (bool whole_file : {false, true}) {
        Result<DiffLoad> load = commit_diff_in_root(repo.str(), commit, std::string("new.txt"), 0);
        ASSERT_TRUE(load.ok()) << load.error();
        ASSERT_EQ(load->hunk_states, std::vector<HunkState>{HunkState::Revertible}) << load->text;
        app.worktree.diff_key = load->key;
        app.worktree.diff_text = load->text;
        app.worktree.hunk_states = load->hunk_states;
        if (whole_file)
            request_file_rollback(app);
        else
            request_hunk_rollback(app, 0);
        ASSERT_TRUE(app.worktree.hunk_rollback_request.has_value()) << app.status.result_message.value_or("");
        OperationResult result = rollback_hunk_job(*app.worktree.hunk_rollback_request, app.repo.repo_path);
        app.worktree.hunk_rollback_request.reset();
        ASSERT_TRUE(result.ok()) << result.outcome.error();

        EXPECT_EQ(test::read_file(repo / "new.txt"), forty) << whole_file;
        EXPECT_FALSE(fs::exists(repo / "old.txt")) << whole_file;
        EXPECT_EQ(git({"status", "--porcelain"}), " M new.txt\n") << whole_file;
        EXPECT_EQ(git({"rev-parse", "HEAD"}), commit + "\n");
        EXPECT_TRUE(tmp_is_empty());

        Result<DiffLoad> again = commit_diff_in_root(repo.str(), commit, std::string("new.txt"), 0);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again->hunk_states, std::vector<HunkState>{HunkState::RolledBack});
        // Restores new.txt to the commit's content so the whole-file pass starts from the same
        // state.
        git({"checkout", "--", "new.txt"});
    }
}

// Lines of `numbered(30)` from `first` to `last`, as text.
std::string numbered_block(int first, int last, int changed = -1) {
    std::string text;
    for (int i = first; i <= last; ++i) text += "line " + std::to_string(i) + (i == changed ? " changed" : "") + "\n";
    return text;
}

TEST_F(HunkRollback, ACommitHunkWhosePlaceChangedIsNotRevertedInALookAlikeCopyElsewhere) {
    test::write_file(repo / "f.txt", numbered(30, 11));
    const std::string commit = test::commit_all(repo.path(), "second");
    // Since then the hunk's own lines were edited, and a copy of the block as
    // the commit left it stands further down.
    std::string now = numbered_block(1, 9) + "line 10 edited\n" + numbered_block(11, 30, 11) + numbered_block(8, 14, 11);
    test::write_file(repo / "f.txt", now);

    Result<DiffLoad> load = commit_diff_in_root(repo.str(), commit, std::string("f.txt"), 0);
    ASSERT_TRUE(load.ok()) << load.error();
    EXPECT_EQ(load->hunk_states, std::vector<HunkState>{HunkState::NotRevertible});

    // Confirmed before the states said so: the job refuses on its own.
    const HunkRollbackRequest request{HunkScopeHunk{0}, HunkSourceCommit{commit, "f.txt"}, load->text, "@@", commit,
                                      "main"};
    OperationResult result = rollback_hunk_job(request, repo.str());
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.outcome.error().find(kHunkMovedText), std::string::npos) << result.outcome.error();
    EXPECT_EQ(test::read_file(repo / "f.txt"), now);
    EXPECT_TRUE(tmp_is_empty());
}

TEST_F(HunkRollback, ACommitHunkThatLaterEditsMovedIsRevertedWhereItStandsNow) {
    // The commit adds three lines near the top, so its second hunk's sides
    // start at different lines, and changes line 20.
    test::write_file(repo / "f.txt", numbered_block(1, 2) + "new a\nnew b\nnew c\n" + numbered_block(3, 30, 20));
    const std::string commit = test::commit_all(repo.path(), "second");
    // Later: five lines on top, and a copy of the changed block at the end.
    const std::string top = "top 1\ntop 2\ntop 3\ntop 4\ntop 5\n";
    const std::string copy = numbered_block(17, 23, 20);
    test::write_file(repo / "f.txt",
                     top + numbered_block(1, 2) + "new a\nnew b\nnew c\n" + numbered_block(3, 30, 20) + copy);

    Result<DiffLoad> load = commit_diff_in_root(repo.str(), commit, std::string("f.txt"), 0);
    ASSERT_TRUE(load.ok()) << load.error();
    ASSERT_EQ(load->hunk_states, (std::vector<HunkState>{HunkState::Revertible, HunkState::Revertible}));

    const HunkRollbackRequest one{HunkScopeHunk{1}, HunkSourceCommit{commit, "f.txt"}, load->text, "@@", commit,
                                  "main"};
    OperationResult result = rollback_hunk_job(one, repo.str());
    ASSERT_TRUE(result.ok()) << result.outcome.error();
    EXPECT_EQ(test::read_file(repo / "f.txt"), top + numbered_block(1, 2) + "new a\nnew b\nnew c\n" +
                                                   numbered_block(3, 30) + copy);
    Result<DiffLoad> after = commit_diff_in_root(repo.str(), commit, std::string("f.txt"), 0);
    ASSERT_TRUE(after.ok()) << after.error();
    // Only hunk 1 now reads RolledBack; hunk 0, the three added lines, is still Revertible.
    EXPECT_EQ(after->hunk_states, (std::vector<HunkState>{HunkState::Revertible, HunkState::RolledBack}));

    // The whole file: the other hunk goes too, the copy still stays.
    test::write_file(repo / "f.txt",
                     top + numbered_block(1, 2) + "new a\nnew b\nnew c\n" + numbered_block(3, 30, 20) + copy);
    const HunkRollbackRequest all{HunkScopeAll{}, HunkSourceCommit{commit, "f.txt"}, load->text, "@@", commit, "main"};
    result = rollback_hunk_job(all, repo.str());
    ASSERT_TRUE(result.ok()) << result.outcome.error();
    EXPECT_EQ(test::read_file(repo / "f.txt"), top + numbered(30) + copy);
    EXPECT_TRUE(tmp_is_empty());
}

// Rollback is offered for neither a staged diff, an untracked file, nor a diff without a file
// path. While an operation is busy it is disabled, and a request makes no pending request.
TEST_F(HunkRollback, OnlyAPlainUnstagedOrSelectedCommitFileDiffOffersRollback) {
    test::write_file(repo / "f.txt", numbered(30, 2));
    git({"add", "f.txt"});
    test::write_file(repo / "new.txt", "new\n");
    App app = app_showing_unstaged("f.txt");
    // Nothing unstaged for f.txt now: the staged diff is what there is.
    Result<DiffLoad> staged = worktree_file_diff(repo.str(), "f.txt", true, 0);
    ASSERT_TRUE(staged.ok());
    app.worktree.diff_key = staged->key;
    app.worktree.diff_text = staged->text;
    EXPECT_FALSE(build_hunk_rollback_request(app).has_value()) << "staged";

    App untracked = app_showing_unstaged("new.txt");
    EXPECT_FALSE(build_hunk_rollback_request(untracked).has_value()) << "untracked";

    // A whole-commit diff names no file.
    untracked.worktree.diff_path.reset();
    EXPECT_FALSE(build_hunk_rollback_request(untracked).has_value()) << "no path";

    // While a request is pending or an operation runs, a click does nothing.
    test::write_file(repo / "f.txt", numbered(30, 2, 28));
    App busy = app_showing_unstaged("f.txt");
    ASSERT_TRUE(build_hunk_rollback_request(busy).has_value());
    busy.op.busy = true;
    EXPECT_FALSE(hunk_rollback_enabled(busy));
    request_hunk_rollback(busy, 0);
    EXPECT_FALSE(busy.worktree.hunk_rollback_request.has_value());
}

// settle_hunk_rollback_confirmation keeps the request while both flags are false, and drops it
// when the first flag is set. When the second flag is set while busy, it drops the request without
// running anything. Only when not busy does the second flag start the job and return true.
TEST_F(HunkRollback, ConfirmWhileBusyDropsTheRequestAndCancelLeavesNone) {
    test::write_file(repo / "f.txt", numbered(30, 2));
    App app = app_showing_unstaged("f.txt");
    request_hunk_rollback(app, 0);
    ASSERT_TRUE(app.worktree.hunk_rollback_request.has_value());
    EXPECT_FALSE(settle_hunk_rollback_confirmation(app, false, false));
    EXPECT_TRUE(app.worktree.hunk_rollback_request.has_value());
    EXPECT_FALSE(settle_hunk_rollback_confirmation(app, true, false));
    EXPECT_FALSE(app.worktree.hunk_rollback_request.has_value());

    request_hunk_rollback(app, 0);
    ASSERT_TRUE(app.worktree.hunk_rollback_request.has_value());
    app.op.busy = true;
    EXPECT_FALSE(settle_hunk_rollback_confirmation(app, false, true));
    EXPECT_FALSE(app.worktree.hunk_rollback_request.has_value());
    EXPECT_EQ(test::read_file(repo / "f.txt"), numbered(30, 2));

    // Not busy: the confirm starts the job, which sends a fresh snapshot.
    app.op.busy = false;
    request_hunk_rollback(app, 0);
    ASSERT_TRUE(app.worktree.hunk_rollback_request.has_value());
    ASSERT_TRUE(settle_hunk_rollback_confirmation(app, false, true));
    EXPECT_FALSE(app.worktree.hunk_rollback_request.has_value());
    EXPECT_TRUE(app.op.busy);
    EXPECT_EQ(app.status.status_text, kHunkRollbackBusyText);
    ASSERT_TRUE(app.op.op_rx.has_value());
    Received<OperationResult> received;
    // Waits up to 3000 polls of 5 ms, about 15 seconds, for the job's result.
    for (int i = 0; i < 3000 && received.empty(); ++i) {
        received = app.op.op_rx->try_recv();
        if (received.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(received.has_value());
    EXPECT_TRUE(received.value->ok());
    EXPECT_EQ(test::read_file(repo / "f.txt"), numbered(30));
    EXPECT_TRUE(tmp_is_empty());
}

// A repository with no commits and a request that expects no HEAD passes the HEAD check. The stale
// expected diff is then what gets the request refused.
TEST_F(HunkRollback, ARepositoryWithoutCommitsPassesTheHeadCheck) {
    TempDir empty("tovik-hunk-empty");
    test::init_repo(empty.path());
    test::write_file(empty / "f.txt", "x\n");
    HunkRollbackRequest request{HunkScopeHunk{0}, HunkSourceUnstaged{"f.txt"}, "stale", "@@ -1 +1 @@", std::nullopt,
                                "main"};
    OperationResult result = rollback_hunk_job(request, empty.str());
    ASSERT_FALSE(result.ok());
    // Past the HEAD and branch check: the diff is what differs.
    EXPECT_EQ(result.outcome.error(), kHunkDiffChangedText);
}

// An id shorter than 7 characters, here "abc", is shown whole. A whole-file request gets the
// all-hunks heading and button. The dialog width is 440 for a 1000-wide window and 340 for a
// 400-wide one.
TEST(HunkRollbackTexts, ShortCommitIdsAreShownWholeAndTheWidthIsCapped) {
    HunkRollbackRequest request{HunkScopeAll{}, HunkSourceCommit{"abc", "a.txt"}, "", "此文件的全部 2 个区块",
                                std::nullopt, ""};
    const HunkRollbackConfirmTexts texts = hunk_rollback_confirm_texts(request);
    EXPECT_EQ(texts.source_line, "历史提交 abc 的变更将反向应用到工作区；不会改写提交或暂存区。");
    EXPECT_EQ(texts.heading, "回滚此文件所有区块");
    EXPECT_EQ(texts.confirm_button, "确认回滚所有区块");
    EXPECT_EQ(texts.file_line, "文件：a.txt");
    EXPECT_EQ(hunk_rollback_confirm_width(1000.0f), 440.0f);
    EXPECT_EQ(hunk_rollback_confirm_width(400.0f), 340.0f);
}

}  // namespace
}  // namespace tovik
