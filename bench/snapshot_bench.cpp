// Measures read_repo_snapshot on big repositories against git itself,
// spawned directly (posix_spawn and a pipe, not through the program's
// runner), as a user's shell would run it:
//  - a click on a recent entry: the open job's body from its start to the
//    first page of rows, against git's own first screen (`log --all -n 300`
//    in the program's format) and against the whole log; then to the whole
//    history, which must equal a plain full read; once as generated and once
//    in a clone with a commit-graph (git then streams the date order too);
//  - a full read against the raw history command alone
//    (`log --all --date-order ...`, the slowest of the snapshot's commands);
//  - a refresh of the unchanged repository with 2,000 modified files against
//    raw `status` followed by `for-each-ref`;
//  - the parse CPU per commit, the bytes the commit store holds per commit
//    and the heap's peak while reading.
//
// Usage: tovik_snapshot_bench [--repo PATH] [--no-million] [--rounds N] [--first-rows-only]
// Without --repo the git.git-sized generated repository is used; --repo
// takes a real clone instead (read only: its files are not modified, so the
// refresh figure is left out). The 1,000,000-commit repository follows
// unless --no-million. Generated repositories live in the cache folder (see
// bench_repos.hpp) and are generated on first use.

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_repos.hpp"
#include "git/commit_list.hpp"
#include "git/repo_open.hpp"
#include "git/snapshot.hpp"
#include "raw_git.hpp"

namespace fs = std::filesystem;
using namespace tovik;
using namespace tovik::bench;
using Clock = std::chrono::steady_clock;

