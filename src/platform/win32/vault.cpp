// The Windows Credential Manager: generic credentials of the current user,
// persisted on the local machine.

#include "platform/vault.hpp"

#include <windows.h>
#include <wincred.h>

#include <mutex>
#include <vector>

#include "platform/os_error.hpp"

namespace tovik::platform {

namespace {

// One process-wide lock serializes every read, write and delete of the credential store.
std::mutex& vault_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The Credential API wants writable buffers for its texts.
std::vector<wchar_t> wide_buffer(std::string_view text) {
    // Copies the UTF-16 text into writable wchar_t storage for the Credential API's non-const
    // fields.
    const std::u16string wide = to_wide_nul(text);
    return std::vector<wchar_t>(wide.begin(), wide.end());
}

}  // namespace

Result<std::optional<std::string>> vault_read(const std::string& target) {
    std::lock_guard lock(vault_mutex());
    std::vector<wchar_t> name = wide_buffer(target);
    PCREDENTIALW record = nullptr;
    if (!CredReadW(name.data(), CRED_TYPE_GENERIC, 0, &record)) {
        const DWORD code = GetLastError();
        // A missing credential is not an error: it gives an empty optional, while a stored empty
        // secret gives an engaged empty string.
        if (code == ERROR_NOT_FOUND) return std::optional<std::string>();
        return Failure{os_error_message(static_cast<int>(code))};
    }
    if (!record) return std::optional<std::string>();
    std::string secret;
    if (record->CredentialBlob && record->CredentialBlobSize > 0) {
        secret.assign(reinterpret_cast<const char*>(record->CredentialBlob), record->CredentialBlobSize);
    }
    // The record belongs to the Credential API and goes back through CredFree once the secret is
    // copied out.
    CredFree(record);
    return std::optional<std::string>(std::move(secret));
}

Status vault_write(const std::string& target, const std::string& user_name, std::string_view secret) {
    std::lock_guard lock(vault_mutex());
    std::vector<wchar_t> name = wide_buffer(target);
    std::vector<wchar_t> user = wide_buffer(user_name);
    // A private copy of the secret for the call, cleared on every path.
    std::string blob(secret);

    CREDENTIALW record{};
    record.Flags = 0;
    record.Type = CRED_TYPE_GENERIC;
    record.TargetName = name.data();
    record.Comment = nullptr;
    record.LastWritten = FILETIME{0, 0};
    record.CredentialBlobSize = static_cast<DWORD>(blob.size());
    // An empty secret is passed as a null blob of size zero.
    record.CredentialBlob = blob.empty() ? nullptr : reinterpret_cast<LPBYTE>(blob.data());
    // CRED_PERSIST_LOCAL_MACHINE keeps the credential across logon sessions on this machine.
    record.Persist = CRED_PERSIST_LOCAL_MACHINE;
    record.AttributeCount = 0;
    record.Attributes = nullptr;
    record.TargetAlias = nullptr;
    record.UserName = user.data();

    const BOOL written = CredWriteW(&record, 0);
    // The error code is taken before wipe_secret runs, so the wipe cannot change what is reported.
    const DWORD code = written ? 0 : GetLastError();
    wipe_secret(blob);
    if (!written) return Failure{os_error_message(static_cast<int>(code))};
    return ok_status();
}

Status vault_delete(const std::string& target) {
    std::lock_guard lock(vault_mutex());
    std::vector<wchar_t> name = wide_buffer(target);
    if (CredDeleteW(name.data(), CRED_TYPE_GENERIC, 0)) return ok_status();
    const DWORD code = GetLastError();
    // Deleting a credential that is not there counts as success, so repeated deletes do no harm.
    if (code == ERROR_NOT_FOUND) return ok_status();
    return Failure{os_error_message(static_cast<int>(code))};
}

}  // namespace tovik::platform
