// Closing the program while a clone, a push and the automatic fetch wait on
// a server that accepts and never answers, or while a push waits on a hook
// that ignores the ask to end: the exit sequence returns within its bound,
// no process of the run outlives the program, and the half-made clone is
// gone. A stopped clone's clean-up is the one thing the exit waits for
// beyond its bound.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/clone_actions.hpp"
#include "app/frame.hpp"
#include "app/jobs.hpp"
#include "app/sync_actions.hpp"
#include "git/exit_sequence.hpp"
#include "identity/git_https_server.hpp"
#include "support/operation_wait.hpp"
#include "support/silent_server.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Marks every process the run starts, so that they can be found after the
// run has ended, wherever they were reparented to.
constexpr const char* kMarkName = "TOVIK_EXIT_TEST_RUN";

[[noreturn]] void fail(int code, const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(code);
}

App opened(const std::string& repo) {
    App app = load_app_state();
    start_open_repository(app, repo);
    if (!test::wait_for_operation(app) || !app.repo.snapshot) fail(2, "the repository did not open");
    return app;
}

// The program opens every descriptor close-on-exec; the death test's pipe
// to its parent is not, and a git holding it would keep the parent waiting.
void close_inherited_descriptors_on_exec() {
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        if (fd > 2) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

// Runs in the death test's child process, which is the program here: it
// ends with std::exit, as returning from main does.
[[noreturn]] void exit_while_git_waits_on_a_silent_server(const fs::path& dir, const test::SilentServer& server) {
    close_inherited_descriptors_on_exec();
    const fs::path repo = dir / "work";
    test::init_repo(repo);
    test::write_file(repo / "a.txt", "one\n");
    test::commit_all(repo, "one");
    test::git(repo, {"remote", "add", "origin", server.url("silent.git")});

    const fs::path half_clone = dir / "clones" / "silent";
    {
        App fetching = opened(repo.string());
        fetching.sync.monitor.auto_fetch = true;
        tick_monitor(fetching, std::chrono::steady_clock::now());
        if (!fetching.sync.monitor.fetch_running()) fail(3, "the automatic fetch did not start");

        App pushing = opened(repo.string());
        start_pull_push(pushing, "正在推送到远程…", {"push"});
        if (!pushing.op.busy) fail(3, "the push did not start");

        App cloning = load_app_state();
        cloning.clone.clone_url_input = server.url("silent.git");
        cloning.clone.clone_folder_input = (dir / "clones").string();
        if (!start_clone(cloning)) fail(3, "the clone did not start");

        if (!server.wait_for_connections(3, 60s)) fail(4, "git never reached the server three times");
        if (!fs::exists(half_clone)) fail(4, "the clone made no folder to leave behind");
        // The window, and the App with it, is gone before the exit sequence runs.
    }
    const auto start = std::chrono::steady_clock::now();
    end_background_work();
    const auto took = std::chrono::steady_clock::now() - start;
    // The bound, and slack for a loaded machine.
    if (took > kWorkerExitWait + 1500ms)
        fail(5, "the exit took " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
                    " ms");
    if (fs::exists(half_clone)) fail(6, "the half-made clone is still there");
    std::exit(0);
}

TEST(ExitEndsGitChildren, NoGitOutlivesTheProgramAndNoHalfCloneStays) {
    test::TempDir dir("tovik-exit-git");
    // Outside the run, as a remote host is: its end must not end git's waits.
    const test::SilentServer server;
    std::random_device random;
    const std::string mark = std::to_string(random()) + "-" + std::to_string(random());
    // Set before any thread starts; the run inherits it, and every git with it.
    ::setenv(kMarkName, mark.c_str(), 1);
    EXPECT_EXIT(exit_while_git_waits_on_a_silent_server(dir.path(), server), testing::ExitedWithCode(0), "");
    ::unsetenv(kMarkName);

    // The run has ended. What it left behind was stopped outright at the end
    // of the exit sequence; a killed process may take a moment to be gone.
    const std::string entry = std::string(kMarkName) + "=" + mark;
    const auto until = std::chrono::steady_clock::now() + 10s;
    std::vector<long> left = test::live_processes_with(entry);
    while (!left.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
        left = test::live_processes_with(entry);
    }
    std::string names;
    for (long pid : left)
        names += " " + std::to_string(pid) + ":" + test::read_file("/proc/" + std::to_string(pid) + "/comm");
    EXPECT_TRUE(left.empty()) << "still running:" << names;
    EXPECT_FALSE(fs::exists(dir / "clones" / "silent"));
}

// Runs in the death test's child: a push waits on a pre-push hook that
// ignores the ask to end; git heeds it, its worker takes it in, and the hook
// must not run on after the program.
[[noreturn]] void exit_while_a_hook_ignores_the_ask(const fs::path& dir) {
    close_inherited_descriptors_on_exec();
    const fs::path repo = dir / "work";
    const fs::path remote = dir / "remote.git";
    test::init_repo(repo);
    test::write_file(repo / "a.txt", "one\n");
    test::commit_all(repo, "one");
    test::git(dir, {"init", "-q", "--bare", remote.string()});
    test::git(repo, {"remote", "add", "origin", remote.string()});
    const fs::path started = dir / "hook-started";
    fs::create_directories(repo / ".git" / "hooks");
    test::write_file(repo / ".git" / "hooks" / "pre-push", "#!/bin/sh\ntrap '' TERM\ncat >/dev/null\necho $$ > '" +
                                                               started.string() + ".tmp'\nmv '" + started.string() +
                                                               ".tmp' '" + started.string() + "'\nsleep 600\n");
    fs::permissions(repo / ".git" / "hooks" / "pre-push", fs::perms::owner_all);
    {
        App pushing = opened(repo.string());
        start_pull_push(pushing, "正在推送到远程…", {"push", "origin", "main"});
        if (!pushing.op.busy) fail(3, "the push did not start");
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!fs::exists(started) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        if (!fs::exists(started)) fail(4, "the hook never started");
    }
    const auto start = std::chrono::steady_clock::now();
    end_background_work();
    if (std::chrono::steady_clock::now() - start > kWorkerExitWait + 1500ms) fail(5, "the exit took too long");
    std::exit(0);
}

// Every process of the run that holds `entry`, after a bounded wait for
// stopped ones to be gone.
std::vector<long> left_after_the_run(const std::string& entry) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    std::vector<long> left = test::live_processes_with(entry);
    while (!left.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
        left = test::live_processes_with(entry);
    }
    return left;
}

