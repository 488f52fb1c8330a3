// A fresh snapshot keeps the shown diff following the repository: reloaded
// with the old text visible meanwhile, or cleared when its change is gone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "git/snapshot.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/jobs.hpp"
#include "support/test_support.hpp"
#include "app/diff_jobs.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
namespace fs = std::filesystem;

void wait_for_diff(App& app) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (app.worktree.diff_rx && std::chrono::steady_clock::now() < deadline) {
        poll_operation_results(app, std::chrono::steady_clock::now());
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(app.worktree.diff_rx);
}

RepoSnapshot read(const TempDir& dir) {
    auto s = read_repo_snapshot(dir.str());
    if (!s) throw std::runtime_error(s.error());
    return std::move(s.value());
}

TEST(SnapshotDiffReload, WorktreeDiffReloadsWithTheOldTextVisibleOrClears) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "a.txt", "one\n");
    test::commit_all(dir.path(), "base");
    test::write_file(dir / "a.txt", "two\n");

    App app = load_app_state();
    apply_repository_snapshot(app, read(dir), false);
    load_worktree_diff_async(app, "a.txt", false);
    wait_for_diff(app);
    const std::string first = app.worktree.diff_text;
    EXPECT_NE(first.find("+two"), std::string::npos) << first;

    test::write_file(dir / "a.txt", "three\n");
    const uint64_t generation = app.worktree.diff_generation;
    apply_repository_snapshot(app, read(dir), false);
    EXPECT_EQ(app.worktree.diff_text, first);  // old text until the reload arrives
    EXPECT_EQ(app.worktree.diff_generation, generation + 1);
    wait_for_diff(app);
    EXPECT_NE(app.worktree.diff_text.find("+three"), std::string::npos) << app.worktree.diff_text;

    // Committed: the unstaged change is gone, so the view is cleared.
    test::commit_all(dir.path(), "next");
    apply_repository_snapshot(app, read(dir), false);
    EXPECT_EQ(app.worktree.diff_text, "");
    EXPECT_EQ(app.worktree.diff_key, "");
    EXPECT_FALSE(app.worktree.diff_path);
    EXPECT_FALSE(app.worktree.diff_rx);
}

// What a case does to its repository: before the diff is first loaded,
// and between that load and the next snapshot.
using RepoStep = std::function<void(const TempDir&)>;

struct ReloadCase {
    const char* name;
    enum Shown { Unstaged, Staged, CommitFile } shown;
    RepoStep prepare;  // may be empty
    RepoStep change;   // may be empty
    // Empty: the diff must not be loaded again. Else a text the new load shows.
    const char* reloaded_text;
};

void run_git(const TempDir& dir, const std::vector<std::string>& args) { test::git(dir.path(), args); }

// The same size as the "bbbb" the cases start from, so only the times and
// the content can tell the edit.
void edit_same_size(const TempDir& dir) { test::write_file(dir / "f.txt", "cccc\n"); }

