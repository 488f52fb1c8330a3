// Measures what the runner adds to short git commands: N runs of
// `git rev-parse HEAD` on a one-commit repository through run_git_process,
// against the same runs spawned directly (posix_spawn, read the output,
// waitpid), as a user's shell would. A runner that noticed the child's end
// late would show here as a ratio well above 1.
//
// Usage: tovik_runner_bench [runs per round] [rounds]
// Each round times both sides back to back; the figures printed are the
// medians over the rounds.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "git/git_runner.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace tovik;
using Clock = std::chrono::steady_clock;

namespace {

const std::vector<std::string> kCommand = {"rev-parse", "HEAD"};

std::string through_runner(const fs::path& repo) {
    Result<GitOutput> out = run_git_process(repo.string(), kCommand, {}, kGitTimeoutSecs);
    if (!out) throw std::runtime_error(out.error());
    if (out->exit_code != 0) throw std::runtime_error("git rev-parse: " + out->stderr_bytes);
    return out->stdout_bytes;
}

// git started the plain way: its output on a pipe read to the end, then a
// blocking wait for its exit.
std::string spawned_directly(const std::string& git, const fs::path& repo) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, repo.c_str());
    std::vector<char*> argv = {const_cast<char*>("git")};
    for (const std::string& arg : kCommand) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, git.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("posix_spawn");
    }
    std::string out;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("git rev-parse failed");
    return out;
}

void git_setup(const fs::path& repo, const std::vector<std::string>& args) {
    std::vector<std::string> full = {"-c", "user.name=Bench", "-c", "user.email=bench@example.com"};
    full.insert(full.end(), args.begin(), args.end());
    Result<GitOutput> out = run_git_process(repo.string(), full, {}, kGitTimeoutSecs);
    if (!out || out->exit_code != 0) throw std::runtime_error("setting up the repository failed");
}

template <typename Body>
double time_ms(int runs, Body body) {
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i) body();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const Result<std::string>& git = platform::git_program();
    if (!git) {
        std::fprintf(stderr, "git not found: %s\n", git.error().c_str());
        return 1;
    }

    const fs::path repo = fs::temp_directory_path() / ("tovik-runner-bench-" + std::to_string(::getpid()));
    fs::create_directories(repo);
    int rc = 0;
    try {
        git_setup(repo, {"init", "-q", "-b", "main"});
        std::ofstream(repo / "file.txt") << "one\n";
        git_setup(repo, {"add", "file.txt"});
        git_setup(repo, {"commit", "-q", "-m", "one"});
        if (through_runner(repo) != spawned_directly(git.value(), repo))
            throw std::runtime_error("the two sides disagree");

        std::vector<double> runner_ms, direct_ms;
        for (int round = 0; round < rounds; ++round) {
            direct_ms.push_back(time_ms(runs, [&] { spawned_directly(git.value(), repo); }));
            runner_ms.push_back(time_ms(runs, [&] { through_runner(repo); }));
        }
        const double runner = median(runner_ms);
        const double direct = median(direct_ms);
        std::printf("%d x git rev-parse HEAD, median of %d rounds\n", runs, rounds);
        std::printf("  through the runner: %8.1f ms\n", runner);
        std::printf("  spawned directly:   %8.1f ms\n", direct);
        std::printf("  ratio:              %8.2f\n", runner / direct);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        rc = 1;
    }
    std::error_code ignored;
    fs::remove_all(repo, ignored);
    return rc;
}
