#pragma once
// The user's secret store: generic credentials named by a target text. On
// Windows the Credential Manager, elsewhere the Secret Service (libsecret),
// where each credential is one item of the default collection whose only
// attribute is the target. There is deliberately no fallback to a file: when
// the store cannot be reached, the call fails.
//
// Calls are serialised within the process.

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tovik::platform {

// The bytes stored under `target`; none when nothing is stored there. A
// credential without bytes reads as the empty text, so the caller can tell it
// from a missing one. Failures read "{system text} (os error {code})".
Result<std::optional<std::string>> vault_read(const std::string& target);

// Creates the credential or replaces the one of the same target. The user
// name is kept beside the secret for people looking at the store; nothing
// reads it back.
Status vault_write(const std::string& target, const std::string& user_name, std::string_view secret);

// Removes the credential; a missing one counts as removed.
Status vault_delete(const std::string& target);

// Overwrites a secret's bytes with zeros in a way the compiler keeps.
void wipe_secret(std::string& secret);

// The UTF-16 code units of a UTF-8 text followed by one unit 0 (the 0 is the
// last element, so data() is the terminated form). Invalid UTF-8 sequences
// become U+FFFD.
std::u16string to_wide_nul(std::string_view text);

}  // namespace tovik::platform