// A new snapshot loads the shown diff again exactly when what it was made
// from changed: the file, the index, HEAD, the attributes; never for a
// change elsewhere in the working tree.
TEST(SnapshotDiffReload, ReloadsOnlyWhenWhatTheDiffReadChanged) {
    const std::vector<ReloadCase> cases = {
        {"unstaged, nothing changed", ReloadCase::Unstaged, {}, {}, nullptr},
        {"unstaged, another file changed",
         ReloadCase::Unstaged,
         {},
         [](const TempDir& d) { test::write_file(d / "other.txt", "changed\n"); },
         nullptr},
        {"staged, nothing changed",
         ReloadCase::Staged,
         [](const TempDir& d) {
             run_git(d, {"add", "f.txt"});
         },
         {},
         nullptr},
        {"staged, the file in the working tree edited", ReloadCase::Staged,
         [](const TempDir& d) {
             run_git(d, {"add", "f.txt"});
         },
         edit_same_size, nullptr},
        {"commit's file, another file changed",
         ReloadCase::CommitFile,
         {},
         [](const TempDir& d) { test::write_file(d / "other.txt", "changed\n"); },
         nullptr},
        {"unstaged, edited to the same size at once", ReloadCase::Unstaged, {}, edit_same_size, "+cccc"},
        {"unstaged, edited to the same size with its modification time put back",
         ReloadCase::Unstaged,
         {},
         [](const TempDir& d) {
             const auto before = fs::last_write_time(d / "f.txt");
             edit_same_size(d);
             fs::last_write_time(d / "f.txt", before);
         },
         "+cccc"},
        {"unstaged, removed and written again",
         ReloadCase::Unstaged,
         {},
         [](const TempDir& d) {
             fs::remove(d / "f.txt");
             edit_same_size(d);
         },
         "+cccc"},
        {"unstaged, only the index changed",
         ReloadCase::Unstaged,
         {},
         [](const TempDir& d) {
             test::write_file(d / "z.txt", "zzzz\n");
             const std::string id = test::git(d.path(), {"hash-object", "-w", "z.txt"});
             run_git(d, {"update-index", "--cacheinfo", "100644," + id.substr(0, id.find('\n')) + ",f.txt"});
         },
         "-zzzz"},
        {"staged, staged again", ReloadCase::Staged,
         [](const TempDir& d) {
             run_git(d, {"add", "f.txt"});
         },
         [](const TempDir& d) {
             edit_same_size(d);
             run_git(d, {"add", "f.txt"});
         },
         "+cccc"},
        {"staged, HEAD moved", ReloadCase::Staged,
         [](const TempDir& d) {
             test::write_file(d / "f.txt", "older\n");
             test::commit_all(d.path(), "older");
             test::write_file(d / "f.txt", "bbbb\n");
             run_git(d, {"add", "f.txt"});
         },
         [](const TempDir& d) {
             run_git(d, {"reset", "-q", "--soft", "HEAD~1"});
         },
         "-aaaa"},
        {"unstaged, attributes file added",
         ReloadCase::Unstaged,
         {},
         [](const TempDir& d) { test::write_file(d / ".gitattributes", "f.txt -diff\n"); },
         "Binary files"},
        {"unstaged, the repository's attributes changed",
         ReloadCase::Unstaged,
         {},
         [](const TempDir& d) { test::write_file(d / ".git" / "info" / "attributes", "f.txt -diff\n"); },
         "Binary files"},
        {"unstaged, the repository's configuration names an attributes file",
         ReloadCase::Unstaged,
         {},
         [](const TempDir& d) {
             test::write_file(d / ".git" / "more-attributes", "f.txt -diff\n");
             run_git(d, {"config", "core.attributesFile", test::utf8_text(d / ".git" / "more-attributes")});
         },
         "Binary files"},
        {"commit's file, the working tree took it back",
         ReloadCase::CommitFile,
         {},
         [](const TempDir& d) { test::write_file(d / "f.txt", "aaaa\n"); },
         "+bbbb"},
    };

    // Every repository is made first and then left alone for longer than a
    // change may be too recent to tell: only then can a reading vouch for
    // anything.
    std::vector<std::unique_ptr<TempDir>> dirs;
    for (const ReloadCase& c : cases) {
        auto dir = std::make_unique<TempDir>();
        test::init_repo(dir->path());
        test::write_file(*dir / "f.txt", "aaaa\n");
        test::write_file(*dir / "other.txt", "other\n");
        test::commit_all(dir->path(), "base");
        test::write_file(*dir / "f.txt", "bbbb\n");
        if (c.shown == ReloadCase::CommitFile) test::commit_all(dir->path(), "change");
        if (c.prepare) c.prepare(*dir);
        // Git's own refresh of the index, done before the wait.
        read(*dir);
        read(*dir);
        dirs.push_back(std::move(dir));
    }
    std::this_thread::sleep_for(kDiffBasisRacyMargin + 500ms);

    for (size_t i = 0; i < cases.size(); ++i) {
        const ReloadCase& c = cases[i];
        const TempDir& dir = *dirs[i];
        SCOPED_TRACE(c.name);
        App app = load_app_state();
        apply_repository_snapshot(app, read(dir), false);
        if (c.shown == ReloadCase::CommitFile) {
            app.history.selected_history_row = 0;
            app.worktree.diff_path = "f.txt";
            load_commit_diff_async(app, app.repo.snapshot->commits[0].hash(), std::string("f.txt"));
        } else {
            load_worktree_diff_async(app, "f.txt", c.shown == ReloadCase::Staged);
        }
        wait_for_diff(app);
        const std::string first = app.worktree.diff_text;
        ASSERT_NE(first.find("+bbbb"), std::string::npos) << first;
        if (c.shown == ReloadCase::CommitFile) {
            EXPECT_EQ(app.worktree.hunk_states, std::vector<HunkState>{HunkState::Revertible});
        }

        if (c.change) c.change(dir);
        const uint64_t generation = app.worktree.diff_generation;
        apply_repository_snapshot(app, read(dir), false);
        if (!c.reloaded_text) {
            EXPECT_EQ(app.worktree.diff_generation, generation);
            EXPECT_FALSE(app.worktree.diff_rx);
            EXPECT_EQ(app.worktree.diff_text, first);
            continue;
        }
        EXPECT_EQ(app.worktree.diff_generation, generation + 1);
        wait_for_diff(app);
        EXPECT_NE(app.worktree.diff_text.find(c.reloaded_text), std::string::npos) << app.worktree.diff_text;
        if (c.shown == ReloadCase::CommitFile) {
            EXPECT_EQ(app.worktree.hunk_states, std::vector<HunkState>{HunkState::RolledBack});
        }
    }
}

// A diff loaded while its file was just written cannot tell a second edit in
// the same moment from none: the next snapshot loads it again.
TEST(SnapshotDiffReload, ADiffOfAFileJustWrittenIsLoadedAgain) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "f.txt", "aaaa\n");
    test::commit_all(dir.path(), "base");
    test::write_file(dir / "f.txt", "bbbb\n");

    App app = load_app_state();
    apply_repository_snapshot(app, read(dir), false);
    load_worktree_diff_async(app, "f.txt", false);
    wait_for_diff(app);
    const uint64_t generation = app.worktree.diff_generation;
    apply_repository_snapshot(app, read(dir), false);
    EXPECT_EQ(app.worktree.diff_generation, generation + 1);
    wait_for_diff(app);
    EXPECT_NE(app.worktree.diff_text.find("+bbbb"), std::string::npos) << app.worktree.diff_text;
}

}  // namespace
}  // namespace tovik
