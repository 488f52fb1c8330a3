// Measures read_repo_snapshot on a large generated repository against the
// same git commands run back to back through the same runner, so the ratio
// shows what reading and parsing add on top of git itself.
//
// Usage: tovik_snapshot_bench [commit count] [rounds]
// The repository is generated reproducibly with git fast-import into a
// temporary folder that is removed at the end.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "git/git_runner.hpp"
#include "git/parsers.hpp"
#include "git/snapshot.hpp"
#include "platform/process.hpp"
#include "util/text.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace tovik;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFileCount = 3000;
constexpr int kDirCount = 60;
constexpr int64_t kStartTime = 1500000000;

// splitmix64: a fixed seed gives the same repository every time.
struct Rng {
    uint64_t state = 0x5eed1234abcdULL;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

std::string file_path(int i) { return fmt::format("src/dir{:02}/file{:04}.txt", i % kDirCount, i); }

std::string run(const fs::path& dir, const std::vector<std::string>& args) {
    Result<GitOutput> out = run_git_process(dir.string(), args, {}, 3600);
    if (!out) throw std::runtime_error(out.error());
    if (out->exit_code != 0) throw std::runtime_error("git " + join(args, " ") + ": " + out->stderr_bytes);
    return out->stdout_bytes;
}

class StreamWriter {
public:
    explicit StreamWriter(const fs::path& file) : out_(file, std::ios::binary) {}

    void data(const std::string& bytes) {
        out_ << "data " << bytes.size() << '\n' << bytes << '\n';
    }

    // One commit on `ref`; returns its mark.
    int commit(const std::string& ref, int from, int merge, const std::string& author, const std::string& subject,
               const std::vector<std::pair<std::string, std::string>>& files) {
        const int mark = ++marks_;
        const int64_t when = kStartTime + static_cast<int64_t>(mark) * 97;
        out_ << "commit " << ref << "\nmark :" << mark << '\n';
        out_ << "author " << author << ' ' << when << " +0800\n";
        out_ << "committer " << author << ' ' << when << " +0800\n";
        data(subject + "\n\nBody line of " + subject + "\n");
        if (from) out_ << "from :" << from << '\n';
        if (merge) out_ << "merge :" << merge << '\n';
        for (const auto& [path, content] : files) {
            out_ << "M 100644 inline " << path << '\n';
            data(content);
        }
        out_ << '\n';
        return mark;
    }

