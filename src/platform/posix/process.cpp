#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>

#include "platform/os_error.hpp"
#include "platform/posix/spawn_setup.hpp"
#include "platform/spawn_lock.hpp"
#include "util/text.hpp"

namespace tovik::platform {

long PipeReader::read_some(char* buffer, size_t size) {
    if (handle_ == -1) return -1;
    while (true) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

void PipeReader::close() {
    if (handle_ != -1) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

struct ChildProcess::Impl {
    pid_t pid = -1;
    bool reaped = false;
    int stdout_fd = -1;
    int stderr_fd = -1;

    // Asks whether the child has ended, waiting for it when `block`.
    PollResult reap(bool block);
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
    if (!impl_) return;
    if (impl_->pid > 0 && !impl_->reaped) {
        terminate_tree();
        wait();
    }
    if (impl_->stdout_fd != -1) ::close(impl_->stdout_fd);
    if (impl_->stderr_fd != -1) ::close(impl_->stderr_fd);
}

namespace {

struct FdPair {
    int read = -1;
    int write = -1;
    ~FdPair() {
        if (read != -1) ::close(read);
        if (write != -1) ::close(write);
    }
};

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const SpawnRequest& request) {
    const posix::SpawnVectors vectors(request.program, request.args, request.environment);

    // Pipes are close-on-exec, and created together with the child under the
    // process-wide lock, so a child started by another thread at the same
    // moment never holds this run's write ends open.
    std::lock_guard<std::mutex> guard(spawn_lock());
    FdPair out, err;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Failure{last_os_error_message()};
    out.read = fds[0];
    out.write = fds[1];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Failure{last_os_error_message()};
    err.read = fds[0];
    err.write = fds[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    if (!request.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.working_dir.c_str());

    const posix::SpawnAttributes attributes;
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, request.program.c_str(), &actions, attributes.get(), vectors.argv(),
                                 vectors.envp());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Failure{os_error_message(rc)};

    ChildProcess child;
    child.impl_->pid = pid;
    child.impl_->stdout_fd = out.read;
    child.impl_->stderr_fd = err.read;
    out.read = -1;
    err.read = -1;
    return child;
}

PipeReader ChildProcess::take_stdout() {
    PipeReader reader(impl_->stdout_fd);
    impl_->stdout_fd = -1;
    return reader;
}

PipeReader ChildProcess::take_stderr() {
    PipeReader reader(impl_->stderr_fd);
    impl_->stderr_fd = -1;
    return reader;
}

namespace {
uint32_t exit_code_of(int status) {
    if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
    return 1;
}
}  // namespace

PollResult ChildProcess::Impl::reap(bool block) {
    PollResult result;
    if (reaped) {
        result.state = PollState::Failed;
        result.error = os_error_message(ECHILD);
        return result;
    }
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return result;
    if (rc < 0) {
        result.state = PollState::Failed;
        result.error = last_os_error_message();
        return result;
    }
    reaped = true;
    result.state = PollState::Exited;
    result.exit_code = exit_code_of(status);
    return result;
}

PollResult ChildProcess::try_wait() { return impl_->reap(false); }

void ChildProcess::terminate_tree() {
    if (impl_->pid <= 0) return;
    // The child leads its own process group (new session), so this reaches
    // ssh, remote helpers and anything else git started.
    ::kill(-impl_->pid, SIGKILL);
    if (!impl_->reaped) ::kill(impl_->pid, SIGKILL);
}

PollResult ChildProcess::wait() { return impl_->reap(true); }

long long ChildProcess::id() const { return impl_ ? impl_->pid : -1; }

bool process_is_running(uint64_t id) {
    if (id == 0 || id > static_cast<uint64_t>(std::numeric_limits<pid_t>::max())) return true;
    // Signal 0 only asks; a process of another user answers EPERM and runs.
    if (::kill(static_cast<pid_t>(id), 0) == 0) return true;
    return errno != ESRCH;
}

Result<std::string> find_program_in_path(std::string_view name, std::string_view path_value) {
    for (std::string_view entry : split(path_value, ':')) {
        if (entry.empty() || entry.front() != '/') continue;
        std::string candidate(entry);
        if (candidate.back() != '/') candidate.push_back('/');
        candidate.append(name);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return Failure{os_error_message(ENOENT)};
}

}  // namespace tovik::platform
