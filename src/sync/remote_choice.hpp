#pragma once
// Which remote the current branch talks to, and one configuration value of a
// repository, read without changing anything.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tovik {

inline constexpr std::string_view kSeveralRemotesWithoutOriginText =
    "当前分支没有设置跟踪远程，且仓库有多个远程（没有 origin）；请先配置当前分支的上游，避免从错误的远程获取。";

// The current branch's configured remote; without one (or on a detached
// HEAD) "origin" when it exists, else the only remote. None when the branch
// tracks a local branch (".") or the repository has no remote; a failure
// when there are several remotes and none is "origin".
Result<std::optional<std::string>> current_branch_remote(const std::string& folder);

inline constexpr std::string_view kInvalidRemoteNameText = "当前分支的远程名称无效；请检查仓库远程配置。";
inline constexpr std::string_view kCustomSshTransportText =
    "此仓库使用自定义 SSH 传输；tovik 暂不能保证该传输无交互，已跳过获取且未覆盖配置。请使用默认 OpenSSH、SSH agent 或 HTTPS 令牌认证。";

inline constexpr std::string_view kCustomRemoteProgramText =
    "此仓库的远程配置指定了自定义程序（uploadpack、receivepack 或传输协议）；tovik 不会在自动获取时运行仓库配置指定的程序，已跳过获取且未覆盖配置。需要时请手动拉取。";

// Whether git would reach `url` over SSH: the ssh:// and git+ssh:// schemes,
// and the short "host:path" form (no "://", a part of at least two bytes
// before the first ":" without "/" or "\\", so a drive letter is no host).
bool is_ssh_url(std::string_view url);

// The whole argument list of a fetch that nobody clicked (the automatic
// fetch of the open repository, the background fetch of the recent ones):
// it can never stop to ask anything, credential prompts off and, for an SSH
// remote, OpenSSH in batch mode with host keys checked; and it runs no
// program that the repository's configuration names: only the https, http,
// ssh, git and file transports are allowed, whatever the configuration
// allows besides. A name that git could read as an option is refused
// before anything runs; so is an SSH remote with its own transport program
// (environment or configuration), which this program cannot keep from
// prompting and never overrides, and a remote with its own upload-pack or
// receive-pack program. Nothing is written to the repository.
Result<std::vector<std::string>> build_fetch_args(const std::string& folder, const std::string& remote);

// `git config --get key`: the trimmed value (possibly empty), none when not
// set, or a failure text.
Result<std::optional<std::string>> git_config_value(const std::string& folder, std::string_view key);

}  // namespace tovik
