/*
 * Pure checks of identity values: control characters, identity ids, text fields, tokens and whole
 * profiles. Each check gives the first failure as an `Invalid` identity error. A profile's
 * addresses are checked through validate_auth_entry, and its entries and pending deletions are
 * checked for duplicates by their normalised keys.
 */
#include "identity/identity_checks.hpp"

#include <set>
#include <tuple>

#include <fmt/format.h>

#include "identity/auth_urls.hpp"
#include "util/text.hpp"

namespace tovik {

// Covers tab, line feed and carriage return as well as DEL and the C1 range.
bool is_identity_control_character(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

bool contains_control_character(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        // next_code_point advances `pos`, so the loop moves forward on each call.
        if (is_identity_control_character(next_code_point(text, pos))) return true;
    }
    return false;
}

bool is_valid_identity_id(std::string_view id) {
    if (id.empty() || id.size() > kIdentityIdMaxBytes) return false;
    // Byte by byte, so any non-ASCII byte fails: "work-1" passes, "work 1" fails at the space.
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<StoreError> validate_identity_field(std::string_view label, std::string_view value) {
    // The size is checked before trimming, and a value of only spaces fails.
    if (value.size() > kIdentityFieldMaxBytes || trim(value).empty() || contains_control_character(value)) {
        return StoreError::invalid(kIdentityStore, fmt::format("{}不能为空且不能包含控制字符", label));
    }
    return std::nullopt;
}

std::optional<StoreError> check_token_text(std::string_view token) {
    if (token.empty() || token.size() > kTokenMaxBytes || contains_control_character(token)) {
        return StoreError::invalid(kIdentityStore, std::string(kBadTokenText));
    }
    return std::nullopt;
}

std::optional<StoreError> validate_identity_profile(const IdentityProfile& profile) {
    if (!is_valid_identity_id(profile.id)) return StoreError::invalid(kIdentityStore, std::string(kBadIdentityIdText));
    if (auto e = validate_identity_field("身份名称", profile.label)) return e;
    if (auto e = validate_identity_field("姓名", profile.name)) return e;
    if (auto e = validate_identity_field("邮箱", profile.email)) return e;

    // The older pair is checked only when either half is set; both empty skip it.
    if (!profile.auth_url.empty() || !profile.auth_username.empty()) {
        IdentityResult<CredentialKey> key = validate_auth_entry(profile.id, profile.auth_url, profile.auth_username);
        if (!key) return key.take_failure();
    }

    // The login name is not part of an entry's place: two names for one
    // address would leave it open which token a remote gets.
    std::set<std::pair<std::string, std::string>> places;
    for (const AuthEntry& entry : effective_auth_entries(profile)) {
        IdentityResult<CredentialKey> key = validate_auth_entry(profile.id, entry.url, entry.username);
        if (!key) return key.take_failure();
        const CredentialKey& k = *key;
        if (!places.emplace(k.host, k.path).second) {
            return StoreError::invalid(kIdentityStore, "同一身份不能重复配置等价的 HTTPS 认证地址");
        }
    }

    std::set<std::tuple<std::string, std::string, std::string>> pending;
    for (const AuthEntry& entry : profile.pending_token_deletes) {
        IdentityResult<CredentialKey> key = validate_auth_entry(profile.id, entry.url, entry.username);
        if (!key) return key.take_failure();
        const CredentialKey& k = *key;
        // The login name is part of this key, so one place may be pending under two names.
        if (!pending.emplace(k.host, k.path, k.username).second) {
            return StoreError::invalid(kIdentityStore, "待清理的 HTTPS 认证地址重复");
        }
    }
    return std::nullopt;
}

}  // namespace tovik
