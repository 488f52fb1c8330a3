#pragma once
// The identity editor's rules that need neither the window nor App: how two
// authentication entries relate, which entry of a form serves an address,
// the Gitee site scope, the search for a saved token that may be reused,
// new identity ids, and the entry lists a save or a deletion works through.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/identity_types.hpp"
#include "identity/token_vault.hpp"
#include "util/result.hpp"

namespace tovik {

// The Gitee service's site: its https address without a path, and its host.
inline constexpr std::string_view kGiteeSiteRoot = "https://gitee.com";
inline constexpr std::string_view kGiteeHost = "gitee.com";

// A scheme and host alone, with or without trailing "/": true; anything with
// a path below the host, or without "://", false.
bool is_site_scope_url(std::string_view url);

// Both addresses cover each other (a failed coverage test counts as not).
bool is_same_scope(std::string_view a, std::string_view b);

// Same scope and byte-equal login names.
bool is_same_auth_entry(const AuthEntry& a, const AuthEntry& b);

// Whether the Gitee site root covers the address.
bool lies_on_gitee(std::string_view url);

// The covering entry with the longest path (bytes after the first "/" that
// follows "://"); the later one on equal lengths.
std::optional<size_t> best_form_entry(const std::vector<AuthEntry>& entries, std::string_view url);

// Entries the site address covers without being of its scope.
size_t count_matching_auth_entries(const std::vector<AuthEntry>& entries, std::string_view site_url);

// The profile's first effective entry of the same scope as the url.
std::optional<AuthEntry> find_same_scope_entry(std::string_view url, const IdentityProfile& profile);

// The one saved token that may serve `entry` of the edited profile: the
// edited identity's own saved tokens first, then those of identities with
// the same commit name and e-mail, on the entry's host under its login name.
// None when there is none; a refusal when it is ambiguous or only another
// login name has one.
inline constexpr std::string_view kAmbiguousTokensText =
    "同一提交姓名、邮箱及认证登录名下有多个不同的已保存令牌；请明确填写本次使用的访问令牌。";
inline constexpr std::string_view kOtherLoginTokenText =
    "同一站点的已保存令牌属于其他认证登录名；请填写新账号的访问令牌。";
Result<std::optional<std::string>> check_token_ambiguity(const std::vector<IdentityProfile>& profiles,
                                                         const IdentityProfile& edited, const AuthEntry& entry,
                                                         TokenVault& vault);

// "id-" + the nanoseconds since 1970 in 16 hexadecimal digits (0 before 1970)
// + a process-wide counter in 8; every call takes the next counter value.
std::string new_identity_id(std::chrono::system_clock::time_point now);

// The entries whose tokens a save still has to delete: the previous pending
// ones, then the previous entries the new list no longer has; entries the
// new list has again leave the list and carry their legacy flag back into
// `new_entries`.
std::vector<AuthEntry> pending_token_deletes(const IdentityProfile& previous, std::vector<AuthEntry>& new_entries);

// Every entry whose tokens go with the identity: its pending deletions, then
// its effective entries not already listed.
std::vector<AuthEntry> identity_deletion_tokens(const IdentityProfile& profile);

// The addresses of entries found in only one of the lists (same entry as the
// relation), the old list's first.
std::vector<std::string> changed_entry_addresses(const std::vector<AuthEntry>& before,
                                                 const std::vector<AuthEntry>& after);

}  // namespace tovik
