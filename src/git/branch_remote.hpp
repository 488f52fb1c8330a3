#pragma once
// Which remote the current branch talks to, a remote's one address, and one
// configuration value of a repository, read without changing anything.

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tovik {

inline constexpr std::string_view kSeveralRemotesWithoutOriginText =
    "当前分支没有设置跟踪远程，且仓库有多个远程（没有 origin）；请先配置当前分支的上游，避免从错误的远程获取。";

// The current branch's configured remote; without one (or on a detached
// HEAD) "origin" when it exists, else the only remote. None when the branch
// tracks a local branch (".") or the repository has no remote; a failure
// when there are several remotes and none is "origin".
Result<std::optional<std::string>> current_branch_remote(const std::string& folder);

// `git config --get key`: the trimmed value (possibly empty), none when not
// set, or a failure text.
Result<std::optional<std::string>> git_config_value(const std::string& folder, std::string_view key);

// The remote's one address: one fetch address, one push address, the same
// text. Otherwise `refusal`; a failed git run gives its failure text.
Result<std::string> read_single_remote_url(const std::string& root, const std::string& remote,
                                           std::string_view refusal);

}  // namespace tovik
