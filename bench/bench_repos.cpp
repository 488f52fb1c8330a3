#include "bench_repos.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "raw_git.hpp"

namespace fs = std::filesystem;

namespace tovik::bench {

namespace {

constexpr int64_t kStartTime = 1100000000;  // late 2004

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

const char* const kVerbs[] = {"fix",     "add",  "remove", "refactor", "teach", "document", "avoid",
                              "修复",    "优化", "调整",   "simplify", "use",   "drop",     "introduce"};
const char* const kObjects[] = {"the option parser",   "a leak in the reader",   "the error message",
                                "stale cache entries", "the tests for merges",   "an off-by-one",
                                "缓存失效的问题",      "分支列表的排序",         "the config lookup",
                                "quoting of paths",    "the progress display",   "a race on exit",
                                "trailing blanks",     "the fallback encoding",  "状态栏的刷新"};
const char* const kFirst[] = {"Alice", "Bob",   "Carol", "Dmitri", "Eva",  "Farid", "Grace", "Hiro",
                              "张伟",  "李娜",  "王芳",  "Ines",   "Jon",  "Kaito", "Lena",  "Marco"};
const char* const kLast[] = {"Chen", "Martin", "Diaz", "Novak", "Sato", "Okafor", "Berg", "Silva", "Kowalski",
                             "Rossi"};

std::string author_of(int i) {
    const std::string first = kFirst[i % 16];
    const std::string last = kLast[(i / 16) % 10];
    return fmt::format("{} {} <{}.{}{}@example.org>", first, last, i % 16, (i / 16) % 10, i);
}

std::string file_path(const RepoShape& shape, int i) {
    return fmt::format("src/dir{:03}/file{:05}.c", i % shape.dirs, i);
}

class StreamWriter {
public:
    explicit StreamWriter(const fs::path& file) : out_(file, std::ios::binary) {}

    void data(std::string_view bytes) { out_ << "data " << bytes.size() << '\n' << bytes << '\n'; }

    int commit(const std::string& ref, int from, int merge, const std::string& author, int64_t when,
               const std::string& message, const std::vector<std::pair<std::string, std::string>>& files) {
        const int mark = ++marks_;
        out_ << "commit " << ref << "\nmark :" << mark << '\n';
        out_ << "author " << author << ' ' << when << " +0800\n";
        out_ << "committer " << author << ' ' << when << " +0800\n";
        data(message);
        if (from) out_ << "from :" << from << '\n';
        if (merge) out_ << "merge :" << merge << '\n';
        for (const auto& [path, content] : files) {
            out_ << "M 100644 inline " << path << '\n';
            data(content);
        }
        out_ << '\n';
        return mark;
    }

    void tag(const std::string& name, int mark, const std::string& tagger, int64_t when) {
        out_ << "tag " << name << "\nfrom :" << mark << "\ntagger " << tagger << ' ' << when << " +0800\n";
        data("Release " + name + "\n");
    }

    void reset(const std::string& ref, int mark) { out_ << "reset " << ref << "\nfrom :" << mark << "\n\n"; }

