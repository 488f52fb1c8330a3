#include "git/unattended_args.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "git/git_commands.hpp"
#include "platform/environment.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// A character of a URL scheme, as git tells them: a letter first, then
// letters, digits, "+", "-" and ".".
bool is_scheme_char(bool first, char c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The length of the scheme-like run at the front of `url`.
size_t scheme_length(std::string_view url) {
    size_t i = 0;
    while (i < url.size() && is_scheme_char(i == 0, url[i])) ++i;
    return i;
}

// "scheme://": git hands every scheme but its own native ones to a helper.
bool has_scheme(std::string_view url) {
    const size_t length = scheme_length(url);
    return length > 0 && url.substr(length).starts_with("://");
}

// "name::address": git runs the remote helper git-remote-{name}, or, where
// no such program exists, whatever the configuration calls "remote-{name}".
bool is_helper_address(std::string_view url) { return url.substr(scheme_length(url)).starts_with("::"); }

}  // namespace

bool is_ssh_url(std::string_view url) {
    for (std::string_view scheme : {"ssh://", "git+ssh://", "ssh+git://"}) {
        if (url.starts_with(scheme)) return true;
    }
    if (is_helper_address(url) || has_scheme(url)) return false;
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    const size_t slash = url.find('/');
    if (slash < colon) return false;
#ifdef _WIN32
    // Any one character before the colon is a drive there: `subst` can give
    // a drive any name, a digit or a letter outside ASCII (UTF-8) too.
    size_t drive = 1;
    if (static_cast<unsigned char>(url.front()) & 0x80) {
        while (drive < 4 && drive < url.size() && (static_cast<unsigned char>(url[drive]) & 0x80)) ++drive;
    }
    if (colon == drive) return false;
#endif
    return true;
}

std::optional<std::string> single_value_without_repository(const std::vector<ScopedSetting>& settings,
                                                           std::string_view key, std::string_view without_any,
                                                           bool repository_default) {
    bool own = repository_default;
    std::optional<std::string> chosen;
    for (const ScopedSetting& setting : settings) {
        if (setting.key != key) continue;
        if (repository_scope(setting.scope)) {
            own = true;
        } else {
            chosen = setting.value.value_or("");
            // A later choice of the user's outranks the repository's.
            own = false;
        }
    }
    if (!own) return std::nullopt;
    return fmt::format("{}={}", key, chosen.value_or(std::string(without_any)));
}

