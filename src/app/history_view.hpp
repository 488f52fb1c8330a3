#pragma once
// The history tab ("提交图谱"): the summary line, the filter row, the commit
// table over the file panel and the diff pane.

#include "ui/window_port.hpp"

namespace tovik {

struct App;
struct FileGroupTrace;
struct HistoryTableTrace;
struct RepoSnapshot;

// Draws the tab into the current area; called once per frame while the tab
// is selected. `trace`, when given, receives what the table drew; the group
// traces what the working-tree panel's groups drew.
void show_history_tab(App& app, WindowPort& port, HistoryTableTrace* trace = nullptr,
                      FileGroupTrace* staged_trace = nullptr, FileGroupTrace* unstaged_trace = nullptr);

// The selected commit's details in the file pane: five lines naming it, its
// changed files with their line counts (the rows in view only) and the
// button for the whole commit's diff. Clicks choose the shown diff.
void show_commit_details(App& app, const RepoSnapshot& snapshot);

}  // namespace tovik