    void finish() {
        out_ << "done\n";
        out_.close();
        if (!out_) throw std::runtime_error("cannot write the fast-import stream");
    }

private:
    std::ofstream out_;
    int marks_ = 0;
};

void run_git(const fs::path& dir, const std::vector<std::string>& args) {
    const RawRun run = raw_git(dir.string(), args);
    if (run.exit_code != 0) throw std::runtime_error(fmt::format("git {} failed", fmt::join(args, " ")));
}

// Branches with their own work, merged into main now and then and refreshed
// from main; each branch has its remote-tracking twin, and origin/main forks
// off main's recent past, so main is both ahead and behind.
void write_stream(const RepoShape& shape, const fs::path& file) {
    Rng rng;
    StreamWriter w(file);
    std::vector<int> versions(static_cast<size_t>(shape.files), 0);
    const auto change = [&](int i) {
        const int v = ++versions[static_cast<size_t>(i)];
        std::string content = fmt::format("/* file {} */\n", i);
        for (int line = 0; line < 6; ++line) content += fmt::format("int f{}_{}(void) {{ return {}; }}\n", i, line, line == v % 6 ? v : 0);
        return std::make_pair(file_path(shape, i), content);
    };
    std::vector<std::string> refs;
    for (int b = 0; b < shape.branches; ++b)
        refs.push_back(b == 0 ? std::string("refs/heads/main") : fmt::format("refs/heads/topic/branch-{:02}", b));

    int64_t when = kStartTime;
    std::vector<std::pair<std::string, std::string>> initial;
    for (int i = 0; i < shape.files; ++i) initial.push_back(change(i));
    std::vector<int> tips(refs.size(), 0);
    tips[0] = w.commit(refs[0], 0, 0, author_of(0), when, "Initial revision\n", initial);
    for (size_t b = 1; b < refs.size(); ++b) tips[b] = tips[0];
    int count = 1;
    int main_commits = 1;
    int tags = 0;
    int fork_point = 0;
    const int main_target = shape.commits - shape.remote_own;

    while (count < main_target) {
        when += 30 + rng.below(600);
        // Main gets about a third of the work.
        const size_t b = rng.below(3) == 0 ? 0 : static_cast<size_t>(1 + rng.below(shape.branches - 1));
        const std::string author = author_of(rng.below(shape.authors));
        int merge = 0;
        size_t into = b;
        std::string message;
        if (b != 0 && tips[b] != tips[0] && rng.below(shape.merge_one_in) == 0) {
            into = 0;
            merge = tips[b];
            message = fmt::format("Merge branch '{}'\n\n* {}:\n  more work\n", refs[b].substr(11), refs[b].substr(11));
        } else if (b != 0 && tips[b] != tips[0] && rng.below(shape.merge_one_in * 2) == 0) {
            merge = tips[0];
            message = fmt::format("Merge branch 'main' into {}\n", refs[b].substr(11));
        } else {
            const int path = rng.below(shape.files);
            message = fmt::format("{}: {} {}\n\nLonger explanation of change {} to {}.\n\nSigned-off-by: {}\n",
                                  file_path(shape, path).substr(4, 6), kVerbs[rng.below(14)], kObjects[rng.below(15)],
                                  count, file_path(shape, path), author);
        }
        std::vector<std::pair<std::string, std::string>> files;
        const int touched = 1 + (rng.below(4) == 0 ? rng.below(3) : 0);
        for (int k = 0; k < touched; ++k) files.push_back(change(rng.below(shape.files)));
        tips[into] = w.commit(refs[into], tips[into], merge, author, when, message, files);
        ++count;
        if (into == 0) {
            ++main_commits;
            if (shape.tag_every && main_commits % shape.tag_every == 0)
                w.tag(fmt::format("v{}.{}.{}", 1 + tags / 100, (tags / 10) % 10, tags % 10), tips[0], author, when);
            if (shape.tag_every && main_commits % shape.tag_every == 0) ++tags;
        }
        if (!fork_point && count >= main_target - 200) fork_point = tips[0];
    }
    for (size_t b = 1; b < refs.size(); ++b) w.reset("refs/remotes/origin/" + refs[b].substr(11), tips[b]);
    int remote = fork_point ? fork_point : tips[0];
    for (int k = 0; k < shape.remote_own; ++k) {
        when += 60;
        remote = w.commit("refs/remotes/origin/main", remote, 0, author_of(k), when,
                          fmt::format("上游提交 {}\n", k), {change(rng.below(shape.files))});
    }
    w.finish();
}

void generate(const RepoShape& shape, const fs::path& repo) {
    const auto t0 = std::chrono::steady_clock::now();
    fs::create_directories(repo);
    run_git(repo, {"init", "-q", "-b", "main"});
    const fs::path stream = repo / ".git" / "bench-stream.fi";
    write_stream(shape, stream);
    // fast-import grows and shrinks its heap for every commit; where page
    // faults are slow (virtual machines) that alone can cost a millisecond
    // per commit, so the heap is told to keep what it has.
    const char* tunables_before = std::getenv("GLIBC_TUNABLES");
    const std::string kept = tunables_before ? tunables_before : "";
    ::setenv("GLIBC_TUNABLES",
             "glibc.malloc.trim_threshold=1073741824:glibc.malloc.top_pad=268435456:"
             "glibc.malloc.mmap_threshold=1073741824",
             1);
    const int imported = raw_git_with_input(repo.string(), {"fast-import", "--quiet", "--active-branches=64"}, stream.string());
    if (imported == 0) run_git(repo, {"repack", "-a", "-d", "-q"});
    if (tunables_before) {
        ::setenv("GLIBC_TUNABLES", kept.c_str(), 1);
    } else {
        ::unsetenv("GLIBC_TUNABLES");
    }
    if (imported != 0) throw std::runtime_error("git fast-import failed");
    fs::remove(stream);
    run_git(repo, {"config", "user.name", "Bench User"});
    run_git(repo, {"config", "user.email", "bench@example.com"});
    run_git(repo, {"config", "remote.origin.url", "https://user:token@example.com/big/repo.git"});
    run_git(repo, {"config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
    run_git(repo, {"config", "branch.main.remote", "origin"});
    run_git(repo, {"config", "branch.main.merge", "refs/heads/main"});
    run_git(repo, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
    run_git(repo, {"reset", "-q", "--hard", "main"});
    fmt::print(stderr, "generated {} in {:.0f} s\n", repo.string(),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

}  // namespace

RepoShape git_sized_shape() {
    return RepoShape{"git-sized-v1", 85000, 4000, 120, 12, 30, 1500, 6, 25};
}

RepoShape million_shape() { return RepoShape{"million-v1", 1000000, 2000, 40, 20, 0, 3000, 8, 25}; }

fs::path bench_cache_dir() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg) return fs::path(xdg) / "tovik-bench";
    const char* home = std::getenv("HOME");
    if (!home || !*home) throw std::runtime_error("neither XDG_CACHE_HOME nor HOME is set");
    return fs::path(home) / ".cache" / "tovik-bench";
}

fs::path cached_repo(const RepoShape& shape) {
    const fs::path repo = bench_cache_dir() / shape.name;
    if (!fs::exists(repo / ".git" / "bench-complete")) {
        // Built aside and renamed into place, so an interrupted run never
        // leaves a half repository that looks complete.
        const fs::path building = bench_cache_dir() / fmt::format("{}.building-{}", shape.name, ::getpid());
        fs::remove_all(building);
        fmt::print(stderr, "generating {} ({} commits) in {}\n", shape.name, shape.commits, building.string());
        generate(shape, building);
        std::ofstream(building / ".git" / "bench-complete") << "complete\n";
        fs::remove_all(repo);
        fs::rename(building, repo);
    }
    run_git(repo, {"checkout", "-q", "-f", "main"});
    run_git(repo, {"reset", "-q", "--hard", "main"});
    run_git(repo, {"clean", "-q", "-f", "-d", "-x"});
    return repo;
}

void isolate_git_configuration() {
    const fs::path config = bench_cache_dir() / "empty-gitconfig";
    fs::create_directories(config.parent_path());
    if (!fs::exists(config)) std::ofstream(config) << "";
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", config.c_str(), 1);
}

}  // namespace tovik::bench
