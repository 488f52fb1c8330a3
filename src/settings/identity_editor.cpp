/*
 * Compares authentication entries by scope and login name, picks which entry serves an address,
 * and works out the entry lists a save or a deletion must handle. Scope tests all go through
 * auth_url_covers_or_false; two addresses share a scope only when each covers the other.
 * check_token_ambiguity walks the profiles with effective_auth_entries and resolve_remote_auth,
 * wiping the tokens it drops. pending_token_deletes and identity_deletion_tokens both start from a
 * profile's pending deletions and add its effective entries.
 */
#include "settings/identity_editor.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include <fmt/format.h>

#include "identity/auth_env.hpp"
#include "identity/auth_urls.hpp"
#include "platform/vault.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// Bytes after the first "/" that follows "://"; 0 without either.
size_t form_path_length(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return 0;
    const size_t slash = url.find('/', scheme + 3);
    if (slash == std::string_view::npos) return 0;
    return url.size() - slash - 1;
}

}  // namespace

bool is_site_scope_url(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return false;
    const std::string_view rest = url.substr(scheme + 3);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return true;
    return rest.find_first_not_of('/', slash) == std::string_view::npos;
}

bool is_same_scope(std::string_view a, std::string_view b) {
    return auth_url_covers_or_false(a, b) && auth_url_covers_or_false(b, a);
}

bool is_same_auth_entry(const AuthEntry& a, const AuthEntry& b) {
    return a.username == b.username && is_same_scope(a.url, b.url);
}

bool lies_on_gitee(std::string_view url) { return auth_url_covers_or_false(kGiteeSiteRoot, url); }

std::optional<size_t> best_form_entry(const std::vector<AuthEntry>& entries, std::string_view url) {
    std::optional<size_t> best;
    size_t best_length = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        // The first covering entry is always taken; >= then lets a later entry of equal path
        // length replace it.
        if (!auth_url_covers_or_false(entries[i].url, url)) continue;
        const size_t length = form_path_length(entries[i].url);
        if (!best || length >= best_length) {
            best = i;
            best_length = length;
        }
    }
    return best;
}

size_t count_matching_auth_entries(const std::vector<AuthEntry>& entries, std::string_view site_url) {
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [&](const AuthEntry& entry) {
        // Counts the narrower entries under the site, leaving out the site's own scope.
        return auth_url_covers_or_false(site_url, entry.url) && !is_same_scope(site_url, entry.url);
    }));
}

std::optional<AuthEntry> find_same_scope_entry(std::string_view url, const IdentityProfile& profile) {
    for (AuthEntry& entry : effective_auth_entries(profile)) {
        // The first match wins; later entries of the same scope are not looked at.
        if (is_same_scope(entry.url, url)) return std::move(entry);
    }
    return std::nullopt;
}

Result<std::optional<std::string>> check_token_ambiguity(const std::vector<IdentityProfile>& profiles,
                                                         const IdentityProfile& edited, const AuthEntry& entry,
                                                         TokenVault& vault) {
    IdentityResult<std::string> authority = https_authority(entry.url);
    if (!authority) return Failure{authority.error().text()};
    const std::string& host = *authority;
    // Saved login names are compared with the trimmed login of the entry.
    const std::string_view login = trim(entry.username);

    bool other_login_seen = false;
    // Pass one looks only at the edited identity's stored profile, pass two at the other profiles;
    // the second runs only when the first found no token.
    for (const bool own_pass : {true, false}) {
        std::optional<std::string> candidate;
        for (const IdentityProfile& profile : profiles) {
            if ((profile.id == edited.id) != own_pass) continue;
            // Both passes also require the same commit name and e-mail as the edited profile.
            if (profile.name != edited.name || profile.email != edited.email) continue;
            for (const AuthEntry& saved : effective_auth_entries(profile)) {
                IdentityResult<std::string> saved_host = https_authority(saved.url);
                // Entries whose address has no https authority, or has another host, are skipped.
                if (!saved_host || *saved_host != host) {
                    continue;
                }
                IdentityResult<std::optional<ResolvedCredential>> resolved =
                    resolve_remote_auth(profiles, profile, saved.url, vault);
                if (!resolved) {
                    if (candidate) platform::wipe_secret(*candidate);
                    return Failure{resolved.error().text()};
                }
                std::optional<ResolvedCredential>& credential = *resolved;
                if (!credential) continue;
                // A token under another login is only remembered as a reason to refuse when
                // nothing else is found.
                if (credential->username != login) {
                    other_login_seen = true;
                    platform::wipe_secret(credential->token);
                    continue;
                }
                // Two different tokens under the same login make the choice ambiguous; an equal
                // token just replaces the candidate.
                if (candidate && *candidate != credential->token) {
                    platform::wipe_secret(*candidate);
                    platform::wipe_secret(credential->token);
                    return Failure{std::string(kAmbiguousTokensText)};
                }
                if (candidate) platform::wipe_secret(*candidate);
                candidate = std::move(credential->token);
            }
        }
        if (candidate) return candidate;
    }
    // Reached only when neither pass found a token of this login.
    if (other_login_seen) return Failure{std::string(kOtherLoginTokenText)};
    return std::optional<std::string>();
}

