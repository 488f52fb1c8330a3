// Ending the program while workers run: a diff load stops its git child at
// once, a job that must not be cut off keeps running past the bounded wait,
// and the program's exit destroys nothing such a worker still reads. Under
// ThreadSanitizer a read of a destroyed global shows as a report, which
// turns the child process's exit code non-zero.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/jobs.hpp"
#include "support/test_support.hpp"
#include "util/worker_launcher.hpp"
#include "app/diff_jobs.hpp"
#include "worktree/diff_load.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;

// A repository where diffing `slow.txt` hangs in a clean filter that git
// runs as a child of its own, and `plain.txt` diffs at once.
void make_repository(const std::filesystem::path& repo) {
    test::init_repo(repo);
    test::write_file(repo / ".gitattributes", "slow.txt filter=slow\n");
    test::write_file(repo / "slow.txt", "one\n");
    test::write_file(repo / "plain.txt", "one\n");
    test::commit_all(repo, "one");
    test::git(repo, {"config", "filter.slow.clean", "sleep 60; cat"});
    test::write_file(repo / "slow.txt", "two\n");
    test::write_file(repo / "plain.txt", "two\n");
}

// Runs in the death test's child process and ends it with std::exit, as
// returning from main does.
[[noreturn]] void exit_while_a_diff_load_and_a_job_run(const std::string& repo) {
    {
        App app = load_app_state();
        app.repo.repo_path = repo;
        load_worktree_diff_async(app, "slow.txt", false);
        // A job that does not stop on request, as a write would not: it
        // diffs until long after the program has gone.
        start_operation(app, "正在读取…", [repo](OperationGuard&) {
            const auto until = std::chrono::steady_clock::now() + 20s;
            while (std::chrono::steady_clock::now() < until) (void)worktree_file_diff(repo, "plain.txt", false, 1);
        });
        std::this_thread::sleep_for(300ms);
        if (worker_launcher().running() != 2) std::_Exit(3);
    }
    const auto stopping = std::chrono::steady_clock::now();
    worker_launcher().request_stop_all();
    // The diff load ends on the stop, long before its filter would.
    while (worker_launcher().running() > 1 && std::chrono::steady_clock::now() - stopping < 20s)
        std::this_thread::sleep_for(10ms);
    if (worker_launcher().running() != 1) std::_Exit(5);
    // The program's exit path: the job outlives its bound.
    if (worker_launcher().stop_all_and_wait(300ms)) std::_Exit(4);
    std::exit(0);
}

TEST(ExitWithWorkers, EndingTheProgramWhileADiffLoadAndAJobRunIsClean) {
    test::TempDir dir;
    const std::string repo = (dir / "repo").string();
    make_repository(repo);
    EXPECT_EXIT(exit_while_a_diff_load_and_a_job_run(repo), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tovik
