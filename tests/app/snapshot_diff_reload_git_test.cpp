// A fresh snapshot keeps the shown diff following the repository: reloaded
// with the old text visible meanwhile, or cleared when its change is gone.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/diff_jobs.hpp"
#include "app/jobs.hpp"
#include "git/snapshot.hpp"
#include "history/commit_files.hpp"
#include "support/test_support.hpp"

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
    enum Shown { Unstaged, Staged, CommitFile, WholeCommit } shown;
    RepoStep prepare;  // may be empty
    RepoStep change;   // may be empty
    // Empty: the diff must not be loaded again. Else a text the new load shows.
    const char* reloaded_text;
    // The state of the commit file's one hunk after that load, when told.
    std::optional<HunkState> reloaded_state = std::nullopt;
    // Whether the change is one of what git reads, so that git's own diff
    // must show it, or the case would prove nothing.
    bool git_shows_it = false;
    // A file of the case's folder that stands for the user's global
    // configuration while the case runs.
    const char* global_config = nullptr;
};

void run_git(const TempDir& dir, const std::vector<std::string>& args) { test::git(dir.path(), args); }

std::string git_line(const TempDir& dir, const std::vector<std::string>& args) {
    const std::string out = test::git(dir.path(), args);
    return out.substr(0, out.find('\n'));
}

// A blob of "zzzz" in the repository's objects, and its id.
std::string zzzz_blob(const TempDir& d) {
    test::write_file(d / ".git" / "zzzz", "zzzz\n");
    return git_line(d, {"hash-object", "-w", test::utf8_text(d / ".git" / "zzzz")});
}

// The staged "bbbb" over an older HEAD commit whose branch is `branch`.
RepoStep staged_on_branch(const std::string& branch) {
    return [branch](const TempDir& d) {
        test::write_file(d / "f.txt", "older\n");
        test::commit_all(d.path(), "older");
        test::write_file(d / "f.txt", "bbbb\n");
        run_git(d, {"add", "f.txt"});
        run_git(d, {"branch", "-m", branch});
    };
}

// The branch moved back a commit by its ref alone: HEAD's file stays as it is.
RepoStep branch_moved_back(const std::string& branch) {
    return [branch](const TempDir& d) { run_git(d, {"update-ref", "refs/heads/" + branch, "HEAD~1"}); };
}

