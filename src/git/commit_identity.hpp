#pragma once
// What a git run that commits as a chosen person is handed. git ranks
// `-c user.name=…`/`-c user.email=…` below author.* and committer.* in any
// configuration file and below GIT_AUTHOR_* / GIT_COMMITTER_* in the
// environment, so a work address kept as `author.email`, or exported by the
// shell the program was started from, would replace the chosen one. The
// child's own environment variables outrank all of them.

#include <optional>
#include <string>
#include <string_view>

#include "git/git_runner.hpp"
#include "util/result.hpp"

namespace tovik {

// The name or e-mail git writes into a commit for `text`. git silently
// drops every "<", ">" and line feed (they delimit the commit's person
// line), and strips from both ends every byte up to the space (blanks and
// control characters) and each of . , : ; " ' \. It looks at bytes, so a
// character beyond ASCII (a no-break or ideographic space, full-width
// punctuation, Chinese, emoji) is never touched by that. Then git checks the
// commit for UTF-8: each byte it does not take for UTF-8 (a malformed
// sequence, a surrogate, a noncharacter such as U+FFFE or U+FDD0) is read as
// Latin-1 and written as that character in UTF-8.
std::string ident_as_git_records(std::string_view text);

// The refusal of a name and e-mail of which git would record either one
// otherwise (or refuse a name with nothing left of it): it shows what git
// would record and why. None when git records both exactly as given.
std::optional<std::string> ident_recording_refusal(std::string_view name, std::string_view email);

// For a run that makes new commits: they are authored and committed by the
// person. Refused (ident_recording_refusal) when git would record the person
// otherwise, so no commit names somebody the user did not choose.
Result<EnvPairs> new_commit_identity_env(std::string_view name, std::string_view email);

// For a run that replays existing commits (a rebase, a cherry-pick): the
// person commits the copies, and each copy keeps its own author. Refused as
// above.
Result<EnvPairs> replay_identity_env(std::string_view name, std::string_view email);

}  // namespace tovik