namespace {

// A connection silent for a minute (four unanswered keep-alives fifteen
// seconds apart) ends ssh, and with it git, as kHttpStallSecs does over HTTP.
constexpr std::string_view kBatchSshCommand =
    "core.sshCommand=ssh -o BatchMode=yes -o ConnectTimeout=15 -o StrictHostKeyChecking=yes "
    "-o ServerAliveInterval=15 -o ServerAliveCountMax=4";

constexpr std::array<std::string_view, 5> kUnattendedTransports = {"https", "http", "ssh", "git", "file"};

// Every setting that decides what an unattended run against a remote may
// start: the transports, the programs of a remote, SSH, the git:// proxy,
// credential helpers, hooks and alternate refs, the promisor remotes; and
// the remotes' addresses.
constexpr std::string_view kRemoteRunKeys =
    "^(protocol\\..*\\.allow|remote\\..*\\.(uploadpack|receivepack|vcs|url|promisor)|core\\.(sshcommand|gitproxy|"
    "hookspath|alternaterefscommand)|ssh\\.variant|credential\\.(.*\\.)?helper|extensions\\.partialclone)$";

bool has_key(const std::vector<ScopedSetting>& settings, std::string_view key, bool repository_own_only = false) {
    return std::any_of(settings.begin(), settings.end(), [&](const ScopedSetting& setting) {
        return setting.key == key && (!repository_own_only || repository_scope(setting.scope));
    });
}

// A custom SSH program or variant: any non-empty variable, or either setting
// present at all (even empty, since git then still departs from plain ssh).
bool uses_custom_ssh(const std::vector<ScopedSetting>& settings) {
    for (std::string_view name : {"GIT_SSH_COMMAND", "GIT_SSH", "GIT_SSH_VARIANT"}) {
        std::optional<std::string> value = platform::get_env(name);
        if (value && !value->empty()) return true;
    }
    return has_key(settings, "core.sshcommand") || has_key(settings, "ssh.variant");
}

// A program of the remote's own: for the other side of the transfer, which
// git runs through the shell for a local or SSH remote, or as its transport
// (a remote helper).
bool uses_custom_remote_program(const std::vector<ScopedSetting>& settings, const std::string& remote) {
    for (std::string_view name : {"uploadpack", "receivepack", "vcs"}) {
        if (has_key(settings, fmt::format("remote.{}.{}", remote, name))) return true;
    }
    return false;
}

// A proxy command of the repository's own for a git:// address. The first
// matching one wins, in the order git reads them, so a later setting cannot
// outrank it; only the variable, which the user sets, replaces them all.
bool uses_own_git_proxy(const std::vector<ScopedSetting>& settings, std::string_view url) {
    if (!url.starts_with("git://") || platform::get_env("GIT_PROXY_COMMAND")) return false;
    return has_key(settings, "core.gitproxy", true);
}

// The transports an unattended run may use, on its command line. A setting
// for one transport outranks protocol.allow wherever it was made, so every
// other transport the configuration allows by name is forbidden by name
// too; a name the command line cannot carry is refused.
Result<std::vector<std::string>> transport_args(const std::vector<ScopedSetting>& settings) {
    std::vector<std::string> args = {"-c", "protocol.allow=never"};
    for (std::string_view name : kUnattendedTransports) {
        args.emplace_back("-c");
        args.push_back(fmt::format("protocol.{}.allow=always", name));
    }
    constexpr std::string_view kHead = "protocol.";
    constexpr std::string_view kTail = ".allow";
    std::vector<std::string_view> named;
    for (const ScopedSetting& setting : settings) {
        const std::string_view key = setting.key;
        if (!key.starts_with(kHead) || !key.ends_with(kTail) || key.size() <= kHead.size() + kTail.size()) continue;
        const std::string_view name = key.substr(kHead.size(), key.size() - kHead.size() - kTail.size());
        if (std::find(kUnattendedTransports.begin(), kUnattendedTransports.end(), name) != kUnattendedTransports.end())
            continue;
        if (std::find(named.begin(), named.end(), name) != named.end()) continue;
        if (name.find('=') != std::string_view::npos) return Failure{std::string(kCustomRemoteProgramText)};
        named.push_back(name);
        args.emplace_back("-c");
        args.push_back(fmt::format("protocol.{}.allow=never", name));
    }
    return args;
}

bool is_credential_helper_key(std::string_view key) {
    return key.starts_with("credential.") && key.ends_with(".helper");
}

// The credential helpers: when the repository names any, the list starts
// empty on the command line and gets back the user's and the system's
// helpers in their order (each under its own key, for the addresses it was
// made for); else nothing need change.
std::vector<std::string> credential_args(const std::vector<ScopedSetting>& settings, UserCredentialHelpers helpers) {
    const bool own = std::any_of(settings.begin(), settings.end(), [](const ScopedSetting& setting) {
        return repository_scope(setting.scope) && is_credential_helper_key(setting.key);
    });
    if (helpers == UserCredentialHelpers::Keep && !own) return {};
    std::vector<std::string> args = {"-c", "credential.helper="};
    if (helpers == UserCredentialHelpers::Drop) return args;
    for (const ScopedSetting& setting : settings) {
        if (repository_scope(setting.scope) || !is_credential_helper_key(setting.key)) continue;
        // The command line splits a setting at its first "=": a key that
        // holds one (an address with a query) cannot be given back.
        if (setting.key.find('=') != std::string::npos) continue;
        args.emplace_back("-c");
        args.push_back(setting.value ? fmt::format("{}={}", setting.key, *setting.value) : setting.key);
    }
    return args;
}

// A value git reads as true: a key without `=`, or anything but the words
// and the number that say false (a value git rejects counts as true here).
bool promisor_value(const std::optional<std::string>& value) {
    if (!value) return true;
    const std::string lower = ascii_lower(*value);
    return !(lower.empty() || lower == "false" || lower == "no" || lower == "off" || lower == "0");
}

bool promisor_other_than(const std::vector<ScopedSetting>& settings, const std::string& remote) {
    constexpr std::string_view kHead = "remote.";
    constexpr std::string_view kTail = ".promisor";
    for (const ScopedSetting& setting : settings) {
        const std::string_view key = setting.key;
        // Every value counts: git takes the last partialClone, but a later
        // promisor = false does not take back an earlier true.
        if (key == "extensions.partialclone") {
            if (setting.value != remote) return true;
        } else if (key.starts_with(kHead) && key.ends_with(kTail) && key.size() > kHead.size() + kTail.size()) {
            const std::string_view name = key.substr(kHead.size(), key.size() - kHead.size() - kTail.size());
            if (name != remote && promisor_value(setting.value)) return true;
        }
    }
    return false;
}

}  // namespace

Result<UnattendedRemote> unattended_remote_args(const std::string& folder, const std::string& remote,
                                                std::string_view url, UserCredentialHelpers helpers) {
    Result<std::vector<ScopedSetting>> settings = read_scoped_settings(folder, kRemoteRunKeys);
    if (!settings) return settings.take_failure();
    if (uses_custom_remote_program(*settings, remote) || is_helper_address(url)) {
        return Failure{std::string(kCustomRemoteProgramText)};
    }
    Result<std::vector<std::string>> transports = transport_args(*settings);
    if (!transports) return transports.take_failure();
    if (uses_own_git_proxy(*settings, url)) return Failure{std::string(kCustomRemoteProgramText)};
    if (is_ssh_url(url) && uses_custom_ssh(*settings)) return Failure{std::string(kCustomSshTransportText)};

    UnattendedRemote out;
    std::vector<std::string>& args = out.config_args;
    args = {"-c", "credential.interactive=false", "-c", "core.askPass="};
    args.insert(args.end(), transports->begin(), transports->end());
    // Also where the address does not look like SSH: a program of the
    // repository's own never stands in for ssh, however git reads the address.
    args.emplace_back("-c");
    args.emplace_back(kBatchSshCommand);
    const std::vector<std::string> credentials = credential_args(*settings, helpers);
    args.insert(args.end(), credentials.begin(), credentials.end());
    // A hook folder that holds nothing on any system stands in for the
    // repository's own, and an alternate refs command that starts nothing
    // for the repository's: the alternates' refs then go unread, which only
    // makes the negotiation with the remote longer.
    for (const std::optional<std::string>& pair :
         {single_value_without_repository(*settings, "core.hookspath", "/dev/null", true),
          single_value_without_repository(*settings, "core.alternaterefscommand", "")}) {
        if (!pair) continue;
        args.emplace_back("-c");
        args.push_back(*pair);
    }
    const std::string url_key = fmt::format("remote.{}.url", remote);
    for (const ScopedSetting& setting : *settings) {
        if (setting.key != url_key || !setting.value) continue;
        out.configured_url = *setting.value;
        break;
    }
    out.promisor_elsewhere = promisor_other_than(*settings, remote);
    return out;
}

}  // namespace tovik
