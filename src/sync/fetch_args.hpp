#pragma once
// The argument list of a fetch that can never stop to ask anything and runs
// no program the repository names. Nothing here changes the repository.

#include <string>
#include <string_view>
#include <vector>

#include "git/unattended_args.hpp"
#include "util/result.hpp"

namespace tovik {

inline constexpr std::string_view kInvalidRemoteNameText = "当前分支的远程名称无效；请检查仓库远程配置。";

// The whole argument list of a fetch that nobody clicked (the automatic
// fetch of the open repository, the background fetch of the recent ones):
// the settings of unattended_remote_args (git/unattended_args.hpp) with
// their refusals, then the fetch itself, which prunes, leaves submodules
// alone and starts no maintenance. A name that git could read as an option
// is refused before anything runs. Nothing is written to the repository.
// The remote's address comes with it, as `git remote get-url` gives it, so
// that the caller need not ask git again.
struct FetchCommand {
    std::vector<std::string> args;
    std::string url;
};
Result<FetchCommand> build_fetch_command(const std::string& folder, const std::string& remote);

}  // namespace tovik
