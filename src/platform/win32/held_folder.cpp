#include "platform/held_folder.hpp"

#include <windows.h>

#include <utility>

#include "platform/entry_removal.hpp"
#include "platform/os_error.hpp"
#include "platform/win32/handle_info.hpp"
#include "platform/win32/handle_removal.hpp"
#include "platform/win32/owned_handle.hpp"
#include "platform/win32/wide.hpp"

namespace tovik::platform {

namespace {

Failure os_failure(DWORD code) { return Failure{os_error_message(static_cast<int>(code))}; }

HANDLE as_handle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

using win32::OwnedHandle;

bool is_not_found(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// One entry of this folder: a separator would reach into another folder,
// "." and ".." are no entries, and a colon names a stream of a file.
bool is_entry_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

// The folder held open to list and look at, shared for reading and writing
// but not for deletion: while it is held nobody can rename or replace it
// (Windows refuses it for the folders above too; wine does not), so the
// path it was opened by keeps naming it.
HANDLE open_folder_held(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

Result<BY_HANDLE_FILE_INFORMATION> handle_information(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return os_failure(GetLastError());
    return info;
}

// The state of what the handle holds; the change time is only in the basic
// information, which the older call leaves out.
Result<EntryState> state_of(HANDLE h, DWORD* attributes = nullptr) {
    Result<BY_HANDLE_FILE_INFORMATION> info = handle_information(h);
    if (!info) return info.take_failure();
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return os_failure(GetLastError());
    EntryState state;
    state.kind = win32::kind_of(info->dwFileAttributes);
    state.identity = win32::identity_of(*info);
    state.size = (static_cast<uint64_t>(info->nFileSizeHigh) << 32) | info->nFileSizeLow;
    state.modified_ns = win32::nanoseconds(basic.LastWriteTime.QuadPart);
    state.changed_ns = win32::nanoseconds(basic.ChangeTime.QuadPart);
    if (attributes) *attributes = info->dwFileAttributes;
    return state;
}

}  // namespace

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), identity_(other.identity_), path_(std::move(other.path_)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(as_handle(handle_));
        handle_ = std::exchange(other.handle_, -1);
        identity_ = other.identity_;
        path_ = std::move(other.path_);
    }
    return *this;
}

HeldFolder::~HeldFolder() {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
}

Result<HeldFolder> HeldFolder::open(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return os_failure(ERROR_INVALID_NAME);
    OwnedHandle h{open_folder_held(win32::widen(path))};
    if (!h.valid()) return os_failure(GetLastError());
    Result<BY_HANDLE_FILE_INFORMATION> info = handle_information(h.h);
    if (!info) return info.take_failure();
    // A junction or link there is refused, not followed: what it leads to
    // could be swapped while the link's own name stays.
    if (!win32::is_real_folder(info->dwFileAttributes)) return os_failure(ERROR_DIRECTORY);
    HeldFolder folder;
    folder.handle_ = reinterpret_cast<intptr_t>(h.release());
    folder.identity_ = win32::identity_of(*info);
    folder.path_ = std::string(path);
    return folder;
}

Result<std::optional<HeldFolder>> HeldFolder::open_child(std::string_view name) const {
    if (!is_entry_name(name)) return os_failure(ERROR_INVALID_NAME);
    const std::string path = join_path(path_, name);
    OwnedHandle h{open_folder_held(win32::widen(path))};
    if (!h.valid()) {
        const DWORD code = GetLastError();
        if (is_not_found(code)) return std::optional<HeldFolder>();
        return os_failure(code);
    }
    Result<BY_HANDLE_FILE_INFORMATION> info = handle_information(h.h);
    if (!info) return info.take_failure();
    if (!win32::is_real_folder(info->dwFileAttributes)) return std::optional<HeldFolder>();
    HeldFolder child;
    child.handle_ = reinterpret_cast<intptr_t>(h.release());
    child.identity_ = win32::identity_of(*info);
    child.path_ = path;
    return std::optional<HeldFolder>(std::move(child));
}

Result<EntryState> HeldFolder::entry(std::string_view name) const {
    if (!is_entry_name(name)) return os_failure(ERROR_INVALID_NAME);
    OwnedHandle h{CreateFileW(win32::widen(join_path(path_, name)).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (!h.valid()) {
        const DWORD code = GetLastError();
        if (is_not_found(code)) return EntryState{};
        return os_failure(code);
    }
    return state_of(h.h);
}

Result<FileReader> HeldFolder::open_file(std::string_view name) const {
    if (!is_entry_name(name)) return os_failure(ERROR_INVALID_NAME);
    // Without backup semantics a folder does not open; a reparse point opens
    // as itself and is refused below.
    HANDLE h = CreateFileW(win32::widen(join_path(path_, name)).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return os_failure(GetLastError());
    FileReader reader(reinterpret_cast<intptr_t>(h));
    // A name such as "con" opens a device, whose read may wait forever.
    if (GetFileType(h) != FILE_TYPE_DISK) return os_failure(ERROR_INVALID_FUNCTION);
    Result<BY_HANDLE_FILE_INFORMATION> info = handle_information(h);
    if (!info) return info.take_failure();
    if (win32::kind_of(info->dwFileAttributes) != FileKind::File) return os_failure(ERROR_INVALID_FUNCTION);
    return reader;
}

Result<std::string> HeldFolder::read_link(std::string_view name) const {
    if (!is_entry_name(name)) return os_failure(ERROR_INVALID_NAME);
    // The held folder cannot be renamed or replaced, so its path still
    // leads into it, and the link is opened as itself there.
    return platform::read_link(join_path(path_, name));
}

Result<bool> HeldFolder::remove_if_unchanged(std::string_view name, const EntryState& expected) const {
    if (!is_entry_name(name)) return os_failure(ERROR_INVALID_NAME);
    // Shared for reading and deletion, not for writing: a process that has
    // it open to write makes the open fail (its writes may not even show in
    // the times yet), and none can open it so until the handle closes, by
    // which time it is gone.
    OwnedHandle h{CreateFileW(win32::widen(join_path(path_, name)).c_str(),
                              DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (!h.valid()) {
        const DWORD code = GetLastError();
        // A writer holds it, or it went: either way it stays as it is.
        if (is_not_found(code) || code == ERROR_SHARING_VIOLATION) return false;
        return os_failure(code);
    }
    DWORD attributes = 0;
    Result<EntryState> now = state_of(h.h, &attributes);
    if (!now) return now.take_failure();
    if (*now != expected) return false;
    // Only files and links: a folder goes by remove_empty_child.
    if (win32::is_real_folder(attributes)) return os_failure(ERROR_DIRECTORY);
    if (const DWORD error = win32::delete_by_handle(h.h, attributes)) return os_failure(error);
    return true;
}

Status HeldFolder::remove_empty_child(std::string_view name) const {
    if (!is_entry_name(name)) return os_failure(ERROR_INVALID_NAME);
    OwnedHandle h{win32::open_item_for_delete(win32::widen(join_path(path_, name)))};
    if (!h.valid()) return os_failure(GetLastError());
    Result<BY_HANDLE_FILE_INFORMATION> info = handle_information(h.h);
    if (!info) return info.take_failure();
    if (!win32::is_real_folder(info->dwFileAttributes)) return os_failure(ERROR_DIRECTORY);
    // The system refuses to delete a folder that holds anything.
    if (const DWORD error = win32::delete_by_handle(h.h, info->dwFileAttributes)) return os_failure(error);
    return ok_status();
}

Status HeldFolder::remove_child_tree(std::string_view name) const {
    if (!is_entry_name(name)) return os_failure(ERROR_INVALID_NAME);
    // The held folder keeps the path leading into it; from the child down
    // every level is held and checked by the contained removal itself.
    return remove_folder_contained(join_path(path_, name));
}

}  // namespace tovik::platform