std::string new_identity_id(std::chrono::system_clock::time_point now) {
    static std::atomic<uint32_t> counter{0};
    // Relaxed order is enough here because only the uniqueness of each fetched value matters.
    const uint32_t n = counter.fetch_add(1, std::memory_order_relaxed);
    const auto since_epoch = now.time_since_epoch();
    // Times before 1970 are clamped to 0; for example, 1 ns after the epoch with counter value 2
    // gives id-000000000000000100000002.
    const uint64_t nanos =
        since_epoch.count() < 0
            ? 0
            : static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
    return fmt::format("id-{:016x}{:08x}", nanos, n);
}

std::vector<AuthEntry> pending_token_deletes(const IdentityProfile& previous, std::vector<AuthEntry>& new_entries) {
    std::vector<AuthEntry> pending = previous.pending_token_deletes;
    auto has_same = [](const std::vector<AuthEntry>& list, const AuthEntry& entry) {
        return std::any_of(list.begin(), list.end(), [&](const AuthEntry& e) { return is_same_auth_entry(e, entry); });
    };
    for (const AuthEntry& old : effective_auth_entries(previous)) {
        // Previous entries the new list lacks join the list once, after the earlier pending ones.
        if (!has_same(new_entries, old) && !has_same(pending, old)) pending.push_back(old);
    }
    for (AuthEntry& entry : new_entries) {
        for (const AuthEntry& p : pending) {
            if (is_same_auth_entry(p, entry)) {
                // The legacy flag is only ever turned on here, taken from the first pending entry
                // that matches.
                entry.legacy_vault_key = entry.legacy_vault_key || p.legacy_vault_key;
                break;
            }
        }
    }
    // Entries the new list has again are no longer to be deleted.
    std::erase_if(pending, [&](const AuthEntry& p) { return has_same(new_entries, p); });
    return pending;
}

std::vector<AuthEntry> identity_deletion_tokens(const IdentityProfile& profile) {
    std::vector<AuthEntry> list = profile.pending_token_deletes;
    for (const AuthEntry& entry : effective_auth_entries(profile)) {
        const bool listed =
            std::any_of(list.begin(), list.end(), [&](const AuthEntry& e) { return is_same_auth_entry(e, entry); });
        // Entries equal under the same-entry relation are added only once.
        if (!listed) list.push_back(entry);
    }
    return list;
}

std::vector<std::string> changed_entry_addresses(const std::vector<AuthEntry>& before,
                                                 const std::vector<AuthEntry>& after) {
    std::vector<std::string> out;
    auto only_in = [&out](const std::vector<AuthEntry>& from, const std::vector<AuthEntry>& other) {
        for (const AuthEntry& entry : from) {
            const bool kept = std::any_of(other.begin(), other.end(),
                                          [&](const AuthEntry& e) { return is_same_auth_entry(e, entry); });
            // Each side adds its own unmatched addresses, so an entry whose login changed at one
            // address lists that address twice.
            if (!kept) out.push_back(entry.url);
        }
    };
    only_in(before, after);
    only_in(after, before);
    return out;
}

}  // namespace tovik
