/*
 * Implements the token functions over a TokenVault: the system vault forwards to the platform
 * store, and target names are built from a CredentialKey. Writing, deleting an entry's tokens and
 * checking for a saved token first find the profile and validate the auth entry, so nothing
 * touches the store for an unknown identity or a bad entry. Every store error becomes a credential
 * StoreError of the identity store, and a token read only to test for presence is wiped before
 * returning.
 */
#include "identity/token_vault.hpp"

#include <fmt/format.h>

#include "identity/identity_checks.hpp"
#include "platform/vault.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// Each call forwards unchanged to the platform vault; the target name is already built by the
// caller.
class SystemTokenVault final : public TokenVault {
public:
    Result<std::optional<std::string>> read(const std::string& target) override { return platform::vault_read(target); }
    Status write(const std::string& target, const std::string& user_name, std::string_view token) override {
        return platform::vault_write(target, user_name, token);
    }
    Status remove(const std::string& target) override { return platform::vault_delete(target); }
};

StoreError no_such_identity() { return StoreError::invalid(kIdentityStore, "身份不存在"); }

// The first profile with a matching id, or null; with duplicate ids the later ones are never
// found.
const IdentityProfile* find_profile(const std::vector<IdentityProfile>& profiles, std::string_view id) {
    for (const IdentityProfile& profile : profiles) {
        if (profile.id == id) return &profile;
    }
    return nullptr;
}

}  // namespace

TokenVault& system_token_vault() {
    // Never destroyed: a worker may still use it while the program exits.
    static SystemTokenVault& vault = *new SystemTokenVault;
    return vault;
}

// Example: "a/" gives "612f". The output holds only hex digits, so a "/" inside a host, login name
// or path cannot add a field to the slash-separated target name.
std::string encode_target_component(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
    return out;
}

// The profile id goes in as it stands; only host, login name and path are encoded.
std::string credential_target_v2(const CredentialKey& key) {
    return fmt::format("tovik/git-v2/{}/{}/{}/{}", key.profile_id, encode_target_component(key.host),
                       encode_target_component(key.username), encode_target_component(key.path));
}

std::string credential_target_legacy(const CredentialKey& key) {
    return fmt::format("tovik/git/{}/{}/{}", key.profile_id, encode_target_component(key.host),
                       encode_target_component(key.username));
}

// Order of checks: a vault error, then nothing stored (success with none), then empty bytes, then
// bytes that are not UTF-8.
IdentityResult<std::optional<std::string>> read_token(const std::string& target, TokenVault& vault) {
    Result<std::optional<std::string>> stored = vault.read(target);
    if (!stored) return StoreError::credential(kIdentityStore, stored.take_error());
    std::optional<std::string>& bytes = stored.value();
    if (!bytes) return std::optional<std::string>();
    if (bytes->empty()) return StoreError::credential(kIdentityStore, "凭据内容为空");
    if (!is_valid_utf8(*bytes)) {
        // Wiped before the error returns so the unusable secret does not linger in memory.
        platform::wipe_secret(*bytes);
        return StoreError::credential(kIdentityStore, "凭据不是有效 UTF-8");
    }
    return std::move(bytes);
}

IdentityResult<std::optional<std::string>> read_entry_token(const CredentialKey& key, bool legacy_vault_key,
                                                            TokenVault& vault) {
    IdentityResult<std::optional<std::string>> current = read_token(credential_target_v2(key), vault);
    if (!current.ok()) return current;
    // The older name is tried only when the current read succeeded, found nothing, and the entry
    // has the legacy flag; an error on the current name is returned without falling back.
    if (*current || !legacy_vault_key) return current;
    return read_token(credential_target_legacy(key), vault);
}

std::optional<StoreError> delete_token(const std::string& target, TokenVault& vault) {
    Status removed = vault.remove(target);
    if (!removed) return StoreError::credential(kIdentityStore, removed.take_error());
    return std::nullopt;
}

