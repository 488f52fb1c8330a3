/*
 * Builds an unattended fetch of one remote. It checks the name, asks git for the remote's URL,
 * takes the settings from unattended_remote_args, and appends the fetch words, returning the
 * arguments with the URL.
 */
#include "sync/fetch_args.hpp"

#include "git/git_commands.hpp"
#include "util/text.hpp"

namespace tovik {

Result<FetchCommand> build_fetch_command(const std::string& folder, const std::string& remote) {
    // A name starting with '-' could be read by git as an option, and names holding a line break
    // are refused too, before git runs.
    if ((!remote.empty() && remote.front() == '-') || remote.find_first_of("\r\n") != std::string::npos) {
        return Failure{std::string(kInvalidRemoteNameText)};
    }
    Result<std::string> url_output = run_git(folder, {"remote", "get-url", remote});
    if (!url_output) return url_output.take_failure();
    std::string url(trim(*url_output));

    Result<UnattendedRemote> unattended = unattended_remote_args(folder, remote, url, UserCredentialHelpers::Keep);
    if (!unattended) return unattended.take_failure();
    if (unattended->promisor_elsewhere) return Failure{std::string(kCustomRemoteProgramText)};
    std::vector<std::string> args = std::move(unattended->config_args);
    // The '--' ends the options, so the remote name after it is always taken as a positional
    // argument.
    for (std::string_view word : {"fetch", "--prune", "--no-recurse-submodules", "--no-auto-gc", "--"}) {
        args.emplace_back(word);
    }
    args.push_back(remote);
    return FetchCommand{std::move(args), std::move(url)};
}

}  // namespace tovik
