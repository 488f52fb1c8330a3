/*
 * Provides three file steps in one form per platform: opening a file for appending and creating it
 * when missing, creating one private folder while telling an existing name apart from other
 * failures, and removing a folder only if empty. The Windows branch passes widened paths to Win32
 * calls, and the other branch uses POSIX open, mkdir and rmdir. Both hand the raw handle or
 * descriptor to platform::NewFile as an intptr_t.
 */
#include "worktree/local_files.hpp"

#include "platform/os_error.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/wide.hpp"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tovik::local_files {

#ifdef _WIN32

Result<platform::NewFile> open_for_append(const std::string& path) {
    // FILE_APPEND_DATA puts every write at the end of the file, and OPEN_ALWAYS opens an existing
    // file or creates a new one. The share flags let other readers and writers keep the file open
    // meanwhile.
    HANDLE file = CreateFileW(platform::win32::widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failure{platform::last_os_error_message()};
    return platform::NewFile(reinterpret_cast<intptr_t>(file));
}

MakeDirOutcome make_private_dir(const std::string& path, std::string& error) {
    // The user's temporary folder on Windows is private to the user already.
    if (CreateDirectoryW(platform::win32::widen(path).c_str(), nullptr)) return MakeDirOutcome::Created;
    // The error code is read straight after the failed call, before any other API can replace it.
    // Either code counts as "name taken".
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return MakeDirOutcome::AlreadyExists;
    error = platform::os_error_message(static_cast<int>(code));
    return MakeDirOutcome::Failed;
}

void remove_empty_dir_quietly(const std::string& path) { RemoveDirectoryW(platform::win32::widen(path).c_str()); }

#else

Result<platform::NewFile> open_for_append(const std::string& path) {
    // O_APPEND puts every write at the end, and the umask filters the 0666 mode. O_CLOEXEC keeps
    // the descriptor out of programs this process starts.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return Failure{platform::last_os_error_message()};
    return platform::NewFile(static_cast<intptr_t>(fd));
}

MakeDirOutcome make_private_dir(const std::string& path, std::string& error) {
    // The temporary folder is shared by every user here; the staged patch
    // inside is nobody else's business.
    if (::mkdir(path.c_str(), 0700) == 0) return MakeDirOutcome::Created;
    // EEXIST is reported for any entry at the path, so AlreadyExists does not prove that the entry
    // is a folder.
    if (errno == EEXIST) return MakeDirOutcome::AlreadyExists;
    error = platform::last_os_error_message();
    return MakeDirOutcome::Failed;
}

// rmdir fails on a folder that still has entries, so only an empty folder goes, and its result is
// dropped.
void remove_empty_dir_quietly(const std::string& path) { ::rmdir(path.c_str()); }

#endif

}  // namespace tovik::local_files
