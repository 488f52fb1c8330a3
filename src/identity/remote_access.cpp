/*
 * Reads the HTTPS remote of a repository's current branch, makes sure git outside the repository
 * would not rewrite that address again, and probes it with git ls-remote, either anonymously or
 * with an identity's token sent as a Basic Authorization header. Probe failures have the secrets
 * removed and are mapped to one advice text. verify_remote_access chains these steps: the probe
 * target, the credential lookup, the token probe, then an anonymous probe that can show the
 * repository is public. Every environment copy that held a secret, and the encoded credential, are
 * wiped once the run is over.
 */
#include "identity/remote_access.hpp"

#include <array>

#include <fmt/format.h>

#include "git/branch_remote.hpp"
#include "git/git_commands.hpp"
#include "git/outside_repository.hpp"
#include "git/redaction.hpp"
#include "git/repo_open.hpp"
#include "git/token_run_settings.hpp"
#include "git/url_authority.hpp"
#include "identity/auth_env.hpp"
#include "identity/auth_urls.hpp"
#include "platform/vault.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

constexpr std::string_view kNoRemoteText = "此仓库没有可检测的远程；请先配置 HTTPS 远程。";
constexpr std::string_view kRemoteNotHttpsText =
    "此仓库的远程不是 HTTPS；仅当前身份模式需要该身份保存的 HTTPS 令牌，SSH 和本地远程可在“全部仓库”中查看。";
constexpr std::string_view kRemoteNotSelfCoveredText = "此仓库的 HTTPS 远程地址无法匹配自身；请检查 Git 远程配置。";
constexpr std::string_view kRemoteInvalidTemplate =
    "此仓库的 HTTPS 远程地址无效。Git 实际选用的地址：{}。原因：{}。请检查仓库的远程配置及 URL 重写规则。";

constexpr std::string_view kNotActiveText = "此身份尚未启用；请先在左侧选择身份。";
constexpr std::string_view kVerifyNotHttpsText =
    "远程不是 HTTPS 地址；公开仓库检测和身份令牌验证仅支持 HTTPS，SSH 地址请直接使用系统 SSH 凭据。";
constexpr std::string_view kNoEntriesNote =
    "当前身份未配置 HTTPS 认证地址和用户名；请在“配置 → 身份与认证”中填写并保存。";
constexpr std::string_view kNotCoveredNote =
    "当前身份的 HTTPS 认证地址与此仓库远程地址不匹配；请切换身份或核对认证地址。";
constexpr std::string_view kNoTokenNote = "当前身份尚未保存访问令牌；请在“配置 → 身份与认证”中填写令牌并保存。";
constexpr std::string_view kAnonymousAlsoFailedTemplate = "{}\n\n此仓库也无法匿名读取：\n{}";
constexpr std::string_view kRewrittenAgainTemplate =
    "此仓库获取时使用的远程地址 {} 在仓库之外会被用户或系统的 Git 配置（如 url.<base>.insteadOf 重写规则）"
    "再次改写为 {}，检测将无法确认访问的是获取所用的服务器，已停止检测。请检查这些配置中的 URL 重写规则。";
constexpr std::string_view kRewriteUnknownTemplate = "无法确认 Git 对此仓库远程地址使用的 URL 重写规则，已停止检测：{}";

// Plain byte substring search that is case-sensitive; every caller lowers the text first.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (std::string_view needle : needles) {
        if (text.find(needle) != std::string_view::npos) return true;
    }
    return false;
}

bool is_https_url(std::string_view url) { return starts_with(ascii_lower(url), "https://"); }

// Unicode whitespace, the C0 controls, DEL and the C1 controls all end a word.
bool ends_first_word(char32_t cp) {
    return is_unicode_whitespace(cp) || cp < 0x20 || (cp >= 0x7f && cp <= 0x9f);
}

// Where the word that starts at `from` ends.
size_t word_end(std::string_view text, size_t from) {
    size_t end = from;
    while (end < text.size()) {
        size_t next = end;
        if (ends_first_word(next_code_point(text, next))) break;
        end = next;
    }
    return end;
}

// Only ASCII letters, digits, '-' and '.', 1 to 253 bytes long; bracketed IPv6, percent-escapes
// and non-ASCII hosts fail, and the whole address is then hidden.
bool is_simple_host(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.';
        if (!ok) return false;
    }
    return true;
}

