#include "git/count_job.hpp"

#include <string>
#include <vector>

#include "git/git_commands.hpp"
#include "git/outside_repository.hpp"
#include "git/parsers.hpp"
#include "git/repo_open.hpp"
#include "git/repository_settings.hpp"

namespace tovik {

void count_uncommitted_job(Sender<UncommittedCount> sender, std::string folder) {
    // A repository on the recent list may never have been opened: nothing
    // its own configuration names runs for a count, nor does a missing
    // object get fetched for it.
    // An entry whose ".git" was emptied is no repository: git would count
    // the changes of the repository around it.
    if (Status own = check_repository_of_its_own(folder); !own) {
        sender.send(UncommittedCount(Failure{own.take_error()}));
        return;
    }
    Result<ConfigOverrides> overrides = status_program_overrides(folder);
    if (!overrides) {
        sender.send(UncommittedCount(Failure{overrides.take_error()}));
        return;
    }
    // No --branch: only the entries matter here.
    std::vector<std::string> args = std::move(overrides->args);
    for (const char* arg : {"status", "--porcelain=2", "--untracked-files=all", "--ignore-submodules=dirty", "-z"})
        args.emplace_back(arg);
    EnvPairs env = std::move(overrides->env);
    for (platform::EnvVar& pair : no_transport_env()) env.push_back(std::move(pair));
    for (platform::EnvVar& pair : repository_search_stops_at(folder)) env.push_back(std::move(pair));
    Result<std::string> status = run_git_with_env(folder, std::move(args), env);
    if (!status) {
        sender.send(UncommittedCount(Failure{status.take_error()}));
        return;
    }
    const PorcelainStatus parsed = parse_porcelain_v2_status(status.value());
    sender.send(UncommittedCount(static_cast<uint32_t>(parsed.entries.size())));
}

}  // namespace tovik