namespace {

const std::vector<std::string> kLogArgs = history_log_args();
const std::vector<std::string> kFirstScreenArgs = first_page_log_args();
const std::vector<std::string> kStatusArgs = {"status", "--porcelain=2", "--branch", "--untracked-files=all", "-z"};
const std::vector<std::string> kRefsArgs = {"for-each-ref"};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

RepoSnapshot must(Result<RepoSnapshot> snap) {
    if (!snap) throw std::runtime_error(snap.error());
    return std::move(snap).value();
}

RawRun must_raw(const std::string& dir, const std::vector<std::string>& args) {
    RawRun run = raw_git(dir, args);
    if (run.exit_code != 0) throw std::runtime_error(fmt::format("git {} failed", fmt::join(args, " ")));
    return run;
}

// The heap's highest use above `baseline` while `f` runs, sampled every
// millisecond.
template <typename F>
size_t peak_heap_during(size_t baseline, F&& f) {
    std::atomic<bool> done{false};
    std::atomic<size_t> peak{0};
    std::thread sampler([&] {
        while (!done.load()) {
            const size_t now = heap_in_use();
            if (now > baseline && now - baseline > peak.load()) peak.store(now - baseline);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    f();
    done.store(true);
    sampler.join();
    return peak.load();
}

void measure_read(const std::string& label, const fs::path& repo, int rounds) {
    const std::string dir = repo.string();
    fmt::print("\n== {} ({})\n", label, dir);
    // Warm the caches of both sides.
    RawRun log = must_raw(dir, kLogArgs);
    { RepoSnapshot warm = must(read_repo_snapshot_in_full(dir)); }

    std::vector<double> snap_ms, raw_ms;
    size_t commits = 0;
    for (int r = 0; r < rounds; ++r) {
        // Alternate which side goes first, so drift hits both alike.
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (r % 2 == 0)) {
                const auto start = Clock::now();
                RepoSnapshot snap = must(read_repo_snapshot_in_full(dir));
                snap_ms.push_back(ms_since(start));
                commits = snap.commits.size();
            } else {
                raw_ms.push_back(must_raw(dir, kLogArgs).ms);
            }
        }
    }
    const double snap_median = median(snap_ms), raw_median = median(raw_ms);
    fmt::print("commits: {}, log output {:.1f} MB, rounds {}\n", commits, static_cast<double>(log.out.size()) / 1e6,
               rounds);
    fmt::print("read_repo_snapshot (full read) median: {:.1f} ms (min {:.1f})\n", snap_median,
               *std::min_element(snap_ms.begin(), snap_ms.end()));
    fmt::print("raw git log alone median:              {:.1f} ms (min {:.1f})\n", raw_median,
               *std::min_element(raw_ms.begin(), raw_ms.end()));
    fmt::print("ratio read / raw log: {:.3f}  (target <= 1.05)\n", snap_median / raw_median);

    // The parse alone, on the captured output, in the pieces a pipe gives.
    double parse_ms = 1e300;
    size_t parsed = 0;
    for (int r = 0; r < 3; ++r) {
        const double cpu0 = thread_cpu_ms();
        CommitListBuilder builder;
        for (size_t at = 0; at < log.out.size(); at += 65536)
            builder.feed(std::string_view(log.out).substr(at, 65536));
        const CommitList list = builder.finish();
        parse_ms = std::min(parse_ms, thread_cpu_ms() - cpu0);
        parsed = list.size();
    }
    fmt::print("parse CPU: {:.1f} ms for {} commits, {:.2f} us per commit  (target <= 2)\n", parse_ms, parsed,
               parse_ms * 1000.0 / static_cast<double>(parsed));

    // What a held snapshot costs, and the heap's peak while it is read.
    log = RawRun();
    malloc_trim(0);
    const size_t baseline = heap_in_use();
    Result<RepoSnapshot> held = Failure{""};
    const size_t peak = peak_heap_during(baseline, [&] { held = read_repo_snapshot_in_full(dir); });
    if (!held) throw std::runtime_error(held.error());
    const size_t after = heap_in_use() - baseline;
    const double n = static_cast<double>(held->commits.size());
    fmt::print("commit store: {:.1f} MB, {:.0f} bytes per commit  (target <= 160)\n",
               static_cast<double>(held->commits.bytes_held()) / 1e6,
               static_cast<double>(held->commits.bytes_held()) / n);
    fmt::print("whole snapshot on the heap: {:.1f} MB, {:.0f} bytes per commit\n", static_cast<double>(after) / 1e6,
               static_cast<double>(after) / n);
    fmt::print("heap peak while reading: {:.1f} MB, {:.0f} bytes per commit\n", static_cast<double>(peak) / 1e6,
               static_cast<double>(peak) / n);
}

// The click on a recent entry, as the open job runs it: from the start to
// the first page handed out, and to the whole snapshot.
struct OpenTimes {
    double first_rows_ms = -1;  // none when no page came (the history was done first)
    double whole_ms = 0;
    size_t page_rows = 0;
    RepoSnapshot whole;
};

OpenTimes time_open(const std::string& dir) {
    OpenTimes times;
    const auto start = Clock::now();
    OpenResult<RepoSnapshot> opened = open_repository_detailed(dir, [&](RepoSnapshot page) {
        times.first_rows_ms = ms_since(start);
        times.page_rows = page.commits.size();
    });
    times.whole_ms = ms_since(start);
    if (!opened) throw std::runtime_error(opened.error());
    times.whole = std::move(opened.value());
    return times;
}

void measure_first_rows(const std::string& label, const std::string& dir, int rounds) {
    fmt::print("\n== click -> first rows, {} ({})\n", label, dir);
    must_raw(dir, kFirstScreenArgs);
    must_raw(dir, kLogArgs);
    std::vector<double> first_ms, whole_ms, screen_ms, log_ms;
    size_t page_rows = 0;
    bool identical = true;
    size_t commits = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (r % 2 == 0)) {
                OpenTimes t = time_open(dir);
                if (t.first_rows_ms >= 0) first_ms.push_back(t.first_rows_ms);
                whole_ms.push_back(t.whole_ms);
                page_rows = t.page_rows;
                commits = t.whole.commits.size();
                if (r == 0) {
                    // The whole history equals a plain full read.
                    const RepoSnapshot plain = must(read_repo_snapshot_in_full(dir));
                    identical = identical && t.whole.history_complete && t.whole.commits == plain.commits;
                }
            } else {
                screen_ms.push_back(must_raw(dir, kFirstScreenArgs).ms);
                log_ms.push_back(must_raw(dir, kLogArgs).ms);
            }
        }
    }
    const double screen = median(screen_ms), log = median(log_ms), whole = median(whole_ms);
    fmt::print("commits: {}, rounds {}\n", commits, rounds);
    fmt::print("raw git log --all -n 300 median:        {:9.1f} ms\n", screen);
    fmt::print("raw git log --all --date-order median:  {:9.1f} ms\n", log);
    if (first_ms.empty()) {
        fmt::print("first rows: no page (the whole history came first)\n");
    } else {
        const double first = median(first_ms);
        fmt::print(
            "click -> first rows ({} rows) median:   {:9.1f} ms  = -n 300 {:+.1f} ms (target <= +300), "
            "{:.2f} x -n 300, {:.3f} x full log\n",
            page_rows, first, first - screen, first / screen, first / log);
    }
    fmt::print("click -> whole history median:          {:9.1f} ms  = {:.3f} x full log\n", whole, whole / log);
    fmt::print("whole history identical to a plain full read: {}\n", identical ? "yes" : "NO");
}

