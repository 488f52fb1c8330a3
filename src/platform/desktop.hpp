#pragma once
// Handing files, folders and web addresses to the desktop: opening them with
// their default program, showing a file in the file manager, and asking the
// user for a folder. A path always travels as data — one argument of a
// program started without a shell, or one parameter of a system call — so no
// file name can turn into a command, whatever characters it holds.
//
// POSIX: `xdg-open <target>`; the file manager is asked over D-Bus
// (org.freedesktop.FileManager1.ShowItems through `dbus-send`, the file URI
// as one argument) and, when that fails, the file's folder is opened
// instead; the folder picker is `zenity`, else `kdialog`.
// Win32: ShellExecuteExW, SHOpenFolderAndSelectItems and IFileOpenDialog.
//
// Every started program runs on by itself: nothing waits for it, it gets no
// console window, and the program keeps no handle to it.

#include <string>
#include <vector>

#include "util/result.hpp"

namespace tovik::platform {

// The programs the desktop calls go through. Each is a program (a name looked
// up in the absolute entries of PATH, or an absolute path) followed by fixed
// leading arguments; empty means the system's own. Tests put stand-ins here
// to see exactly what a launcher receives.
struct DesktopLaunchers {
    // Receives the file, folder or address as one more argument.
    // Empty: `xdg-open` on POSIX, ShellExecuteExW on Win32.
    std::vector<std::string> opener;
    // POSIX only: receives the arguments of a `dbus-send` call. Empty: dbus-send.
    std::vector<std::string> bus_sender;
    // POSIX only: the folder pickers, receiving zenity's and kdialog's
    // arguments. Empty: zenity, kdialog.
    std::vector<std::string> zenity;
    std::vector<std::string> kdialog;
};

// All empty: the system's own launchers.
const DesktopLaunchers& system_launchers();

// One launch as data. `shell_association` marks the Win32 launch through the
// file's registered association (ShellExecuteExW on args[0]); `program` then
// only names that call for messages.
struct LaunchCommand {
    std::string program;
    std::vector<std::string> args;
    bool shell_association = false;

    bool operator==(const LaunchCommand&) const = default;
};

// "无法调用 {}：{}" with the program and the system's error text.
std::string launch_failure_text(const std::string& program, const std::string& error);

// How `target` (an absolute path or an address) is opened with its default
// program: `xdg-open <target>` on POSIX, the shell association on Win32, or
// the test opener with the target appended.
LaunchCommand default_open_command(const std::string& target, const DesktopLaunchers& launchers);

// Starts `program` with `args`, each passed as one argument, without a shell,
// without waiting and without a console window; standard input is the null
// device, the output streams are inherited. A program name without a
// separator is looked up in the absolute entries of PATH. The failure text
// is the OS error form alone.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

// Carries out a LaunchCommand; failure: launch_failure_text.
Status run_launch_command(const LaunchCommand& command);

// run_launch_command(default_open_command(target, launchers)).
Status open_with_default_program(const std::string& target, const DesktopLaunchers& launchers);

// Shows an existing file or folder selected in the file manager. On POSIX,
// when the file manager cannot be reached over D-Bus, the containing folder
// is opened with the opener instead; that fallback happens after this call
// has returned, so its own failure is not reported. Failure:
// launch_failure_text.
Status show_in_file_manager(const std::string& path, const DesktopLaunchers& launchers);

enum class FolderPickOutcome {
    Chosen,       // `path` holds the folder
    Cancelled,    // the user closed the dialog
    Unavailable,  // no folder dialog on this system: offer an in-window path entry
};

struct FolderPick {
    FolderPickOutcome outcome = FolderPickOutcome::Cancelled;
    std::string path;
};

// Shows a modal folder dialog with `title` and waits for the user.
FolderPick pick_folder(const std::string& title, const DesktopLaunchers& launchers);

// "file://" and the absolute path with every byte other than unreserved
// characters and "/" percent-encoded (so the URI holds no "," or blank).
std::string file_uri(const std::string& absolute_path);

}  // namespace tovik::platform
