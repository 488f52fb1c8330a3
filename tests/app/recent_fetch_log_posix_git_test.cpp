// Which fetches the recent list's background work really runs, seen from a
// logging git first on PATH: three recent repositories and no identity over
// five minutes of an injected clock.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "app/app.hpp"
#include "app/frame.hpp"
#include "app/recent_list.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Installed before main, while the process has one thread and before git is
// looked up on PATH for the first time.
struct LoggingGit {
    test::fs::path dir;
    test::fs::path log;
    // Looks up the real git on the unchanged PATH before anything else, because once the wrapper's
    // folder is put first a lookup would find the wrapper and it would call itself. If the lookup
    // fails, the script falls back to /usr/bin/git.
    LoggingGit() {
        const std::optional<std::string> path = platform::get_env("PATH");
        const Result<std::string> real = platform::find_program_in_path("git", path.value_or(""));
        // Adding the process id keeps test processes that run at the same time from sharing one
        // wrapper or one log.
        dir = test::fs::temp_directory_path() / ("tovik-logging-git-" + std::to_string(::getpid()));
        test::fs::create_directories(dir);
        log = dir / "fetches.log";
        const std::string wrapper = (dir / "git").string();
        // The script pads its arguments with spaces, so fetch matches only as a whole word. Only
        // then does it append a start line holding the date +%s%N nanosecond time and $PWD before
        // running the real git with the same arguments. It appends a matching end line afterwards
        // and exits with git's own status, so callers see git's real result.
        std::ofstream(wrapper) << "#!/bin/sh\n"
                                  "case \" $* \" in *\" fetch \"*) f=1;; *) f=;; esac\n"
                                  "[ -n \"$f\" ] && echo \"start $(date +%s%N) $PWD\" >> '" << log.string() << "'\n"
                               << "'" << (real ? *real : std::string("/usr/bin/git")) << "' \"$@\"\nrc=$?\n"
                               << "[ -n \"$f\" ] && echo \"end $(date +%s%N) $PWD\" >> '" << log.string() << "'\n"
                               << "exit $rc\n";
        ::chmod(wrapper.c_str(), 0755);
        ::setenv("PATH", (dir.string() + ":" + path.value_or("")).c_str(), 1);
    }
    // Takes the error_code overload so that a folder that cannot be removed at exit does not throw
    // from a destructor.
    ~LoggingGit() {
        std::error_code ec;
        test::fs::remove_all(dir, ec);
    }
};
const LoggingGit logging_git;

// Times are the nanosecond stamps the wrapper wrote. End stays 0 when no end line followed the
// start.
struct LoggedRun {
    long long start = 0;
    long long end = 0;
};

// Each log line is read as a word, a time and then the rest of the line as the folder, so folders
// with spaces survive. A start opens a new run for its folder, and an end closes that folder's
// latest run; an end with no run is dropped. For example, "start 5 /t/r0" followed by "end 9
// /t/r0" gives {"/t/r0": [{5, 9}]}. Parsing stops at the first line that does not fit.
std::map<std::string, std::vector<LoggedRun>> logged_fetches() {
    std::map<std::string, std::vector<LoggedRun>> runs;
    std::istringstream lines(test::read_file(logging_git.log));
    std::string word;
    long long at = 0;
    std::string folder;
    while (lines >> word >> at && std::getline(lines >> std::ws, folder)) {
        std::vector<LoggedRun>& list = runs[folder];
        if (word == "start") list.push_back({at, 0});
        if (word == "end" && !list.empty()) list.back().end = at;
    }
    return runs;
}

