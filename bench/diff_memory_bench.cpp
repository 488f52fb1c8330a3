// The memory one click on a file takes: the program's own load of the
// file's diff (the unstaged diff of the working tree, the diff of a commit,
// or the patch made up for an untracked file), then the classification the
// diff view builds from the text it got. Each load runs in a process of its
// own, whose peak resident size (getrusage ru_maxrss) is the figure; git's
// own peak, a child's, is shown beside it. The cases:
//
//   - a big tracked text file of long lines, every line changed (MEGABYTES);
//   - a file of one line of 10 MB changed into another (a minified bundle);
//   - a tracked file of one-character lines, every line changed, with as
//     many lines as a diff under the diff bound holds;
//   - untracked files one byte under the untracked-file bound made of empty
//     lines and of one-character lines;
//   - an untracked file of empty lines whose made-up diff just fits the
//     diff bound: the most view lines a made-up diff can have.
//
//   tovik_diff_memory_bench [WORK_FOLDER] [MEGABYTES]
//
// The repositories are made once in WORK_FOLDER (default
// /tmp/tovik-diff-memory-bench; the big file MEGABYTES, default 250) and
// kept for later runs. The exit code is 1 when a load peaks at 600 MB or
// more. Outside a sanitizer build a load may not reserve more than
// kAddressLimitMb of address space: past it the load is reported as refused
// instead of taking the machine's memory.

#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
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
constexpr uint64_t kAddressLimitMb = 4096;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

void git_or_exit(const std::string& dir, const std::vector<std::string>& args) {
    if (bench::raw_git(dir, args).exit_code != 0) {
        std::fprintf(stderr, "git %s failed\n", args.empty() ? "" : args[0].c_str());
        std::exit(2);
    }
}

// `line` repeated up to `bytes` (the last copy cut short where it does not
// fit).
void write_repeated(const fs::path& path, uint64_t bytes, const std::string& line) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::exit(2);
    std::string block;
    while (block.size() < (1u << 20)) block += line;
    for (uint64_t written = 0; written < bytes;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), bytes - written));
        if (std::fwrite(block.data(), 1, n, file) != n) std::exit(2);
        written += n;
    }
    std::fclose(file);
}