    void finish() {
        out_ << "done\n";
        out_.close();
        if (!out_) throw std::runtime_error("cannot write the fast-import stream");
    }

private:
    std::ofstream out_;
    int marks_ = 0;
};

struct Generated {
    int commits = 0;
};

// Branches with their own work, merged into main now and then and refreshed
// from main; the remote-tracking main forks off main's recent past, so the
// current branch is both ahead and behind.
Generated write_stream(const fs::path& file, int target) {
    static const char* authors[] = {"Alice Chen <alice@example.com>", "张伟 <zhang.wei@example.com>",
                                    "Bob Martin <bob@example.org>", "李娜 <li.na@example.cn>",
                                    "Carol Diaz <carol@example.net>"};
    static const char* verbs[] = {"修复", "Update", "重构", "Add", "优化", "Remove", "调整"};
    const std::vector<std::string> branches = {"refs/heads/main", "refs/heads/dev", "refs/heads/feature/login",
                                               "refs/heads/feature/report", "refs/heads/release"};
    Rng rng;
    StreamWriter w(file);
    std::vector<int> versions(kFileCount, 0);
    const auto change = [&](int i) {
        ++versions[i];
        std::string content;
        for (int line = 0; line < 8; ++line)
            content += fmt::format("file {} line {} version {}\n", i, line, line == versions[i] % 8 ? versions[i] : 0);
        return std::make_pair(file_path(i), content);
    };

    std::vector<std::pair<std::string, std::string>> initial;
    for (int i = 0; i < kFileCount; ++i) initial.push_back(change(i));
    std::vector<int> tips(branches.size(), 0);
    tips[0] = w.commit(branches[0], 0, 0, authors[0], "初始提交 initial import", initial);
    for (size_t b = 1; b < branches.size(); ++b) tips[b] = tips[0];
    int count = 1;
    int fork_point = 0;
    const int remote_own = 25;
    const int main_target = target - remote_own;

    while (count < main_target) {
        const size_t b = static_cast<size_t>(rng.below(static_cast<int>(branches.size())));
        const std::string subject =
            fmt::format("{} {} #{}", verbs[rng.below(7)], file_path(rng.below(kFileCount)), count);
        const char* author = authors[rng.below(5)];
        int merge = 0;
        size_t into = b;
        if (b != 0 && rng.below(40) == 0 && tips[b] != tips[0]) {
            into = 0;  // merge this branch into main
            merge = tips[b];
        } else if (b != 0 && rng.below(60) == 0 && tips[b] != tips[0]) {
            merge = tips[0];  // bring main into the branch
        }
        std::vector<std::pair<std::string, std::string>> files;
        const int touched = 1 + rng.below(3);
        for (int k = 0; k < touched; ++k) files.push_back(change(rng.below(kFileCount)));
        tips[into] = w.commit(branches[into], tips[into], merge, author,
                              merge ? fmt::format("Merge {} #{}", branches[b].substr(11), count) : subject, files);
        ++count;
        if (!fork_point && count >= main_target - 400) fork_point = tips[0];
    }
    int remote = fork_point;
    for (int k = 0; k < remote_own; ++k) {
        remote = w.commit("refs/remotes/origin/main", remote, 0, authors[k % 5], fmt::format("上游提交 {}", k),
                          {change(rng.below(kFileCount))});
        ++count;
    }
    w.finish();
    return Generated{count};
}

void fast_import(const fs::path& repo, const fs::path& stream) {
    const Result<std::string>& git = platform::git_program();
    if (!git) throw std::runtime_error(git.error());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stream.c_str(), O_RDONLY, 0);
    const std::string dir = repo.string();
    std::vector<std::string> args = {"git", "-C", dir, "fast-import", "--quiet"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, git.value().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start git fast-import");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("git fast-import failed");
}

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void prepare_working_tree(const fs::path& repo) {
    run(repo, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
    run(repo, {"config", "remote.origin.url", "https://user:token@example.com/big/repo.git"});
    run(repo, {"config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
    run(repo, {"config", "branch.main.remote", "origin"});
    run(repo, {"config", "branch.main.merge", "refs/heads/main"});
    run(repo, {"reset", "-q", "--hard", "main"});
    // Some uncommitted work of every kind.
    for (int i = 0; i < 15; ++i) write_text(repo / file_path(i * 7), fmt::format("changed {}\n", i));
    run(repo, {"add", file_path(0), file_path(7), file_path(14)});
    write_text(repo / file_path(7), "changed again\n");
    for (int i = 0; i < 3; ++i) fs::remove(repo / file_path(200 + i));
    run(repo, {"mv", file_path(300), "src/moved-a.txt"});
    run(repo, {"mv", file_path(301), "src/moved-b.txt"});
    for (int i = 0; i < 10; ++i) write_text(repo / fmt::format("new folder/notes {}.txt", i), "draft\n");
}

// Bytes a heap block of `n` requested bytes takes from glibc malloc.
size_t heap_block(size_t n) { return std::max<size_t>(32, (n + 8 + 15) & ~size_t{15}); }

size_t string_heap(const std::string& s) {
    return s.capacity() > 15 ? heap_block(s.capacity() + 1) : 0;
}

template <typename Set>
size_t string_set_bytes(const Set& set) {
    size_t bytes = 0;
    for (const std::string& s : set) bytes += heap_block(32 + sizeof(std::string)) + string_heap(s);
    return bytes;
}

template <typename Map>
size_t string_map_bytes(const Map& map) {
    size_t bytes = 0;
    for (const auto& [k, v] : map)
        bytes += heap_block(32 + 2 * sizeof(std::string)) + string_heap(k) + string_heap(v);
    return bytes;
}

// What the parsed snapshot holds on the heap, from its containers' capacities.
size_t snapshot_bytes(const RepoSnapshot& s) {
    size_t bytes = sizeof(RepoSnapshot);
    bytes += heap_block(s.commits.capacity() * sizeof(CommitEntry));
    for (const CommitEntry& c : s.commits) {
        bytes += string_heap(c.hash) + string_heap(c.subject) + string_heap(c.author) + string_heap(c.date);
        if (c.parents.capacity()) bytes += heap_block(c.parents.capacity() * sizeof(std::string));
        for (const std::string& p : c.parents) bytes += string_heap(p);
    }
    bytes += heap_block(s.entries.capacity() * sizeof(StatusEntry));
    for (const StatusEntry& e : s.entries) bytes += string_heap(e.path) + (e.orig_path ? string_heap(*e.orig_path) : 0);
    bytes += string_set_bytes(s.sync_marks.local_only) + string_set_bytes(s.sync_marks.upstream_only);
    bytes += string_map_bytes(s.local_branch_oids) + string_map_bytes(s.remote_branch_oids);
    for (const std::string& b : s.local_branches) bytes += string_heap(b);
    return bytes;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int target = argc > 1 ? std::max(2000, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    const fs::path root = fs::temp_directory_path() / fmt::format("tovik-bench-{}", ::getpid());
    const fs::path repo = root / "repo";
    fs::create_directories(repo);
    // Isolated from this machine's git configuration (still one thread here).
    write_text(root / "gitconfig", "");
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", (root / "gitconfig").c_str(), 1);

    int exit_code = 0;
    try {
        auto t0 = Clock::now();
        run(repo, {"init", "-q", "-b", "main"});
        run(repo, {"config", "user.name", "Bench User"});
        run(repo, {"config", "user.email", "bench@example.com"});
        const Generated gen = write_stream(root / "stream.fi", target);
        fast_import(repo, root / "stream.fi");
        fs::remove(root / "stream.fi");
        prepare_working_tree(repo);
        fmt::print("generated {} commits, {} files, 5 branches with merges in {:.1f} s\n", gen.commits, kFileCount,
                   ms_since(t0) / 1000);

        // Warm the caches and learn the arguments of the sync-mark commands.
        Result<RepoSnapshot> warm = read_repo_snapshot(repo.string());
        if (!warm) throw std::runtime_error(warm.error());
        const std::string head = warm->head;
        const std::string head_oid = warm->head_oid.value_or("");
        const std::string upstream_oid(
            trim(run(repo, {"rev-parse", "--verify", "refs/remotes/origin/main^{commit}"})));

        const std::vector<std::vector<std::string>> raw_commands = {
            {"status", "--porcelain=2", "--branch", "--untracked-files=all", "-z"},
            {"for-each-ref", "--format=%(refname:short)%00%(objectname)", "refs/heads"},
            {"rev-parse", "HEAD"},
            {"for-each-ref", "--format=%(refname)%00%(objectname)%00%(upstream)%00%(upstream:short)",
             "refs/heads/" + head},
            {"rev-parse", "--verify", "refs/remotes/origin/main^{commit}"},
            {"rev-list", upstream_oid, "--not", head_oid, "--"},
            {"rev-list", head_oid, "--not", upstream_oid, "--"},
            {"remote", "get-url", "origin"},
            {"for-each-ref", "--format=%(refname:strip=2)%00%(objectname)", "refs/remotes"},
            {"log", "--all", "--date-order", "--date=iso-strict", "--format=%H%x1f%P%x1f%an <%ae>%x1f%aI%x1f%s%x1e"},
            {"config", "--local", "--get", "user.name"},
            {"config", "--local", "--get", "user.email"},
        };

        std::vector<double> snap_ms, raw_ms;
        size_t log_bytes = 0;
        std::string log_output;
        for (int r = 0; r < rounds; ++r) {
            // Alternate which side goes first, so drift hits both alike.
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == (r % 2 == 0)) {
                    auto start = Clock::now();
                    Result<RepoSnapshot> snap = read_repo_snapshot(repo.string());
                    snap_ms.push_back(ms_since(start));
                    if (!snap) throw std::runtime_error(snap.error());
                } else {
                    auto start = Clock::now();
                    for (const auto& args : raw_commands) {
                        Result<GitOutput> out = run_git_process(repo.string(), args, {}, kGitTimeoutSecs);
                        if (!out) throw std::runtime_error(out.error());
                        if (args[0] == "log") {
                            log_bytes = out->stdout_bytes.size();
                            if (log_output.empty()) log_output = std::move(out->stdout_bytes);
                        }
                    }
                    raw_ms.push_back(ms_since(start));
                }
            }
        }

        // The parsing of the history alone, on the captured log output.
        auto parse_start = Clock::now();
        std::vector<CommitEntry> parsed;
        parsed.reserve(static_cast<size_t>(std::count(log_output.begin(), log_output.end(), '\x1e')));
        SplitCursor records(log_output, '\x1e');
        while (std::optional<CommitEntry> c = next_commit_entry(records)) parsed.push_back(std::move(*c));
        const double parse_ms = ms_since(parse_start);

        Result<RepoSnapshot> snap = read_repo_snapshot(repo.string());
        if (!snap) throw std::runtime_error(snap.error());
        const RepoSnapshot& s = snap.value();
        const size_t commits = s.commits.size();
        const double snap_median = median(snap_ms), raw_median = median(raw_ms);
        const size_t held = snapshot_bytes(s);
        // The decoded log text lives while the commits are built from it;
        // just before, the runner's capture (up to twice its size in
        // capacity) and the decoded copy exist side by side.
        const size_t peak = std::max(held + log_bytes, 3 * log_bytes);

        fmt::print("snapshot: {} commits, {} entries, ahead {} behind {}, local_only {}, upstream_only {}{}\n", commits,
                   s.entries.size(), s.ahead, s.behind, s.sync_marks.local_only.size(),
                   s.sync_marks.upstream_only.size(), s.sync_marks.unavailable ? " (marks unavailable!)" : "");
        fmt::print("rounds: {}\n", rounds);
        fmt::print("read_repo_snapshot median: {:.1f} ms (min {:.1f})\n", snap_median,
                   *std::min_element(snap_ms.begin(), snap_ms.end()));
        fmt::print("raw git commands median:   {:.1f} ms (min {:.1f})\n", raw_median,
                   *std::min_element(raw_ms.begin(), raw_ms.end()));
        fmt::print("ratio snapshot / raw: {:.3f}\n", snap_median / raw_median);
        fmt::print("snapshot time per 100k commits: {:.1f} ms\n", snap_median * 100000.0 / static_cast<double>(commits));
        fmt::print("history parse alone: {:.1f} ms for {} commits ({:.1f} MB of log output)\n", parse_ms,
                   parsed.size(), static_cast<double>(log_bytes) / 1e6);
        fmt::print("parsed snapshot: {:.1f} MB, {:.0f} bytes per commit\n", static_cast<double>(held) / 1e6,
                   static_cast<double>(held) / static_cast<double>(commits));
        fmt::print("peak while reading (snapshot + log text): {:.1f} MB, {:.0f} bytes per commit\n",
                   static_cast<double>(peak) / 1e6, static_cast<double>(peak) / static_cast<double>(commits));
    } catch (const std::exception& e) {
        fmt::print(stderr, "benchmark failed: {}\n", e.what());
        exit_code = 1;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return exit_code;
}
