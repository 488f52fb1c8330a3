#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/exit_list.hpp"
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

WakeEvent& WakeEvent::operator=(WakeEvent&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

WakeEvent::~WakeEvent() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

Result<WakeEvent> WakeEvent::create() {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return Failure{last_os_error_message()};
    return WakeEvent(fd);
}

void WakeEvent::raise() const {
    if (handle_ == -1) return;
    const uint64_t one = 1;
    // The counter only grows, so it stays readable: raised for good.
    while (::write(static_cast<int>(handle_), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool WakeEvent::raised() const {
    if (handle_ == -1) return false;
    pollfd fd{static_cast<int>(handle_), POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

namespace {
std::atomic<bool> g_pidfd_allowed{true};

// The child leads its own process group (new session), so this reaches
// ssh, remote helpers and anything else git started.
void signal_tree(pid_t pid, int signal) {
    ::kill(-pid, signal);
    ::kill(pid, signal);
}

}  // namespace

namespace posix {

void allow_pidfd(bool allowed) { g_pidfd_allowed.store(allowed); }

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    if (!g_pidfd_allowed.load()) return -1;
    // Close-on-exec is implied.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace posix

struct ChildProcess::Impl {
    pid_t pid = -1;
    bool reaped = false;
    bool kept_for_exit = false;  // listed for end_children_at_exit
    int stdout_fd = -1;
    int stderr_fd = -1;
    // Readable once the child has ended, so one poll can wait for the end,
    // a wake event and a deadline together: the child's pidfd, or, on a
    // kernel without pidfds, an eventfd that `watcher` raises when a
    // blocking waitid sees the end. That waitid leaves the child unreaped
    // (WNOWAIT), so its id cannot be reused before the watcher is done.
    int exit_fd = -1;
    std::thread watcher;

    ~Impl() {
        if (watcher.joinable()) watcher.join();
        if (exit_fd != -1) ::close(exit_fd);
        if (stdout_fd != -1) ::close(stdout_fd);
        if (stderr_fd != -1) ::close(stderr_fd);
    }

    // Waits up to `timeout_ms` (-1: without a limit) for the end of the
    // child or the wake descriptor (-1: none), and reaps a child that ended.
    PollResult await(int timeout_ms, int wake_fd);
    // Reaps the child, which has ended or been killed; the exit code.
    int reap();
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

namespace {
// The largest pipe an unprivileged process may ask for by default.
constexpr int kStdoutPipeBytes = 1 << 20;
}  // namespace

Result<ChildProcess> ChildProcess::spawn(const SpawnRequest& request) {
    if (request.stdin_file.find('\0') != std::string::npos) return Failure{os_error_message(EINVAL)};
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
#ifdef F_SETPIPE_SZ
    // Big outputs (a history, a large file's old version) pass through this
    // pipe: at the default 64 KiB every 64 KiB costs git and the reader a
    // wake-up each, which on a busy machine made a 64 MiB read take longer
    // than its time limit. A larger buffer is only a wish; without it the
    // run is slower, not wrong.
    (void)::fcntl(out.write, F_SETPIPE_SZ, kStdoutPipeBytes);
#endif
    if (::pipe2(fds, O_CLOEXEC) != 0) return Failure{last_os_error_message()};
    err.read = fds[0];
    err.write = fds[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened by the child before it changes folder; a file that cannot be
    // opened fails the spawn.
    const char* input = request.stdin_file.empty() ? "/dev/null" : request.stdin_file.c_str();
    posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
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
    // Unwatched, the child could only be polled: stop it and report why.
    const auto give_up = [&child, pid](int error) -> Failure {
        signal_tree(pid, SIGKILL);
        (void)child.impl_->reap();
        return Failure{os_error_message(error)};
    };
    if (request.end_at_exit) {
        if (!detail::exit_list<pid_t>().keep(pid)) return give_up(ECANCELED);
        child.impl_->kept_for_exit = true;
    }
    child.impl_->exit_fd = posix::open_pidfd(pid);
    if (child.impl_->exit_fd == -1) {
        const int ended = ::eventfd(0, EFD_CLOEXEC);
        if (ended < 0) return give_up(errno);
        child.impl_->exit_fd = ended;
        try {
            child.impl_->watcher = std::thread([pid, ended] {
                siginfo_t info{};
                while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
                }
                const uint64_t one = 1;
                while (::write(ended, &one, sizeof one) < 0 && errno == EINTR) {
                }
            });
        } catch (const std::system_error& e) {
            return give_up(e.code().value());
        }
    }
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

PollResult ChildProcess::Impl::await(int timeout_ms, int wake_fd) {
    PollResult result;
    if (reaped || exit_fd == -1) {
        result.state = PollState::Failed;
        result.error = os_error_message(ECHILD);
        return result;
    }
    pollfd fds[2] = {{exit_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int n = ::poll(fds, wake_fd == -1 ? 1 : 2, timeout_ms);
    if (n < 0) {
        // A signal cut the wait short: the caller's loop waits again.
        if (errno == EINTR) return result;
        result.state = PollState::Failed;
        result.error = last_os_error_message();
        return result;
    }
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return result;
    // The child has ended, so this reaps it at once.
    const int status = reap();
    if (status == -1) {
        result.state = PollState::Failed;
        result.error = last_os_error_message();
        return result;
    }
    result.state = PollState::Exited;
    result.exit_code = exit_code_of(status);
    return result;
}

int ChildProcess::Impl::reap() {
    if (kept_for_exit) {
        detail::exit_list<pid_t>().forget(pid);
        kept_for_exit = false;
    }
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid, &status, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return -1;
    reaped = true;
    return status;
}

PollResult ChildProcess::try_wait() { return impl_->await(0, -1); }

PollResult ChildProcess::wait_until(std::chrono::steady_clock::time_point deadline, const WakeEvent& wake) {
    const auto now = std::chrono::steady_clock::now();
    int timeout_ms = 0;
    if (deadline > now) {
        // Rounded up, so the wait never ends before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        timeout_ms = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    return impl_->await(timeout_ms, static_cast<int>(wake.native_handle()));
}

void ChildProcess::terminate_tree() {
    if (impl_->pid <= 0) return;
    ::kill(-impl_->pid, SIGKILL);
    if (!impl_->reaped) ::kill(impl_->pid, SIGKILL);
}

void ChildProcess::end_tree(std::chrono::milliseconds grace) {
    if (impl_->pid <= 0) return;
    if (!impl_->reaped && impl_->exit_fd != -1) {
        signal_tree(impl_->pid, SIGTERM);
        // Waits without reaping: the group keeps its id until the outright
        // stop below, which then reaches whatever of it ignored the ask.
        const auto deadline = std::chrono::steady_clock::now() + grace;
        pollfd fd{impl_->exit_fd, POLLIN, 0};
        while (true) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const int n = ::poll(&fd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (n >= 0 || errno != EINTR) break;
        }
    }
    terminate_tree();
}

void end_children_at_exit(std::chrono::milliseconds grace) {
    detail::exit_list<pid_t>().end_all(
        grace, [](pid_t pid) { signal_tree(pid, SIGTERM); }, [](pid_t pid) { signal_tree(pid, SIGKILL); });
}

PollResult ChildProcess::wait() {
    while (true) {
        PollResult result = impl_->await(-1, -1);
        if (result.state != PollState::Running) return result;
    }
}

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
