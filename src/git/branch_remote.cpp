/*
 * Runs git in a repository folder to read one configuration value, choose the current branch's
 * remote and read a remote's single address, changing nothing. Every run goes through run_git or
 * run_git_process, and a failed run is returned as its failure.
 */
#include "git/branch_remote.hpp"

#include <vector>

#include <fmt/format.h>

#include "git/git_commands.hpp"
#include "git/git_runner.hpp"
#include "git/output_lines.hpp"
#include "util/text.hpp"

namespace tovik {

// Runs `git config --get` directly to see its exit code: 1 means the key is not set and gives
// none, while any other non-zero code gives a failure with git's output.
Result<std::optional<std::string>> git_config_value(const std::string& folder, std::string_view key) {
    const std::vector<std::string> args = {"config", "--get", std::string(key)};
    Result<GitOutput> run = run_git_process(folder, args, {}, kGitTimeoutSecs);
    if (!run) return run.take_failure();
    if (run->exit_code == 1) return std::optional<std::string>();
    if (run->exit_code != 0) return Failure{git_failure_text(args, *run)};
    // The output is decoded lossily as UTF-8 and trimmed, so a value that is set but blank comes
    // back as an empty string.
    return std::optional<std::string>(std::string(trim(decode_utf8_lossy(run->stdout_bytes))));
}

// Falls back to the remote list when symbolic-ref fails, when the branch has no remote setting, or
// when that setting is empty. A failed config read stops with its failure instead.
Result<std::optional<std::string>> current_branch_remote(const std::string& folder) {
    // A detached HEAD has no branch configuration: go straight to the list.
    Result<std::string> branch = run_git(folder, {"symbolic-ref", "--quiet", "--short", "HEAD"});
    if (branch) {
        const std::string name(trim(*branch));
        Result<std::optional<std::string>> remote = git_config_value(folder, fmt::format("branch.{}.remote", name));
        if (!remote) return remote;
        if (remote->has_value()) {
            const std::string& value = **remote;
            // A remote of "." means the branch tracks a local branch, so there is no remote to
            // use.
            if (value == ".") return std::optional<std::string>();
            if (!value.empty()) return remote;
        }
    }

    Result<std::string> listed = run_git(folder, {"remote"});
    if (!listed) return listed.take_failure();
    std::vector<std::string> names;
    for (std::string_view line : split(*listed, '\n')) {
        // Strips a carriage return so that CRLF output still compares equal; "origin" wins as soon
        // as it is seen, even after other names.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (line == "origin") return std::optional<std::string>("origin");
        names.emplace_back(line);
    }
    if (names.empty()) return std::optional<std::string>();
    // For example, remotes "upstream" and "fork" with no origin give the failure, while a lone
    // "upstream" is returned.
    if (names.size() == 1) return std::optional<std::string>(names.front());
    return Failure{std::string(kSeveralRemotesWithoutOriginText)};
}

Result<std::string> read_single_remote_url(const std::string& root, const std::string& remote,
                                           std::string_view refusal) {
    Result<std::string> fetch = run_git(root, {"remote", "get-url", "--all", remote});
    if (!fetch) return fetch.take_failure();
    Result<std::string> push = run_git(root, {"remote", "get-url", "--push", "--all", remote});
    if (!push) return push.take_failure();
    const std::vector<std::string> fetch_urls = collect_output_lines(fetch.value());
    const std::vector<std::string> push_urls = collect_output_lines(push.value());
    // For example, a remote whose push address differs from its fetch address, or one with two
    // fetch addresses, gets the caller's refusal.
    if (fetch_urls.size() != 1 || push_urls.size() != 1 || fetch_urls.front() != push_urls.front())
        return Failure{std::string(refusal)};
    return fetch_urls.front();
}

}  // namespace tovik
