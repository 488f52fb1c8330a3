// A branch deletion with a recovery ref ended by SIGKILL right after each
// git command it runs in turn. A stand-in git first on PATH runs the real
// one and then kills the process that started it, after its k-th run, so
// the end falls exactly between two steps. One test per process: git is
// found on PATH once.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "branches/local_branch_jobs.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::git;

std::string trimmed(const std::string& s) { return std::string(trim(s)); }

// The stand-in counts and kills only while `kill_at` exists: the test's own
// git runs go straight through. Each counted run takes the first free
// number by creating a file of that name, which two runs at once cannot
// both create, and writes its arguments into it.
struct KillingGit {
    test::TempDir bin{"tovik-killing-git"};
    test::fs::path runs = bin / "runs";
    test::fs::path kill_at = bin / "kill-at";
    std::optional<std::string> old_path = platform::get_env("PATH");

    KillingGit() {
        Result<std::string> real = platform::find_program_in_path("git", old_path.value_or(""));
        if (!real) throw std::runtime_error(real.error());
        const test::fs::path wrapper = bin / "git";
        // Only built-ins besides git itself: "set -C" makes ">" create the
        // file or fail when it exists; a failed redirection of ":" would end
        // the shell, one of "printf" does not.
        test::write_file(wrapper, fmt::format(R"(#!/bin/sh
[ -f '{marker}' ] || exec '{git}' "$@"
set -C
i=1
while ! {{ printf '%s\n' "$*" > '{runs}/'$i; }} 2>/dev/null; do
  i=$((i + 1)); [ $i -gt 1000 ] && exit 125
done
'{git}' "$@"
status=$?
read k < '{marker}'
[ "$i" = "$k" ] && kill -9 $PPID
exit $status
)",
                                              fmt::arg("marker", kill_at.string()), fmt::arg("git", *real),
                                              fmt::arg("runs", runs.string())));
        test::fs::permissions(wrapper, test::fs::perms::owner_all);
        test::set_env("PATH", bin.str() + ":" + old_path.value_or(""));
    }
    ~KillingGit() {
        if (old_path) {
            test::set_env("PATH", *old_path);
        } else {
            test::unset_env("PATH");
        }
    }

    // The counted runs of the last job, each as its arguments joined by blanks.
    std::vector<std::string> commands() const {
        std::vector<std::string> lines;
        for (int i = 1; test::fs::exists(runs / std::to_string(i)); ++i) {
            lines.push_back(trimmed(test::read_file(runs / std::to_string(i))));
        }
        return lines;
    }

    // Runs `job` in a child process that the stand-in kills after its k-th
    // counted git run; true when it was killed, false when it ended first.
    template <typename Job>
    bool run_killed_after(int k, Job&& job) {
        test::fs::remove_all(runs);
        test::fs::create_directories(runs);
        test::write_file(kill_at, std::to_string(k));
        const pid_t pid = ::fork();
        if (pid == 0) {
            job();
            ::_exit(0);
        }
        int status = 0;
        const pid_t waited = ::waitpid(pid, &status, 0);
        test::fs::remove(kill_at);
        if (waited != pid) throw std::runtime_error("the job's process was not waited for");
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the job's process failed");
        return false;
    }
};

TEST(DeleteLocalBranchKilled, TheSettingsNeverOutliveTheBranchWhereverTheJobEnds) {
    KillingGit stand_in;
    ASSERT_EQ(platform::git_program().value(), (stand_in.bin / "git").string());

    // main, and "feature" one unmerged commit ahead with an upstream; each
    // run starts on a copy of it.
    test::TempDir dir{"tovik-killed-deletion"};
    const test::fs::path original = dir / "original";
    test::init_repo(original);
    test::write_file(original / "a.txt", "a\n");
    test::commit_all(original, "base");
    git(original, {"switch", "-q", "-c", "feature"});
    test::write_file(original / "a.txt", "feature\n");
    const std::string tip = test::commit_all(original, "unmerged work");
    git(original, {"switch", "-q", "main"});
    git(original, {"config", "branch.feature.remote", "origin"});
    git(original, {"config", "branch.feature.merge", "refs/heads/feature"});
    const std::string recovery = "refs/tovik-recovery/deleted/" + tip;

    struct Outcome {
        bool killed = false;
        bool branch_kept = false;
        bool recovery_kept = false;
        bool settings_kept = false;
        std::string refs;
        std::string settings;
    };
    const auto run = [&](int k) {
        const test::fs::path repo = dir / ("run-" + std::to_string(k));
        test::fs::copy(original, repo, test::fs::copy_options::recursive);
        if (trimmed(git(repo, {"config", "--get", "branch.feature.merge"})) != "refs/heads/feature")
            throw std::runtime_error("the copy lost the branch's settings");
        DeleteLocalBranchRequest request;
        request.repo_path = repo.string();
        request.branch = "feature";
        request.expected_commit_id = tip;
        request.save_recovery_point = true;
        Outcome out;
        out.killed = stand_in.run_killed_after(k, [&] { (void)delete_local_branch(request); });
        out.refs = git(repo, {"for-each-ref", "--format=%(refname) %(objectname)"});
        out.branch_kept = out.refs.find("refs/heads/feature " + tip + "\n") != std::string::npos;
        out.recovery_kept = out.refs.find(recovery + " " + tip + "\n") != std::string::npos;
        out.settings = git(repo, {"config", "--list"});
        out.settings_kept = out.settings.find("branch.feature.") != std::string::npos;
        return out;
    };

    // A run to its end names the steps; the ones before the first ref
    // update only read.
    const Outcome whole = run(0);
    ASSERT_FALSE(whole.killed);
    EXPECT_FALSE(whole.branch_kept);
    EXPECT_TRUE(whole.recovery_kept);
    EXPECT_FALSE(whole.settings_kept);
    const std::vector<std::string> steps = stand_in.commands();
    const auto first_write =
        std::find_if(steps.begin(), steps.end(), [](const std::string& c) { return c.starts_with("update-ref"); });
    ASSERT_NE(first_write, steps.end());

    // Killed after each step from there on, up to the one after which
    // everything is done; the refresh after it only reads.
    bool finished = false;
    for (int k = static_cast<int>(first_write - steps.begin()) + 1; k <= static_cast<int>(steps.size()) && !finished;
         ++k) {
        SCOPED_TRACE("killed after git " + steps[static_cast<size_t>(k - 1)]);
        const Outcome out = run(k);
        ASSERT_TRUE(out.killed);
        // The work is never lost: the branch, or the ref that keeps it.
        EXPECT_TRUE(out.branch_kept || out.recovery_kept) << out.refs;
        if (!out.branch_kept) {
            EXPECT_EQ(out.refs.find("refs/heads/feature"), std::string::npos) << out.refs;
            // A later branch of this name would take these over.
            EXPECT_FALSE(out.settings_kept) << out.settings;
        }
        finished = !out.branch_kept && out.recovery_kept && !out.settings_kept;
    }
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace tovik