// Runs one probe; the secrets are hidden from whatever git answers.
std::optional<std::string> run_probe(const ProbeTarget& target, const EnvPairs& probe_env,
                                     std::string_view first_secret, std::string_view second_secret) {
    // Each probe runs in its own folder outside any repository. The probe settings are appended
    // after that folder's environment, so they come last.
    Result<OutsideRepository> outside = OutsideRepository::make();
    if (!outside) return classify_probe_failure(outside.error(), first_secret, second_secret);
    EnvPairs env = outside->env();
    env.insert(env.end(), probe_env.begin(), probe_env.end());
    // "--" keeps a URL that starts with '-' from being read as an option.
    const std::vector<std::string> args = {"ls-remote", "--", target.url};
    Result<GitOutput> run = run_git_process(outside->folder(), args, env, kGitProbeTimeoutSecs);
    // Wiped before the result is examined, so every return path below runs with the copy already
    // cleared.
    for (platform::EnvVar& pair : env) platform::wipe_secret(pair.value);
    if (!run) return classify_probe_failure(run.error(), first_secret, second_secret);
    // Success is no message; any nonzero exit becomes an advice text.
    if (run->exit_code == 0) return std::nullopt;
    std::string text = decode_utf8_lossy(run->stderr_bytes);
    // Some failures print only to stdout; it is used when stderr is blank.
    if (trim(text).empty()) text = decode_utf8_lossy(run->stdout_bytes);
    return classify_probe_failure(text, first_secret, second_secret);
}

}  // namespace

std::string redact_remote_url(std::string_view url) {
    const std::string_view trimmed = trim(url);
    // The authority is taken from the first word only, so trailing text after a blank is ignored
    // here.
    const std::optional<UrlAuthority> authority = url_authority(trimmed.substr(0, word_end(trimmed, 0)));
    if (!authority) return std::string(kRemoteAddressHiddenText);
    const size_t sep = trimmed.find("://");
    // A user part may hold blanks up to its "@", where the host begins.
    const size_t from = user_information_end(trimmed, authority->begin).value_or(authority->begin);
    // The host candidate runs from the end of the user part to the next word end. The next three
    // steps cut the path, query or fragment, drop anything up to the last '@', and drop the port.
    std::string_view host = trimmed.substr(from, word_end(trimmed, from) - from);
    host = host.substr(0, host.find_first_of("/?#"));
    if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    host = host.substr(0, host.find(':'));
    if (sep == 5 && ascii_lower(trimmed.substr(0, 5)) == "https" && is_simple_host(host)) {
        return fmt::format("https://{}/…（路径和参数已隐藏）", host);
    }
    return std::string(kRemoteAddressHiddenText);
}

// Decides only whether an anonymous probe is worth trying after a token was refused. Its phrase
// list differs from the refused list in classify_probe_failure; for example, "permission denied"
// is not here.
bool is_auth_failure(std::string_view text) {
    return contains_any(ascii_lower(text),
                        {"authentication failed", "could not read username", "could not read password",
                         "terminal prompts disabled", "access denied", "http 401", "http 403",
                         "returned error: 401", "returned error: 403"});
}

std::string classify_probe_failure(std::string_view raw, std::string_view first_secret,
                                   std::string_view second_secret) {
    std::string text(raw);
    // An empty secret would match everywhere; there is nothing to hide then.
    if (!first_secret.empty()) text = redact_known_secret(text, first_secret);
    if (!second_secret.empty()) text = redact_known_secret(text, second_secret);
    const std::string words = sanitize_git_text(trim(text));

    const std::string lower = ascii_lower(words);
    std::string_view advice = kAdviceOther;
    // The first matching group wins. A text with both "http 403" and "could not resolve host" gets
    // the refused advice, and text matching no group gets the generic advice.
    if (contains_any(lower, {"the token username invalid"})) {
        advice = kAdviceTokenPairing;
    } else if (contains_any(lower, {"returned error: 401", "returned error: 403", "http 401", "http 403",
                                    "authentication failed", "access denied", "permission denied"})) {
        advice = kAdviceRefused;
    } else if (contains_any(lower, {"returned error: 404", "repository not found"})) {
        advice = kAdviceNotFound;
    } else if (contains_any(lower, {"could not resolve host", "failed to connect", "connection timed out",
                                    "network is unreachable", "ssl certificate", "certificate verify failed"})) {
        advice = kAdviceNoConnection;
    }
    // With nothing left after cleaning, only the advice is shown, without the "Git 返回" part.
    if (words.empty()) return std::string(advice);
    return fmt::format("{}\n\nGit 返回：{}", advice, words);
}

