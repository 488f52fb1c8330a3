#pragma once

#include "app/app.hpp"
#include "history/history_scope.hpp"

namespace tovik {

// Shows `scope` on the history tab; a different scope first clears the
// history selection, and a remote-tracking scope turns the remote branches on.
void set_history_scope(App& app, HistoryScope scope);

// Clears the ticked and selected commits and the history caches (the
// selected row, the commit's file list and its load, the shown diff).
void reset_history_selection(App& app);


}  // namespace tovik
