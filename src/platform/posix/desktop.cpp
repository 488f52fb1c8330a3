#include "platform/desktop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <mutex>
#include <stop_token>

#include "platform/environment.hpp"
#include "platform/os_error.hpp"
#include "platform/posix/spawn_setup.hpp"
#include "platform/process.hpp"
#include "platform/spawn_lock.hpp"
#include "util/worker_launcher.hpp"

namespace tovik::platform {

std::string file_uri(const std::string& absolute_path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : absolute_path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            uri.push_back(ch);
        } else {
            uri.push_back('%');
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 0xF]);
        }
    }
    return uri;
}

namespace {

LaunchCommand with_target(const std::vector<std::string>& launcher, const std::string& fallback,
                          std::vector<std::string> args) {
    LaunchCommand command;
    if (launcher.empty()) {
        command.program = fallback;
    } else {
        command.program = launcher.front();
        command.args.assign(launcher.begin() + 1, launcher.end());
    }
    command.args.insert(command.args.end(), args.begin(), args.end());
    return command;
}

Result<std::string> resolve_program(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    return find_program_in_path(program, get_env("PATH").value_or(""));
}

// Waits for the end of the child `pid` and reaps it; false, leaving it
// running, when `stop` is requested first. Without a pidfd the wait cannot
// be cut short.
bool reap_unless_stopped(pid_t pid, const std::stop_token& stop, int& status) {
    const int pidfd = posix::open_pidfd(pid);
    Result<WakeEvent> wake = WakeEvent::create();
    if (pidfd != -1 && wake) {
        const std::stop_callback on_stop(stop, [&wake] { wake->raise(); });
        pollfd fds[2] = {{pidfd, POLLIN, 0}, {static_cast<int>(wake->native_handle()), POLLIN, 0}};
        while (true) {
            fds[0].revents = fds[1].revents = 0;
            const int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0 && (fds[1].revents & POLLIN) && !(fds[0].revents & POLLIN)) {
                ::close(pidfd);
                return false;
            }
            break;
        }
    }
    if (pidfd != -1) ::close(pidfd);
    pid_t done;
    do {
        done = ::waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    return done == pid;
}

// Starts the program in a session of its own (so it outlives a closed
// terminal and takes no terminal signals) and hands its exit to a worker,
// which reaps it — no zombie stays — and reports whether it ended with
// code 0. The program may run for as long as it likes: at exit the worker
// stops watching and leaves it running.
Status spawn_watched(const std::string& program, const std::vector<std::string>& args,
                     std::function<void(bool succeeded)> on_exit) {
    Result<std::string> path = resolve_program(program);
    if (!path) return Failure{path.error()};

    const posix::SpawnVectors vectors(program, args, current_environment());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const posix::SpawnAttributes attributes;
    pid_t pid = -1;
    int rc;
    {
        std::lock_guard<std::mutex> guard(spawn_lock());
        rc = ::posix_spawn(&pid, path.value().c_str(), &actions, attributes.get(), vectors.argv(), vectors.envp());
    }
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Failure{os_error_message(rc)};

    // Without a thread the child stays unreaped until this process ends; it
    // has started all the same.
    (void)worker_launcher().launch([pid, on_exit = std::move(on_exit)](std::stop_token stop) {
        int status = 0;
        if (!reap_unless_stopped(pid, stop, status)) return;
        const bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (on_exit) on_exit(succeeded);
    });
    return ok_status();
}

std::string parent_folder(const std::string& path) {
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    const size_t slash = parent.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return parent.substr(0, slash);
}

}  // namespace

LaunchCommand default_open_command(const std::string& target, const DesktopLaunchers& launchers) {
    return with_target(launchers.opener, "xdg-open", {target});
}

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    return spawn_watched(program, args, nullptr);
}

Status run_launch_command(const LaunchCommand& command) {
    Status started = spawn_detached(command.program, command.args);
    if (!started) return Failure{launch_failure_text(command.program, started.error())};
    return started;
}

