#pragma once
// What a snapshot takes from the repository's configuration, read with one
// `git config` run: the remotes' fetch refspecs, the repository's own
// `user.name` and `user.email`, and origin's address. Each value is the one
// the single commands give (`config --local --get user.name`,
// `remote get-url origin`, every remote's `remote.<name>.fetch`); where the
// listing cannot tell what `remote get-url` would answer, git is asked.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/remote_refspecs.hpp"
#include "git/repository_settings.hpp"

namespace tovik {

struct SnapshotSettings {
    std::vector<RemoteFetchRefspecs> remote_fetch_refspecs;
    // From the repository's own configuration file, as `config --local`
    // reads it: not from the files it includes, nor the worktree's file.
    // Trimmed; none when missing or blank.
    std::optional<std::string> user_name;
    std::optional<std::string> user_email;
    // What `git remote get-url origin` prints, trimmed; none where it fails
    // or prints nothing.
    std::optional<std::string> origin_address;
    // The listing cannot tell origin's address: `git remote get-url origin`
    // must be asked.
    bool origin_needs_git = false;
};

// The keys the listing asks for (an extended regular expression).
std::string_view snapshot_settings_pattern();

// The settings from the listing of `snapshot_settings_pattern()` read with
// origins. `origin_files_exist` tells whether the repository holds origin's
// file of remotes or of branches (the older places of a remote's address);
// none when that is unknown. It is asked only when the configuration gives
// origin no address.
SnapshotSettings snapshot_settings_of(const std::vector<ScopedSetting>& settings,
                                      const std::function<std::optional<bool>()>& origin_files_exist);

}  // namespace tovik
