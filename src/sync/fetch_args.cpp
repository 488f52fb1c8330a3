#include "sync/fetch_args.hpp"

#include <optional>

#include "git/branch_remote.hpp"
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

constexpr std::string_view kBatchSshCommand =
    "core.sshCommand=ssh -o BatchMode=yes -o ConnectTimeout=15 -o StrictHostKeyChecking=yes";

// A custom SSH program or variant: any non-empty variable, or either setting
// present at all (even empty, since git then still departs from plain ssh).
Result<bool> uses_custom_ssh(const std::string& folder) {
    for (std::string_view name : {"GIT_SSH_COMMAND", "GIT_SSH", "GIT_SSH_VARIANT"}) {
        std::optional<std::string> value = platform::get_env(name);
        if (value && !value->empty()) return true;
    }
    for (std::string_view key : {"core.sshCommand", "ssh.variant"}) {
        Result<std::optional<std::string>> value = git_config_value(folder, key);
        if (!value) return value.take_failure();
        if (value->has_value()) return true;
    }
    return false;
}

}  // namespace

Result<std::vector<std::string>> build_fetch_args(const std::string& folder, const std::string& remote) {
    if ((!remote.empty() && remote.front() == '-') || remote.find_first_of("\r\n") != std::string::npos) {
        return Failure{std::string(kInvalidRemoteNameText)};
    }
    Result<std::string> url = run_git(folder, {"remote", "get-url", remote});
    if (!url) return url.take_failure();

    std::vector<std::string> args = {"-c", "credential.interactive=false", "-c", "core.askPass="};
    if (is_ssh_url(trim(*url))) {
        Result<bool> custom = uses_custom_ssh(folder);
        if (!custom) return custom.take_failure();
        if (*custom) return Failure{std::string(kCustomSshTransportText)};
        args.emplace_back("-c");
        args.emplace_back(kBatchSshCommand);
    }
    for (std::string_view word : {"fetch", "--prune", "--no-recurse-submodules", "--no-auto-gc", "--"}) {
        args.emplace_back(word);
    }
    args.push_back(remote);
    return args;
}

}  // namespace tovik
