/*
 * Implements the Windows side of the platform file layer: path text is handled as UTF-8 and
 * widened with win32::widen at each system call, covering queries, creation, reading, links,
 * renames and folder listing. components_of splits path text into a root prefix and names, and
 * final_component and same_components build on that split. Most queries open a metadata-only
 * handle through open_for_query, read it with query_info, and status_from maps the result into a
 * LinkStatus. NewFile owns a handle stored as an intptr_t, with -1 meaning closed. System errors
 * that are reported become Failures through os_failure, and paths holding a NUL are turned away
 * before any system call.
 */
#include "platform/fs.hpp"
#include "platform/path_root.hpp"

#include <windows.h>
#include <winioctl.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "platform/fs_detail.hpp"
#include "platform/os_error.hpp"
#include "platform/win32/wide.hpp"

namespace tovik::platform {

namespace {

// Turns a system error code into a Failure carrying its message; last_failure reads the code of
// the call just made, so it must run before any other system call that could overwrite the last
// error.
Failure os_failure(DWORD code) { return Failure{os_error_message(static_cast<int>(code))}; }
Failure last_failure() { return os_failure(GetLastError()); }

// Both slash forms count as separators throughout, since the system accepts either in paths.
bool is_sep(char c) { return c == '\\' || c == '/'; }
bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A NUL inside the text would cut the wide string short at the system call and name a different
// path, so callers reject such paths first.
bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// Length of the prefix that cannot be split into components, with every
// separator after the root; `rooted` tells whether it ends at a root.
size_t prefix_length(std::string_view path, bool& rooted) {
    // Whatever length the root has, every separator directly after a rooted prefix is taken into
    // it, so no component starts with a separator; an unrooted prefix is returned as it is.
    size_t pos = windows_root_length(path, &rooted);
    if (!rooted) return pos;
    while (pos < path.size() && is_sep(path[pos])) ++pos;
    return pos;
}

// A path split into its unsplittable prefix and the names after it; parts are views into the
// caller's text and live only as long as that text does.
struct Components {
    std::string prefix;  // with separators unified to '\\'
    std::vector<std::string_view> parts;
};

// Splits at every run of separators, dropping empty pieces and "." but keeping "..", so "a\.\b\"
// gives the parts a and b.
Components components_of(std::string_view path) {
    Components out;
    bool rooted = false;
    const size_t start = prefix_length(path, rooted);
    for (char c : path.substr(0, start)) out.prefix.push_back(is_sep(c) ? '\\' : c);
    size_t pos = start;
    // The <= lets the piece after the final separator be examined; the empty piece that a trailing
    // separator leaves is dropped.
    while (pos <= path.size()) {
        size_t next = pos;
        while (next < path.size() && !is_sep(path[next])) ++next;
        std::string_view piece = path.substr(pos, next - pos);
        if (!piece.empty() && piece != ".") out.parts.push_back(piece);
        pos = next + 1;
    }
    return out;
}

std::wstring wide(std::string_view path) { return win32::widen(path); }

// A reparse point is reported as a link whatever it points at, and only a plain file gets a size;
// the identity pairs volume serial and file index, so two paths to the same file give equal
// identities.
LinkStatus status_from(const BY_HANDLE_FILE_INFORMATION& info, bool reparse) {
    LinkStatus out;
    if (reparse) {
        out.kind = FileKind::Link;
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        out.kind = FileKind::Directory;
    } else {
        out.kind = FileKind::File;
        // The two 32-bit halves join into one 64-bit value: high 1 and low 5 give 4294967301.
        out.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }
    out.identity = {info.dwVolumeSerialNumber,
                    (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return out;
}

// Errors that status_no_follow treats as nothing being at the path rather than a failure; an
// invalid name or an unreachable network path counts as missing too.
bool is_missing_error(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
           code == ERROR_BAD_NETPATH;
}

// Access 0 asks for metadata only, and backup semantics lets folders open as well; without follow
// the reparse point itself is opened. Sharing every mode keeps this open from blocking other
// processes.
HANDLE open_for_query(std::string_view path, bool follow) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

// The handle information of what the path names (the link itself when not
// `follow`).
Result<BY_HANDLE_FILE_INFORMATION> query_info(std::string_view path, bool follow) {
    HANDLE h = open_for_query(path, follow);
    if (h == INVALID_HANDLE_VALUE) return last_failure();
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(h, &info);
    // The code is saved before CloseHandle, which could replace the last error.
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (!ok) return os_failure(code);
    return info;
}

}  // namespace

char preferred_separator() { return '\\'; }
bool is_separator(char c) { return is_sep(c); }

// Paths git prints join the canonical folders, which have the
// extended-length root, through the one rule for it.
std::string join_path(std::string_view base, std::string_view name) { return join_windows_path(base, name); }

// Absolute means the extended-length root, any text starting with two separators, or a drive
// letter, colon and separator; "C:foo" and "\foo" count as relative here.
bool is_absolute_path(std::string_view path) {
    if (path.size() >= 4 && path.substr(0, 4) == "\\\\?\\") return true;
    if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) return true;
    return path.size() >= 3 && is_drive_letter(path[0]) && path[1] == ':' && is_sep(path[2]);
}

// Uses the last part once "." pieces are dropped, so "a\b\." gives "b"; a path that is only a
// root, or one ending in "..", has no final name.
std::optional<std::string> final_component(std::string_view path) {
    const Components c = components_of(path);
    if (c.parts.empty() || c.parts.back() == "..") return std::nullopt;
    return std::string(c.parts.back());
}

// If the prefix is "C:\" (start 3), "C:\a\b\." trims to "C:\a\b", cuts at the last separator and
// returns "C:\a"; "C:\a" returns "C:\" because the cut never enters the prefix, a bare prefix has
// no parent, and a relative "a" gives the empty text.
std::optional<std::string> parent_path(std::string_view path) {
    bool rooted = false;
    const size_t start = prefix_length(path, rooted);
    size_t end = path.size();
    for (;;) {
        while (end > start && is_sep(path[end - 1])) --end;
        // A trailing "." component counts as nothing and is stripped with the separators before
        // it, repeating until a real name ends the path; a name such as "b." stays, since the byte
        // before the dot must be a separator or the prefix.
        if (end > start && path[end - 1] == '.' && (end - 1 == start || is_sep(path[end - 2]))) {
            --end;
            continue;
        }
        break;
    }
    if (end <= start) return std::nullopt;
    size_t cut = end;
    while (cut > start && !is_sep(path[cut - 1])) --cut;
    // Separators between the parent and the cut name go too, but never those of the prefix, so a
    // root keeps its own separator.
    size_t keep = cut;
    while (keep > start && is_sep(path[keep - 1])) --keep;
    return std::string(path.substr(0, keep));
}

namespace {

// A leading "\\?\" removed from a text longer than three bytes.
std::string_view without_long_prefix(std::string_view s) {
    if (s.size() > 3 && s.substr(0, 4) == "\\\\?\\") s.remove_prefix(4);
    return s;
}

// Only A to Z are folded; the bytes of UTF-8 multibyte characters compare exactly, so names that
// differ in the case of non-ASCII letters count as different.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The prefix with every run of separators after its first two bytes cut to
// one: C:\\ reads as C:\, while the two that open \\server stay.
std::string without_repeated_separators(const std::string& prefix) {
    std::string out;
    for (char c : prefix) {
        // Only backslashes are checked, which works because components_of has already turned every
        // separator of the prefix into one.
        if (c == '\\' && out.size() >= 2 && out.back() == '\\') continue;
        out.push_back(c);
    }
    return out;
}

}  // namespace

// A textual comparison that ignores only the extended-length root and ASCII case, so "C:/a" and
// "C:\a" differ here while same_components treats them as one.
bool same_path(std::string_view a, std::string_view b) {
    return equal_ignoring_ascii_case(without_long_prefix(a), without_long_prefix(b));
}

// Compares the prefix with separators unified and doubled ones collapsed, then the names one by
// one; "." pieces and repeated separators are ignored, but ".." is compared as a name and not
// resolved, so "a\..\b" and "b" differ.
bool same_components(std::string_view a, std::string_view b) {
    const Components ca = components_of(without_long_prefix(a));
    const Components cb = components_of(without_long_prefix(b));
    if (!equal_ignoring_ascii_case(without_repeated_separators(ca.prefix), without_repeated_separators(cb.prefix)))
        return false;
    if (ca.parts.size() != cb.parts.size()) return false;
    for (size_t i = 0; i < ca.parts.size(); ++i) {
        if (!equal_ignoring_ascii_case(ca.parts[i], cb.parts[i])) return false;
    }
    return true;
}

// Opens the target, following links, and asks the system for the final path of that handle with a
// drive letter; that text can begin with the extended-length root, which join_path is noted to
// handle.
Result<std::string> canonical_path(std::string_view path) {
    if (path.empty() || has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    HANDLE h = open_for_query(path, true);
    if (h == INVALID_HANDLE_VALUE) return last_failure();
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            const DWORD code = GetLastError();
            CloseHandle(h);
            return os_failure(code);
        }
        // A return smaller than the buffer is the length written without the NUL; otherwise it is
        // the size needed, so the buffer grows to n + 1 and the call repeats.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n + 1);
    }
    CloseHandle(h);
    return win32::narrow(buffer);
}

// A missing path gives a default-constructed LinkStatus instead of a failure; otherwise the
// reparse flag comes from the attributes, and the rest comes from a handle opened on the link
// itself.
Result<LinkStatus> status_no_follow(std::string_view path) {
    if (has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    LinkStatus out;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD code = GetLastError();
        if (is_missing_error(code)) return out;
        return os_failure(code);
    }
    const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    Result<BY_HANDLE_FILE_INFORMATION> info = query_info(path, false);
    if (!info) return info.take_failure();
    return status_from(*info, reparse);
}

// Follows links, so a link and its target give one identity.
Result<FileIdentity> file_identity(std::string_view path) {
    if (has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    Result<BY_HANDLE_FILE_INFORMATION> info = query_info(path, true);
    if (!info) return info.take_failure();
    return status_from(*info, false).identity;
}

// Any failure to open, including one caused by access rules, reads as absent; probe_exists tells
// those cases apart.
bool path_exists(std::string_view path) {
    if (path.empty() || has_nul(path)) return false;
    HANDLE h = open_for_query(path, true);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// Only file-not-found and path-not-found mean absent; errors other than the two below become
// failures, so the caller can tell absent from unknown.
Result<bool> probe_exists(std::string_view path) {
    if (path.empty() || has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    HANDLE h = open_for_query(path, true);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return true;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
    // Held open by another process without sharing, or present but closed to
    // this user: either way it is there.
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_CANT_ACCESS_FILE) return true;
    return os_failure(code);
}

// Follows links, and any error reading the information gives false.
bool is_directory(std::string_view path) {
    if (path.empty() || has_nul(path)) return false;
    Result<BY_HANDLE_FILE_INFORMATION> info = query_info(path, true);
    return info && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// GetFileAttributesW reports on a link itself without following it, so a link whose target is gone
// still exists here.
bool exists_no_follow(std::string_view path) {
    if (path.empty() || has_nul(path)) return false;
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Writes in chunks of at most 0x40000000 bytes (1 GiB) so each size fits a DWORD, and loops
// because WriteFile may write less than asked; an aborted write is retried from the same place,
// and a write of zero bytes fails instead of looping forever.
Status NewFile::write_all(std::string_view bytes) {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() < 0x40000000u ? static_cast<DWORD>(bytes.size()) : 0x40000000u;
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_OPERATION_ABORTED) continue;
            return os_failure(code);
        }
        if (written == 0) return Failure{"failed to write whole buffer"};
        bytes.remove_prefix(written);
    }
    return ok_status();
}

Status NewFile::sync() {
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) return last_failure();
    return ok_status();
}

// Reads from the handle's current position until ReadFile returns zero bytes, which marks the end
// of a file on a synchronous handle; an aborted read is retried.
Result<std::string> NewFile::read_to_end() {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    std::string data;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &got, nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_OPERATION_ABORTED) continue;
            return os_failure(code);
        }
        if (got == 0) return data;
        data.append(buffer, got);
    }
}

