/*
 * Supplies the file-system steps for a private copy under the temporary folder: finding that
 * folder, creating a directory only the current user can reach, writing a file that must not
 * already exist, and testing whether a path exists. Paths arrive in UTF-8 and are widened before
 * each W call. create_private_folder builds its access rules from owner_only_sddl, which reads the
 * current user's SID from the process token. Handles are held by UniqueHandle, so the early
 * returns close them.
 */
#include "platform/temp_copy.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/os_error.hpp"

namespace tovik::platform {

namespace {

// Returns an empty string for empty input, and also when the size query reports no characters, so
// a failed conversion gives an empty path.
std::wstring to_wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string to_utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Ignores null and INVALID_HANDLE_VALUE, so a handle from a failed CreateFileW is never passed to
// CloseHandle.
struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// "D:P(A;OICI;FA;;;<this user>)": full control for the current user alone,
// passed on to everything created inside, nothing inherited from above.
Result<std::wstring> owner_only_sddl() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return Failure{last_os_error_message()};
    UniqueHandle token(raw);
    DWORD size = 0;
    // This first call only asks for the buffer size and fails by design, so only a zero size
    // counts as an error.
    GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
    if (size == 0) return Failure{last_os_error_message()};
    std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
    if (!GetTokenInformation(raw, TokenUser, buffer.get(), size, &size)) return Failure{last_os_error_message()};
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.get());
    LPWSTR sid_text = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &sid_text)) return Failure{last_os_error_message()};
    std::wstring sddl = L"D:P(A;OICI;FA;;;";
    sddl += sid_text;
    sddl += L")";
    LocalFree(sid_text);
    return sddl;
}

}  // namespace

Result<std::string> temp_folder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    // A result above the buffer size means the path did not fit, and zero means the call failed.
    if (n == 0 || n > MAX_PATH + 1) return Failure{last_os_error_message()};
    std::wstring folder(buffer, n);
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return to_utf8(folder);
}

Status create_private_folder(const std::string& path) {
    const std::wstring wide = to_wide(path);
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(wide).parent_path();
    // Missing parents get default permissions; only the last folder gets the owner-only
    // descriptor.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) return Failure{os_error_message(ec.value())};

    Result<std::wstring> sddl = owner_only_sddl();
    if (!sddl) return Failure{sddl.error()};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.value().c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return Failure{last_os_error_message()};
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    // CreateDirectoryW fails when the name already exists, so an existing folder is reported as a
    // failure rather than reused.
    const BOOL created = CreateDirectoryW(wide.c_str(), &attributes);
    // The error code is read before LocalFree, which could otherwise change the last error.
    const DWORD error = created ? 0 : GetLastError();
    LocalFree(descriptor);
    if (!created) return Failure{os_error_message(static_cast<int>(error))};
    return ok_status();
}

Status write_new_file(const std::string& path, std::string_view bytes) {
    // CREATE_NEW fails on anything already at the name, a link included, so
    // nothing planted there is ever written through.
    UniqueHandle file(CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return Failure{last_os_error_message()};
    size_t done = 0;
    while (done < bytes.size()) {
        // Writes at most 1 GiB per call so each chunk fits in a DWORD; 3 GiB, for example, takes
        // three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) return Failure{last_os_error_message()};
        // A zero-byte write would loop forever, so it ends the write as a write fault.
        if (written == 0) return Failure{os_error_message(ERROR_WRITE_FAULT)};
        done += written;
    }
    // The handle is released and closed by hand so a failing close is reported; on the early
    // returns above, the UniqueHandle closes it instead.
    if (!CloseHandle(file.release())) return Failure{last_os_error_message()};
    return ok_status();
}

bool path_exists(const std::string& path) {
    // Backup semantics let directories be opened as well; any failure to open, a denied access
    // included, reads as absent.
    UniqueHandle handle(CreateFileW(to_wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle.get() != INVALID_HANDLE_VALUE;
}

unsigned long long process_id() { return GetCurrentProcessId(); }

}  // namespace tovik::platform