std::optional<StoreError> write_token(TokenVault& vault, const std::vector<IdentityProfile>& profiles,
                                      std::string_view profile_id, std::string_view url, std::string_view username,
                                      std::string_view token) {
    // Nothing is written unless the profile exists, the entry validates and the token text passes,
    // checked in that order.
    if (!find_profile(profiles, profile_id)) return no_such_identity();
    IdentityResult<CredentialKey> key = validate_auth_entry(profile_id, url, username);
    if (!key) return key.take_failure();
    if (std::optional<StoreError> bad = check_token_text(token)) return bad;
    const CredentialKey& k = *key;
    // The credential's user name is the validated key's login name, not the raw argument.
    Status written = vault.write(credential_target_v2(k), k.username, token);
    if (!written) return StoreError::credential(kIdentityStore, written.take_error());
    return std::nullopt;
}

std::optional<StoreError> write_token(const std::vector<IdentityProfile>& profiles, std::string_view profile_id,
                                      std::string_view url, std::string_view username, std::string_view token) {
    return write_token(system_token_vault(), profiles, profile_id, url, username, token);
}

std::optional<StoreError> delete_entry_tokens(const std::vector<IdentityProfile>& profiles, std::string_view profile_id,
                                              const AuthEntry& entry, TokenVault& vault) {
    const IdentityProfile* profile = find_profile(profiles, profile_id);
    if (!profile) return no_such_identity();
    IdentityResult<CredentialKey> key_result = validate_auth_entry(profile_id, entry.url, entry.username);
    if (!key_result) return key_result.take_failure();
    const CredentialKey& key = *key_result;

    // The current name goes first; if it fails, the older one is left untouched.
    if (std::optional<StoreError> failed = delete_token(credential_target_v2(key), vault)) return failed;
    if (!entry.legacy_vault_key) return std::nullopt;

    // The older name carries no path, so every legacy entry of this identity
    // with the same host and login name shares it; keep it while another
    // path still relies on it.
    for (const AuthEntry& other : effective_auth_entries(*profile)) {
        // Entries that are not legacy, or use another login name, cannot share the older name.
        if (!other.legacy_vault_key || other.username != entry.username) continue;
        IdentityResult<std::string> host = https_authority(other.url);
        // Another host, or an address whose host cannot be read, means a different older name.
        if (!host || *host != key.host) continue;
        IdentityResult<std::string> path = auth_url_path(other.url);
        // Same path means the entry being deleted itself, so it does not count as another user.
        if (path.ok() && *path == key.path) continue;
        // Any remaining entry, including one whose path cannot be read, keeps the older
        // credential.
        return std::nullopt;
    }
    return delete_token(credential_target_legacy(key), vault);
}

IdentityResult<bool> has_saved_token(TokenVault& vault, const std::vector<IdentityProfile>& profiles,
                                     std::string_view profile_id, std::string_view url, std::string_view username) {
    const IdentityProfile* profile = find_profile(profiles, profile_id);
    if (!profile) return no_such_identity();
    IdentityResult<CredentialKey> key = validate_auth_entry(profile_id, url, username);
    if (!key) return key.take_failure();

    // Stays false when no effective entry matches, so only the current name is read. A match needs
    // the same login name and addresses that cover each other both ways; the first match wins.
    bool legacy = false;
    for (const AuthEntry& entry : effective_auth_entries(*profile)) {
        if (entry.username == username && auth_url_covers_or_false(entry.url, url) &&
            auth_url_covers_or_false(url, entry.url)) {
            legacy = entry.legacy_vault_key;
            break;
        }
    }

    IdentityResult<std::optional<std::string>> token = read_entry_token(*key, legacy, vault);
    if (!token) return token.take_failure();
    std::optional<std::string>& found = *token;
    if (!found) return false;
    // Only presence leaves this function; the token itself is wiped at once.
    platform::wipe_secret(*found);
    return true;
}

IdentityResult<bool> has_saved_token(const std::vector<IdentityProfile>& profiles, std::string_view profile_id,
                                     std::string_view url, std::string_view username) {
    return has_saved_token(system_token_vault(), profiles, profile_id, url, username);
}

}  // namespace tovik
