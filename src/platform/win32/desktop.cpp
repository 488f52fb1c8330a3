/*
 * This file launches things on the Windows desktop through the shell and COM. It can open a target
 * by its file association, start a detached program, show an entry selected in Explorer, and ask
 * for a folder with the system dialog. Paths are turned from the extended-length form back to the
 * usual one before the shell sees them. Each shell or COM call runs inside a ComScope that
 * initialises COM for the thread. run_launch_command chooses between ShellExecuteExW and
 * CreateProcessW by the command's shell_association flag, and rewords any failure with
 * launch_failure_text.
 */
#include "platform/desktop.hpp"

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/environment.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/win32/command_line.hpp"
#include "platform/win32/wide.hpp"

namespace tovik::platform {

namespace {

// The shell does not take the extended-length form that canonical paths
// have ("\\?\C:\..." and "\\?\UNC\server\share\..."); it gets the usual one.
std::string shell_path(const std::string& path) {
    // "\\?\UNC\server\share" becomes "\\server\share": the eight characters of the prefix are
    // replaced by two backslashes.
    if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + path.substr(8);
    // "\\?\C:\x" becomes "C:\x" by dropping the four prefix characters.
    if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

std::string hresult_message(HRESULT hr) {
    // A Win32 error wrapped in an HRESULT is reported by its own code; any other HRESULT is passed
    // whole.
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return os_error_message(HRESULT_CODE(hr));
    return os_error_message(static_cast<int>(hr));
}

// COM for the calling thread, as the shell calls require; released again
// only when this call was the one that initialised it.
class ComScope {
public:
    // Any success code, including S_FALSE for a thread already initialised, is balanced by
    // CoUninitialize in the destructor. A failure such as a mode change is not balanced.
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT hr_;
};

Result<std::string> resolve_program(const std::string& program) {
    // A name that holds a slash, backslash or colon is used as a path as it stands. A bare name is
    // looked up in PATH.
    if (program.find_first_of("\\/:") != std::string::npos) return program;
    return find_program_in_path(program, get_env("PATH").value_or(""));
}

LaunchCommand with_target(const std::vector<std::string>& launcher, std::vector<std::string> args) {
    LaunchCommand command;
    // This requires a non-empty launcher: its first element is the program, and its remaining
    // elements go before the given arguments.
    command.program = launcher.front();
    command.args.assign(launcher.begin() + 1, launcher.end());
    command.args.insert(command.args.end(), args.begin(), args.end());
    return command;
}

Status shell_open(const std::string& target) {
    ComScope com;
    const std::wstring file = win32::widen(shell_path(target));
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // With SEE_MASK_NOASYNC the call finishes its work before it returns. SEE_MASK_FLAG_NO_UI
    // keeps error dialogs from showing, so a failure comes back as the last error.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return Failure{last_os_error_message()};
    return ok_status();
}

}  // namespace

std::string file_uri(const std::string& absolute_path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string path = shell_path(absolute_path);
    std::string uri = "file:///";
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
        if (c == '\\') {
            uri.push_back('/');
        } else if (keep) {
            uri.push_back(ch);
        } else {
            uri.push_back('%');
            // The high and low nibbles choose the two hex digits, so a space (0x20) gives %20.
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 0xF]);
        }
    }
    return uri;
}

LaunchCommand default_open_command(const std::string& target, const DesktopLaunchers& launchers) {
    // Without a configured opener, the target goes to the shell in a command named
    // ShellExecuteExW, with the target as its only argument.
    if (launchers.opener.empty()) return LaunchCommand{"ShellExecuteExW", {target}, true};
    return with_target(launchers.opener, {target});
}

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    Result<std::string> path = resolve_program(program);
    if (!path) return Failure{path.error()};
    const std::wstring application = win32::widen(path.value());
    // CreateProcessW may write into the command-line buffer, so it receives the mutable data() of
    // a local string.
    std::wstring line = win32::command_line(application, args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handle is inherited, so the child cannot hold a pipe of a git run
    // open; nothing waits for it and its handles are closed at once.
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        return Failure{last_os_error_message()};
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ok_status();
}

Status run_launch_command(const LaunchCommand& command) {
    // A shell command opens its first argument, or an empty target when it has none. Any other
    // command is started detached.
    Status started = command.shell_association ? shell_open(command.args.empty() ? std::string() : command.args[0])
                                               : spawn_detached(command.program, command.args);
    // The failure is reworded with the command's program name, which is ShellExecuteExW for the
    // default open command.
    if (!started) return Failure{launch_failure_text(command.program, started.error())};
    return started;
}

Status show_in_file_manager(const std::string& path, const DesktopLaunchers&) {
    ComScope com;
    const std::wstring wide = win32::widen(shell_path(path));
    PIDLIST_ABSOLUTE item = nullptr;
    // The path becomes an item list that is freed with CoTaskMemFree once Explorer has been asked
    // to show it selected.
    HRESULT hr = SHParseDisplayName(wide.c_str(), nullptr, &item, 0, nullptr);
    if (SUCCEEDED(hr)) {
        hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
        CoTaskMemFree(item);
    }
    // A failure from either step is reported as an explorer launch failure carrying the HRESULT's
    // text.
    if (FAILED(hr)) return Failure{launch_failure_text("explorer", hresult_message(hr))};
    return ok_status();
}

FolderPick pick_folder(const std::string& title, const DesktopLaunchers&) {
    ComScope com;
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&dialog))) ||
        !dialog) {
        return FolderPick{FolderPickOutcome::Unavailable, {}};
    }
    FolderPick pick;
    FILEOPENDIALOGOPTIONS options = 0;
    // The dialog's existing options are kept, and folder picking, file-system paths only and
    // existing paths only are added to them.
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    const std::wstring wide_title = win32::widen(title);
    dialog->SetTitle(wide_title.c_str());
    const HRESULT shown = dialog->Show(nullptr);
    // Closing the dialog reports ERROR_CANCELLED as an HRESULT, which is treated apart from other
    // failures.
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        pick.outcome = FolderPickOutcome::Cancelled;
    } else if (FAILED(shown)) {
        pick.outcome = FolderPickOutcome::Unavailable;
    } else {
        IShellItem* item = nullptr;
        PWSTR chosen = nullptr;
        // A result that cannot be read as a file-system path also counts as Cancelled.
        if (SUCCEEDED(dialog->GetResult(&item)) && item && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosen))) {
            pick.outcome = FolderPickOutcome::Chosen;
            // The COM-allocated text is converted to UTF-8 first and then freed.
            pick.path = win32::narrow(chosen);
            CoTaskMemFree(chosen);
        } else {
            pick.outcome = FolderPickOutcome::Cancelled;
        }
        // item may be set even when GetDisplayName failed, so it is released on both branches.
        if (item) item->Release();
    }
    dialog->Release();
    return pick;
}

}  // namespace tovik::platform
