#pragma once
// Access tokens in the system's credential store. Each token is one generic
// credential named after the CredentialKey of its auth entry:
//   current  "tovik/git-v2/{id}/{host}/{user}/{path}"  written, read, deleted
//   older    "tovik/git/{id}/{host}/{user}"             read as a fallback for
//            entries carried over from the single-address files, deleted
//            with them, never written
// where host, user and path are hex-encoded byte by byte. A token read here
// goes only to git; it is never shown, logged or written anywhere else.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/auth_urls.hpp"
#include "identity/identity_types.hpp"
#include "util/result.hpp"

namespace tovik {

// Where tokens live. The program always uses the system's store; the
// interface lets the logic around it run against a store held in memory.
class TokenVault {
public:
    virtual ~TokenVault() = default;
    // The stored bytes, none when nothing is stored, or the system's error
    // text. A credential without bytes reads as the empty text.
    virtual Result<std::optional<std::string>> read(const std::string& target) = 0;
    virtual Status write(const std::string& target, const std::string& user_name, std::string_view token) = 0;
    // A missing credential counts as deleted.
    virtual Status remove(const std::string& target) = 0;
};

// The Credential Manager on Windows, the Secret Service elsewhere.
TokenVault& system_token_vault();

// Every byte as two lower-case hexadecimal digits.
std::string encode_target_component(std::string_view text);

std::string credential_target_v2(const CredentialKey& key);
std::string credential_target_legacy(const CredentialKey& key);

// The token stored under the target name: none when there is no such
// credential; "凭据内容为空" / "凭据不是有效 UTF-8" for unusable contents.
IdentityResult<std::optional<std::string>> read_token(const std::string& target,
                                                      TokenVault& vault = system_token_vault());

// The current name first; the older one only for an entry with the legacy
// flag and only when the current name holds nothing.
IdentityResult<std::optional<std::string>> read_entry_token(const CredentialKey& key, bool legacy_vault_key,
                                                            TokenVault& vault = system_token_vault());

// A missing credential counts as deleted.
std::optional<StoreError> delete_token(const std::string& target, TokenVault& vault = system_token_vault());

// Stores the token under the entry's current name (the older name is left
// alone). The profile must be among `profiles`; the token must pass its check.
std::optional<StoreError> write_token(TokenVault& vault, const std::vector<IdentityProfile>& profiles,
                                      std::string_view profile_id, std::string_view url, std::string_view username,
                                      std::string_view token);

// Deletes the entry's current credential, then its older one unless another
// legacy entry of the identity with the same host and login name (and
// another path) still relies on it. Stops at the first failed deletion.
std::optional<StoreError> delete_entry_tokens(const std::vector<IdentityProfile>& profiles, std::string_view profile_id,
                                              const AuthEntry& entry, TokenVault& vault = system_token_vault());

// Whether a token can be read for the entry; the legacy flag comes from the
// identity's effective entry with the same login name and an equivalent
// address.
IdentityResult<bool> has_saved_token(TokenVault& vault, const std::vector<IdentityProfile>& profiles,
                                     std::string_view profile_id, std::string_view url, std::string_view username);

}  // namespace tovik