TEST(ExitEndsGitChildren, WhatGitsGroupStartedIsStoppedAlsoWhenGitHeededTheAsk) {
    test::TempDir dir("tovik-exit-hook");
    std::random_device random;
    const std::string mark = std::to_string(random()) + "-" + std::to_string(random());
    ::setenv(kMarkName, mark.c_str(), 1);
    EXPECT_EXIT(exit_while_a_hook_ignores_the_ask(dir.path()), testing::ExitedWithCode(0), "");
    ::unsetenv(kMarkName);

    const long hook = std::stol(test::read_file(dir / "hook-started"));
    const std::vector<long> left = left_after_the_run(std::string(kMarkName) + "=" + mark);
    std::string names;
    for (long pid : left)
        names += " " + std::to_string(pid) + ":" + test::read_file("/proc/" + std::to_string(pid) + "/comm");
    EXPECT_TRUE(left.empty()) << "still running:" << names;
    EXPECT_FALSE(test::process_alive(hook));
}

// Runs in the death test's child: a clone held in its checkout by a filter
// that never ends is stopped by the exit, and the clean-up after it
// compares a file the checkout wrote through a filter that takes longer
// than the exit's whole bound. The clean-up runs to its end all the same:
// the clone's files and its `.git` go together, and nothing of the clone is
// left.
[[noreturn]] void exit_while_a_stopped_clone_cleans_up(const fs::path& dir, const test::GitHttpsServer& server) {
    close_inherited_descriptors_on_exec();
    const fs::path work = dir / "work";
    test::init_repo(work);
    test::write_file(work / ".gitattributes", "*.slow filter=slow\n*.hold filter=hold\n");
    test::write_file(work / "a.slow", std::string(1u << 20, 's'));
    test::write_file(work / "b.hold", "held\n");
    test::commit_all(work, "one");
    test::git(work, {"push", "-q", "--force", server.repo_path("held.git"), "main"});
    test::git(dir, {"--git-dir", server.repo_path("held.git"), "symbolic-ref", "HEAD", "refs/heads/main"});

    const fs::path checking_out = dir / "checking-out";
    const fs::path cleaning = dir / "cleaning";
    const fs::path compared = dir / "compared";
    const fs::path slow = dir / "slow-filter";
    test::write_file(slow, "#!/bin/sh\nif [ -e '" + cleaning.string() + "' ]; then\n  : > '" + compared.string() +
                               "'\n  sleep 4\nfi\nexec cat\n");
    const fs::path hold = dir / "hold-filter";
    test::write_file(hold, "#!/bin/sh\n: > '" + checking_out.string() + "'\nexec sleep 600\n");
    for (const fs::path& filter : {slow, hold}) fs::permissions(filter, fs::perms::owner_all, fs::perm_options::add);
    // The user's settings of this run alone: the run ends without undoing them.
    ::setenv("GIT_CONFIG_GLOBAL", (dir / "gitconfig").c_str(), 1);
    test::git(dir, {"config", "--global", "filter.slow.smudge", slow.string()});
    test::git(dir, {"config", "--global", "filter.hold.smudge", hold.string()});

    const fs::path target = dir / "clones" / "held";
    {
        App cloning = load_app_state();
        cloning.clone.clone_url_input = server.url("held.git");
        cloning.clone.clone_folder_input = (dir / "clones").string();
        if (!start_clone(cloning)) fail(3, "the clone did not start");
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!fs::exists(checking_out) && std::chrono::steady_clock::now() < until) {
            poll_operation_results(cloning, std::chrono::steady_clock::now());
            if (!cloning.op.busy) fail(4, "the clone ended: " + cloning.status.result_message.value_or(""));
            std::this_thread::sleep_for(10ms);
        }
        if (!fs::exists(checking_out)) fail(4, "the checkout never reached the held file");
        if (!fs::exists(target / "a.slow")) fail(4, "the clone wrote no file to clean up");
        test::write_file(cleaning, "");
    }
    end_background_work();
    if (!fs::exists(compared)) fail(5, "the clean-up never compared the slow file");
    if (fs::exists(target)) fail(6, "the stopped clone's files are still there");
    std::exit(0);
}

TEST(ExitEndsGitChildren, AStoppedClonesCleanUpRunsToItsEnd) {
    test::TempDir dir("tovik-exit-cleanup");
    const test::GitHttpsServer server({"held.git"}, {});
    EXPECT_EXIT(exit_while_a_stopped_clone_cleans_up(dir.path(), server), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tovik