// Git's own diff of what a case shows.
std::string git_diff_of(const TempDir& dir, ReloadCase::Shown shown, const std::string& commit) {
    switch (shown) {
        case ReloadCase::Unstaged: return test::git(dir.path(), {"diff", "--", "f.txt"});
        case ReloadCase::Staged: return test::git(dir.path(), {"diff", "--cached", "--", "f.txt"});
        case ReloadCase::CommitFile: return test::git(dir.path(), {"show", "--format=", commit, "--", "f.txt"});
        case ReloadCase::WholeCommit: return test::git(dir.path(), {"show", "--format=", commit});
    }
    return {};
}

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
         "+bbbb",
         HunkState::RolledBack},
        // A dotfile manager's links: the link stays, the file it leads to changes.
        {"unstaged, the global configuration's link target comes to define a diff driver as binary",
         ReloadCase::Unstaged,
         [](const TempDir& d) {
             test::write_file(d / ".gitattributes", "f.txt diff=packed\n");
             test::write_file(d / "dotfiles" / "gitconfig", "# mine\n");
             fs::create_symlink(fs::path("dotfiles") / "gitconfig", d / "home.gitconfig");
         },
         [](const TempDir& d) {
             test::write_file(d / "dotfiles" / "gitconfig", "[diff \"packed\"]\n\tbinary = true\n");
         },
         "Binary files", std::nullopt, true, "home.gitconfig"},
        {"unstaged, the repository's attributes file's link target changed", ReloadCase::Unstaged,
         [](const TempDir& d) {
             test::write_file(d / "dotfiles" / "attributes", "# none\n");
             fs::remove(d / ".git" / "info" / "attributes");
             fs::create_symlink(d / "dotfiles" / "attributes", d / ".git" / "info" / "attributes");
         },
         [](const TempDir& d) { test::write_file(d / "dotfiles" / "attributes", "f.txt -diff\n"); }, "Binary files",
         std::nullopt, true},
        {"staged, HEAD's branch named (detached) moved", ReloadCase::Staged, staged_on_branch("(detached)"),
         branch_moved_back("(detached)"), "-aaaa", std::nullopt, true},
        {"staged, HEAD's branch named in bytes that are not UTF-8 moved", ReloadCase::Staged,
         staged_on_branch("caf\xe9"), branch_moved_back("caf\xe9"), "-aaaa", std::nullopt, true},
        {"unstaged, a replace ref made for the index's blob",
         ReloadCase::Unstaged,
         {},
         [](const TempDir& d) {
             run_git(d, {"replace", git_line(d, {"rev-parse", ":f.txt"}), zzzz_blob(d)});
         },
         "-zzzz",
         std::nullopt,
         true},
        {"unstaged, a replace ref made beside another", ReloadCase::Unstaged,
         [](const TempDir& d) {
             run_git(d, {"replace", git_line(d, {"rev-parse", ":other.txt"}), zzzz_blob(d)});
         },
         [](const TempDir& d) {
             run_git(d, {"replace", git_line(d, {"rev-parse", ":f.txt"}), zzzz_blob(d)});
         },
         "-zzzz", std::nullopt, true},
        {"unstaged, a packed replace ref removed", ReloadCase::Unstaged,
         [](const TempDir& d) {
             run_git(d, {"replace", git_line(d, {"rev-parse", ":f.txt"}), zzzz_blob(d)});
             run_git(d, {"pack-refs", "--all"});
         },
         [](const TempDir& d) {
             run_git(d, {"replace", "-d", git_line(d, {"rev-parse", ":f.txt"})});
         },
         "-aaaa", std::nullopt, true},
        {"whole commit, another file changed",
         ReloadCase::WholeCommit,
         {},
         [](const TempDir& d) { test::write_file(d / "other.txt", "changed\n"); },
         nullptr},
        {"whole commit, a nested attributes file makes one of its files binary",
         ReloadCase::WholeCommit,
         {},
         [](const TempDir& d) { test::write_file(d / "sub" / ".gitattributes", "g.txt -diff\n"); },
         "Binary files a/sub/g.txt",
         std::nullopt,
         true},
        // As `git fetch --deepen` moves the boundary: the commit's parent comes to light.
        {"whole commit, the shallow boundary deepened", ReloadCase::WholeCommit,
         [](const TempDir& d) {
             test::write_file(d / ".git" / "shallow", git_line(d, {"rev-parse", "HEAD"}) + "\n");
         },
         [](const TempDir& d) { fs::remove(d / ".git" / "shallow"); }, "-aaaa", std::nullopt, true},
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
        test::write_file(*dir / "sub" / "g.txt", "gggg\n");
        test::commit_all(dir->path(), "base");
        test::write_file(*dir / "f.txt", "bbbb\n");
        if (c.shown == ReloadCase::WholeCommit) test::write_file(*dir / "sub" / "g.txt", "hhhh\n");
        if (c.shown == ReloadCase::CommitFile || c.shown == ReloadCase::WholeCommit)
            test::commit_all(dir->path(), "change");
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
        std::optional<test::ScopedEnv> global;
        if (c.global_config) global.emplace("GIT_CONFIG_GLOBAL", test::utf8_text(dir / c.global_config));
        App app = load_app_state();
        apply_repository_snapshot(app, read(dir), false);
        const std::string commit = app.repo.snapshot->commits[0].hash();
        if (c.shown == ReloadCase::CommitFile) {
            app.history.selected_history_row = 0;
            app.worktree.diff_path = "f.txt";
            load_commit_diff_async(app, commit, std::string("f.txt"));
        } else if (c.shown == ReloadCase::WholeCommit) {
            app.history.selected_history_row = 0;
            Result<std::vector<CommitFileEntry>> files = commit_file_stats(dir.str(), commit);
            ASSERT_TRUE(files) << files.error();
            app.history.commit_files_id = commit;
            app.history.commit_files = std::move(files.value());
            load_commit_diff_async(app, commit, std::nullopt);
        } else {
            load_worktree_diff_async(app, "f.txt", c.shown == ReloadCase::Staged);
        }
        wait_for_diff(app);
        const std::string first = app.worktree.diff_text;
        ASSERT_NE(first.find("+bbbb"), std::string::npos) << first;
        if (c.shown == ReloadCase::CommitFile) {
            EXPECT_EQ(app.worktree.hunk_states, std::vector<HunkState>{HunkState::Revertible});
        }

        const std::string git_before = c.git_shows_it ? git_diff_of(dir, c.shown, commit) : std::string();
        if (c.change) c.change(dir);
        if (c.git_shows_it) {
            const std::string git_after = git_diff_of(dir, c.shown, commit);
            ASSERT_NE(git_after, git_before);
            ASSERT_NE(git_after.find(c.reloaded_text), std::string::npos) << git_after;
        }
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
        if (c.reloaded_state) {
            EXPECT_EQ(app.worktree.hunk_states, std::vector<HunkState>{*c.reloaded_state});
        }
    }
}

// A diff load held open in git until the test lets it go: a program git
// runs for the load (the file's clean filter, or the index's file-system
// monitor) waits for a marker file, and counts its starts. Snapshots read
// meanwhile run git too, but not `git diff`, so only the loads wait.
class HeldLoads {
public:
    explicit HeldLoads(const TempDir& dir) : dir_(dir) {
        const std::string started = test::utf8_text(dir / "started");
        const std::string release = test::utf8_text(dir / "release");
        test::write_file(dir / "hold.sh", fmt::format(R"sh(#!/bin/sh
case "$(tr '\000' ' ' < /proc/$PPID/cmdline)" in
  *' diff '*)
    echo >> '{}'
    while [ ! -e '{}' ]; do sleep 0.01; done ;;
esac
#A filter passes its input on; a monitor that fails has git look at everything.
[ $# -eq 0 ] && exec cat
exit 1
)sh",
                                                      started, release));
        fs::permissions(dir / "hold.sh", fs::perms::owner_exec, fs::perm_options::add);
    }
    std::string script() const { return test::utf8_text(dir_ / "hold.sh"); }
    size_t starts() const {
        const std::string text = test::read_file(dir_ / "started");
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    void release() const { test::write_file(dir_ / "release", ""); }

private:
    const TempDir& dir_;
};