// A clone of `repo` that shares its objects and has a commit-graph, kept in
// the cache beside it.
fs::path graph_clone(const fs::path& repo) {
    const fs::path clone = repo.parent_path() / (repo.filename().string() + "-graph");
    if (!fs::exists(clone / ".git" / "bench-complete")) {
        fs::remove_all(clone);
        must_raw(repo.parent_path().string(), {"clone", "-q", "--shared", repo.string(), clone.string()});
        must_raw(clone.string(), {"commit-graph", "write", "--reachable"});
        std::ofstream(clone / ".git" / "bench-complete") << "complete\n";
    }
    return clone;
}

void measure_clicks(const std::string& label, const fs::path& repo, int rounds) {
    measure_first_rows(label, repo.string(), rounds);
    measure_first_rows(label + ", with a commit-graph", graph_clone(repo).string(), rounds);
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

void measure_refresh(const fs::path& repo, int rounds) {
    const std::string dir = repo.string();
    fmt::print("\n== refresh with 2,000 modified files ({})\n", dir);
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(repo / "src"))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    if (files.size() < 2000) throw std::runtime_error("fewer than 2,000 files to modify");
    for (size_t i = 0; i < 2000; ++i) write_text(files[i * files.size() / 2000], "/* modified */\n");

    // The snapshot the refresh follows, held as the window holds it.
    const RepoSnapshot previous = must(read_repo_snapshot(dir));
    must_raw(dir, kStatusArgs);
    std::vector<double> snap_ms, raw_ms;
    bool shared = true;
    size_t entries = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (r % 2 == 0)) {
                const auto start = Clock::now();
                RepoSnapshot snap = must(read_repo_snapshot(dir));
                snap_ms.push_back(ms_since(start));
                shared = shared && snap.commits.shares_store_with(previous.commits);
                entries = snap.entries.size();
            } else {
                const auto start = Clock::now();
                must_raw(dir, kStatusArgs);
                must_raw(dir, kRefsArgs);
                raw_ms.push_back(ms_since(start));
            }
        }
    }
    const double snap_median = median(snap_ms), raw_median = median(raw_ms);
    fmt::print("changed entries: {}, history reused every time: {}\n", entries, shared ? "yes" : "NO");
    fmt::print("read_repo_snapshot (refresh) median: {:.1f} ms (min {:.1f})\n", snap_median,
               *std::min_element(snap_ms.begin(), snap_ms.end()));
    fmt::print("raw status + for-each-ref median:    {:.1f} ms (min {:.1f})\n", raw_median,
               *std::min_element(raw_ms.begin(), raw_ms.end()));
    fmt::print("ratio refresh / raw: {:.3f}  (target <= 1.5)\n", snap_median / raw_median);
    must_raw(dir, {"checkout", "-q", "-f", "main"});
    must_raw(dir, {"reset", "-q", "--hard", "main"});
}

}  // namespace

int main(int argc, char** argv) {
    std::string given;
    bool million = true;
    bool first_rows_only = false;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--repo" && i + 1 < argc) {
            given = argv[++i];
        } else if (arg == "--no-million") {
            million = false;
        } else if (arg == "--first-rows-only") {
            first_rows_only = true;
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            fmt::print(stderr,
                       "usage: tovik_snapshot_bench [--repo PATH] [--no-million] [--rounds N] [--first-rows-only]\n");
            return 2;
        }
    }
    try {
        isolate_git_configuration();
        if (!given.empty()) {
            measure_first_rows("given repository", given, rounds);
            if (!first_rows_only) measure_read("given repository", fs::path(given), rounds);
        } else {
            const fs::path repo = cached_repo(git_sized_shape());
            measure_clicks("git.git-sized repository", repo, rounds);
            if (!first_rows_only) {
                measure_read("git.git-sized repository", repo, rounds);
                measure_refresh(repo, rounds);
            }
        }
        if (million) {
            const fs::path repo = cached_repo(million_shape());
            measure_clicks("1,000,000 commits", repo, std::max(1, rounds / 2));
            if (!first_rows_only) measure_read("1,000,000 commits", repo, std::max(1, rounds / 2));
        }
    } catch (const std::exception& e) {
        fmt::print(stderr, "benchmark failed: {}\n", e.what());
        return 1;
    }
    return 0;
}
