// A take-back of an older commit killed at each step of its temporary
// worktree's life, by a stand-in git first on PATH that kills its caller as
// soon as a chosen run is over. The next start's clean-up of leftovers goes
// through git in the repository the worktree belongs to: afterwards git
// lists no worktree but the repository's own, and nothing of the temporary
// folder is left. A worktree that cannot be confirmed as that repository's
// stays.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "app/stale_temporaries.hpp"
#include "git/repo_open.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "support/rerun.hpp"
#include "sync/push_fixture.hpp"
#include "sync/push_plan.hpp"
#include "sync/selective_push.hpp"

namespace tovik {
namespace {

using test::git;
using test::PushRemote;
using test::trimmed;

constexpr char kChildCase[] = "TakeBackChild.RunsTheTakeBackUntilItIsKilled";

// The take-back of the commit TOVIK_TAKE_BACK in the repository
// TOVIK_TAKE_BACK_REPO, in a process of its own whose git is the stand-in.
// The stand-in counts only once the marker file exists, which it does
// from the start of the job on.
TEST(TakeBackChild, RunsTheTakeBackUntilItIsKilled) {
    const std::optional<std::string> repo = platform::get_env("TOVIK_TAKE_BACK_REPO");
    if (!repo) GTEST_SKIP() << "only the child of the interrupted take-back tests runs this";
    Result<RepoSnapshot> snapshot = open_repository(*repo);
    ASSERT_TRUE(snapshot) << snapshot.error();
    Result<PushPlan> plan = build_push_plan(&*snapshot);
    ASSERT_TRUE(plan) << plan.error();
    std::ofstream(*platform::get_env("TOVIK_GIT_ARMED")) << "armed";
    Result<RepoSnapshot> done = undo_prepush_commit(*plan, *platform::get_env("TOVIK_TAKE_BACK"), std::nullopt);
    EXPECT_TRUE(done) << done.error();
}

struct InterruptedTakeBack : PushRemote {
    test::fs::path stand_in = dir / "bin";
    std::string head;
    std::string c1;

    void SetUp() override {
        PushRemote::SetUp();
        c1 = commit("b.txt", "b\n", "one");
        commit("c.txt", "c\n", "two");
        head = commit("d.txt", "d\n", "three");
        const std::optional<std::string> path = platform::get_env("PATH");
        const Result<std::string> real = platform::find_program_in_path("git", path.value_or(""));
        ASSERT_TRUE(real) << real.error();
        test::fs::create_directories(stand_in);
        const std::string script = (stand_in / "git").string();
        // Once armed, it logs each run and kills its caller when the first
        // run whose arguments begin with TOVIK_GIT_KILL_AFTER is over.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "'"
                              << *real
                              << "' \"$@\"\n"
                                 "code=$?\n"
                                 "if [ -e \"$TOVIK_GIT_ARMED\" ]; then\n"
                                 "  echo \"$*\" >> \"$TOVIK_GIT_LOG\"\n"
                                 "  case \"$*\" in \"$TOVIK_GIT_KILL_AFTER\"*) kill -KILL \"$PPID\";; esac\n"
                                 "fi\n"
                                 "exit $code\n";
        ::chmod(script.c_str(), 0755);
    }

    // Runs the take-back of c1 in a child killed after the first git run
    // that begins with `kill_after`; the runs it made, one a line.
    std::vector<std::string> run_child(const std::string& kill_after, bool& killed) {
        const test::fs::path log = dir / "log";
        const test::fs::path armed = dir / "armed";
        const test::RerunEnd end =
            test::rerun_case(kChildCase, {"PATH=" + stand_in.string() + ":" + platform::get_env("PATH").value_or(""),
                                          "TOVIK_TAKE_BACK_REPO=" + work.string(), "TOVIK_TAKE_BACK=" + c1,
                                          "TOVIK_GIT_ARMED=" + armed.string(), "TOVIK_GIT_LOG=" + log.string(),
                                          "TOVIK_GIT_KILL_AFTER=" + kill_after});
        killed = end.killed();
        EXPECT_TRUE(killed || end.passed()) << "wait status " << end.status;
        std::vector<std::string> runs;
        const std::string logged = test::read_file(log);
        for (std::string_view line : split_lines(logged)) {
            if (!line.empty()) runs.emplace_back(line);
        }
        return runs;
    }

