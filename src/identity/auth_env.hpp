#pragma once
// Handing an identity's token to one git process. The token travels only in
// that child's environment, as configuration git reads from GIT_CONFIG_COUNT
// and the numbered GIT_CONFIG_KEY_n / GIT_CONFIG_VALUE_n pairs: an
// Authorization header for the remote's own address, with every credential
// helper, every other extra header and HTTP redirects switched off, and the
// repository's own say over where the connection goes and which certificate
// it trusts taken back (git/token_run_settings.hpp). No repository
// configuration, command line, file or message ever holds it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/git_runner.hpp"
#include "git/token_run_settings.hpp"
#include "identity/identity_types.hpp"
#include "identity/token_vault.hpp"
#include "util/result.hpp"

namespace tovik {

// A login name and the token that goes with it.
struct ResolvedCredential {
    std::string username;  // the covering entry's login name, trimmed
    std::string token;
};

// RFC 4648 section 4: standard alphabet with "=" padding.
std::string base64_encode(std::string_view bytes);

// The Basic credential: Base64 of "{login}:{token}".
std::string basic_credential(std::string_view username, std::string_view token);

// "http.{}.extraHeader" with the remote URL trimmed of white space.
std::string auth_header_key(std::string_view remote_url);

// The nine variables, in their fixed order, then those of append_no_trace;
// with `settings` (see git/token_run_settings.hpp), these go before the
// header's pair.
EnvPairs authentication_environment(std::string_view remote_url, const ResolvedCredential& credential,
                                    const std::vector<ConfigSetting>& settings = {});

// The token of the identity's entry covering the remote URL; none when the
// identity has no entries or no token is stored for the entry. A URL that no
// entry covers gives an explanation of how to fix the address scope.
// `profiles` serves only to check that the identity still exists.
IdentityResult<std::optional<ResolvedCredential>> resolve_remote_auth(const std::vector<IdentityProfile>& profiles,
                                                                      const IdentityProfile& identity,
                                                                      std::string_view remote_url,
                                                                      TokenVault& vault = system_token_vault());

// The environment for a git run in `folder` against `remote_url`: the nine
// variables and the token run settings of the repository there when the
// identity covers the URL and has a token; none when git is to run without
// them (every obstacle but one is silent); a failure text when the identity
// store cannot be loaded or git cannot read the folder's configuration. The
// store is re-read from its file.
Result<std::optional<EnvPairs>> auth_env_for_url(const std::string& folder,
                                                 const std::optional<IdentityProfile>& identity,
                                                 std::string_view remote_url, TokenVault& vault = system_token_vault());

// Runs git in `folder` (120 s) with the environment of auth_env_for_url, or
// plainly without it. Standard output on success, else "Git 命令失败：{}" (or
// the store's error text when the store cannot be loaded; git then never
// starts).
Result<std::string> run_git_authenticated(const std::string& folder, std::vector<std::string> args,
                                          const std::optional<IdentityProfile>& identity,
                                          std::string_view remote_url, TokenVault& vault = system_token_vault());

// The same with `extra_env` handed to git as well (who a run that commits
// commits as, for one).
Result<std::string> run_git_authenticated_with_env(const std::string& folder, std::vector<std::string> args,
                                                   const EnvPairs& extra_env,
                                                   const std::optional<IdentityProfile>& identity,
                                                   std::string_view remote_url,
                                                   TokenVault& vault = system_token_vault());

}  // namespace tovik
