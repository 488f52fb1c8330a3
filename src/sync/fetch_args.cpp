#include "sync/fetch_args.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "git/git_commands.hpp"
#include "platform/environment.hpp"
#include "util/text.hpp"

namespace tovik {

bool is_ssh_url(std::string_view url) {
    if (starts_with(url, "ssh://") || starts_with(url, "git+ssh://")) return true;
    if (url.find("://") != std::string_view::npos) return false;
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    const std::string_view host = url.substr(0, colon);
    return host.find('/') == std::string_view::npos && host.find('\\') == std::string_view::npos;
}

namespace {

// A connection silent for a minute (four unanswered keep-alives fifteen
// seconds apart) ends ssh, and with it git, as kHttpStallSecs does over HTTP.
constexpr std::string_view kBatchSshCommand =
    "core.sshCommand=ssh -o BatchMode=yes -o ConnectTimeout=15 -o StrictHostKeyChecking=yes "
    "-o ServerAliveInterval=15 -o ServerAliveCountMax=4";

constexpr std::array<std::string_view, 5> kUnattendedTransports = {"https", "http", "ssh", "git", "file"};

// The settings that decide whether an unattended fetch may run, read in one
// git run: every setting that names a transport, a pack program of a remote
// or an SSH program. Keys come back as git spells them canonically (section
// and name in lower case, the remote's name as written).
Result<std::vector<std::string>> fetch_setting_keys(const std::string& folder) {
    const std::vector<std::string> list = {
        "config", "--null", "--get-regexp",
        "^(protocol\\..*\\.allow|remote\\..*\\.(uploadpack|receivepack)|core\\.sshcommand|ssh\\.variant)$"};
    Result<GitOutput> run = run_git_process(folder, list, {}, kGitTimeoutSecs);
    if (!run) return run.take_failure();
    std::vector<std::string> keys;
    if (run->exit_code == 1) return keys;
    if (run->exit_code != 0) return Failure{git_failure_text(list, *run)};
    const std::string entries = decode_utf8_lossy(run->stdout_bytes);
    for (std::string_view entry : split(entries, '\0')) {
        if (entry.empty()) continue;
        keys.emplace_back(entry.substr(0, entry.find('\n')));
    }
    return keys;
}

// A custom SSH program or variant: any non-empty variable, or either setting
// present at all (even empty, since git then still departs from plain ssh).
bool uses_custom_ssh(const std::vector<std::string>& keys) {
    for (std::string_view name : {"GIT_SSH_COMMAND", "GIT_SSH", "GIT_SSH_VARIANT"}) {
        std::optional<std::string> value = platform::get_env(name);
        if (value && !value->empty()) return true;
    }
    return std::any_of(keys.begin(), keys.end(),
                       [](const std::string& key) { return key == "core.sshcommand" || key == "ssh.variant"; });
}

// A program of the remote's own for the other side of the transfer; git
// runs it, through the shell, for a local or SSH remote.
bool uses_custom_pack_program(const std::vector<std::string>& keys, const std::string& remote) {
    const std::string upload = fmt::format("remote.{}.uploadpack", remote);
    const std::string receive = fmt::format("remote.{}.receivepack", remote);
    return std::any_of(keys.begin(), keys.end(),
                       [&](const std::string& key) { return key == upload || key == receive; });
}

// The transports an unattended fetch may use, on its command line. A
// setting for one transport outranks protocol.allow wherever it was made,
// so every other transport the configuration allows by name is forbidden
// by name too; a name the command line cannot carry is refused.
Result<std::vector<std::string>> transport_args(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"-c", "protocol.allow=never"};
    for (std::string_view name : kUnattendedTransports) {
        args.emplace_back("-c");
        args.push_back(fmt::format("protocol.{}.allow=always", name));
    }
    constexpr std::string_view kHead = "protocol.";
    constexpr std::string_view kTail = ".allow";
    for (std::string_view key : keys) {
        if (!key.starts_with(kHead) || !key.ends_with(kTail) || key.size() <= kHead.size() + kTail.size()) continue;
        const std::string_view name = key.substr(kHead.size(), key.size() - kHead.size() - kTail.size());
        if (std::find(kUnattendedTransports.begin(), kUnattendedTransports.end(), name) != kUnattendedTransports.end())
            continue;
        if (name.find('=') != std::string_view::npos) return Failure{std::string(kCustomRemoteProgramText)};
        args.emplace_back("-c");
        args.push_back(fmt::format("protocol.{}.allow=never", name));
    }
    return args;
}

}  // namespace

Result<FetchCommand> build_fetch_command(const std::string& folder, const std::string& remote) {
    if ((!remote.empty() && remote.front() == '-') || remote.find_first_of("\r\n") != std::string::npos) {
        return Failure{std::string(kInvalidRemoteNameText)};
    }
    Result<std::string> url_output = run_git(folder, {"remote", "get-url", remote});
    if (!url_output) return url_output.take_failure();
    std::string url(trim(*url_output));

    Result<std::vector<std::string>> keys = fetch_setting_keys(folder);
    if (!keys) return keys.take_failure();
    if (uses_custom_pack_program(*keys, remote)) return Failure{std::string(kCustomRemoteProgramText)};
    Result<std::vector<std::string>> transports = transport_args(*keys);
    if (!transports) return transports.take_failure();

    std::vector<std::string> args = {"-c", "credential.interactive=false", "-c", "core.askPass="};
    args.insert(args.end(), transports->begin(), transports->end());
    if (is_ssh_url(url)) {
        if (uses_custom_ssh(*keys)) return Failure{std::string(kCustomSshTransportText)};
        args.emplace_back("-c");
        args.emplace_back(kBatchSshCommand);
    }
    for (std::string_view word : {"fetch", "--prune", "--no-recurse-submodules", "--no-auto-gc", "--"}) {
        args.emplace_back(word);
    }
    args.push_back(remote);
    return FetchCommand{std::move(args), std::move(url)};
}

}  // namespace tovik
