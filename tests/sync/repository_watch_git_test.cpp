// The repository watch on real repositories: a git folder that moves while
// the repository is open, and the files git reads outside the repository.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/environment.hpp"
#include "support/test_support.hpp"
#include "sync/repository_watch.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// The watch taken as the frame takes it: each take 100 ms later on the
// injected clock.
struct Taking {
    RepositoryWatch watch;
    RepositoryWatch::Instant now{5000s};

    explicit Taking(const std::string& repo) : watch(repo) {}

    RepositoryNews take() {
        now += 100ms;
        return watch.take(std::string_view("refs/heads/main"), now);
    }
    // Takes until `done` holds of a take; false when it never does within
    // `bound` of the real clock.
    bool until(const std::function<bool(const RepositoryNews&)>& done, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            if (done(take())) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Until the watch vouches that nothing changed.
    bool until_quiet() {
        return until([](const RepositoryNews& news) { return !news.changed; }, 20s);
    }
};

std::string commit_count(const std::string& repo) { return test::git(repo, {"rev-list", "--count", "HEAD"}); }

// The `.git` folder moved elsewhere and replaced by a file pointing there
// (as git does for a separate git folder and a submodule's absorbed one),
// or the file rewritten to point to another folder: commits made outside
// afterwards are seen.
TEST(RepositoryWatchGit, ACommitIsSeenAfterTheGitFolderMoved) {
    struct Case {
        const char* what;
        // Makes the repository and returns its working tree.
        std::function<std::string(const std::filesystem::path&)> make;
        std::function<void(const std::filesystem::path&)> move;
    };
    const auto plain = [](const std::filesystem::path& dir) {
        std::string repo = (dir / "repo").string();
        test::init_repo(repo);
        test::write_file(dir / "repo" / "a.txt", "a\n");
        test::commit_all(repo, "first");
        return repo;
    };
    const Case cases[] = {
        {"init --separate-git-dir", plain,
         [](const std::filesystem::path& dir) {
             test::git(dir / "repo", {"init", "-q", "--separate-git-dir=" + (dir / "separate").string()});
         }},
        {"submodule absorbgitdirs",
         [&](const std::filesystem::path& dir) {
             const std::string super = (dir / "super").string();
             test::init_repo(super);
             test::write_file(dir / "super" / "s.txt", "s\n");
             test::commit_all(super, "super");
             std::string sub = (dir / "super" / "sub").string();
             test::init_repo(sub);
             test::write_file(dir / "super" / "sub" / "a.txt", "a\n");
             test::commit_all(sub, "first");
             test::git(super, {"submodule", "add", "-q", "./sub", "sub"});
             test::git(super, {"commit", "-q", "-m", "with sub"});
             return sub;
         },
         [](const std::filesystem::path& dir) {
             test::git(dir / "super", {"submodule", "absorbgitdirs"});
         }},
        {"the gitfile pointed elsewhere",
         [&](const std::filesystem::path& dir) {
             std::string repo = plain(dir);
             test::git(repo, {"init", "-q", "--separate-git-dir=" + (dir / "separate").string()});
             return repo;
         },
         [](const std::filesystem::path& dir) {
             std::filesystem::copy(dir / "separate", dir / "copy", std::filesystem::copy_options::recursive);
             test::write_file(dir / "repo" / ".git", "gitdir: " + (dir / "copy").string() + "\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string repo = c.make(dir.path());
        Taking taking(repo);
        ASSERT_TRUE(taking.until_quiet());
        c.move(dir.path());
        ASSERT_TRUE(taking.until_quiet());

        const std::string before = commit_count(repo);
        test::git(repo, {"commit", "-q", "--allow-empty", "-m", "made outside"});
        ASSERT_NE(commit_count(repo), before);
        EXPECT_TRUE(taking.until([](const RepositoryNews& news) { return news.head_changed; }, 3s));
    }
}

// What git reads outside the repository: a changed global ignore file (at
// git's default place, or named by core.excludesFile in the global
// configuration) changes what the status lists, and so counts as a change.
TEST(RepositoryWatchGit, TheFilesGitReadsOutsideTheRepositoryAreLookedAt) {
    const std::filesystem::path& home = test::test_home();
    struct Case {
        const char* what;
        std::filesystem::path config;  // written first, if any
        std::string config_text;
        std::filesystem::path ignore;
        bool global_variable_unset = false;  // GIT_CONFIG_GLOBAL, set for every test
        std::filesystem::path included;      // written before the configuration, if any
        std::string included_text;
    };
    const Case cases[] = {
        {"the default global ignore file", {}, {}, home / ".config" / "git" / "ignore", false, {}, {}},
        {"core.excludesFile in the global configuration GIT_CONFIG_GLOBAL names",
         home / ".gitconfig",
         "[user]\n\tname = Someone\n[Core]\n\texcludesFile = ~/global-ignore # ours\n",
         home / "global-ignore",
         false,
         {},
         {}},
        {"core.excludesFile in the XDG configuration",
         home / ".config" / "git" / "config",
         "[core]\n    excludesfile = \"" + (home / "xdg-ignore").string() + "\"\n",
         home / "xdg-ignore",
         true,
         {},
         {}},
        {"core.excludesFile in a file the global configuration includes", home / ".gitconfig",
         "[include]\n\tpath = included.gitconfig\n", home / "included-ignore", false, home / "included.gitconfig",
         "[core]\n\texcludesFile = ~/included-ignore\n"},
        {"core.excludesFile in a file included on a condition", home / ".gitconfig",
         "[includeIf \"gitdir:/\"]\n\tpath = ~/conditional.gitconfig\n", home / "conditional-ignore", false,
         home / "conditional.gitconfig", "[core]\n\texcludesFile = ~/conditional-ignore\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string global_variable = *platform::get_env("GIT_CONFIG_GLOBAL");
        if (c.global_variable_unset) test::unset_env("GIT_CONFIG_GLOBAL");
        TempDir dir;
        const std::string repo = (dir / "repo").string();
        test::init_repo(repo);
        test::write_file(dir / "repo" / "a.txt", "a\n");
        test::commit_all(repo, "first");
        test::write_file(dir / "repo" / "build.log", "x\n");
        Taking taking(repo);
        ASSERT_TRUE(taking.until_quiet());
        const auto changed = [](const RepositoryNews& news) { return news.changed && news.seen; };
        if (!c.included.empty()) test::write_file(c.included, c.included_text);
        if (!c.config.empty()) {
            test::write_file(c.config, c.config_text);
            EXPECT_TRUE(taking.until(changed, 3s));
            ASSERT_TRUE(taking.until_quiet());
        }
        ASSERT_NE(test::git(repo, {"status", "--porcelain"}).find("build.log"), std::string::npos);
        test::write_file(c.ignore, "*.log\n");
        // The file the watch looks at is the one git reads.
        ASSERT_EQ(test::git(repo, {"status", "--porcelain"}).find("build.log"), std::string::npos);
        EXPECT_TRUE(taking.until(changed, 3s));
        std::filesystem::remove(c.ignore);
        if (!c.config.empty()) std::filesystem::remove(c.config);
        if (!c.included.empty()) std::filesystem::remove(c.included);
        test::set_env("GIT_CONFIG_GLOBAL", global_variable);
    }
}

}  // namespace
}  // namespace tovik
