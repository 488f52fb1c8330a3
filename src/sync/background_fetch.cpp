#include <limits>
#include <variant>

#include "git/branch_remote.hpp"
#include "git/git_commands.hpp"
#include "git/git_runner.hpp"
#include "git/left_right_counts.hpp"
#include "git/redaction.hpp"
#include "git/repo_open.hpp"
#include "identity/auth_env.hpp"
#include "sync/background_fetch.hpp"
#include "sync/fetch_args.hpp"
#include "sync/sync_types.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

FetchRemoteResult fetch_and_count(const std::string& path, const std::optional<IdentityProfile>& identity) {
    if (!is_git_repository_dir(path)) return FetchCounts();
    // An entry whose ".git" was emptied is no repository: git would fetch
    // the repository around it.
    if (Status own = check_repository_of_its_own(path); !own) return own.take_failure();
    Result<std::optional<std::string>> remote = current_branch_remote(path);
    if (!remote) return remote.take_failure();
    if (!remote->has_value()) return FetchCounts();
    const std::string& name = **remote;
    Result<FetchCommand> command = build_fetch_command(path, name);
    if (!command) return command.take_failure();
    const std::string& url = command->url;

    // The identity's token goes only to a remote one of its entries covers.
    std::optional<IdentityProfile> used;
    if (identity) {
        IdentityResult<std::optional<AuthEntry>> entry = best_auth_entry(*identity, url);
        if (entry && entry->has_value()) used = identity;
    }
    Result<std::string> fetched = run_git_authenticated(path, std::move(command->args), used, url);
    if (!fetched) return fetched.take_failure();

    // The count reads the history of both sides and needs no network: a
    // commit missing from a partial clone is not fetched for it.
    Result<GitOutput> upstream =
        run_git_process(path, {"rev-parse", "--verify", "--quiet", "@{upstream}"}, no_transport_env(), kGitTimeoutSecs);
    if (!upstream) return upstream.take_failure();
    if (upstream->exit_code != 0) return FetchCounts();
    Result<std::string> counted =
        run_git_with_env(path, {"rev-list", "--left-right", "--count", "HEAD...@{upstream}"}, no_transport_env());
    if (!counted) return counted.take_failure();
    std::optional<AheadBehind> counts = parse_left_right_counts(*counted);
    if (!counts) return Failure{std::string(kUnreadableCountsText)};
    return FetchCounts(*counts);
}

}  // namespace

void fetch_remote_state(Sender<FetchRemoteResult> sender, std::string repo_path,
                        std::optional<IdentityProfile> identity) {
    FetchRemoteResult result = fetch_and_count(repo_path, identity);
    if (!result) result = Failure{sanitize_git_text(result.error())};
    sender.send(std::move(result));
}

}  // namespace tovik
