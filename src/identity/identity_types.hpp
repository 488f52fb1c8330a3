#pragma once
// Identities: the records of the identity store, its errors, the lookups the
// app layer uses and the credential-helper mode.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Reads and checks one store file of the expected version.
IdentityResult<IdentityStore> parse_store_file(const std::string& path, uint32_t expected_version);

// identities-v3.json, migrated from identities-v2.json or identities.json
// when it does not exist yet; an empty writable store when none exists.
IdentityResult<IdentityStore> load_identity_store();

// Writes the store to its path by atomic replacement. Refused while the
// store is not writable; the store itself is never changed.
std::optional<StoreError> write_identity_store(const IdentityStore& store);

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
