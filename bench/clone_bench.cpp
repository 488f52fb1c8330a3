// Measures the clone run against git itself: the git.git-sized generated
// repository, kept as a bare copy in the cache folder, cloned over file://
// through run_clone (git with --progress, its error stream cut into lines
// and parsed into progress messages while it runs) and by `git clone
// --progress` spawned directly (posix_spawn, error stream to the null
// device), as a user's shell would run it; a third side runs the same git
// command through the program's runner, without the parsing. The clone run
// ends by reading the new repository's snapshot, which raw git does not do;
// that read is timed on its own as well, so the clone itself can be compared.
// Each side is timed by the wall clock and by the CPU time of this process
// and the git processes it waited for: on a machine shared with other work
// the wall clock varies by tens of percent between runs of the same clone,
// the CPU time much less.
//
// Usage: tovik_clone_bench [rounds]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_repos.hpp"
#include "clone/clone_run.hpp"
#include "git/git_runner.hpp"
#include "git/snapshot.hpp"
#include "raw_git.hpp"

namespace fs = std::filesystem;
using namespace tovik;
using namespace tovik::bench;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time used so far by this process and its reaped children (git and
// the programs git waited for), in ms.
double cpu_ms() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        ::getrusage(who, &usage);
        total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }
    return total;
}

// Wall and CPU time of one piece of work.
struct Cost {
    double wall = 0;
    double cpu = 0;
};

template <typename F>
Cost cost_of(F&& work) {
    const auto start = Clock::now();
    const double cpu = cpu_ms();
    work();
    return Cost{ms_since(start), cpu_ms() - cpu};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double median_of(const std::vector<Cost>& costs, double Cost::*field) {
    std::vector<double> values;
    for (const Cost& c : costs) values.push_back(c.*field);
    return median(values);
}


// A bare copy of the generated repository, made once.
fs::path bare_source() {
    const fs::path bare = bench_cache_dir() / "git-sized-v1-bare.git";
    if (fs::exists(bare / "HEAD")) return bare;
    const fs::path work = cached_repo(git_sized_shape());
    const RawRun made = raw_git(bench_cache_dir().string(), {"clone", "-q", "--bare", "--", work.string(), bare.string()});
    if (made.exit_code != 0) throw std::runtime_error("making the bare copy failed");
    return bare;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    isolate_git_configuration();
    const fs::path scratch = fs::temp_directory_path() / fmt::format("tovik-clone-bench-{}", ::getpid());
    int rc = 0;
    try {
        const std::string url = "file://" + bare_source().string();
        fs::create_directories(scratch);
        std::vector<Cost> run_costs, snapshot_costs, raw_costs, runner_costs;
        size_t messages = 0;
        int n = 0;
        const auto through_run = [&] {
            const fs::path parent = scratch / fmt::format("run-{}", n++);
            auto [tx, rx] = make_channel<CloneProgress>();
            std::string path;
            run_costs.push_back(cost_of([&] {
                Result<RepoSnapshot> run =
                    run_clone_unchecked(url, parent.string(), std::nullopt, std::nullopt, false, tx);
                if (!run) throw std::runtime_error(run.error());
                path = run->path;
            }));
            // The snapshot read that ends the run, once more on its own.
            snapshot_costs.push_back(cost_of([&] {
                if (Result<RepoSnapshot> again = read_repo_snapshot(path); !again) throw std::runtime_error(again.error());
            }));
            messages = 0;
            while (rx.try_recv().has_value()) ++messages;
            fs::remove_all(parent);
        };
        const auto raw = [&] {
            const fs::path target = scratch / fmt::format("raw-{}", n++);
            raw_costs.push_back(cost_of([&] {
                if (raw_git(scratch.string(), {"clone", "--progress", "--", url, target.string()}).exit_code != 0)
                    throw std::runtime_error("raw git clone failed");
            }));
            fs::remove_all(target);
        };
        // The same git command through the program's runner (its
        // environment, a new session, both streams on pipes, no parsing):
        // what starting git the program's way costs, apart from the progress.
        const auto through_runner = [&] {
            const fs::path target = scratch / fmt::format("runner-{}", n++);
            runner_costs.push_back(cost_of([&] {
                Result<GitOutput> run =
                    run_git_process(scratch.string(), {"clone", "--progress", "--", url, target.string()}, {}, 3600);
                if (!run || run->exit_code != 0) throw std::runtime_error("git clone through the runner failed");
            }));
            fs::remove_all(target);
        };
        // Warm the caches of every side.
        raw();
        through_run();
        run_costs.clear();
        snapshot_costs.clear();
        raw_costs.clear();
        for (int r = 0; r < rounds; ++r) {
            // Rotate which side goes first, so drift hits all alike.
            const std::function<void()> sides[3] = {raw, through_run, through_runner};
            for (int k = 0; k < 3; ++k) sides[(r + k) % 3]();
        }
        fmt::print("clone of {} over file://, median of {} rounds ({} progress messages per clone)\n", url, rounds,
                   messages);
        fmt::print("                                      wall ms      CPU ms\n");
        const auto row = [](const char* label, double wall, double cpu) {
            fmt::print("  {:<34} {:9.1f}   {:9.1f}\n", label, wall, cpu);
        };
        const double run_wall = median_of(run_costs, &Cost::wall), run_cpu = median_of(run_costs, &Cost::cpu);
        const double snap_wall = median_of(snapshot_costs, &Cost::wall), snap_cpu = median_of(snapshot_costs, &Cost::cpu);
        const double raw_wall = median_of(raw_costs, &Cost::wall), raw_cpu = median_of(raw_costs, &Cost::cpu);
        row("run_clone, whole", run_wall, run_cpu);
        row("of it the snapshot read", snap_wall, snap_cpu);
        row("run_clone without the read", run_wall - snap_wall, run_cpu - snap_cpu);
        row("raw git clone --progress", raw_wall, raw_cpu);
        row("the same through the runner", median_of(runner_costs, &Cost::wall), median_of(runner_costs, &Cost::cpu));
        fmt::print("  ratio clone (without read) / raw:  wall {:.3f}, CPU {:.3f}  (target <= 1.05)\n",
                   (run_wall - snap_wall) / raw_wall, (run_cpu - snap_cpu) / raw_cpu);
        fmt::print("  ratio whole run / raw:             wall {:.3f}, CPU {:.3f}\n", run_wall / raw_wall,
                   run_cpu / raw_cpu);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        rc = 1;
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return rc;
}
