#pragma once
// What a push tells the user besides its result: why it does not start when
// there is nothing sensible to push, what it did once it succeeded, and what
// to do when the server turned it down because the remote moved on.

#include <optional>
#include <string>
#include <string_view>

#include "git/repo_types.hpp"

namespace tovik {

inline constexpr std::string_view kInSyncNote = "当前分支已与远程同步，无需推送。";

// Appends "当前分支已与远程同步，无需推送。".
void append_in_sync_note(std::string& text);

// The hint that stops a push before it starts: nothing to push, or the
// remote has commits to pull first. None when the push may go ahead, and
// whenever the counts against the upstream are unknown.
std::optional<std::string> push_preflight_message(const RepoSnapshot& snapshot);

// Shown after a push succeeded: where the branch went, and that it now
// tracks that branch when the push set the upstream.
std::string push_success_hint(std::string_view branch, std::string_view remote, std::string_view remote_branch,
                              bool set_upstream);

// Whether git's failure text says the server refused the update because
// the remote branch holds commits the local one lacks (someone pushed first).
bool is_push_rejected_as_behind(std::string_view failure_text);

// A push failure as the user sees it: a rejection because the remote moved
// on is explained with what to do, followed by git's text; any other failure
// is git's text unchanged.
std::string diagnose_push_failure(std::string_view failure_text);

}  // namespace tovik