// Polls until the load that runs lands and its landing has had its say.
void poll_until_landed(App& app) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    const uint64_t generation = app.worktree.diff_generation;
    while (app.worktree.diff_rx && app.worktree.diff_generation == generation &&
           std::chrono::steady_clock::now() < deadline) {
        poll_operation_results(app, std::chrono::steady_clock::now());
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(!app.worktree.diff_rx || app.worktree.diff_generation != generation);
}

// Waits until the held load has started its program in git.
void wait_for_start(const HeldLoads& held, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (held.starts() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(held.starts(), count);
}

// A file written again and again (an editor saving as it goes, a watcher, a
// build) brings a snapshot each time. A load that runs meanwhile is never
// cut off, or none would ever arrive: it lands, is shown, and because what it
// read changed while it ran it is loaded once more, only once.
TEST(SnapshotDiffReload, ARunningLoadIsNeverCutOffAndLoadsOnceMoreWhenItsFileChangedMeanwhile) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    enum class Shown { Unstaged, Staged, CommitFile };
    struct Case {
        const char* name;
        Shown shown;
        // What a change while the load runs writes into f.txt, and what the
        // load that follows the landing shows of it.
        const char* later_text;
        const char* reloaded_text;
    };
    const std::vector<Case> cases = {
        {"unstaged, held by its clean filter", Shown::Unstaged, "later\n", "+later"},
        {"staged, held by the index's monitor", Shown::Staged, "later\n", "+later"},
        {"commit's file, held by its clean filter", Shown::CommitFile, "aaaa\n", "+bbbb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        HeldLoads held(dir);
        test::init_repo(dir.path());
        test::write_file(dir / "f.txt", "aaaa\n");
        test::commit_all(dir.path(), "base");
        test::write_file(dir / "f.txt", "bbbb\n");
        if (c.shown == Shown::CommitFile) test::commit_all(dir.path(), "change");
        if (c.shown == Shown::Staged) {
            run_git(dir, {"add", "f.txt"});
            run_git(dir, {"config", "core.fsmonitor", held.script()});
        } else {
            test::write_file(dir / ".git" / "info" / "attributes", "f.txt filter=held\n");
            run_git(dir, {"config", "filter.held.clean", held.script()});
            // Written again as it was: git has to read the file, through its
            // filter, to know it is unchanged.
            test::write_file(dir / "f.txt", "bbbb\n");
        }

        App app = load_app_state();
        apply_repository_snapshot(app, read(dir), false);
        if (c.shown == Shown::CommitFile) {
            app.history.selected_history_row = 0;
            app.worktree.diff_path = "f.txt";
            load_commit_diff_async(app, app.repo.snapshot->commits[0].hash(), std::string("f.txt"));
        } else {
            load_worktree_diff_async(app, "f.txt", c.shown == Shown::Staged);
        }
        const uint64_t generation = app.worktree.diff_generation;
        ASSERT_NO_FATAL_FAILURE(wait_for_start(held, 1));

        // Written and seen again and again while the load waits.
        for (int round = 0; round < 3; ++round) {
            test::write_file(dir / "f.txt", round % 2 ? "bbbb\n" : c.later_text);
            if (c.shown == Shown::Staged) run_git(dir, {"add", "f.txt"});
            apply_repository_snapshot(app, read(dir), false);
            poll_operation_results(app, std::chrono::steady_clock::now());
        }
        test::write_file(dir / "f.txt", c.later_text);
        if (c.shown == Shown::Staged) run_git(dir, {"add", "f.txt"});
        apply_repository_snapshot(app, read(dir), false);
        EXPECT_EQ(app.worktree.diff_generation, generation);
        EXPECT_TRUE(app.worktree.diff_rx);
        EXPECT_EQ(held.starts(), 1u);

        // Let go: the held load's text is shown (git reads the file once
        // more after its filter, so either version), and one more load follows.
        held.release();
        ASSERT_NO_FATAL_FAILURE(poll_until_landed(app));
        EXPECT_NE(app.worktree.diff_text.find("\n@@ -1 +1 @@\n"), std::string::npos) << app.worktree.diff_text;
        EXPECT_EQ(app.worktree.diff_generation, generation + 1);
        wait_for_diff(app);
        EXPECT_NE(app.worktree.diff_text.find(c.reloaded_text), std::string::npos) << app.worktree.diff_text;
        if (c.shown == Shown::CommitFile) {
            EXPECT_EQ(app.worktree.hunk_states, std::vector<HunkState>{HunkState::RolledBack});
        }
        // That load's own landing starts none, though its file is too new to
        // vouch for: the next snapshot decides.
        EXPECT_EQ(app.worktree.diff_generation, generation + 1);
        EXPECT_FALSE(app.worktree.diff_rx);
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