// Sweeps over every start (+1) and end (-1) in time order and keeps the highest running sum. For
// example, runs [1,5], [5,8] and [2,6] give the sums 1, 2, 1, 2, 1, 0, so the answer is 2; the 1
// between the two 2s comes from the end at 5 sorting before the start at 5.
size_t most_at_once(const std::map<std::string, std::vector<LoggedRun>>& runs) {
    std::vector<std::pair<long long, int>> edges;
    for (const auto& [folder, list] : runs) {
        for (const LoggedRun& run : list) {
            edges.emplace_back(run.start, 1);
            edges.emplace_back(run.end, -1);
        }
    }
    std::sort(edges.begin(), edges.end());  // an end sorts before a start at the same instant
    int now = 0;
    int most = 0;
    for (const auto& [at, change] : edges) most = std::max(most, now += change);
    return static_cast<size_t>(most);
}

TEST(RecentFetchLog, EachRepositoryOncePerRestNeverMoreThanTwoAtOnceAndTheCountsShow) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        // The seed pushes a second commit after the working clone is made, so each clone starts
        // one commit behind its bare origin, and only a real fetch can reveal that.
        const std::string bare = (dir / ("r" + std::to_string(i) + ".git")).string();
        const std::string seed = (dir / ("seed" + std::to_string(i))).string();
        const std::string work = (dir / ("r" + std::to_string(i))).string();
        test::git(dir.path(), {"init", "-q", "--bare", "-b", "main", bare});
        test::init_repo(seed);
        test::commit_all(seed, "first");
        test::git(seed, {"push", "-q", "file://" + bare, "main"});
        test::git(dir.path(), {"clone", "-q", "file://" + bare, work});
        test::write_file(test::fs::path(seed) / "more.txt", "more");
        test::commit_all(seed, "second");
        test::git(seed, {"push", "-q", "file://" + bare, "main"});
        paths.push_back(work);
    }
    // The setup's own git calls also went through the wrapper, so the log is cleared and only the
    // app's fetches get counted.
    std::filesystem::remove(logging_git.log);

    // A fixed steady-clock instant lets the loop step frames by exactly one simulated second,
    // whatever the wall clock does.
    const Instant t0 = std::chrono::steady_clock::time_point(100000s);
    App app(t0);
    app.recent.recent_repos = paths;
    std::map<std::string, std::vector<Instant>> started;
    for (Instant now = t0; now <= t0 + 300s; now += 1s) {
        std::vector<std::string> before;
        // Job paths from before the tick, so a job that appears only after it counts as newly
        // started.
        for (const BackgroundFetchJob& job : app.sync.fetch_jobs) before.push_back(job.path);
        FrameContext frame{now};
        tick_frame(app, frame);
        ASSERT_LE(app.sync.fetch_jobs.size(), 2u);
        for (const BackgroundFetchJob& job : app.sync.fetch_jobs) {
            if (std::find(before.begin(), before.end(), job.path) == before.end()) started[job.path].push_back(now);
        }
        if (!app.sync.fetch_jobs.empty() || !app.sync.status_count_jobs.empty()) {
            // Waits in real time for the launched git runs to finish, so their results are in
            // place before the next simulated second. Without this wait the 300 simulated seconds
            // would race ahead of the actual fetches.
            ASSERT_TRUE(worker_launcher().wait_until_idle(60s));
        }
    }

    const std::map<std::string, std::vector<LoggedRun>> logged = logged_fetches();
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::vector<Instant>& starts = started[path];
        ASSERT_EQ(starts.size(), 3u);  // at the start, after 120 s and after 240 s
        for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 120s);
        const auto found = logged.find(path);
        ASSERT_NE(found, logged.end());
        EXPECT_EQ(found->second.size(), starts.size());  // one git fetch for each, no more
    }
    // No folder other than the three clones had a fetch logged.
    EXPECT_EQ(logged.size(), paths.size());
    // Overlap is measured from the wrapper's real timestamps, not from the job list the app keeps.
    EXPECT_LE(most_at_once(logged), 2u);

    const RecentListModel model = build_recent_list(app);
    // Behind is 1 for each row only if the fetches actually brought in the second commit.
    for (const RecentRow& row : model.rows) EXPECT_EQ(row.behind, 1u) << row.path;
}

}  // namespace
}  // namespace tovik
