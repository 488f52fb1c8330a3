#pragma once
// The history table: a header of five resizable columns over a vertically
// scrolling list of 21-point rows (the working-tree row, then one row per
// shown commit with its lanes, mark, branch labels, subject, date, author and
// short id), and the commit menu of a row. It draws from plain data, changes
// only the widths and the column state it is handed, and reports clicks and
// menu choices in a HistoryTableOutput.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "git/repo_types.hpp"
#include "history/history_graph.hpp"
#include "history/history_scope.hpp"
#include "history/history_table_rules.hpp"
#include "ui/window_port.hpp"

namespace tovik {

struct HistoryTableInput {
    float available_width = 0;
    size_t lane_count = 1;
    bool enabled = true;  // column handles exist only when true
    const RepoSnapshot* snapshot = nullptr;
    // With the snapshot's repository, which list is shown: another one
    // starts at its top, the same one read again keeps its scroll position.
    HistoryScope scope;
    const std::vector<uint32_t>* shown = nullptr;  // rows of the snapshot's list, log order
    std::optional<size_t> selected_index;          // none: the working-tree row
    const std::set<std::string>* selected_ids = nullptr;
    GraphLayout* layout = nullptr;  // the lanes of `shown`, extended as rows come into view
    const LabelIndex* labels = nullptr;
    bool show_remote = true;
    bool menu_busy = false;
    std::optional<std::string> anchor;
    WindowPort* port = nullptr;  // focus and repaint requests; none in some tests
};

// What one frame drew, for tests and measurements (screen coordinates).
struct HistoryTableTrace {
    size_t first_row = 0;  // table rows [first_row, end_row) were built; row 0 is the working tree
    size_t end_row = 0;
    RectF header;
    std::vector<RectF> handles;  // the four column handles, when enabled
    bool worktree_joins_head = false;  // the working-tree row's line leads down to HEAD's lane
    struct Row {
        size_t table_row = 0;
        RectF rect;
        bool focused = false;
        bool selected = false;
        std::vector<std::string> labels;
    };
    std::vector<Row> rows;
};

// Draws the table at the cursor of the current window (inside the tab's
// horizontal scroll area).
void show_history_table(const HistoryTableInput& input, ColumnWidths& widths, HistoryColumnState& state,
                        HistoryTableOutput& output, HistoryTableTrace* trace = nullptr);

// The filter row, left to right: the scope picker, the switch "显示远程分支",
// the author search field and the label "按日期排序". A scope that no longer
// names a branch of the snapshot (or a remote-tracking one once the switch is
// off) becomes all branches.
void show_history_filter(HistoryScope& scope, std::string& filter_text, bool& show_remote,
                         const RepoSnapshot& snapshot);

// The body of a commit row's context menu.
struct CommitMenuInput {
    std::string id;
    const std::set<std::string>* selected_ids = nullptr;
    const RepoSnapshot* snapshot = nullptr;
    bool unpushed = false;
    bool busy = false;
};
void show_commit_menu(const CommitMenuInput& input, HistoryTableOutput& output);

}  // namespace tovik
