#pragma once
// The argument list of a fetch that can never stop to ask anything, and the
// test of whether a remote is reached over SSH. Nothing here changes the
// repository.

#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tovik {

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
// receive-pack program. Nothing is written to the repository. The remote's
// address comes with it, as `git remote get-url` gives it, so that the
// caller need not ask git again.
struct FetchCommand {
    std::vector<std::string> args;
    std::string url;
};
Result<FetchCommand> build_fetch_command(const std::string& folder, const std::string& remote);

}  // namespace tovik
