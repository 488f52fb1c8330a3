#pragma once

#include "app/app.hpp"
#include "worktree/hunk_rollback.hpp"

namespace tovik {

// The source of the diff on screen when its hunks may be rolled back: the
// unstaged diff of a working-tree file, or the diff of one file of the
// selected history commit. None for every other diff.
std::optional<HunkSource> build_hunk_rollback_request(const App& app);

// Whether the rollback buttons, when shown, can be clicked now.
bool hunk_rollback_enabled(const App& app);

// What the diff view's clicks turn into: a pending request, a message, or
// nothing.
void request_hunk_rollback(App& app, size_t index);
void request_file_rollback(App& app);

// Settles the confirmation after its frame: cancel drops the request;
// confirm takes it out and starts the job unless an operation runs (then it
// is dropped). Returns whether the job started.
bool settle_hunk_rollback_confirmation(App& app, bool cancel, bool confirm);


}  // namespace tovik