namespace {

// The settings as GIT_CONFIG_COUNT and its numbered pairs, then an empty
// GIT_CONFIG_PARAMETERS, which drops what a parent git passed on.
EnvPairs probe_config_env(const std::vector<ConfigSetting>& settings) {
    // Settings are numbered from index 0 to match GIT_CONFIG_COUNT. An empty value for
    // credential.helper or http.extraHeader resets that multi-valued list in git, which is how
    // these calls clear the user's own entries.
    EnvPairs env = {{"GIT_CONFIG_COUNT", std::to_string(settings.size())}};
    append_config_settings(env, 0, settings);
    env.push_back({"GIT_CONFIG_PARAMETERS", ""});
    return env;
}

}  // namespace

EnvPairs anonymous_probe_env(std::string_view remote_url) {
    // Without credentials means also without an Authorization header that the
    // user's own configuration adds to every request, or to this address:
    // git keeps a setting for the address over a general one.
    return probe_config_env({
        {"credential.helper", ""},
        {"http.extraHeader", ""},
        {fmt::format("credential.{}.helper", remote_url), ""},
        {fmt::format("http.{}.extraHeader", remote_url), ""},
    });
}

// Redirects are not followed, so a redirecting server fails the probe instead of another address
// being probed in its place. emptyAuth false stops git from trying empty credentials first.
EnvPairs token_probe_env(std::string_view remote_url, std::string_view basic_credential) {
    const std::string header_key = fmt::format("http.{}.extraHeader", remote_url);
    EnvPairs env = probe_config_env({
        {"credential.helper", ""},
        {"http.extraHeader", ""},
        {"http.followRedirects", "false"},
        {"http.emptyAuth", "false"},
        // The user's headers for this address go before the token's own.
        {header_key, ""},
        {header_key, fmt::format("Authorization: Basic {}", basic_credential)},
    });
    append_no_trace(env);
    return env;
}

std::optional<std::string> anonymous_probe(const ProbeTarget& target) {
    // Nothing secret takes part, so no secrets are passed for removal.
    return run_probe(target, anonymous_probe_env(target.url), {}, {});
}

std::optional<std::string> token_probe(const ProbeTarget& target, std::string_view username, std::string_view token) {
    // No repository's configuration is read outside one: only the user's and
    // the system's settings apply, and nothing needs putting back over it.
    std::string credential = basic_credential(username, token);
    // `credential` is kept only so it can be removed from output and wiped afterwards.
    EnvPairs env = token_probe_env(target.url, credential);
    std::optional<std::string> outcome = run_probe(target, env, token, credential);
    // run_probe wiped only its own copy; the pairs built here hold the encoded credential as well.
    for (platform::EnvVar& pair : env) platform::wipe_secret(pair.value);
    platform::wipe_secret(credential);
    return outcome;
}

Result<std::string> read_https_remote(const std::string& folder) {
    // Every git error text is sanitized before it is shown.
    Result<std::string> root = resolve_repo_root(folder);
    if (!root) return Failure{sanitize_git_text(root.error())};
    Result<std::optional<std::string>> remote = current_branch_remote(*root);
    if (!remote) return Failure{sanitize_git_text(remote.error())};
    // The current branch has no remote to check.
    if (!remote->has_value()) return Failure{std::string(kNoRemoteText)};
    // The name comes from the repository's configuration: "--" keeps a name
    // such as "--push" from being read as an option.
    Result<std::string> got = run_git_args(*root, {"remote", "get-url", "--", **remote});
    if (!got) return Failure{sanitize_git_text(got.error())};
    const std::string url(trim(*got));
    if (!is_https_url(url)) return Failure{std::string(kRemoteNotHttpsText)};
    // The remote must parse under the auth-address rules and cover itself. A parse error reports
    // the redacted address with the reason; an address that parses but does not cover itself gets
    // its own text.
    IdentityResult<bool> covers = auth_url_covers(url, url);
    if (!covers) {
        return Failure{fmt::format(kRemoteInvalidTemplate, redact_remote_url(url), covers.error().text())};
    }
    if (!*covers) return Failure{std::string(kRemoteNotSelfCoveredText)};
    return url;
}