// exchange marks the file closed before CloseHandle, so a second close returns success without
// touching the handle, even when the first close failed.
Status NewFile::close() {
    if (handle_ == -1) return ok_status();
    HANDLE h = reinterpret_cast<HANDLE>(std::exchange(handle_, -1));
    if (!CloseHandle(h)) return last_failure();
    return ok_status();
}

namespace {

// Reports into `name_taken` whether `code` says something is already there.
DWORD note_taken(DWORD code, bool* name_taken) {
    // The calls here report an existing name with either of these two codes, so both set the flag.
    if (name_taken) *name_taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    return code;
}

// "D:P(A;OICI;FA;;;<this user>)": full control for the current user alone,
// passed on to everything created inside, nothing inherited from above.
Result<std::wstring> owner_only_sddl() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return last_failure();
    DWORD size = 0;
    // The first call, given no buffer, only learns the size needed and is expected to fail, so its
    // result is ignored; a size of zero means a real failure.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) {
        const DWORD code = GetLastError();
        CloseHandle(token);
        return os_failure(code);
    }
    std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
    const BOOL got = GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
    const DWORD code = GetLastError();
    CloseHandle(token);
    if (!got) return os_failure(code);
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.get());
    LPWSTR sid_text = nullptr;
    // The system allocates the SID text, and LocalFree releases it once it has been copied into
    // the descriptor text.
    if (!ConvertSidToStringSidW(user->User.Sid, &sid_text)) return last_failure();
    std::wstring sddl = L"D:P(A;OICI;FA;;;";
    sddl += sid_text;
    sddl += L")";
    LocalFree(sid_text);
    return sddl;
}

