/*
 * Builds the environment that hands an identity's token to one git run, and runs git with it.
 * run_git_authenticated_with_env asks auth_env_for_url, which first filters out every case that
 * should run plainly, then re-reads the identity store, resolves the token through
 * resolve_remote_auth and the address rules of auth_urls, gathers the repository's token run
 * settings and lays everything out with authentication_environment. The token is Base64-encoded
 * into a Basic header, and the plain token and the finished variables are wiped once they have
 * served.
 */
#include "identity/auth_env.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "git/git_commands.hpp"
#include "identity/auth_urls.hpp"
#include "platform/vault.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// Why the identity's address scope misses the remote, and three ways out.
std::string mismatch_explanation(const IdentityProfile& identity, const std::vector<AuthEntry>& entries,
                                 std::string_view remote_url) {
    // The URLs are sorted so the listing comes out in the same order however the entries are
    // stored.
    std::vector<std::string> urls;
    urls.reserve(entries.size());
    for (const AuthEntry& entry : entries) urls.push_back(entry.url);
    std::sort(urls.begin(), urls.end());

    std::string text = fmt::format("身份「{}」的 HTTPS 认证地址与仓库远程地址不匹配：没有覆盖 {}。", identity.label, remote_url);
    text += "\n\n该身份当前保存的认证范围：";
    for (const std::string& url : urls) text += fmt::format("\n  · {}", url);
    text += "\n\n可以这样处理：";
    IdentityResult<std::string> authority = https_authority(remote_url);
    // When the remote's authority cannot be parsed, a placeholder text stands in for the site
    // address.
    const std::string site = authority.ok() ? "https://" + *authority : std::string("https://该站点域名");
    text += fmt::format("\n  · 把认证地址改为 {}，让整个站点共用（已保存的令牌可沿用）", site);
    text += fmt::format("\n  · 或新增 {} 这一条认证", remote_url);
    text += "\n  · 或在克隆面板把「身份」换成拥有该仓库权限的账号";
    return text;
}

}  // namespace

