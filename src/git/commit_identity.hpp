#pragma once
// What a git run that commits as a chosen person is handed. git ranks
// `-c user.name=…`/`-c user.email=…` below author.* and committer.* in any
// configuration file and below GIT_AUTHOR_* / GIT_COMMITTER_* in the
// environment, so a work address kept as `author.email`, or exported by the
// shell the program was started from, would replace the chosen one. The
// child's own environment variables outrank all of them.

#include <string_view>

#include "git/git_runner.hpp"

namespace tovik {

// For a run that makes new commits: they are authored and committed by the
// person.
EnvPairs new_commit_identity_env(std::string_view name, std::string_view email);

// For a run that replays existing commits (a rebase, a cherry-pick): the
// person commits the copies, and each copy keeps its own author.
EnvPairs replay_identity_env(std::string_view name, std::string_view email);

}  // namespace tovik