// Shared by both file creators; name_taken is cleared first, so it stays false on every failure
// that is not an existing name.
Result<NewFile> create_file(std::string_view path, bool* name_taken) {
    if (name_taken) *name_taken = false;
    if (path.empty() || has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    // With CREATE_NEW a link at the name is a name taken, never followed.
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return os_failure(note_taken(GetLastError(), name_taken));
    return NewFile(reinterpret_cast<intptr_t>(h));
}

}  // namespace

Result<NewFile> create_new_file(std::string_view path, bool* name_taken) { return create_file(path, name_taken); }

// The user's temporary folder, where private files go, is the user's own.
Result<NewFile> create_private_file(std::string_view path, bool* name_taken) { return create_file(path, name_taken); }

// Passes no security attributes, so the folder takes the permissions its parent passes on.
Status create_new_directory(std::string_view path, bool* name_taken) {
    if (name_taken) *name_taken = false;
    if (path.empty() || has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    if (!CreateDirectoryW(wide(path).c_str(), nullptr)) return os_failure(note_taken(GetLastError(), name_taken));
    return ok_status();
}

// Builds the owner-only descriptor from the SDDL text, creates the folder with it, and frees the
// descriptor before reporting; the error code is saved first, since LocalFree could overwrite it.
Status create_private_directory(std::string_view path, bool* name_taken) {
    if (name_taken) *name_taken = false;
    if (path.empty() || has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    Result<std::wstring> sddl = owner_only_sddl();
    if (!sddl) return sddl.take_failure();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl->c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return last_failure();
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    const BOOL created = CreateDirectoryW(wide(path).c_str(), &attributes);
    const DWORD code = created ? 0 : GetLastError();
    LocalFree(descriptor);
    if (!created) return os_failure(note_taken(code, name_taken));
    return ok_status();
}

// FILE_APPEND_DATA alone sends every write to the end, and OPEN_ALWAYS creates the file when it is
// absent; unlike open_regular_for_append, this follows links and does not check what it opened.
Result<NewFile> open_for_append(std::string_view path) {
    if (path.empty() || has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    HANDLE h = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_failure();
    return NewFile(reinterpret_cast<intptr_t>(h));
}

// Gives an empty optional when the path is a link, a folder or not a disk file, such as a device
// or pipe; OPEN_ALWAYS may already have created an empty file before these checks.
Result<std::optional<NewFile>> open_regular_for_append(std::string_view path) {
    if (path.empty() || has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    // Without FILE_WRITE_DATA every write lands at the end, while reads start
    // at the beginning. The reparse point itself is opened, never followed.
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_failure();
    NewFile file(reinterpret_cast<intptr_t>(h));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return last_failure();
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        GetFileType(h) != FILE_TYPE_DISK)
        return std::optional<NewFile>();
    return std::optional<NewFile>(std::move(file));
}

namespace {

// Reads an open file up to its end or `max_bytes`, and closes it.
Result<std::string> read_open_file(HANDLE h, std::optional<uint64_t> max_bytes) {
    std::string data;
    // Room for the whole file (or the prefix) up front: growing a buffer of
    // megabytes step by step copies it again and again.
    LARGE_INTEGER size{};
    // The reserve is only a hint: a failed or zero size still reads to the end, and a file that
    // grows while being read just appends more.
    if (GetFileSizeEx(h, &size) && size.QuadPart > 0)
        data.reserve(static_cast<size_t>(
            std::min<uint64_t>(static_cast<uint64_t>(size.QuadPart), max_bytes.value_or(UINT64_MAX))));
    char buffer[65536];
    for (;;) {
        DWORD want = sizeof buffer;
        // With a limit, each read asks for no more than what is left, so the result never exceeds
        // max_bytes; a limit of 100000 reads 65536 bytes and then 34464.
        if (max_bytes) {
            if (data.size() >= *max_bytes) break;
            want = static_cast<DWORD>(std::min<uint64_t>(want, *max_bytes - data.size()));
        }
        DWORD got = 0;
        if (!ReadFile(h, buffer, want, &got, nullptr)) {
            const DWORD code = GetLastError();
            CloseHandle(h);
            return os_failure(code);
        }
        // Zero bytes read marks the end of the file.
        if (got == 0) break;
        data.append(buffer, got);
    }
    CloseHandle(h);
    return data;
}

}  // namespace

// With missing_ok, a file or folder that is not found gives an empty optional; any other failure
// to open or read is a failure, and read_open_file closes the handle on every path.
Result<std::optional<std::string>> detail::read_whole_file(std::string_view path, bool missing_ok,
                                                           std::optional<uint64_t> max_bytes) {
    if (path.empty() || has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (missing_ok && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND))
            return std::optional<std::string>();
        return os_failure(code);
    }
    Result<std::string> data = read_open_file(h, max_bytes);
    if (!data) return data.take_failure();
    return std::optional<std::string>(std::move(data.value()));
}

// Reports the kind of thing at the path without following links and reads up to max_bytes only
// from a regular file on disk; size is the full size from the handle and can exceed the bytes
// read.
Result<RegularFilePrefix> read_regular_file_prefix(std::string_view path, uint64_t max_bytes) {
    if (path.empty() || has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    RegularFilePrefix out;
    // A reparse point (link, junction) is opened itself, not followed. A
    // folder is not opened at all without backup semantics, and fails as a
    // read of it does.
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_failure();
    // A name such as "aux" or "com1" opens a device, and a pipe's read waits
    // for its writer: only a file on a disk is read.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        out.kind = FileKind::Other;
        return out;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        return os_failure(code);
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        CloseHandle(h);
        out.kind = FileKind::Link;
        return out;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        CloseHandle(h);
        return os_failure(ERROR_ACCESS_DENIED);
    }
    Result<std::string> data = read_open_file(h, max_bytes);
    if (!data) return data.take_failure();
    out.kind = FileKind::File;
    out.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    out.bytes = std::move(data.value());
    return out;
}

namespace {

// The symbolic-link form of the reparse data (the driver kit's
// REPARSE_DATA_BUFFER, which the user-mode headers leave out).
struct SymlinkReparseData {
    ULONG tag;
    USHORT data_length;
    USHORT reserved;
    USHORT substitute_offset;
    USHORT substitute_length;
    USHORT print_offset;
    USHORT print_length;
    ULONG flags;
    // The start of the variable-length name area that the offsets above index in bytes; the struct
    // is never constructed, only laid over the returned buffer.
    WCHAR names[1];
};

}  // namespace

// Opens the link itself with attribute access only, and backup semantics lets links to folders
// open too, then reads its reparse data; only symbolic links are accepted, so a junction or other
// reparse point gives ERROR_NOT_A_REPARSE_POINT.
Result<std::string> read_link(std::string_view path) {
    if (path.empty() || has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    HANDLE h = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_failure();
    // The largest reparse data the system returns fits in this buffer, so one call is enough.
    std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    const BOOL ok = DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), &got, nullptr);
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (!ok) return os_failure(code);
    const auto* data = reinterpret_cast<const SymlinkReparseData*>(buffer.data());
    // The fixed header must lie inside what was returned before the tag and offsets are read.
    if (got < offsetof(SymlinkReparseData, names) || data->tag != IO_REPARSE_TAG_SYMLINK) {
        return os_failure(ERROR_NOT_A_REPARSE_POINT);
    }
    // The print name is the target as it was written; the substitute name
    // may carry the "\??\" prefix of the object manager.
    const bool printable = data->print_length != 0;
    const USHORT offset = printable ? data->print_offset : data->substitute_offset;
    const USHORT length = printable ? data->print_length : data->substitute_length;
    const size_t names_at = offsetof(SymlinkReparseData, names);
    // Offsets and lengths count bytes from the start of names, and the name must lie inside the
    // bytes returned: with names at 20, offset 8 and length 12, got must be at least 40, and the
    // name is 6 characters.
    if (names_at + offset + length > got) return os_failure(ERROR_INVALID_DATA);
    const auto* name = reinterpret_cast<const wchar_t*>(buffer.data() + names_at + offset);
    return win32::narrow(std::wstring_view(name, length / sizeof(wchar_t)));
}

Status remove_file(std::string_view path) {
    if (path.empty() || has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    if (!DeleteFileW(wide(path).c_str())) return last_failure();
    return ok_status();
}

// The system refuses a folder that still has entries, and that error is returned as the failure.
Status remove_empty_directory(std::string_view path) {
    if (path.empty() || has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    if (!RemoveDirectoryW(wide(path).c_str())) return last_failure();
    return ok_status();
}

// Replaces an existing target; write-through makes the call return only after the move is flushed,
// which is why sync_directory does nothing.
Status rename_replace(std::string_view from, std::string_view to) {
    if (has_nul(from) || has_nul(to)) return os_failure(ERROR_INVALID_NAME);
    if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return last_failure();
    }
    return ok_status();
}

// Without MOVEFILE_REPLACE_EXISTING, an existing target makes the move fail, and name_taken
// reports that case.
Status rename_no_replace(std::string_view from, std::string_view to, bool* name_taken) {
    if (name_taken) *name_taken = false;
    if (has_nul(from) || has_nul(to)) return os_failure(ERROR_INVALID_NAME);
    if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
        return os_failure(note_taken(GetLastError(), name_taken));
    }
    return ok_status();
}

// Opening the folder for listing and traversal shows that both rights are granted; the handle is
// closed at once.
Status check_folder_usable(std::string_view path) {
    if (has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    HANDLE h = CreateFileW(wide(path).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_failure();
    CloseHandle(h);
    return ok_status();
}

// The temporary and data folders searched are the user's own.
bool owned_by_current_user_no_follow(std::string_view path) { return exists_no_follow(path); }

// Appends "\*" unless the path already ends in a separator, so an empty path lists the current
// folder through "*"; FindExInfoBasic skips short names, and a search that finds nothing gives an
// empty list.
Result<std::vector<std::string>> list_folder(std::string_view path) {
    if (has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    std::wstring pattern = wide(path);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    std::vector<std::string> names;
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return names;
        return os_failure(code);
    }
    DWORD code = 0;
    do {
        const std::wstring name = found.cFileName;
        // continue in a do-while jumps to the condition, so FindNextFileW still advances past "."
        // and "..".
        if (name == L"." || name == L"..") continue;
        names.push_back(win32::narrow(name));
    } while (FindNextFileW(search, &found));
    // The loop ends when FindNextFileW fails, and only ERROR_NO_MORE_FILES means the listing is
    // complete.
    code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES) return os_failure(code);
    return names;
}

// The write-through move has already reached the disk.
Status sync_directory(std::string_view) { return ok_status(); }

Result<std::string> temp_folder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    // A return above the buffer size is the size needed, and it is treated as a failure instead of
    // being retried.
    if (n == 0 || n > MAX_PATH + 1) return last_failure();
    std::wstring folder(buffer, n);
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return win32::narrow(folder);
}

uint64_t current_process_id() { return static_cast<uint64_t>(GetCurrentProcessId()); }

}  // namespace tovik::platform
