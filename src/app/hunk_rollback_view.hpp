#pragma once
// The confirmation window of a hunk rollback, drawn by the frame while a
// request is pending.

#include "ui/window_port.hpp"
#include "worktree/hunk_rollback.hpp"
#include "app/hunk_rollback_actions.hpp"

namespace tovik {

struct App;

// The window's content; sets `cancel` or `confirm` on a button click.
void show_hunk_rollback_confirm(const HunkRollbackConfirmTexts& texts, bool busy, float width, bool& cancel,
                                bool& confirm);

// Shows the window while `hunk_rollback_request` is set and settles the
// answer: a confirm starts the job, a cancel, Escape or a backdrop click drops
// the request.
void host_hunk_rollback_confirm(App& app, WindowPort& port);

}  // namespace tovik
