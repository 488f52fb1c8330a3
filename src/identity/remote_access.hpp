#pragma once
// Can the active identity read a repository's HTTPS remote, with its own
// token or at least anonymously? Two `git ls-remote` probes answer it; a
// failure becomes one advice sentence followed by git's own words, with the
// token and its Basic credential hidden before the usual redaction.
//
// `read_https_remote` is declared with the records in identity_types.hpp.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/git_runner.hpp"
#include "identity/identity_types.hpp"
#include "identity/token_vault.hpp"
#include "util/result.hpp"

namespace tovik {

inline constexpr std::string_view kRemoteAddressHiddenText = "[地址已隐藏]";

// Only scheme and host of an address that is to appear in a message:
// "https://{host}/…（路径和参数已隐藏）", or "[地址已隐藏]" for anything that
// is not a plain HTTPS address with a simple host name.
std::string redact_remote_url(std::string_view url);

// Whether a probe's failure text says that the credentials were missing or
// refused.
bool is_auth_failure(std::string_view text);

// The advice that opens a failed probe's message, by what git's words say:
// the token refused for its user name, the credentials refused, no such
// repository, no connection, and anything else.
inline constexpr std::string_view kAdviceTokenPairing =
    "Gitee 拒绝了令牌与认证用户名的配对。请将认证用户名填写为此令牌所属 Gitee 账号的 login（个人空间地址），"
    "确认令牌由该账号生成，然后保存并重新验证。";
inline constexpr std::string_view kAdviceRefused =
    "当前身份的令牌未通过远程认证，或令牌与账号没有此仓库读取权限。请检查认证用户名、令牌权限范围及仓库授权。";
inline constexpr std::string_view kAdviceNotFound =
    "远程仓库不存在，或服务端对无权限的私有仓库返回了 404。请检查远程地址和当前账号权限。";
inline constexpr std::string_view kAdviceNoConnection = "无法连接远程主机或验证 TLS 证书。请检查网络、代理与证书。";
inline constexpr std::string_view kAdviceOther = "当前身份无法读取此远程仓库。请检查远程地址及服务器返回的信息。";

// The message for a failed probe: the secrets (either may be empty) hidden,
// the text trimmed and sanitised, then "{advice}\n\nGit 返回：{git's words}",
// or the advice alone when git said nothing.
std::string classify_probe_failure(std::string_view raw, std::string_view first_secret,
                                   std::string_view second_secret);

// The environments of the two probes, applied after the runner's fixed one.
// Neither sends what the user's configuration holds for the address (extra
// headers, credential helpers), and the token probe's switches off every
// trace.
EnvPairs anonymous_probe_env(std::string_view remote_url);
EnvPairs token_probe_env(std::string_view remote_url, std::string_view basic_credential);

// What a probe runs against: the HTTPS URL that read_https_remote gives,
// the one the token's header is made for. git is given it as it stands, in
// a folder outside every repository: inside one, git would read the word as
// the name of a remote first, and a section of the repository's
// configuration bearing that name would supply another address and an
// upload-pack program, or a rewrite rule would send it elsewhere.
struct ProbeTarget {
    std::string url;
};

// The target of the repository's HTTPS remote, or read_https_remote's
// failure; refused with a text that says so when git, outside the
// repository, would rewrite that address again (a rule of the user's or the
// system's configuration matches the address fetch uses), since the probes
// would then ask another server than fetch does.
Result<ProbeTarget> read_probe_target(const std::string& folder);

// `git ls-remote -- {url}` outside every repository, with no credential
// helper and a 20-second limit: none on success, otherwise the message of
// classify_probe_failure.
std::optional<std::string> anonymous_probe(const ProbeTarget& target);
std::optional<std::string> token_probe(const ProbeTarget& target, std::string_view username, std::string_view token);

// Checks that the repository's HTTPS remote can be read with the identity's
// token, or anonymously when the token is missing, refused or unusable. The
// identity must be the store's active one. The token is read from `vault`.
Result<RemoteAccessResult> verify_remote_access(const std::string& folder, const IdentityProfile& identity,
                                                const IdentityStore& store,
                                                TokenVault& vault = system_token_vault());

}  // namespace tovik
