#pragma once
// Child processes without a shell: an argument vector, an explicit
// environment block, standard input from the null device (or a file the
// caller wrote) and both output streams on pipes. On POSIX the child starts a new session (no controlling
// terminal, so nothing can prompt on a tty) and leads its own process group;
// on Win32 it has no console window and runs inside a Job Object. Stopping a
// child stops everything it started, so readers of its pipes always finish.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.hpp"
#include "util/result.hpp"

namespace tovik::platform {

// The read end of a pipe from a child. Movable, closes on destruction.
class PipeReader {
public:
    PipeReader() = default;
    explicit PipeReader(intptr_t handle) : handle_(handle) {}
    PipeReader(PipeReader&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    PipeReader& operator=(PipeReader&& other) noexcept;
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader() { close(); }

    bool valid() const { return handle_ != -1; }
    // Reads up to `size` bytes; 0 at end of stream, -1 on a read error.
    long read_some(char* buffer, size_t size);
    void close();

private:
    intptr_t handle_ = -1;  // fd on POSIX, HANDLE on Win32
};

// An event that any thread may raise, and that ends a wait on a child early
// (a stop request, a capture that reached its cap). Once raised it stays
// raised. Movable, closes on destruction.
class WakeEvent {
public:
    // The failure text is the OS error form alone.
    static Result<WakeEvent> create();

    WakeEvent(WakeEvent&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    WakeEvent& operator=(WakeEvent&& other) noexcept;
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;
    ~WakeEvent();

    // Safe from any thread, any number of times.
    void raise() const;
    bool raised() const;
    intptr_t native_handle() const { return handle_; }

private:
    explicit WakeEvent(intptr_t handle) : handle_(handle) {}
    intptr_t handle_ = -1;  // an eventfd on POSIX, a manual-reset event HANDLE on Win32
};

struct SpawnRequest {
    std::string program;             // absolute path of the executable
    std::vector<std::string> args;   // arguments after the program name
    std::string working_dir;         // the child's working directory
    Environment environment;         // the child's whole environment
    // An absolute path whose file the child reads as its standard input, for
    // a program that takes its requests there; empty: the null device.
    std::string stdin_file;
    // Ended by end_children_at_exit while it runs. For git's runs, not for a
    // program started for the user, which outlives this one.
    bool end_at_exit = false;
};

// How long a child asked to end gets before it is stopped outright.
inline constexpr std::chrono::milliseconds kChildEndGrace{500};

enum class PollState { Running, Exited, Failed };

struct PollResult {
    PollState state = PollState::Running;
    uint32_t exit_code = 0;    // when Exited
    std::string error;         // OS error form, when Failed
};

class ChildProcess {
public:
    ChildProcess();
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();  // never leaves a zombie: kills and reaps a child still running

    // Starts the child. The failure text is the OS error form alone, for the
    // caller to put into its own sentence.
    static Result<ChildProcess> spawn(const SpawnRequest& request);

    // The pipe ends; each can be taken once.
    PipeReader take_stdout();
    PipeReader take_stderr();

    // Asks, without waiting, whether the child has ended.
    PollResult try_wait();
    // Blocks until the child ends, `wake` is raised or `deadline` passes,
    // whichever comes first, without polling: Running when it returns for the
    // wake or the deadline.
    PollResult wait_until(std::chrono::steady_clock::time_point deadline, const WakeEvent& wake);
    // Stops the child and everything it started (exit code 1 on Win32).
    // Failures are ignored: the child may have ended meanwhile.
    void terminate_tree();
    // Asks the child and everything it started to end, and stops them
    // outright once `grace` has passed without the child ending. On POSIX the
    // ask is SIGTERM to the process group, on which git removes its lock
    // files and a clone its half-made folder; Win32 has no such ask and stops
    // the tree at once. Does not reap: wait() for the exit code.
    void end_tree(std::chrono::milliseconds grace);
    // Waits without a limit for the child to end.
    PollResult wait();

    long long id() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The program's last word to the children started with `end_at_exit`:
// from now on no such child starts (spawn fails with the OS error form of
// "operation cancelled"), every one still running is asked to end as
// end_tree does, and after `grace`, or once all of them have ended, each is
// stopped outright with what it started (its process group on POSIX, its
// job on Win32), whether or not it heeded the ask; then the call returns.
// An owner that waits for its child meanwhile gets it back after that stop.
void end_children_at_exit(std::chrono::milliseconds grace);

// Finds `name` in the search path given as the value of PATH. Only absolute
// entries are searched: an empty or relative entry would let the current
// folder (a repository) supply its own program. On Win32 ".exe" is appended.
// The failure text is the OS error form of "file not found".
Result<std::string> find_program_in_path(std::string_view name, std::string_view path_value);

// Whether a process with this id still runs. An id that cannot be a
// process's, or one that cannot be asked about, counts as running: the
// answer decides whether something it made may be removed.
bool process_is_running(uint64_t id);

// git resolved once from this process's PATH.
const Result<std::string>& git_program();

}  // namespace tovik::platform
