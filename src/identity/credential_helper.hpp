#pragma once
// The windowless mode in which git runs the program as a credential helper:
//   tovik credential-helper --identity <id> <operation>
// For "get" it reads git's request (key=value lines) from standard input
// and, when one of the identity's HTTPS entries covers the requested address
// and has a saved token, answers "username=…\npassword=…\n\n" on standard
// output. Every other operation is acknowledged without reading or writing.
// Nothing ever goes to standard error. credential_helper_main itself is
// declared in identity_types.hpp.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/identity_types.hpp"
#include "identity/token_vault.hpp"
#include "util/result.hpp"

namespace tovik {

inline constexpr size_t kCredentialRequestMaxBytes = 16384;

// The answer to one "get" request for the identity: the answer text, none
// when the identity has nothing for the request, or the error that makes
// the helper fail.
IdentityResult<std::optional<std::string>> answer_credential_request(const std::vector<IdentityProfile>& profiles,
                                                                     std::string_view identity_id,
                                                                     std::string_view request,
                                                                     TokenVault& vault = system_token_vault());

// The helper's two streams.
struct CredentialHelperIo {
    // Reads the input to its end but never more than `limit` bytes; none
    // when reading fails.
    std::function<std::optional<std::string>(size_t limit)> read_input;
    // Writes the text and flushes; false when either fails.
    std::function<bool(std::string_view)> write_output;
};

// credential_helper_main over the given streams and vault. The identity
// store is loaded from its file.
Status run_credential_helper(const std::vector<std::string>& args, const CredentialHelperIo& io, TokenVault& vault);

}  // namespace tovik
