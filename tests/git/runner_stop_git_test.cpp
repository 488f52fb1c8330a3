// A stopped run of the real git: git is asked to end before it is stopped
// outright, so it removes its lock files as on an interrupt, and the
// repository stays usable.
#include "git/git_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <thread>

#include "support/test_support.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
namespace fs = std::filesystem;

TEST(RunnerStop, AStoppedCommitLeavesNoIndexLockBehind) {
    TempDir dir;
    const fs::path repo = dir / "repo";
    test::init_repo(repo);
    test::write_file(repo / "a.txt", "one\n");
    test::git(repo, {"add", "a.txt"});
    // The hook runs while git holds the index lock, and hangs there.
    const fs::path started = dir / "hook-started";
    test::write_file(repo / ".git" / "hooks" / "pre-commit",
                     "#!/bin/sh\n: > '" + started.string() + "'\nexec sleep 60\n");
    fs::permissions(repo / ".git" / "hooks" / "pre-commit", fs::perms::owner_all, fs::perm_options::add);

    std::stop_source stop;
    std::thread stopper([&] {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!fs::exists(started) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        stop.request_stop();
    });
    Result<GitOutput> run = run_git_process(repo.string(), {"commit", "-m", "two"}, {}, 60, stop.get_token());
    stopper.join();
    ASSERT_TRUE(fs::exists(started)) << "the hook never ran";
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), kGitStoppedText);
    EXPECT_FALSE(fs::exists(repo / ".git" / "index.lock"));
    // The next write finds the index free.
    test::git(repo, {"commit", "--no-verify", "-m", "two"});
}

}  // namespace
}  // namespace tovik