// Numbered lines of about 64 bytes up to `bytes`, each ending in `mark`.
void write_long_lines(const fs::path& path, uint64_t bytes, const std::string& mark) {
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

using Writer = std::function<void(const fs::path&, const std::string& mark)>;

// big.txt committed with "before" lines, then with every line "after"; the
// working tree holds the "before" lines again, so the unstaged diff changes
// every line too. Untracked files are added by `untracked`.
void make_repository(const fs::path& repo, const Writer& write, const std::function<void()>& untracked = {}) {
    if (fs::exists(repo / ".bench-ready")) return;
    fs::remove_all(repo);
    fs::create_directories(repo);
    const std::string dir = repo.string();
    git_or_exit(dir, {"init", "-q", "-b", "main"});
    git_or_exit(dir, {"config", "user.name", "bench"});
    git_or_exit(dir, {"config", "user.email", "bench@example.com"});
    write(repo / "big.txt", "before");
    git_or_exit(dir, {"add", "big.txt"});
    git_or_exit(dir, {"commit", "-q", "-m", "before"});
    write(repo / "big.txt", "after");
    git_or_exit(dir, {"commit", "-q", "-a", "-m", "every line"});
    write(repo / "big.txt", "before");
    if (untracked) untracked();
    std::FILE* ready = std::fopen((repo / ".bench-ready").c_str(), "wb");
    if (ready) std::fclose(ready);
}

std::string head_of(const fs::path& repo) {
    std::string id = bench::raw_git(repo.string(), {"rev-parse", "HEAD"}).out;
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    return id;
}

double peak_mb(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The size of the patch made up for an untracked file `name` of `lines`
// lines that are each `line_bytes` long before their line feed.
uint64_t made_up_patch_size(const std::string& name, uint64_t lines, uint64_t line_bytes) {
    const std::string header =
        fmt::format("diff --git a/{} b/{}\nnew file mode 100644\n--- /dev/null\n+++ b/{}\n@@ -0,0 +1,{} @@\n", name,
                    name, name, lines);
    return header.size() + lines * (line_bytes + 2);
}

struct Case {
    std::string name;
    std::function<Result<DiffLoad>()> load;
};

// One load and its classification; prints a line and exits with 1 over the
// limit.
[[noreturn]] void measure(const Case& c) {
    if (!kSanitized) {
        const rlim_t cap = kAddressLimitMb * 1024 * 1024;
        const rlimit limit{cap, cap};
        setrlimit(RLIMIT_AS, &limit);
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        Result<DiffLoad> load = c.load();
        if (!load) {
            std::fprintf(stderr, "%s: load failed: %s\n", c.name.c_str(), load.error().c_str());
            std::_Exit(2);
        }
        const ParsedDiff parsed = parse_diff(load->text);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double self = peak_mb(RUSAGE_SELF);
        // The start of the text, cut before a character rather than inside one.
        size_t cut = std::min<size_t>(load->text.size(), 100);
        while (cut < load->text.size() && cut > 0 && (static_cast<unsigned char>(load->text[cut]) & 0xC0) == 0x80)
            --cut;
        const std::string shown = load->text.substr(0, cut) + (cut < load->text.size() ? "…" : "");
        std::printf("%-32s text %6.1f MB, %9zu view lines, %.1f s; peak RSS %5.0f MB (git %4.0f MB)\n", c.name.c_str(),
                    static_cast<double>(load->text.size()) / 1e6, parsed.lines().size(), seconds, self,
                    peak_mb(RUSAGE_CHILDREN));
        std::string one_line = shown;
        std::replace(one_line.begin(), one_line.end(), '\n', ' ');
        std::printf("%-32s shown: %s\n", "", one_line.c_str());
        std::fflush(stdout);
        std::_Exit(self < kLimitMb ? 0 : 1);
    } catch (const std::bad_alloc&) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-32s refused an allocation past %llu MB of address space after %.1f s; peak RSS %5.0f MB\n",
                    c.name.c_str(), static_cast<unsigned long long>(kAddressLimitMb), seconds, peak_mb(RUSAGE_SELF));
        std::fflush(stdout);
        std::_Exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/tovik-diff-memory-bench");
    const uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 250;

    const fs::path big = work / fmt::format("repo-{}", megabytes);
    make_repository(big, [&](const fs::path& path, const std::string& mark) {
        write_long_lines(path, megabytes * 1000 * 1000, mark);
    });

    // One-character lines "a" and "b": each changed line is six bytes of
    // diff ("-a", "+b"), so this many fill the diff bound.
    const uint64_t short_lines = (kDiffMaxBytes - 200) / 6;
    // Empty lines whose made-up patch ("+" and a line feed each) just fits.
    uint64_t fitting_empty = kDiffMaxBytes / 2;
    while (made_up_patch_size("fits.txt", fitting_empty, 0) > kDiffMaxBytes) --fitting_empty;
    const fs::path small = work / "repo-short-lines";
    make_repository(
        small,
        [&](const fs::path& path, const std::string& mark) {
            write_repeated(path, short_lines * 2, mark == "after" ? "b\n" : "a\n");
        },
        [&] {
            write_repeated(small / "empty-lines.txt", kUntrackedDiffMaxBytes - 1, "\n");
            write_repeated(small / "one-char-lines.txt", kUntrackedDiffMaxBytes - 1, "a\n");
            write_repeated(small / "fits.txt", fitting_empty, "\n");
        });

    // One line of 10 MB of "x" that became one of "y".
    const fs::path one_line = work / "repo-one-line";
    make_repository(one_line, [&](const fs::path& path, const std::string& mark) {
        write_repeated(path, 10'000'000, mark == "after" ? "y" : "x");
    });

    std::printf("%s: %llu MB of long lines; %s: %llu one-character lines, every line changed; limit %.0f MB\n",
                big.c_str(), static_cast<unsigned long long>(megabytes), small.c_str(),
                static_cast<unsigned long long>(short_lines), kLimitMb);
    std::fflush(stdout);

    const std::string big_root = big.string();
    const std::string big_head = head_of(big);
    const std::string one_line_root = one_line.string();
    const std::string one_line_head = head_of(one_line);
    const std::string small_root = small.string();
    const std::string small_head = head_of(small);
    const std::vector<Case> cases = {
        {"long lines, unstaged", [&] { return worktree_file_diff_in_root(big_root, "big.txt", false, 1); }},
        {"long lines, commit", [&] { return commit_diff_in_root(big_root, big_head, std::string("big.txt"), 1); }},
        {"one 10 MB line, unstaged", [&] { return worktree_file_diff_in_root(one_line_root, "big.txt", false, 1); }},
        {"one 10 MB line, commit",
         [&] { return commit_diff_in_root(one_line_root, one_line_head, std::string("big.txt"), 1); }},
        {"short lines, unstaged", [&] { return worktree_file_diff_in_root(small_root, "big.txt", false, 1); }},
        {"short lines, commit", [&] { return commit_diff_in_root(small_root, small_head, std::string("big.txt"), 1); }},
        {"untracked 64 MiB-1 empty lines",
         [&] { return worktree_file_diff_in_root(small_root, "empty-lines.txt", false, 1); }},
        {"untracked 64 MiB-1 1-char lines",
         [&] { return worktree_file_diff_in_root(small_root, "one-char-lines.txt", false, 1); }},
        {"untracked empty lines, fitting",
         [&] { return worktree_file_diff_in_root(small_root, "fits.txt", false, 1); }},
    };

    int worst = 0;
    for (const Case& c : cases) {
        // A fresh process per load: the peak is the load's alone.
        const pid_t child = fork();
        if (child < 0) return 2;
        if (child == 0) measure(c);
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 2;
        worst = std::max(worst, WEXITSTATUS(status));
    }
    return worst;
}
