#pragma once
// What a git run that nobody clicked takes from the configuration. A
// repository's own configuration (.git/config, config.worktree and the
// files they include) is input nobody chose: in such a run it names no
// program that runs. The user's and the system's configuration keep their
// effect. Here: the settings read together with where they were made, the
// test of whether git reaches an address over SSH, and the command-line
// settings of an unattended run against a remote (a fetch, a probe) with the
// refusals of what such a run cannot do without.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/repository_settings.hpp"
#include "util/result.hpp"

namespace tovik {

inline constexpr std::string_view kCustomSshTransportText =
    "此仓库使用自定义 SSH 传输；tovik 暂不能保证该传输无交互，已跳过获取且未覆盖配置。请使用默认 OpenSSH、SSH agent 或 "
    "HTTPS 令牌认证。";

inline constexpr std::string_view kCustomRemoteProgramText =
    "此仓库的远程配置指定了自定义程序（uploadpack、receivepack 或传输协议）；tovik "
    "不会在自动获取时运行仓库配置指定的程序，已跳过获取且未覆盖配置。需要时请手动拉取。";

// Whether git would reach `url` over SSH, read as git reads it: the ssh://,
// git+ssh:// and ssh+git:// schemes (letter case as written), and an address
// with no scheme whose first ":" comes before any "/" ("host:path", a host of
// one letter too), except on Windows a drive ("C:...", any one character
// before the colon). A "name::address" goes to a remote helper, never to ssh.
bool is_ssh_url(std::string_view url);

// For a setting that holds one value (the last one read wins): "key=value"
// for the command line that keeps the repository's own value of `key` out
// of a run, or none when the repository sets no value that would be used.
// The value is the one the rest of the configuration gives, else
// `without_any`. `key` is spelt canonically; `repository_default` says that
// git takes something from the repository even where nothing sets the key
// (the hooks folder inside the repository).
std::optional<std::string> single_value_without_repository(const std::vector<ScopedSetting>& settings,
                                                           std::string_view key, std::string_view without_any,
                                                           bool repository_default = false);

// Whether the credential helpers the user's and the system's configuration
// name take part in the run. A run whose environment drops every helper
// itself (the probes) wants none.
enum class UserCredentialHelpers { Keep, Drop };

struct UnattendedRemote {
    // "-c", "key=value" pairs, for the front of git's arguments.
    std::vector<std::string> config_args;
    // The remote's first address as its configuration holds it, before
    // any insteadOf rewrite; empty when no configuration holds one.
    std::string configured_url;
    // Whether git may fetch a missing object from a remote other than
    // `remote`. A repository that lacks objects it was promised (a partial
    // clone) has any git run that reads one fetch it from its promisor
    // remotes (`extensions.partialClone`, `remote.<name>.promisor`), a
    // fetch's walk over the local history too. The fetched remote's programs
    // and address are what these settings check; another promisor is not
    // checked (its upload-pack, a remote helper by address or setting, or an
    // address that extensions.partialClone names outright), so a run that
    // reads objects is refused with kCustomRemoteProgramText where this holds.
    bool promisor_elsewhere = false;
};

// The settings under which git may run against `remote`, reached at `url`
// (the address after git's rewriting, as `git remote get-url` prints it),
// when nobody clicked: nothing can ask anything (credential prompts off,
// OpenSSH in batch mode with host keys checked whatever the address), only
// the https, http, ssh, git and file transports, whatever the configuration
// allows besides, and none of the programs the repository's own
// configuration names: its credential helpers, hooks folder (and the hooks
// inside the repository) and alternate refs command are left out, the
// user's and the system's kept. Refused before anything runs, with the
// texts above: a remote with a program of its own (upload-pack,
// receive-pack, a remote helper by setting or as "name::address"), a git://
// address through a proxy command of the repository's own, and an SSH
// address with a transport program of its own (environment or any
// configuration), which this program cannot keep from prompting and never
// overrides.
Result<UnattendedRemote> unattended_remote_args(const std::string& folder, const std::string& remote,
                                                std::string_view url, UserCredentialHelpers helpers);

}  // namespace tovik
