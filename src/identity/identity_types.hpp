#pragma once
// Identities: the records of the identity store, its errors, the lookups the
// app layer uses and the credential-helper mode.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_lock.hpp"
#include "util/result.hpp"
#include "util/store_error.hpp"

namespace tovik {

// One HTTPS authentication scope of an identity (the token is never here).
struct AuthEntry {
    std::string url;
    std::string username;
    bool legacy_vault_key = false;

    bool operator==(const AuthEntry&) const = default;
};

struct IdentityProfile {
    std::string id;
    std::string label;
    std::string name;
    std::string email;
    std::string auth_url;
    std::string auth_username;
    std::vector<AuthEntry> auth_entries;
    std::vector<AuthEntry> pending_token_deletes;

    bool operator==(const IdentityProfile&) const = default;
};

struct IdentityStore {
    std::string path;  // identities-v3.json
    std::vector<IdentityProfile> profiles;
    std::optional<std::string> active_id;
    bool writable = true;
};

// The identity store's errors name the identity file.
inline constexpr StoreError::Store kIdentityStore = StoreError::Store::Identities;

// A value or an identity-store error.
template <typename T>
using IdentityResult = Result<T, StoreError>;

// What a successful remote-access check read.
struct RemoteAccessResult {
    std::string remote_url;
    bool is_public = false;  // the remote could be read only anonymously
};

// The path of identities-v3.json, or "无法定位用户配置目录".
Result<std::string> identity_store_path();

// The profile of the active id; none without an active id or its profile.
const IdentityProfile* active_profile(const IdentityStore& store);

// The credential-helper mode: the whole argument list, program name first.
// Exactly five arguments whose third is "--identity" name an identity (the
// fourth) and an operation (the fifth); only "get" does anything. Any other
// list fails with "无效凭据助手参数".
Status credential_helper_main(const std::vector<std::string>& args);

// ---- The identity store --------------------------------------------------
// The store changes only through the three edits below; each writes a
// changed copy and puts it in place only after the write succeeded, so a
// failure leaves the store and the file exactly as they were.
//
// Other instances of the program (a second window) write the same file.
// Each edit reads the file again under its lock and makes its change on
// what the file holds now, so the store also takes in what they saved
// meanwhile. An edit that would undo one of their changes (to the same
// profile, or a label they took) is refused with Changed or the taken-label
// text, and the store then shows the file's list. The enabled identity is
// this window's own: another window's choice is recorded in the file for the
// next start but changes nobody here.

// Reads and checks one store file of the expected version.
IdentityResult<IdentityStore> parse_store_file(const std::string& path, uint32_t expected_version);

// identities-v3.json, migrated from identities-v2.json or identities.json
// when it does not exist yet; an empty writable store when none exists.
IdentityResult<IdentityStore> load_identity_store();

// Writes the store to its path by atomic replacement. Refused while the
// store is not writable; the store itself is never changed.
std::optional<StoreError> write_identity_store(const IdentityStore& store);

// Holds identities-v3.json against the edits of other instances while a
// sequence of edits and token writes runs, so that none of them lands in
// between; the edits inside take it again without waiting. Readers (the
// credential helper, the jobs) never take it. A store that is never written
// takes no lock.
class IdentityStoreLock {
public:
    IdentityStoreLock(IdentityStoreLock&& other) noexcept;
    IdentityStoreLock& operator=(IdentityStoreLock&&) = delete;
    IdentityStoreLock(const IdentityStoreLock&) = delete;
    IdentityStoreLock& operator=(const IdentityStoreLock&) = delete;
    ~IdentityStoreLock();

private:
    IdentityStoreLock() = default;
    friend IdentityResult<IdentityStoreLock> lock_identity_store(const IdentityStore& store);

    std::unique_lock<std::recursive_mutex> in_process_;
    std::optional<platform::FileLock> file_;
    std::string path_;
};

// Waits a short while for another instance's edit to end; Io "另一个窗口正在保存此文件，请稍后重试"
// naming the file when it does not.
IdentityResult<IdentityStoreLock> lock_identity_store(const IdentityStore& store);

// Takes in what other instances saved since the store was read (the store
// then shows the file's list); Changed when they changed or removed the
// profile `id`. For a step that must not act on a stale profile, such as
// deleting its tokens before the profile leaves the file.
std::optional<StoreError> refresh_identity_store(IdentityStore& store, std::string_view id);
// Takes in what other instances saved since the store was read, whatever
// they changed; an error only when the file cannot be read.
std::optional<StoreError> reread_identity_store(IdentityStore& store);
// The refusal of an edit of `profile` (named by its label) that another
// instance changed or removed first.
StoreError identity_changed_elsewhere(const IdentityProfile& profile);

std::optional<StoreError> set_active_identity(IdentityStore& store, std::string_view id);
// Checks the profile and its label, then replaces the profile with the same
// id in its place or appends it.
std::optional<StoreError> upsert_identity(IdentityStore& store, IdentityProfile profile);
// The removed profile; an active id that named it becomes none.
IdentityResult<IdentityProfile> delete_identity(IdentityStore& store, std::string_view id);

// ---- Addresses (the other address rules are in auth_urls.hpp) ------------

// The profile's authEntries, then its older authUrl/authUsername pair when
// both are set and no entry with the same login name already covers it.
std::vector<AuthEntry> effective_auth_entries(const IdentityProfile& profile);
// The covering effective entry with the longest path (the first on ties).
IdentityResult<std::optional<AuthEntry>> best_auth_entry(const IdentityProfile& profile, std::string_view address);
// The normal host (with a port other than 443) of an HTTPS address.
IdentityResult<std::string> https_authority(std::string_view address);

// ---- Window, remote and tokens ----------------------------------------------

Result<std::string> read_https_remote(const std::string& folder);
IdentityResult<bool> has_saved_token(const std::vector<IdentityProfile>& profiles, std::string_view profile_id,
                                     std::string_view url, std::string_view username);
std::optional<StoreError> write_token(const std::vector<IdentityProfile>& profiles, std::string_view profile_id,
                                      std::string_view url, std::string_view username, std::string_view token);

}  // namespace tovik
