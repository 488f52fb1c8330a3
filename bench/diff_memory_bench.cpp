// The memory a diff load takes for one big tracked text file whose every
// line changed: the program's own load of the file's diff (the unstaged diff
// of the working tree, and the diff of the commit that changed every line),
// then the classification the diff view builds from the text it got. Each
// load runs in a process of its own, whose peak resident size
// (getrusage ru_maxrss) is the figure; git's own peak, a child's, is shown
// beside it.
//
//   tovik_diff_memory_bench [WORK_FOLDER] [MEGABYTES]
//
// The repository is made once in WORK_FOLDER (default
// /tmp/tovik-diff-memory-bench) with a file of MEGABYTES (default 250) and
// kept for later runs. The exit code is 1 when a load peaks at 600 MB or more.

#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "raw_git.hpp"
#include "worktree/diff_load.hpp"
#include "worktree/diff_parse.hpp"

namespace fs = std::filesystem;
using namespace tovik;

namespace {

constexpr double kLimitMb = 600;

void git_or_exit(const std::string& dir, const std::vector<std::string>& args) {
    if (bench::raw_git(dir, args).exit_code != 0) {
        std::fprintf(stderr, "git %s failed\n", args.empty() ? "" : args[0].c_str());
        std::exit(2);
    }
}

// Numbered lines of about 64 bytes up to `bytes`, each ending in `mark`.
void write_lines(const fs::path& path, uint64_t bytes, const char* mark) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::exit(2);
    uint64_t written = 0;
    for (uint64_t line = 1; written < bytes; ++line) {
        const std::string text = fmt::format("{:010} the quick brown fox jumps over the lazy dog {}\n", line, mark);
        if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) std::exit(2);
        written += text.size();
    }
    std::fclose(file);
}

// big.txt committed with "before" lines, then with every line "after"; the
// working tree holds the "before" lines again, so the unstaged diff changes
// every line too.
void make_repository(const fs::path& repo, uint64_t bytes) {
    if (fs::exists(repo / ".bench-ready")) return;
    fs::remove_all(repo);
    fs::create_directories(repo);
    const std::string dir = repo.string();
    git_or_exit(dir, {"init", "-q", "-b", "main"});
    git_or_exit(dir, {"config", "user.name", "bench"});
    git_or_exit(dir, {"config", "user.email", "bench@example.com"});
    write_lines(repo / "big.txt", bytes, "before");
    git_or_exit(dir, {"add", "big.txt"});
    git_or_exit(dir, {"commit", "-q", "-m", "before"});
    write_lines(repo / "big.txt", bytes, "after");
    git_or_exit(dir, {"commit", "-q", "-a", "-m", "every line"});
    write_lines(repo / "big.txt", bytes, "before");
    std::FILE* ready = std::fopen((repo / ".bench-ready").c_str(), "wb");
    if (ready) std::fclose(ready);
}

double peak_mb(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One load and its classification; prints a line and exits with 1 over the
// limit.
[[noreturn]] void measure(const std::string& root, const std::string& head, bool commit) {
    const auto start = std::chrono::steady_clock::now();
    Result<DiffLoad> load = commit ? commit_diff_in_root(root, head, std::string("big.txt"), 1)
                                   : worktree_file_diff_in_root(root, "big.txt", false, 1);
    if (!load) {
        std::fprintf(stderr, "load failed: %s\n", load.error().c_str());
        std::_Exit(2);
    }
    const ParsedDiff parsed = parse_diff(load->text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double self = peak_mb(RUSAGE_SELF);
    const std::string shown = load->text.size() > 160 ? load->text.substr(0, 160) + "…" : load->text;
    std::printf("%-9s text %.1f MB, %zu view lines, %zu hunk states, %.1f s; peak RSS %.0f MB (git %.0f MB)\n",
                commit ? "commit" : "unstaged", static_cast<double>(load->text.size()) / 1e6, parsed.lines.size(),
                load->hunk_states.size(), seconds, self, peak_mb(RUSAGE_CHILDREN));
    std::printf("          shown: %s\n", shown.c_str());
    std::fflush(stdout);
    std::_Exit(self < kLimitMb ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/tovik-diff-memory-bench");
    const uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 250;
    const fs::path repo = work / fmt::format("repo-{}", megabytes);
    make_repository(repo, megabytes * 1000 * 1000);
    const std::string head = [&] {
        std::string id = bench::raw_git(repo.string(), {"rev-parse", "HEAD"}).out;
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
        return id;
    }();
    std::printf("big.txt: %llu MB, every line changed; limit %.0f MB\n", static_cast<unsigned long long>(megabytes),
                kLimitMb);
    std::fflush(stdout);

    int worst = 0;
    for (bool commit : {false, true}) {
        // A fresh process per load: the peak is the load's alone.
        const pid_t child = fork();
        if (child < 0) return 2;
        if (child == 0) measure(repo.string(), head, commit);
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 2;
        worst = std::max(worst, WEXITSTATUS(status));
    }
    return worst;
}
