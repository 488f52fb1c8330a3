#include "platform/entry_removal.hpp"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/win32/handle_removal.hpp"
#include "platform/win32/wide.hpp"

namespace tovik::platform {

namespace win32 {

HANDLE open_item_for_delete(const std::wstring& path) {
    return CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

DWORD delete_by_handle(HANDLE h, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) basic.FileAttributes &= ~FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) return GetLastError();
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)) return GetLastError();
    return 0;
}

}  // namespace win32

namespace {

using win32::delete_by_handle;
using win32::is_real_folder;
using win32::open_item_for_delete;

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

// ---- Removal that never leaves the folder ----

DWORD remove_held_item(const std::wstring& path, DWORD volume);

// The names in the folder held by `h`, read through that handle itself: the
// folder is never opened again by its name.
DWORD held_folder_names(HANDLE h, std::vector<std::wstring>& names) {
    alignas(8) unsigned char buffer[64 * 1024];
    for (;;) {
        if (!GetFileInformationByHandleEx(h, FileIdBothDirectoryInfo, buffer, sizeof buffer)) {
            const DWORD error = GetLastError();
            return error == ERROR_NO_MORE_FILES ? 0 : error;
        }
        for (size_t at = 0;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
            std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") names.push_back(std::move(name));
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }
}

// Empties the folder `path`, which the caller holds open as `h`, item by item.
DWORD empty_held_folder(HANDLE h, const std::wstring& path, DWORD volume) {
    std::vector<std::wstring> names;
    if (const DWORD error = held_folder_names(h, names)) return error;
    for (const std::wstring& name : names) {
        if (const DWORD error = remove_held_item(path + L"\\" + name, volume)) return error;
    }
    return 0;
}

// Opens the item, decides by what the handle reports, and removes it: a
// real folder of the same volume after emptying it while it is held, a
// folder of another volume not at all, anything else (a file, a symbolic
// link, a junction) as that one entry.
DWORD remove_held_item(const std::wstring& path, DWORD volume) {
    HANDLE h = open_item_for_delete(path);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD error = 0;
    if (!GetFileInformationByHandle(h, &info)) {
        error = GetLastError();
    } else if (info.dwVolumeSerialNumber != volume) {
        error = ERROR_NOT_SAME_DEVICE;
    } else {
        if (is_real_folder(info.dwFileAttributes)) error = empty_held_folder(h, path, volume);
        if (!error) error = delete_by_handle(h, info.dwFileAttributes);
    }
    CloseHandle(h);
    return error;
}

}  // namespace

Result<EntryShape> entry_shape(const std::string& path) {
    Result<LinkStatus> status = status_no_follow(path);
    if (!status) return status.take_failure();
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

Status remove_folder_contained(const std::string& path) {
    const std::wstring wide = win32::widen(path);
    HANDLE h = open_item_for_delete(wide);
    if (h == INVALID_HANDLE_VALUE) return Failure{last_os_error_message()};
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD error = 0;
    if (!GetFileInformationByHandle(h, &info)) {
        error = GetLastError();
    } else if (!is_real_folder(info.dwFileAttributes)) {
        error = ERROR_DIRECTORY;
    } else {
        error = empty_held_folder(h, wide, info.dwVolumeSerialNumber);
        if (!error) error = delete_by_handle(h, info.dwFileAttributes);
    }
    CloseHandle(h);
    if (error) return Failure{os_error_message(static_cast<int>(error))};
    return ok_status();
}

}  // namespace tovik::platform