    // What the program left in the temporary folder; the killed child's
    // own test home (which it could not remove) is not the program's.
    std::vector<std::string> left_by_the_program() const {
        std::vector<std::string> names = temp_left();
        std::erase_if(names, [](const std::string& name) { return starts_with(name, "tovik-home-"); });
        return names;
    }

    // What the next start clears of the temporary folder.
    void start_again() {
        remove_stale_temporaries(own_temporary_places(), [](uint64_t id) { return platform::process_is_running(id); });
    }
};

struct KilledTakeBack : InterruptedTakeBack, testing::WithParamInterface<const char*> {};

TEST_P(KilledTakeBack, TheWorktreeItLeftIsRemovedThroughItsRepository) {
    bool killed = false;
    const std::vector<std::string> runs = run_child(GetParam(), killed);
    ASSERT_TRUE(killed) << testing::PrintToString(runs);
    ASSERT_TRUE(starts_with(runs.back(), GetParam())) << runs.back();
    const bool added =
        std::any_of(runs.begin(), runs.end(), [](const std::string& r) { return starts_with(r, "worktree add"); });
    ASSERT_TRUE(added);
    const bool removed = starts_with(runs.back(), "worktree remove");
    EXPECT_EQ(extra_worktrees(), removed ? 0u : 1u);
    EXPECT_EQ(left_by_the_program().size(), 1u);

    start_again();
    EXPECT_TRUE(left_by_the_program().empty()) << testing::PrintToString(left_by_the_program());
    EXPECT_EQ(extra_worktrees(), 0u);
    EXPECT_EQ(trimmed(git(work, {"worktree", "prune", "--dry-run", "--verbose"})), "");
    // The branch is where the job left it: at the old commits, or at the
    // rebuilt ones with the taken-back change staged.
    const std::string subjects = trimmed(git(work, {"log", "--format=%s", base + "..HEAD"}));
    if (work_rev("HEAD") == head) {
        EXPECT_EQ(subjects, "three\ntwo\none");
    } else {
        EXPECT_EQ(subjects, "three\ntwo");
        EXPECT_EQ(trimmed(git(work, {"diff", "--cached", "--name-only"})), "b.txt");
    }
}

// Killed after the worktree was added, after the first rebuilt commit,
// after the branch moved, and after git forgot the worktree.
INSTANTIATE_TEST_SUITE_P(AfterEachStep, KilledTakeBack,
                         testing::Values("worktree add", "cherry-pick", "reset --soft", "worktree remove"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c) name += *c == ' ' || *c == '-' ? '_' : *c;
                             return name;
                         });

TEST_F(InterruptedTakeBack, AWorktreeThatCannotBeConfirmedAsTheRecordedRepositorysStays) {
    // Another repository's worktree placed in a leftover folder, and the
    // record naming work: neither git run may touch it.
    const test::fs::path folder = temp / "tovik-selective-push-4242-1-0";
    test::fs::create_directories(folder);
    git(other, {"worktree", "add", "-q", "--detach", (folder / "worktree").string(), "HEAD"});
    std::ofstream((folder / std::string(kWorktreeOwnerFile)).string()) << work.string();

    const auto ended = [](uint64_t id) { return id != 4242 && platform::process_is_running(id); };
    remove_stale_temporaries(own_temporary_places(), ended);
    EXPECT_TRUE(test::fs::exists(folder / "worktree" / "a.txt"));
    EXPECT_NE(git(other, {"worktree", "list", "--porcelain"}).find((folder / "worktree").string()), std::string::npos);

    // Once it leads nowhere (its repository forgot it), the folder goes.
    git(other, {"worktree", "remove", "--force", (folder / "worktree").string()});
    test::write_file(folder / "worktree" / "left.txt", "x");
    remove_stale_temporaries(own_temporary_places(), ended);
    EXPECT_FALSE(test::fs::exists(folder));
}

}  // namespace
}  // namespace tovik
