// What the remote monitor costs while nothing changes: the git.git-sized
// repository open with the automatic fetch on (30 s) and a file:// remote
// that has nothing new, the monitor ticked every 100 ms on the real clock
// for a minute, as the window's frames tick it.
//
// Reported per minute: the git processes started (counted by a logging git
// put first on PATH), how many of them read the history, and the CPU time
// of this process and its children. As the baseline, what one history read
// costs when git is run directly (`log --all --date-order`, the snapshot's
// slowest command), which an idle cycle must never pay, and what starting
// one trivial git costs on this machine at this moment (CPU time per process
// grows with the machine's load), to read the monitor's CPU time against.
//
// Usage: tovik_monitor_idle_bench [--seconds N]

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "sync/monitor_types.hpp"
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

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--seconds") seconds = std::atoi(argv[i + 1]);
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

        const RawRun log_run = raw_git(work.string(), {"log", "--all", "--date-order", "--date=iso-strict",
                                                       "--format=%H%x1f%P%x1f%an <%ae>%x1f%aI%x1f%s%x1e"});
        const double log_cpu_before = cpu_ms(RUSAGE_CHILDREN);
        raw_git(work.string(), {"log", "--all", "--date-order", "--date=iso-strict",
                                "--format=%H%x1f%P%x1f%an <%ae>%x1f%aI%x1f%s%x1e"});
        const double log_cpu = cpu_ms(RUSAGE_CHILDREN) - log_cpu_before;

        constexpr int kTrivialRuns = 50;
        const double trivial_before = cpu_ms(RUSAGE_CHILDREN);
        for (int i = 0; i < kTrivialRuns; ++i) raw_git(work.string(), {"rev-parse", "--verify", "-q", "HEAD"});
        const double trivial_cpu = (cpu_ms(RUSAGE_CHILDREN) - trivial_before) / kTrivialRuns;

        const fs::path log = install_logging_git(dir);
        Result<RepoSnapshot> first = read_repo_snapshot(work.string());
        if (!first) throw std::runtime_error(first.error());
        std::shared_ptr<const RepoSnapshot> shown = std::make_shared<RepoSnapshot>(std::move(first).value());
        // The first fetch and re-read of a newly opened repository are not idle.
        RemoteMonitor monitor(Clock::now());
        const auto warm_until = Clock::now() + std::chrono::seconds(8);
        while (Clock::now() < warm_until) {
            if (auto fresh = tick_remote_monitor(monitor, Clock::now(), shown.get(), false, std::nullopt)) {
                shown = std::make_shared<RepoSnapshot>(std::move(*fresh));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        fs::remove(log);

        const double self_before = cpu_ms(RUSAGE_SELF);
        const double children_before = cpu_ms(RUSAGE_CHILDREN);
        int installed = 0;
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            if (auto fresh = tick_remote_monitor(monitor, Clock::now(), shown.get(), false, std::nullopt)) {
                shown = std::make_shared<RepoSnapshot>(std::move(*fresh));
                ++installed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        worker_launcher().wait_until_idle(std::chrono::seconds(30));
        const double self_cpu = cpu_ms(RUSAGE_SELF) - self_before;
        const double children_cpu = cpu_ms(RUSAGE_CHILDREN) - children_before;

        std::map<std::string, int> commands;
        int processes = 0;
        int history_reads = 0;
        std::ifstream log_file(log);
        std::stringstream lines;
        lines << log_file.rdbuf();
        for (std::string line; std::getline(lines, line);) {
            ++processes;
            if (line.rfind("log --all", 0) == 0) ++history_reads;
            std::istringstream words(line);
            std::string first_word;
            words >> first_word;
            if (first_word == "-c") {
                // The fetch's configuration comes first.
                while (words >> first_word && first_word != "fetch") {
                }
            }
            ++commands[first_word];
        }
        const double per_minute = 60.0 / seconds;
        fmt::print("git.git-sized repository ({} commits), automatic fetch every {} s, {} s measured\n",
                   shown->commits.size(), monitor.fetch_interval_secs.count(), seconds);
        fmt::print("  git processes per minute: {:.0f} ({} history reads)\n", processes * per_minute, history_reads);
        for (const auto& [name, count] : commands) fmt::print("    {:<14} {:.0f}\n", name, count * per_minute);
        fmt::print("  snapshots installed: {}\n", installed);
        fmt::print("  CPU per minute: {:.0f} ms in git and its helpers, {:.0f} ms in this process\n",
                   children_cpu * per_minute, self_cpu * per_minute);
        fmt::print("  baseline, one history read by git directly: {:.0f} ms wall, {:.0f} ms CPU ({} bytes)\n",
                   log_run.ms, log_cpu, log_run.out.size());
        fmt::print("  baseline, one `git rev-parse HEAD` started directly: {:.1f} ms CPU; the minute's git CPU is "
                   "{:.1f} such starts per process\n",
                   trivial_cpu, children_cpu / std::max(processes, 1) / trivial_cpu);
        fmt::print("  monitor label: {}\n", remote_monitor_label(monitor));
        fs::remove_all(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
