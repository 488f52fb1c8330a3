#pragma once
// What a git run that carries a token takes from the repository's own
// configuration (.git/config, config.worktree and the files they include):
// nothing that decides where its HTTP connection goes or how far the
// server's certificate is trusted. For every such setting the repository
// names, in any of its forms (`http.<key>`, `http.<url>.<key>`,
// `remote.<name>.proxy`), the run gets the same key once more after every
// configuration file, with the value the user's and the system's
// configuration give for the address, or git's own default. A setting given
// again under the same key outranks the file's, however specific its URL
// is, as git lets the later of two equally specific settings win. The
// user's and the system's configuration and the environment keep their
// effect; the repository's settings of every other kind stay.

#include <string>
#include <string_view>
#include <vector>

#include "git/git_runner.hpp"
#include "util/result.hpp"

namespace tovik {

// One configuration entry for git's command scope.
struct ConfigSetting {
    std::string key;
    std::string value;
};

// The settings for a token run of git in `folder` against `url`, the remote
// address the token is bound to; empty when the repository names none. A
// failure when git cannot read the configuration: the run must not start.
Result<std::vector<ConfigSetting>> token_run_settings(const std::string& folder, std::string_view url);

// Appends `settings` to `env` as the numbered GIT_CONFIG_KEY_n and
// GIT_CONFIG_VALUE_n pairs, from n = `first` on.
void append_config_settings(EnvPairs& env, size_t first, const std::vector<ConfigSetting>& settings);

}  // namespace tovik
