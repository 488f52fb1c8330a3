// What the remote monitor costs while nothing changes, and how soon it
// shows a change: the git.git-sized repository open with the automatic fetch
// on (30 s) and a file:// remote that has nothing new, the monitor ticked
// every 100 ms on the real clock, as the window's frames tick it. Each figure
// is taken twice in the same run: with the working tree and git folders
// watched (a re-read or HEAD check only when something changed), and without
// a watch, at the regular cadence (a re-read every 5 s, a HEAD check every
// second), which is also what a watch in doubt falls back to.
//
// Reported:
//  - idle, per minute: the git processes started (counted by a logging git
//    put first on PATH), how many of them read the history, and the CPU time
//    of this process and its children; as CPU-s per s against the target of
//    0.02. As the baseline, what one history read costs when git is run
//    directly (`log --all --date-order`, the snapshot's slowest command) and
//    what starting one trivial git costs on this machine at this moment;
//  - 2,000 tracked files changed by a script: the time from the script's end
//    until the monitor hands over a snapshot that lists them (median of the
//    rounds), split into the wait before the re-read started and the re-read
//    itself; and, to read it against, one whole snapshot read of that tree
//    and git's own `status --porcelain=v2 -z` of it.
//
// Usage: tovik_monitor_idle_bench [--seconds N] [--rounds N]

#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "bench_repos.hpp"
#include "git/snapshot.hpp"
#include "platform/process.hpp"
#include "raw_git.hpp"
#include "sync/remote_monitor.hpp"
#include "util/worker_launcher.hpp"

namespace fs = std::filesystem;
using namespace tovik;
using namespace tovik::bench;
using Clock = std::chrono::steady_clock;

