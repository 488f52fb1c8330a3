/*
 * Starts git as a child process with posix_spawnp, with standard input from a given file or the
 * null device, standard output to a pipe or the null device, and error output to the null device.
 * raw_git reads the pipe to its end, then reaps the child and times the whole span;
 * raw_git_with_input only waits for the exit code. Each spawn_git call must be followed by reap on
 * its pid.
 */
#include "raw_git.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace tovik::bench {

namespace {

struct Spawned {
    pid_t pid = -1;
    int out = -1;
};

Spawned spawn_git(const std::string& dir, const std::vector<std::string>& args, const std::string* input_file,
                  bool capture) {
    int pipe_fds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the child except the copy made onto descriptor 1.
    if (capture && ::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input_file ? input_file->c_str() : "/dev/null", O_RDONLY, 0);
    if (capture) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> full = {"git", "-C", dir};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must close here, or read would never see end-of-file after git exits.
    if (capture) ::close(pipe_fds[1]);
    if (rc != 0) {
        if (capture) ::close(pipe_fds[0]);
        throw std::runtime_error("cannot start git");
    }
    return Spawned{pid, capture ? pipe_fds[0] : -1};
}

int reap(pid_t pid) {
    int status = 0;
    // Retries until waitpid succeeds, so an interrupting signal does not lose the status.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A child that did not exit normally, such as one killed by a signal, is reported as 128.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

RawRun raw_git(const std::string& dir, const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    Spawned child = spawn_git(dir, args, nullptr, true);
    RawRun run;
    char buffer[1 << 16];
    while (true) {
        const ssize_t n = ::read(child.out, buffer, sizeof buffer);
        if (n > 0) {
            run.out.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(child.out);
    // Reaped only after the pipe is drained, so git never stalls on a full pipe while the parent
    // waits.
    run.exit_code = reap(child.pid);
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return run;
}

int raw_git_with_input(const std::string& dir, const std::vector<std::string>& args, const std::string& input_file) {
    Spawned child = spawn_git(dir, args, &input_file, false);
    return reap(child.pid);
}

}  // namespace tovik::bench
