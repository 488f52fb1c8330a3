// A folder deletion whose process is killed once the folder sits in
// quarantine: right after the move, once the removal is about to begin, and
// part-way through the removal. The next start finds the quarantine through
// its record, says what lies there, and puts the folder back or finishes
// the deletion as the user chooses; the recent list keeps the old path only
// when the folder is back, or when a new folder stands there by then. A
// quarantine whose folder is away at a start is kept for a later one.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/folder_delete_actions.hpp"
#include "app/scoped_home.hpp"
#include "folder_delete/folder_delete.hpp"
#include "folder_delete/folder_delete_check.hpp"
#include "platform/environment.hpp"
#include "settings/recent_repos.hpp"
#include "settings/repo_bindings.hpp"
#include "support/canonical.hpp"
#include "support/rerun.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace {

// The removal's unlinks counted down to a kill, armed by the child below:
// the process dies with as many entries removed as were unlinked before.
std::atomic<int> unlinks_until_kill{0};

}  // namespace

// Every unlinkat of this program passes here; unarmed it is the system's.
extern "C" int unlinkat(int fd, const char* path, int flags) noexcept {
    if (unlinks_until_kill.load() > 0 && unlinks_until_kill.fetch_sub(1) == 1) ::raise(SIGKILL);
    return static_cast<int>(::syscall(SYS_unlinkat, fd, path, flags));
}

namespace tovik {
namespace {

using test::TempDir;
namespace fs = test::fs;

constexpr char kChildCase[] = "DeletionChild.RunsTheDeletionUntilItIsKilled";

// The deletion in a process of its own, killed at TOVIK_KILL_AT:
// "after-move", "before-remove" or "unlink-{k}" (at the k-th unlink of the
// removal, before it is done).
TEST(DeletionChild, RunsTheDeletionUntilItIsKilled) {
    const std::optional<std::string> folder = platform::get_env("TOVIK_DELETE_FOLDER");
    if (!folder) GTEST_SKIP() << "only the child of the interrupted-deletion tests runs this";
    // The records go where the parent looks for them.
    test::put_env("HOME", platform::get_env("TOVIK_DELETE_HOME"));
    const std::string kill_at = platform::get_env("TOVIK_KILL_AT").value_or("");
    Result<FolderDeletePlan> plan = check_folder_deletable(*folder);
    ASSERT_TRUE(plan) << plan.error();
    DeleteHooks hooks;
    const auto kill = [](const std::string&) { ::raise(SIGKILL); };
    if (kill_at == "after-move") hooks.after_move = kill;
    if (kill_at == "before-remove") hooks.before_remove = kill;
    if (starts_with(kill_at, "unlink-")) {
        const int k = std::stoi(kill_at.substr(7));
        hooks.before_remove = [k](const std::string&) { unlinks_until_kill = k; };
    }
    Result<FolderDeletePlan> done = delete_folder(*plan, hooks);
    ADD_FAILURE() << "the deletion was to be killed at " << kill_at << "; it ended with "
                  << (done ? std::string("success") : done.error());
}

// The next start, as the window's creation makes it, once the search for
// deletions left in quarantine has answered.
App start_again() {
    App app = load_app_state();
    start_interrupted_deletion_search(app);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (app.folder_delete.interrupted_search && std::chrono::steady_clock::now() < deadline) {
        advance_interrupted_deletions(app, std::chrono::steady_clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return app;
}

// A start in a process of its own, which ends without settling anything:
// a line per deletion found goes to TOVIK_START_REPORT.
TEST(DeletionChild, StartsAgainAndEndsWithoutSettling) {
    const std::optional<std::string> report = platform::get_env("TOVIK_START_REPORT");
    if (!report) GTEST_SKIP() << "only the child of the interrupted-deletion tests runs this";
    test::put_env("HOME", platform::get_env("TOVIK_DELETE_HOME"));
    std::string lines;
    for (const InterruptedDeletion& found : start_again().folder_delete.interrupted_deletions)
        lines += fmt::format("{}\t{}\t{}\t{}\n", found.record.original_path, found.record.quarantine_path,
                             found.unreachable ? "unreachable" : "reachable", found.original_taken ? "taken" : "free");
    test::write_file(*report, lines);
}

// How many entries (files and folders) lie below `root`.
size_t entries_below(const fs::path& root) {
    return static_cast<size_t>(
        std::distance(fs::recursive_directory_iterator(root), fs::recursive_directory_iterator()));
}

// Every file below `root`, relative path to content.
std::map<std::string, std::string> files_below(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = test::read_file(entry.path());
    }
    return files;
}

struct InterruptedDeletionFlow : testing::Test {
    test::ScopedHome home;
    TempDir dir{"tovik-interrupted"};
    fs::path repo = dir / "proj";
    std::string other;
    std::map<std::string, std::string> before;

    void SetUp() override {
        test::init_repo(repo);
        for (int i = 0; i < 12; ++i) test::write_file(repo / "src" / fmt::format("f{}.txt", i), fmt::format("{}\n", i));
        test::write_file(repo / "README", "readme\n");
        test::commit_all(repo, "first");
        before = files_below(repo);
        other = (dir / "other").string();
        fs::create_directories(other);
        ASSERT_TRUE(save_recent_repositories(recent_repos_path(), {repo.string(), other}));
    }

    // Starts the deletion in a child and kills it at `step`; the quarantine.
    fs::path kill_deletion(const std::string& step) {
        const test::RerunEnd end =
            test::rerun_case(kChildCase, {"TOVIK_DELETE_FOLDER=" + repo.string(),
                                          "TOVIK_DELETE_HOME=" + home.path().string(), "TOVIK_KILL_AT=" + step});
        EXPECT_TRUE(end.killed()) << "wait status " << end.status;
        EXPECT_FALSE(fs::exists(repo));
        fs::path quarantine = repo.parent_path() / fmt::format(".tovik-delete-{}-0", end.pid);
        EXPECT_TRUE(fs::is_directory(quarantine));
        return quarantine;
    }

    // A start in another process, which has ended when this returns; its
    // report of what it found.
    std::string start_in_another_run() {
        const fs::path report = dir / "start-report";
        const test::RerunEnd end =
            test::rerun_case("DeletionChild.StartsAgainAndEndsWithoutSettling",
                             {"TOVIK_START_REPORT=" + report.string(), "TOVIK_DELETE_HOME=" + home.path().string()});
        EXPECT_TRUE(end.passed()) << "wait status " << end.status;
        return test::read_file(report);
    }

    // The folder's canonical path, which the record holds (it may be gone).
    std::string original() const {
        return platform::join_path(test::canonical(repo.parent_path()), repo.filename().string());
    }

    std::vector<std::string> records() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(home.data_dir())) {
            const std::string name = entry.path().filename().string();
            if (name.find("folder-deletion-") != std::string::npos) names.push_back(name);
        }
        return names;
    }