Result<ProbeTarget> read_probe_target(const std::string& folder) {
    Result<std::string> url = read_https_remote(folder);
    if (!url) return url.take_failure();
    // The address is what fetch uses, rewritten once already by the rules
    // that match the configured one. Outside the repository git would apply
    // the user's and the system's rules to it a second time, and a chain of
    // two would send the probes to a server fetch never reaches.
    Result<OutsideRepository> outside = OutsideRepository::make();
    if (!outside) return outside.take_failure();
    EnvPairs env = outside->env();
    // The same settings as the anonymous probe, so the check runs with the user's helpers and
    // headers cleared.
    const EnvPairs settings = anonymous_probe_env(*url);
    env.insert(env.end(), settings.begin(), settings.end());
    // --get-url prints the address after the insteadOf rewriting and exits without contacting the
    // server.
    const std::vector<std::string> args = {"ls-remote", "--get-url", "--", *url};
    Result<GitOutput> run = run_git_process(outside->folder(), args, env, kGitProbeTimeoutSecs);
    if (!run) return Failure{fmt::format(kRewriteUnknownTemplate, run.error())};
    if (run->exit_code != 0) return Failure{fmt::format(kRewriteUnknownTemplate, git_failure_text(args, *run))};
    const std::string rewritten = decode_utf8_lossy(trim(run->stdout_bytes));
    // Any difference stops the check, and both addresses are shown redacted.
    if (rewritten != *url) {
        return Failure{fmt::format(kRewrittenAgainTemplate, redact_remote_url(*url), redact_remote_url(rewritten))};
    }
    return ProbeTarget{std::move(*url)};
}

Result<RemoteAccessResult> verify_remote_access(const std::string& folder, const IdentityProfile& identity,
                                                const IdentityStore& store, TokenVault& vault) {
    // Only the enabled identity can be checked, because only its token would be used.
    if (!store.active_id || *store.active_id != identity.id) return Failure{std::string(kNotActiveText)};
    Result<ProbeTarget> target = read_probe_target(folder);
    if (!target) return target.take_failure();
    const std::string& url = target->url;
    if (!is_https_url(url)) return Failure{std::string(kVerifyNotHttpsText)};

    IdentityResult<std::optional<ResolvedCredential>> resolved =
        resolve_remote_auth(store.profiles, identity, url, vault);
    // A lookup error and a missing credential both fall through to the anonymous path below.
    if (resolved && *resolved) {
        ResolvedCredential& credential = **resolved;
        std::optional<std::string> refused = token_probe(*target, credential.username, credential.token);
        // Wiped whatever the probe answered, before any return.
        platform::wipe_secret(credential.token);
        if (!refused) return RemoteAccessResult{url, false};
        // A refused token says nothing about a public repository.
        if (is_auth_failure(*refused) && !anonymous_probe(*target)) return RemoteAccessResult{url, true};
        return Failure{std::move(*refused)};
    }

    std::string_view note;
    // The note explains why no token was used. An identity with no entries gets the configure
    // note; an error choosing an entry is returned at once. A covering entry that yielded no
    // credential gets the missing-token note, and no covering entry gets the address-mismatch
    // note.
    if (effective_auth_entries(identity).empty()) {
        note = kNoEntriesNote;
    } else {
        IdentityResult<std::optional<AuthEntry>> best = best_auth_entry(identity, url);
        if (!best) {
            return Failure{sanitize_git_text(best.error().text())};
        }
        note = *best ? kNoTokenNote : kNotCoveredNote;
    }
    // Succeeding without credentials marks the repository public. Otherwise the note and the
    // anonymous failure are shown together.
    std::optional<std::string> anonymous = anonymous_probe(*target);
    if (!anonymous) return RemoteAccessResult{url, true};
    return Failure{fmt::format(kAnonymousAlsoFailedTemplate, note, *anonymous)};
}

}  // namespace tovik
