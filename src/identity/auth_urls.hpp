#pragma once
// HTTPS authentication addresses: their checks, their normal form (host in
// lower case without the default port; path without trailing "/" and one
// final ".git"), the key that names an entry's stored token, and which entry
// of an identity covers a remote address.
//
// `https_authority`, `effective_auth_entries` and `best_auth_entry` are
// declared with the records in identity_types.hpp.

#include <string>
#include <string_view>
#include <vector>

#include "identity/identity_types.hpp"

namespace tovik {

// The normalised key of one auth entry; the stored token is named after it.
struct CredentialKey {
    std::string profile_id;  // unchanged
    std::string host;        // normal host of the entry's address
    std::string username;    // trimmed
    std::string path;        // normal path of the entry's address

    bool operator==(const CredentialKey&) const = default;
};

// Which entry of an identity covers a remote address.
struct AuthMatch {
    enum class Kind { NoEntries, RepositoryEntry, SiteEntry, NotCovered };
    Kind kind = Kind::NoEntries;
    AuthEntry entry;                // RepositoryEntry, SiteEntry
    std::vector<std::string> urls;  // NotCovered: every effective entry's url as stored, ascending

    bool operator==(const AuthMatch&) const = default;
};

// A host with an optional port: letters in lower case, bracketed IPv6
// addresses checked, the port in decimal and left out when it is 443.
IdentityResult<std::string> normalize_auth_host(std::string_view host);

// The normal path of an HTTPS address: empty or starting with "/".
IdentityResult<std::string> auth_url_path(std::string_view address);

// The key of one entry; the address's host first, then the id, the login
// name and the path.
IdentityResult<CredentialKey> validate_auth_entry(std::string_view identity_id, std::string_view address,
                                                  std::string_view username);

// An empty path covers every path; otherwise only the same normal path.
IdentityResult<bool> auth_path_covers(std::string_view auth_address, std::string_view remote_url);

// Same normal host and a covering path.
IdentityResult<bool> auth_url_covers(std::string_view auth_address, std::string_view remote_url);

// The same, with a failure counted as false.
bool auth_url_covers_or_false(std::string_view auth_address, std::string_view remote_url);

// Never fails: a failed search answers NotCovered.
AuthMatch auth_for_url(const IdentityProfile& profile, std::string_view remote_url);

}  // namespace tovik
