#pragma once
// Drawing of the central panel's tab bodies and of the working-tree panel:
// the filter strip, the staged and unstaged file groups with their rows and
// the file menu, the commit bar and the diff pane. The working tree's two
// modal windows have headers of their own: commit_box_view.hpp and
// discard_dialog_view.hpp.
//
// Everything runs on the UI thread inside the frame and draws into the
// current toolkit window. The logic these functions follow is in
// worktree/worktree.hpp.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "git/repo_types.hpp"
#include "ui/window_port.hpp"
#include "worktree/worktree.hpp"
#include "app/worktree_actions.hpp"

namespace tovik {

struct App;

// What one show_file_group call drew (screen coordinates), for tests and
// measurements.
struct FileGroupTrace {
    struct Row {
        std::string path;
        RectF row;
        RectF checkbox;
        RectF path_area;
        RectF button;
        bool active = false;
        bool ticked = false;
    };
    RectF rect;  // the whole group
    float header_height = 0;
    std::string title;
    RectF title_rect;
    bool select_all_shown = false;
    SelectAllBox select_all;
    RectF select_all_rect;
    std::string selection_button_label;
    bool selection_button_enabled = false;
    RectF selection_button;
    std::string shown_button_label;
    bool shown_button_enabled = false;
    RectF shown_button;
    size_t shown_count = 0;
    size_t first_row = 0;  // rows [first_row, end_row) were drawn
    size_t end_row = 0;
    std::optional<std::string> empty_text;
    std::vector<Row> rows;
};

// The body of the selected tab in the central panel. `port` gives the modal
// windows drawn from here their Escape presses.
void show_workspace_panel(App& app, WindowPort& port);

// The least height of the working-tree panel `width` points wide: each
// group keeps its header and two rows.
float worktree_panel_min_height(float width);

// The working-tree panel filling the current area: filter strip, the two
// groups, the commit bar, and the frame's FileAction carried out. Draws only
// from `snapshot`, the caller's copy for this frame.
void show_worktree_panel(App& app, const std::shared_ptr<const RepoSnapshot>& snapshot,
                         FileGroupTrace* staged_trace = nullptr, FileGroupTrace* unstaged_trace = nullptr);

// One file group in `rect`: frame, header with title and counts, select-all
// box (unstaged group), the two buttons and the rows in view. Prunes the
// selection and returns what the group asked for this frame.
FileAction show_file_group(const RectF& rect, const std::vector<StatusEntry>& entries, const std::string& repo_folder,
                           bool has_head, bool staged_group, const std::string& filter,
                           std::vector<std::string>& selection, const std::optional<ShownDiff>& shown_diff, bool busy,
                           FileGroupTrace* trace = nullptr);

// The rows [first, last) of a group, 22 points each, at the current position.
void file_row(size_t first, size_t last, const std::vector<const StatusEntry*>& rows, bool staged_group,
              const char* group_id, std::vector<std::string>& selection, const std::optional<ShownDiff>& shown_diff,
              bool busy, const std::string& repo_folder, bool has_head, FileAction& action,
              FileGroupTrace* trace = nullptr);

// The body of an unstaged row's context menu.
void file_context_menu(std::vector<std::string>& selection, const StatusEntry& clicked,
                       const std::vector<const StatusEntry*>& rows, const std::string& repo_folder,
                       FileAction& action, bool has_head, bool busy);

}  // namespace tovik
