#pragma once
// What a repository's own configuration says, told apart from what the user
// and the system configured. git reports the scope of every value it reads,
// and a file pulled in by `include.path` or `includeIf` takes the scope of
// the file that includes it, so "local" and "worktree" cover everything the
// repository brings along. Runs that nobody clicked keep the programs the
// user installed and leave out those the repository names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/git_runner.hpp"
#include "util/result.hpp"

namespace tovik {

struct ScopedSetting {
    std::string scope;                 // as git names it: system, global, local, worktree, command
    std::string key;                   // section and name in lower case, a subsection as written
    std::optional<std::string> value;  // none for a key written without `=`
    std::string origin{};              // read with origins only: where git read it, such as "file:.git/config"
    bool operator==(const ScopedSetting&) const = default;
};

// Whether a value of `scope` comes from the repository rather than from the
// user or the system. A scope git may add later counts as the repository's.
bool repository_scope(std::string_view scope);

// The records of `git config --show-scope --null --get-regexp`, in the order
// git printed them (the last value of a key is the one in effect); with
// `with_origins`, those of the same listing with `--show-origin` too.
std::vector<ScopedSetting> parse_scoped_settings(std::string_view output, bool with_origins = false);

// Every value whose key matches the extended regular expression `pattern`,
// read in `folder` (none is a success); git's failure text otherwise. With
// `with_origins`, each record also says where git read it.
Result<std::vector<ScopedSetting>> read_scoped_settings(const std::string& folder, std::string_view pattern,
                                                        bool with_origins = false);

// Global options for git's command line and the environment they read.
struct ConfigOverrides {
    std::vector<std::string> args;
    EnvPairs env;
};

// The overrides under which a `git status` in `folder` starts no program
// that the repository's own configuration names: the file-system monitor
// (`core.fsmonitor`) and the clean and process filters of every driver
// (`filter.<driver>.clean` / `.process`) that .gitattributes may attach to
// a file whose stat data changed. Where the user's or the system's
// configuration has a value for the same key, that value comes back; where
// it has none, the setting is emptied, and the driver is no longer
// `required`, since git would otherwise stop at the first file it names.
// Such a status must not record what it found in the index, and the
// runner's environment sees to that (GIT_OPTIONAL_LOCKS=0): a file whose
// filter was left out is compared by its bytes, and stat data written after
// that would hide a change from the next status that runs the filter, as a
// terminal's does. Submodules read their
// own configuration, which these overrides do not cover: the caller keeps
// git out of their working trees (`--ignore-submodules=dirty`).
Result<ConfigOverrides> status_program_overrides(const std::string& folder);

}  // namespace tovik