namespace {

double cpu_ms(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// A git that appends its arguments to `log` and runs the real one. Put first
// on PATH before git is looked up for the first time.
fs::path install_logging_git(const fs::path& dir) {
    const char* path = std::getenv("PATH");
    const Result<std::string> real = platform::find_program_in_path("git", path ? path : "");
    if (!real) throw std::runtime_error("git not found");
    const fs::path log = dir / "git.log";
    const fs::path wrapper = dir / "git";
    std::ofstream(wrapper) << "#!/bin/sh\necho \"$*\" >> '" << log.string() << "'\nexec '" << *real << "' \"$@\"\n";
    ::chmod(wrapper.c_str(), 0755);
    ::setenv("PATH", (dir.string() + ":" + (path ? path : "")).c_str(), 1);
    return log;
}

void run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

double since_ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The monitor with the snapshot on screen, ticked as the window's frames
// tick it.
struct Screen {
    RemoteMonitor monitor{Clock::now()};
    std::shared_ptr<const RepoSnapshot> shown;
    int installed = 0;

    Screen(std::shared_ptr<const RepoSnapshot> first, bool watch) : shown(std::move(first)) {
        monitor.watch_changes = watch;
    }
    // One frame; true when it installed a snapshot.
    bool frame() {
        std::optional<RepoSnapshot> fresh =
            tick_remote_monitor(monitor, Clock::now(), shown.get(), false, std::nullopt);
        if (!fresh) return false;
        shown = std::make_shared<RepoSnapshot>(std::move(*fresh));
        ++installed;
        return true;
    }
    void frames_for(std::chrono::milliseconds span) {
        const auto end = Clock::now() + span;
        while (Clock::now() < end) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // Frames until `done` holds of the shown snapshot; the time from `since`
    // until then and until the re-read that brought it started.
    struct Shown {
        double ms = -1;
        double read_started_ms = -1;
    };
    template <typename Done>
    Shown frames_until(Done done, Clock::time_point since) {
        Shown out;
        if (done(*shown)) return Shown{0, 0};
        const auto give_up = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < give_up) {
            const bool was_reading = monitor.reload_job.has_value();
            const bool installed_now = frame();
            if (!was_reading && monitor.reload_job) out.read_started_ms = since_ms(since);
            if (installed_now && done(*shown)) {
                out.ms = since_ms(since);
                return out;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return out;
    }
};

struct Idle {
    std::map<std::string, int> commands;
    int processes = 0;
    int history_reads = 0;
    int installed = 0;
    double self_cpu_ms = 0;
    double children_cpu_ms = 0;
};

// The git commands logged since `log` was last removed.
void read_log(const fs::path& log, Idle& idle) {
    std::ifstream log_file(log);
    std::stringstream lines;
    lines << log_file.rdbuf();
    for (std::string line; std::getline(lines, line);) {
        ++idle.processes;
        if (line.rfind("log --all", 0) == 0) ++idle.history_reads;
        std::istringstream words(line);
        std::string first_word;
        words >> first_word;
        if (first_word == "-c") {
            // The fetch's configuration comes first.
            while (words >> first_word && first_word != "fetch") {}
        }
        ++idle.commands[first_word];
    }
}

Idle measure_idle(Screen& screen, const fs::path& log, int seconds) {
    fs::remove(log);
    Idle idle;
    const double self_before = cpu_ms(RUSAGE_SELF);
    const double children_before = cpu_ms(RUSAGE_CHILDREN);
    const int installed_before = screen.installed;
    screen.frames_for(std::chrono::seconds(seconds));
    worker_launcher().wait_until_idle(std::chrono::seconds(30));
    idle.self_cpu_ms = cpu_ms(RUSAGE_SELF) - self_before;
    idle.children_cpu_ms = cpu_ms(RUSAGE_CHILDREN) - children_before;
    idle.installed = screen.installed - installed_before;
    read_log(log, idle);
    return idle;
}

void print_idle(const char* name, const Idle& idle, int seconds, double trivial_cpu) {
    const double per_minute = 60.0 / seconds;
    const double rate = (idle.self_cpu_ms + idle.children_cpu_ms) / 1000.0 / seconds;
    fmt::print("{}:\n", name);
    fmt::print("  CPU-s per s, this process and its git children: {:.4f} (target 0.02: {:.2f}x of it)\n", rate,
               rate / 0.02);
    fmt::print("  git processes per minute: {:.0f} ({} history reads)\n", idle.processes * per_minute,
               idle.history_reads);
    for (const auto& [name_of, count] : idle.commands) fmt::print("    {:<14} {:.0f}\n", name_of, count * per_minute);
    fmt::print("  snapshots installed: {}\n", idle.installed);
    fmt::print("  CPU per minute: {:.0f} ms in git and its helpers, {:.0f} ms in this process\n",
               idle.children_cpu_ms * per_minute, idle.self_cpu_ms * per_minute);
    fmt::print("  the minute's git CPU is {:.1f} trivial git starts per process\n",
               idle.children_cpu_ms / std::max(idle.processes, 1) / trivial_cpu);
}

// Every other tracked file, up to 2,000.
std::vector<fs::path> files_to_change(const fs::path& work) {
    const RawRun listed = raw_git(work.string(), {"ls-files", "-z"});
    std::vector<fs::path> files;
    size_t at = 0;
    for (int i = 0; at < listed.out.size() && files.size() < 2000; ++i) {
        const size_t end = listed.out.find('\0', at);
        if (i % 2 == 0) files.push_back(work / listed.out.substr(at, end - at));
        at = end + 1;
    }
    return files;
}

struct Latency {
    std::vector<double> shown_ms;
    std::vector<double> read_started_ms;
};

// Rounds of: the tree clean and shown so, then the files changed by a
// script, timed from its end until a snapshot lists them.
Latency measure_changes(Screen& screen, const fs::path& work, const std::vector<fs::path>& files, int rounds) {
    Latency out;
    for (int round = 0; round < rounds; ++round) {
        run(fmt::format("git -C '{}' checkout -q -- .", work.string()));
        screen.frames_until([](const RepoSnapshot& s) { return s.entries.empty(); }, Clock::now());
        // Idle again before the change.
        screen.frames_for(std::chrono::seconds(6));
        for (const fs::path& file : files) std::ofstream(file, std::ios::app) << "changed " << round << "\n";
        const auto changed = Clock::now();
        const Screen::Shown shown =
            screen.frames_until([&](const RepoSnapshot& s) { return s.entries.size() == files.size(); }, changed);
        out.shown_ms.push_back(shown.ms);
        out.read_started_ms.push_back(shown.read_started_ms);
    }
    run(fmt::format("git -C '{}' checkout -q -- .", work.string()));
    return out;
}

void print_latency(const char* name, const Latency& latency, size_t files) {
    std::string runs;
    for (double ms : latency.shown_ms) runs += fmt::format(" {:.0f}", ms);
    fmt::print(
        "{}: {} changed files shown {:.0f} ms after the change ended (median; runs:{}), the re-read "
        "starting after {:.0f} ms\n",
        name, files, median(latency.shown_ms), runs, median(latency.read_started_ms));
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--seconds") seconds = std::atoi(argv[i + 1]);
        if (std::string(argv[i]) == "--rounds") rounds = std::atoi(argv[i + 1]);
    }
    try {
        isolate_git_configuration();
        const fs::path source = cached_repo(git_sized_shape());
        const fs::path dir = fs::temp_directory_path() / fmt::format("tovik-monitor-idle-{}", ::getpid());
        fs::create_directories(dir);
        const fs::path work = dir / "work";
        // A local clone shares the objects; its origin is then the same
        // repository over file://, so a fetch finds nothing new.
        run(fmt::format("git clone -q '{}' '{}' && git -C '{}' remote set-url origin 'file://{}'", source.string(),
                        work.string(), work.string(), source.string()));
        run(fmt::format("git -C '{}' fetch -q origin", work.string()));

        const std::vector<std::string> log_args = history_log_args();
        const RawRun log_run = raw_git(work.string(), log_args);
        const double log_cpu_before = cpu_ms(RUSAGE_CHILDREN);
        raw_git(work.string(), log_args);
        const double log_cpu = cpu_ms(RUSAGE_CHILDREN) - log_cpu_before;

        constexpr int kTrivialRuns = 50;
        const double trivial_before = cpu_ms(RUSAGE_CHILDREN);
        for (int i = 0; i < kTrivialRuns; ++i) raw_git(work.string(), {"rev-parse", "--verify", "-q", "HEAD"});
        const double trivial_cpu = (cpu_ms(RUSAGE_CHILDREN) - trivial_before) / kTrivialRuns;

        const fs::path log = install_logging_git(dir);
        Result<RepoSnapshot> first = read_repo_snapshot(work.string());
        if (!first) throw std::runtime_error(first.error());
        const auto opened = std::make_shared<RepoSnapshot>(std::move(first).value());
        fmt::print("git.git-sized repository ({} commits), automatic fetch every 30 s, {} s measured per case\n",
                   opened->commits.size(), seconds);
        fmt::print("baseline, one history read by git directly: {:.0f} ms wall, {:.0f} ms CPU ({} bytes)\n", log_run.ms,
                   log_cpu, log_run.out.size());
        fmt::print("baseline, one `git rev-parse HEAD` started directly: {:.1f} ms CPU\n", trivial_cpu);

        const std::vector<fs::path> files = files_to_change(work);
        double idle_rate[2] = {0, 0};
        double shown_ms[2] = {0, 0};
        for (const bool watch : {false, true}) {
            const char* name = watch ? "watched" : "regular cadence (no watch)";
            Screen screen(opened, watch);
            // The first fetch and re-read of a newly opened repository are not idle.
            screen.frames_for(std::chrono::seconds(8));
            const Idle idle = measure_idle(screen, log, seconds);
            print_idle(name, idle, seconds, trivial_cpu);
            idle_rate[watch] = (idle.self_cpu_ms + idle.children_cpu_ms) / 1000.0 / seconds;
            fmt::print("  monitor label: {}\n", remote_monitor_label(screen.monitor));
            const Latency latency = measure_changes(screen, work, files, rounds);
            print_latency(name, latency, files.size());
            shown_ms[watch] = median(latency.shown_ms);
        }

        // Where the time of one re-read of the changed tree goes.
        for (const fs::path& file : files) std::ofstream(file, std::ios::app) << "changed\n";
        const auto read_start = Clock::now();
        Result<RepoSnapshot> changed = read_repo_snapshot(work.string());
        const double read_ms = since_ms(read_start);
        const RawRun status =
            raw_git(work.string(), {"status", "--porcelain=v2", "--branch", "--untracked-files=all", "-z"});
        fmt::print("one snapshot read with {} changed files: {:.0f} ms; git's own status of it: {:.0f} ms\n",
                   changed ? changed->entries.size() : 0, read_ms, status.ms);
        fmt::print("ratios, watched against the regular cadence: idle CPU {:.2f}x, changes shown {:.2f}x\n",
                   idle_rate[1] / std::max(idle_rate[0], 1e-9), shown_ms[1] / std::max(shown_ms[0], 1e-9));
        fs::remove_all(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