    // One answer of the dialog, then frames until its job has answered.
    void choose(App& app, InterruptedDeletionClicks clicks) {
        settle_interrupted_deletion_window(app, clicks, false, std::chrono::steady_clock::now());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::holds_alternative<interrupted_deletion::Running>(app.folder_delete.interrupted_step) &&
               std::chrono::steady_clock::now() < deadline) {
            advance_interrupted_deletions(app, std::chrono::steady_clock::now());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    const interrupted_deletion::Finished& finished(const App& app) {
        const auto* done = std::get_if<interrupted_deletion::Finished>(&app.folder_delete.interrupted_step);
        if (!done) throw std::runtime_error("the dialog shows no outcome");
        return *done;
    }

    std::vector<std::string> saved_recent_list() const { return load_recent_repositories(recent_repos_path()).entries; }
};

TEST_F(InterruptedDeletionFlow, KilledRightAfterTheMoveTheWholeFolderIsOfferedAndPutBack) {
    const fs::path quarantine = kill_deletion("after-move");
    EXPECT_EQ(files_below(quarantine), before);
    ASSERT_EQ(records().size(), 1u);

    App app = start_again();
    ASSERT_EQ(app.folder_delete.interrupted_deletions.size(), 1u);
    const InterruptedDeletion found = app.folder_delete.interrupted_deletions.front();
    EXPECT_EQ(found.record.original_path, original());
    EXPECT_EQ(found.record.requested_path, repo.string());
    EXPECT_EQ(found.record.quarantine_path, test::canonical(quarantine));
    EXPECT_FALSE(found.record.removal_started);
    EXPECT_FALSE(found.original_taken);
    // The record now carries this process's id: a run started meanwhile
    // leaves it alone.
    EXPECT_EQ(records(), std::vector<std::string>{fs::path(found.record_path).filename().string()});
    EXPECT_EQ(deletion_record_maker(fs::path(found.record_path).filename().string()), platform::current_process_id());

    choose(app, {.put_back = true});
    EXPECT_TRUE(finished(app).settled);
    EXPECT_EQ(finished(app).message, "已将文件夹放回原路径：" + original() + "\n文件夹内容完整，未删除任何文件。");
    EXPECT_EQ(files_below(repo), before);
    EXPECT_EQ(test::git(repo, {"status", "--porcelain"}), "");
    EXPECT_FALSE(fs::exists(quarantine));
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(saved_recent_list(), (std::vector<std::string>{repo.string(), other}));
    choose(app, {.close = true});
    EXPECT_TRUE(app.folder_delete.interrupted_deletions.empty());
    EXPECT_FALSE(app.op.busy);
}

TEST_F(InterruptedDeletionFlow, KilledAsTheRemovalBeginsPutBackIsRefusedOverANewFolderAndFinishingForgetsThePath) {
    const fs::path quarantine = kill_deletion("before-remove");
    EXPECT_EQ(files_below(quarantine), before);

    App app = start_again();
    ASSERT_EQ(app.folder_delete.interrupted_deletions.size(), 1u);
    const InterruptedDeletion found = app.folder_delete.interrupted_deletions.front();
    EXPECT_TRUE(found.record.removal_started);

    // Something new stands at the old path by now: it is never replaced.
    test::write_file(repo / "new.txt", "new");
    choose(app, {.put_back = true});
    EXPECT_FALSE(finished(app).settled);
    EXPECT_EQ(finished(app).message, "原路径 " + original() + " 上已有文件或文件夹，无法放回；隔离目录保留在 " +
                                         test::canonical(quarantine) + "。请先移走原路径上的内容，或选择完成删除。");
    EXPECT_EQ(test::read_file(repo / "new.txt"), "new");
    EXPECT_EQ(files_below(quarantine), before);
    EXPECT_EQ(records().size(), 1u);
    choose(app, {.close = true});
    EXPECT_TRUE(app.folder_delete.interrupted_deletions.empty());

    // Shown again (as the next start would), finished this time.
    fs::remove_all(repo);
    app.folder_delete.interrupted_deletions = {found};
    choose(app, {.finish = true});
    EXPECT_TRUE(fs::exists(quarantine));
    choose(app, {.confirm_finish = true});
    EXPECT_TRUE(finished(app).settled) << finished(app).message;
    EXPECT_FALSE(fs::exists(quarantine));
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(app.recent.recent_repos, std::vector<std::string>{other});
    EXPECT_EQ(saved_recent_list(), std::vector<std::string>{other});
    EXPECT_EQ(app.status.status_text, "本地文件夹已删除");
}

TEST_F(InterruptedDeletionFlow, KilledPartWayThroughTheRemovalWhatIsLeftIsOfferedAndPutBack) {
    const size_t entries = entries_below(repo);
    const fs::path quarantine = kill_deletion("unlink-5");
    // Four entries went before the kill; what is left is as it was.
    EXPECT_EQ(entries_below(quarantine), entries - 4);
    const std::map<std::string, std::string> left = files_below(quarantine);
    EXPECT_LT(left.size(), before.size());
    for (const auto& [name, content] : left) EXPECT_EQ(before.at(name), content) << name;

    App app = start_again();
    ASSERT_EQ(app.folder_delete.interrupted_deletions.size(), 1u);
    EXPECT_TRUE(app.folder_delete.interrupted_deletions.front().record.removal_started);

    choose(app, {.put_back = true});
    EXPECT_EQ(finished(app).message,
              "已将文件夹放回原路径：" + original() + "\n删除曾经开始，其中部分文件可能已被删除，请核对文件夹内容。");
    EXPECT_EQ(files_below(repo), left);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(saved_recent_list(), (std::vector<std::string>{repo.string(), other}));
}

TEST_F(InterruptedDeletionFlow, LeavingItForLaterKeepsTheQuarantineAndItsRecord) {
    const fs::path quarantine = kill_deletion("after-move");
    App app = start_again();
    ASSERT_EQ(app.folder_delete.interrupted_deletions.size(), 1u);
    settle_interrupted_deletion_window(app, {}, true, std::chrono::steady_clock::now());
    EXPECT_TRUE(app.folder_delete.interrupted_deletions.empty());
    EXPECT_EQ(app.status.status_text, "隔离目录已保留在 " + test::canonical(quarantine) + "；下次启动时会再次提示。");
    EXPECT_EQ(files_below(quarantine), before);
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(saved_recent_list(), (std::vector<std::string>{repo.string(), other}));
}

TEST_F(InterruptedDeletionFlow, FinishingBesideANewCloneAtTheOldPathRemovesOnlyTheQuarantine) {
    const fs::path quarantine = kill_deletion("after-move");
    const std::string quarantine_text = test::canonical(quarantine);
    // The user clones the project again at the same path, opens it and binds it.
    const fs::path upstream = dir / "upstream";
    test::init_repo(upstream);
    test::write_file(upstream / "new.txt", "new\n");
    const std::string head = test::commit_all(upstream, "upstream");
    test::git(dir.path(), {"clone", "-q", upstream.string(), repo.string()});
    ASSERT_EQ(test::git(repo, {"rev-parse", "HEAD"}), head + "\n");
    ASSERT_EQ(test::git(repo, {"status", "--porcelain"}), "");

    App app = start_again();
    ASSERT_EQ(app.folder_delete.interrupted_deletions.size(), 1u);
    EXPECT_TRUE(app.folder_delete.interrupted_deletions.front().original_taken);
    app.repo.repo_path = repo.string();
    app.repo.repo_name = "proj";
    ASSERT_FALSE(bind_repository(app.settings.binding_store, repo.string(), "id-new", false));

    choose(app, {.finish = true});
    choose(app, {.confirm_finish = true});
    EXPECT_TRUE(finished(app).settled) << finished(app).message;
    EXPECT_EQ(finished(app).message,
              "只删除了隔离目录：" + quarantine_text + "\n原路径 " + original() +
                  " 上现有的文件或文件夹未改动，最近仓库列表和仓库身份绑定保持不变。远程仓库未修改。");
    EXPECT_EQ(app.status.status_text, "隔离目录已删除");
    EXPECT_FALSE(fs::exists(quarantine));
    EXPECT_TRUE(records().empty());
    // The new clone stays listed, bound and open, and whole.
    EXPECT_EQ(app.recent.recent_repos, (std::vector<std::string>{repo.string(), other}));
    EXPECT_EQ(saved_recent_list(), (std::vector<std::string>{repo.string(), other}));
    EXPECT_TRUE(is_bound_to_identity(app.settings.binding_store.bindings, repo.string(), "id-new"));
    EXPECT_TRUE(is_bound_to_identity(load_binding_store().store.bindings, repo.string(), "id-new"));
    EXPECT_EQ(app.repo.repo_path, repo.string());
    EXPECT_EQ(app.repo.repo_name, "proj");
    EXPECT_EQ(test::git(repo, {"rev-parse", "HEAD"}), head + "\n");
    EXPECT_EQ(test::git(repo, {"status", "--porcelain"}), "");
    EXPECT_EQ(test::read_file(repo / "new.txt"), "new\n");
}

TEST_F(InterruptedDeletionFlow, AQuarantineWhoseDriveIsAwayAtAStartIsKeptAndOfferedOnceItIsBack) {
    // The project lies on a drive that is not always there.
    const fs::path drive = dir / "drive";
    const fs::path away = dir / "drive-away";
    fs::create_directories(drive / "projects");
    fs::rename(repo, drive / "projects" / "proj");
    repo = drive / "projects" / "proj";
    ASSERT_TRUE(save_recent_repositories(recent_repos_path(), {repo.string(), other}));
    ASSERT_EQ(test::git(repo, {"status", "--porcelain"}), "");
    before = files_below(repo);  // git may have refreshed its index
    const fs::path quarantine = kill_deletion("after-move");
    const std::string original_text = original();
    const std::string quarantine_text = test::canonical(quarantine);
    ASSERT_EQ(records().size(), 1u);

    // Not mounted at the next start: found, out of reach, and kept.
    fs::rename(drive, away);
    EXPECT_EQ(start_in_another_run(), original_text + "\t" + quarantine_text + "\tunreachable\tfree\n");
    const std::vector<std::string> kept = records();
    ASSERT_EQ(kept.size(), 1u);
    const fs::path hidden = away / "projects" / quarantine.filename();
    EXPECT_EQ(files_below(hidden), before);

    // Asked to settle it meanwhile, nothing is done and the record stays.
    const std::string record_path = (home.data_dir() / kept.front()).string();
    const InterruptedDeletion found{record_path, parse_deletion_record(test::read_file(record_path)).value(), false,
                                    true};
    for (const auto& [settle, left] :
         {std::pair{&put_back_interrupted_deletion, "未放回"}, std::pair{&finish_interrupted_deletion, "未删除"}}) {
        Result<InterruptedDeletionEnd> refused = settle(found);
        ASSERT_FALSE(refused) << left;
        EXPECT_EQ(refused.error(), "隔离目录 " + quarantine_text + " 所在的位置现在无法访问，" + left +
                                       "；记录已保留，下次启动时会再次提示。");
    }
    EXPECT_EQ(records(), kept);
    EXPECT_EQ(files_below(hidden), before);
    EXPECT_FALSE(fs::exists(drive));

    // Mounted again: offered as before, and put back whole.
    fs::rename(away, drive);
    App app = start_again();
    ASSERT_EQ(app.folder_delete.interrupted_deletions.size(), 1u);
    EXPECT_FALSE(app.folder_delete.interrupted_deletions.front().unreachable);
    EXPECT_EQ(app.folder_delete.interrupted_deletions.front().record.original_path, original_text);
    choose(app, {.put_back = true});
    EXPECT_TRUE(finished(app).settled) << finished(app).message;
    EXPECT_EQ(files_below(repo), before);
    EXPECT_EQ(test::git(repo, {"status", "--porcelain"}), "");
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(saved_recent_list(), (std::vector<std::string>{repo.string(), other}));
}

}  // namespace
}  // namespace tovik
