#pragma once
// Starting diff loads from the UI thread. Each start counts a new
// generation, names the diff it wants, shows a placeholder and replaces
// diff_rx, so at most the latest load can deliver.

#include <optional>
#include <string>

namespace tovik {

struct App;

// The staged or unstaged changes of one working-tree file.
void load_worktree_diff_async(App& app, const std::string& path, bool staged);

// The changes of one commit, to one file or (no path) to the whole commit.
void load_commit_diff_async(App& app, const std::string& commit, const std::optional<std::string>& path);

// Whether the shown diff would come out the same if it were loaded again
// now: what its load read (see DiffBasis) is unchanged since it started.
// False whenever that cannot be told.
bool shown_diff_unchanged(const App& app);

// A new snapshot's turn for the shown diff, whose source it still shows:
// loaded again when what its load read has changed, or, while its load
// runs, left to that load's landing.
void follow_shown_diff(App& app);

// A load's turn once its text is shown: when what it read changed while it
// ran, it is loaded once more (see DiffLanding).
void recheck_landed_diff(App& app);

}  // namespace tovik