// Packs each three bytes into a 24-bit value and emits four 6-bit indices; a trailing one or two
// bytes are zero-padded and finished with "==" or "=". For "Ma", v = 0x4D6100 gives indices 19, 22
// and 4, hence "TWE=".
std::string base64_encode(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Exact output size: four characters per started group of three bytes, so 5 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// The joined "{login}:{token}" holds the plain token, so it is wiped right after encoding; the
// returned Base64 text still decodes to it.
std::string basic_credential(std::string_view username, std::string_view token) {
    std::string pair;
    pair.reserve(username.size() + 1 + token.size());
    pair.append(username).append(":").append(token);
    std::string encoded = base64_encode(pair);
    platform::wipe_secret(pair);
    return encoded;
}

std::string auth_header_key(std::string_view remote_url) {
    return fmt::format("http.{}.extraHeader", trim(remote_url));
}

EnvPairs authentication_environment(std::string_view remote_url, const ResolvedCredential& credential,
                                    const std::vector<ConfigSetting>& settings) {
    // The empty values at index 0 and 1 reset, in git, the credential helper list and the extra
    // header list gathered from earlier configuration; index 2 forbids redirects. The count covers
    // these three, the settings and the header: with two settings it is 6, the settings take keys
    // 3 and 4 and the header key 5.
    EnvPairs env = {
        {"GIT_CONFIG_COUNT", std::to_string(4 + settings.size())},
        {"GIT_CONFIG_KEY_0", "credential.helper"},
        {"GIT_CONFIG_VALUE_0", ""},
        {"GIT_CONFIG_KEY_1", "http.extraHeader"},
        {"GIT_CONFIG_VALUE_1", ""},
        {"GIT_CONFIG_KEY_2", "http.followRedirects"},
        {"GIT_CONFIG_VALUE_2", "false"},
    };
    // Before the header: a repository's extra header reset after it could
    // take it away.
    append_config_settings(env, 3, settings);
    // The header's index is one past the last setting, so a count of 4 + settings.size() covers it
    // exactly.
    const std::string last = std::to_string(3 + settings.size());
    env.push_back({"GIT_CONFIG_KEY_" + last, auth_header_key(remote_url)});
    env.push_back({"GIT_CONFIG_VALUE_" + last,
                   "Authorization: Basic " + basic_credential(credential.username, credential.token)});
    append_no_trace(env);
    return env;
}

IdentityResult<std::optional<ResolvedCredential>> resolve_remote_auth(const std::vector<IdentityProfile>& profiles,
                                                                      const IdentityProfile& identity,
                                                                      std::string_view remote_url, TokenVault& vault) {
    // Only the id is compared, so a profile edited since `identity` was copied still counts as
    // existing.
    const bool known = std::any_of(profiles.begin(), profiles.end(),
                                   [&](const IdentityProfile& p) { return p.id == identity.id; });
    if (!known) return StoreError::invalid(kIdentityStore, "身份不存在");

    const std::vector<AuthEntry> entries = effective_auth_entries(identity);
    // No entries means the identity does not authenticate at all: no credential and no error.
    if (entries.empty()) return std::optional<ResolvedCredential>();

    IdentityResult<std::optional<AuthEntry>> best = best_auth_entry(identity, remote_url);
    if (!best) return best.take_failure();
    const std::optional<AuthEntry>& entry = *best;
    // Entries exist but none covers the URL: the one case reported as an error, carrying the
    // explanation text.
    if (!entry) return StoreError::invalid(kIdentityStore, mismatch_explanation(identity, entries, remote_url));

    // Re-validating the chosen entry yields the key the vault is read with, its username trimmed.
    IdentityResult<CredentialKey> key = validate_auth_entry(identity.id, entry->url, entry->username);
    if (!key) return key.take_failure();

    IdentityResult<std::optional<std::string>> token = read_entry_token(*key, entry->legacy_vault_key, vault);
    if (!token) return token.take_failure();
    std::optional<std::string>& found = *token;
    // An entry with no stored token also gives none, leaving git to run without a header.
    if (!found) return std::optional<ResolvedCredential>();
    // The login name goes out trimmed, as the credential helper hands it to git.
    return std::optional<ResolvedCredential>(ResolvedCredential{key->username, std::move(*found)});
}

Result<std::optional<EnvPairs>> auth_env_for_url(const std::string& folder,
                                                 const std::optional<IdentityProfile>& identity,
                                                 std::string_view remote_url, TokenVault& vault) {
    // Each early return below hands back none, so git runs without the token variables.
    const std::optional<EnvPairs> plain;
    if (!identity) return plain;
    if (effective_auth_entries(*identity).empty()) return plain;
    if (remote_url.empty()) return plain;
    // Not trimmed first: an address with leading blanks is not one git uses.
    if (!starts_with(ascii_lower(remote_url), "https://")) return plain;
    // Only a covering repository or site entry goes on; any other match kind runs plainly.
    const AuthMatch match = auth_for_url(*identity, remote_url);
    if (match.kind != AuthMatch::Kind::RepositoryEntry && match.kind != AuthMatch::Kind::SiteEntry) return plain;

    // The job's copy of the identity may be stale: the file says whether the
    // identity still exists.
    IdentityResult<IdentityStore> store = load_identity_store();
    // A store that cannot be loaded is the one failure that stops the run before git starts.
    if (!store) return Failure{store.error().text()};

    IdentityResult<std::optional<ResolvedCredential>> credential =
        resolve_remote_auth(store->profiles, *identity, remote_url, vault);
    // Errors from resolve_remote_auth, the mismatch explanation included, are not passed on here;
    // git runs without the header.
    if (!credential.ok()) return plain;
    std::optional<ResolvedCredential>& resolved = *credential;
    if (!resolved) return plain;
    Result<std::vector<ConfigSetting>> settings = token_run_settings(folder, remote_url);
    // The token is wiped on this failure path as well as after the environment is built, so
    // neither way out leaves it in `resolved`.
    if (!settings) {
        platform::wipe_secret(resolved->token);
        return settings.take_failure();
    }
    EnvPairs env = authentication_environment(remote_url, *resolved, *settings);
    platform::wipe_secret(resolved->token);
    return std::optional<EnvPairs>(std::move(env));
}

Result<std::string> run_git_authenticated(const std::string& folder, std::vector<std::string> args,
                                          const std::optional<IdentityProfile>& identity, std::string_view remote_url,
                                          TokenVault& vault) {
    return run_git_authenticated_with_env(folder, std::move(args), {}, identity, remote_url, vault);
}

Result<std::string> run_git_authenticated_with_env(const std::string& folder, std::vector<std::string> args,
                                                   const EnvPairs& extra_env,
                                                   const std::optional<IdentityProfile>& identity,
                                                   std::string_view remote_url, TokenVault& vault) {
    Result<std::optional<EnvPairs>> env = auth_env_for_url(folder, identity, remote_url, vault);
    if (!env) return env.take_failure();
    // Without token variables, only extra_env goes to git.
    if (!env.value()) return run_git_with_env(folder, std::move(args), extra_env);
    EnvPairs& pairs = *env.value();
    // extra_env goes before the token variables; after git returns, every value, the copied extra
    // ones included, is wiped whether the run succeeded or not.
    pairs.insert(pairs.begin(), extra_env.begin(), extra_env.end());
    Result<std::string> output = run_git_with_env(folder, std::move(args), pairs);
    for (platform::EnvVar& pair : pairs) platform::wipe_secret(pair.value);
    return output;
}

}  // namespace tovik
