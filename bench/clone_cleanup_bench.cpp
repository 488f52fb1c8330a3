// The clean-up after a stopped clone against `rm -rf` of the same checkout:
// a repository whose one folder holds 10,000 small files (or as many as
// given) is cloned with git, its index removed as a checkout that was
// stopped has none yet, and then either removed through
// remove_clone_leftovers (which first has git tell which files are still as
// the clone wrote them) or by `rm -rf` spawned directly. The two alternate,
// so drift on a shared machine hits both alike; the medians and their ratio
// are printed.
//
// Usage: tovik_clone_cleanup_bench [rounds] [files]

#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_repos.hpp"
#include "clone/clone_run.hpp"
#include "raw_git.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace tovik;
using namespace tovik::bench;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void git_or_throw(const fs::path& dir, const std::vector<std::string>& args) {
    if (raw_git(dir.string(), args).exit_code != 0) throw std::runtime_error("git " + args.front() + " failed");
}

// `rm -rf path`, spawned as a shell would.
void remove_with_rm(const fs::path& path) {
    const std::string target = path.string();
    char rm[] = "rm";
    char flags[] = "-rf";
    std::vector<char> target_arg(target.begin(), target.end());
    target_arg.push_back('\0');
    char* argv[] = {rm, flags, target_arg.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "rm", nullptr, nullptr, argv, environ) != 0) throw std::runtime_error("rm did not start");
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("rm -rf failed");
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int files = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    isolate_git_configuration();
    const fs::path scratch = fs::temp_directory_path() / fmt::format("tovik-clone-cleanup-bench-{}", ::getpid());
    int rc = 0;
    try {
        const fs::path source = scratch / "source";
        fs::create_directories(source / "folder");
        git_or_throw(scratch, {"init", "-q", "-b", "main", source.string()});
        for (int i = 0; i < files; ++i)
            std::ofstream(source / "folder" / fmt::format("file{:05}.txt", i)) << "line " << i << "\n";
        git_or_throw(source, {"add", "-A"});
        git_or_throw(source,
                     {"-c", "user.name=bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m", "files"});

        int n = 0;
        const auto checkout = [&] {
            fs::path target = scratch / fmt::format("clone-{}", n++);
            git_or_throw(scratch, {"clone", "-q", "--", source.string(), target.string()});
            fs::remove(target / ".git" / "index");
            return target;
        };
        std::vector<double> cleanup_ms, rm_ms;
        const auto through_cleanup = [&] {
            const fs::path target = checkout();
            const auto start = Clock::now();
            (void)remove_clone_leftovers(target.string(), std::nullopt);
            cleanup_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (fs::exists(target)) throw std::runtime_error("the clean-up left something behind");
        };
        const auto through_rm = [&] {
            const fs::path target = checkout();
            const auto start = Clock::now();
            remove_with_rm(target);
            rm_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        };
        for (int r = 0; r < rounds; ++r) {
            if (r % 2 == 0) {
                through_cleanup();
                through_rm();
            } else {
                through_rm();
                through_cleanup();
            }
        }
        const double cleanup = median(cleanup_ms), raw = median(rm_ms);
        fmt::print("stopped clone of {} files in one folder, median of {} rounds\n", files, rounds);
        fmt::print("  remove_clone_leftovers   {:9.1f} ms\n", cleanup);
        fmt::print("  rm -rf                   {:9.1f} ms\n", raw);
        fmt::print("  ratio clean-up / rm -rf: {:.2f}\n", cleanup / raw);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        rc = 1;
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return rc;
}
