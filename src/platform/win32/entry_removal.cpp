#include "platform/entry_removal.hpp"

#include <windows.h>

#include <string>

#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/win32/wide.hpp"

namespace tovik::platform {

namespace {

// A folder that is not a reparse point; symbolic links and junctions are
// reparse points and are never entered.
bool is_real_folder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

DWORD remove_one(const std::wstring& path, DWORD attributes);

DWORD remove_folder_tree(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = path + L"\\*";
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return error;
    } else {
        DWORD error = 0;
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            error = remove_one(path + L"\\" + name, found.dwFileAttributes);
        } while (!error && FindNextFileW(search, &found));
        if (!error && GetLastError() != ERROR_NO_MORE_FILES) error = GetLastError();
        FindClose(search);
        if (error) return error;
    }
    if (!RemoveDirectoryW(path.c_str())) return GetLastError();
    return 0;
}

DWORD remove_one(const std::wstring& path, DWORD attributes) {
    if (is_real_folder(attributes)) return remove_folder_tree(path);
    // A read-only entry refuses deletion until the flag is cleared.
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // A link or junction to a folder is removed as a folder entry, which
    // removes only the link.
    const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str())
                                                                 : DeleteFileW(path.c_str());
    return removed ? 0 : GetLastError();
}

}  // namespace

Result<EntryShape> entry_shape(const std::string& path) {
    Result<LinkStatus> status = status_no_follow(path);
    if (!status) return Failure{status.take_error()};
    if (status->kind == FileKind::Missing) return Failure{os_error_message(ERROR_FILE_NOT_FOUND)};
    // Links and junctions are reparse points, never a folder here.
    return status->kind == FileKind::Directory ? EntryShape::Folder : EntryShape::Single;
}

Status remove_entry(const std::string& path) {
    const std::wstring wide = win32::widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Failure{last_os_error_message()};
    if (const DWORD error = remove_one(wide, attributes)) return Failure{os_error_message(static_cast<int>(error))};
    return ok_status();
}

}  // namespace tovik::platform