Status show_in_file_manager(const std::string& path, const DesktopLaunchers& launchers) {
    const LaunchCommand ask_file_manager =
        with_target(launchers.bus_sender, "dbus-send",
                    {"--session", "--print-reply", "--reply-timeout=15000", "--dest=org.freedesktop.FileManager1",
                     "--type=method_call", "/org/freedesktop/FileManager1",
                     "org.freedesktop.FileManager1.ShowItems", "array:string:" + file_uri(path), "string:"});
    const LaunchCommand open_folder = default_open_command(parent_folder(path), launchers);

    // No file manager on the session bus (or no bus at all): the folder that
    // holds the file is the next best thing.
    Status asked = spawn_watched(ask_file_manager.program, ask_file_manager.args, [open_folder](bool succeeded) {
        if (!succeeded) (void)run_launch_command(open_folder);
    });
    if (asked) return asked;
    return run_launch_command(open_folder);
}

namespace {

enum class PickerRun { Chosen, Cancelled, Failed };

// Runs one folder dialog and reads the chosen folder from its output. Exit
// code 0 with a path is a choice, 1 a cancel; anything else (no display, a
// crash) counts as a dialog that does not work here.
PickerRun run_picker(const LaunchCommand& command, std::string& chosen) {
    Result<std::string> path = resolve_program(command.program);
    if (!path) return PickerRun::Failed;
    SpawnRequest request;
    request.program = path.value();
    request.args = command.args;
    request.environment = current_environment();
    auto spawned = ChildProcess::spawn(request);
    if (!spawned) return PickerRun::Failed;
    ChildProcess child = std::move(spawned).value();

    PipeReader err_pipe = child.take_stderr();
    std::thread drain_errors;
    try {
        drain_errors = std::thread([p = std::move(err_pipe)]() mutable {
            char chunk[4096];
            while (p.read_some(chunk, sizeof chunk) > 0) {
            }
        });
    } catch (...) {
        return PickerRun::Failed;
    }
    PipeReader out_pipe = child.take_stdout();
    std::string output;
    char chunk[4096];
    long n;
    while ((n = out_pipe.read_some(chunk, sizeof chunk)) > 0) output.append(chunk, static_cast<size_t>(n));
    out_pipe.close();
    PollResult end = child.wait();
    drain_errors.join();
    if (end.state != PollState::Exited) return PickerRun::Failed;
    if (end.exit_code == 1) return PickerRun::Cancelled;
    if (end.exit_code != 0) return PickerRun::Failed;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    if (output.empty()) return PickerRun::Cancelled;
    chosen = std::move(output);
    return PickerRun::Chosen;
}

}  // namespace

FolderPick pick_folder(const std::string& title, const DesktopLaunchers& launchers) {
    // Both dialogs need a display, and zenity without one exits as if the
    // user had cancelled.
    if (get_env("DISPLAY").value_or("").empty() && get_env("WAYLAND_DISPLAY").value_or("").empty())
        return FolderPick{FolderPickOutcome::Unavailable, {}};
    const LaunchCommand dialogs[] = {
        with_target(launchers.zenity, "zenity", {"--file-selection", "--directory", "--title=" + title}),
        with_target(launchers.kdialog, "kdialog", {"--title", title, "--getexistingdirectory"}),
    };
    for (const LaunchCommand& dialog : dialogs) {
        FolderPick pick;
        switch (run_picker(dialog, pick.path)) {
            case PickerRun::Chosen:
                pick.outcome = FolderPickOutcome::Chosen;
                return pick;
            case PickerRun::Cancelled:
                pick.outcome = FolderPickOutcome::Cancelled;
                return pick;
            case PickerRun::Failed:
                break;
        }
    }
    return FolderPick{FolderPickOutcome::Unavailable, {}};
}

}  // namespace tovik::platform
