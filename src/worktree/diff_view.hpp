#pragma once
// The diff view: one unified diff text drawn as a table of numbered,
// coloured lines, with the per-hunk state cells and rollback buttons when the
// shown diff allows taking hunks back. The view only reports clicks; the
// hosts (working-tree pane, history pane) turn them into rollback requests.
// It reads no repository, starts no job and changes nothing of the
// application record.
//
// The records and the layout rules here are plain data, free of the GUI
// toolkit; the drawing lives in diff_view.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "util/tracked_text.hpp"
#include "worktree/diff_parse.hpp"
#include "worktree/worktree_types.hpp"

namespace tovik {

// What one frame of the view reports.
struct DiffViewOutput {
    std::optional<size_t> clicked_hunk;  // the hunk whose "回滚区块" was clicked
    bool file_rollback_clicked = false;  // "回滚此文件所有区块" was clicked
};

inline constexpr float kDiffRowHeight = 19.0f;
inline constexpr float kDiffActionRowHeight = 22.0f;
// The hunk action cell: 78 x 17, 4 points from the visible right edge, one
// point below the row top.
inline constexpr float kDiffCellRightInset = 4.0f;
inline constexpr float kDiffCellWidth = 78.0f;
inline constexpr float kDiffCellHeight = 17.0f;
// One marker column of a combined diff, whatever the font's glyph widths.
inline constexpr float kDiffMarkerColumnWidth = 14.0f;

inline constexpr const char* kHunkRollbackLabel = "回滚区块";
inline constexpr const char* kHunkRollbackHover = "仅反向应用此区块到工作区；执行前会再次核对差异";
inline constexpr const char* kFileRollbackLabel = "回滚此文件所有区块";
inline constexpr const char* kFileRollbackHover = "仅当所有区块都可以安全回滚时可用";
inline constexpr const char* kHunkRolledBackLabel = "已回滚";
inline constexpr const char* kHunkRolledBackHover = "当前工作区已恢复到此区块变更之前的内容";
inline constexpr const char* kHunkNotRevertibleLabel = "不可回滚";
inline constexpr const char* kHunkNotRevertibleHover = "当前工作区内容与此区块不匹配，请刷新并检查文件";

struct DiffRgba {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
    bool operator==(const DiffRgba&) const = default;
};

// The view's colours for one theme. The context row's background and text
// follow the theme itself (text-entry background, normal text colour);
// `context_background` is the value used when the theme gives none usable.
struct DiffPalette {
    DiffRgba separator;
    DiffRgba neutral_background;  // Other / NoNewlineMarker rows, gutter of Context rows
    DiffRgba dim_text;            // line numbers, Other / NoNewlineMarker text, placeholder
    DiffRgba context_background;
    DiffRgba addition_background;
    DiffRgba addition_text;
    DiffRgba deletion_background;
    DiffRgba deletion_text;
    DiffRgba hunk_background;
    DiffRgba hunk_text;
    DiffRgba rolled_back_text;
};

DiffPalette diff_palette(bool dark);

// What a hunk header row shows in its action cell.
enum class HunkCell : uint8_t { RolledBackLabel, NotRevertibleLabel, RollbackButton };

// A hunk without an entry in `states` counts as revertible.
HunkCell hunk_cell_for(const std::vector<HunkState>& states, size_t hunk_index);
// Whether the whole-file button may be enabled by the states (an empty list
// counts as all revertible).
bool all_hunks_revertible(const std::vector<HunkState>& states);

// Column and content sizes of the table for one frame. A plain diff's
// gutter is both number columns and then its 20-point marker column; a
// combined diff's starts with one marker column per parent, each
// kDiffMarkerColumnWidth wide, and the number columns follow them.
struct DiffLayout {
    float gutter_width = 0;     // one line-number column
    size_t marker_columns = 0;  // leading marker columns: a combined diff's parents, else 0
    float numbers_left = 0;     // from the gutter's left edge to the first number column
    float text_offset = 0;      // the whole gutter
    float content_width = 0;    // at least the width left beside a vertical scrollbar
    float content_height = 0;
    size_t rows = 1;
};

// `area_width` x `area_height` is the scroll area; `scrollbar_size` the
// toolkit's scrollbar thickness, needed to know how wide the viewport will
// be once the scroll bars the content calls for are shown. `text_width`:
// the drawn width of the widest line's text, when measured; else it is
// reckoned from the widest line's columns.
DiffLayout diff_layout(const ParsedDiff& parsed, float glyph_width, float area_width, float area_height,
                       float scrollbar_size, std::optional<float> text_width = std::nullopt);

// Rows [first, end) meeting the viewport from `top` to `bottom`, both in
// content coordinates.
struct DiffRowRange {
    size_t first = 0;
    size_t end = 0;
};
DiffRowRange diff_visible_rows(float top, float bottom, size_t rows);

struct DiffViewRect {
    float min_x = 0;
    float min_y = 0;
    float max_x = 0;
    float max_y = 0;
};

// What one call drew, for tests and measurements. Screen coordinates.
struct DiffViewTrace {
    struct Cell {
        size_t hunk_index = 0;
        HunkCell cell = HunkCell::RollbackButton;
        DiffViewRect rect;
        bool enabled = false;  // buttons only
    };
    const ParsedDiff* parsed = nullptr;
    DiffRowRange rows;
    bool placeholder = false;
    bool dark = false;
    bool file_button_shown = false;
    bool file_button_enabled = false;
    DiffViewRect file_button;
    float content_left = 0;
    float content_top = 0;
    float visible_left = 0;
    float visible_right = 0;
    float glyph_width = 0;
    DiffLayout layout;
    std::vector<Cell> cells;
    size_t text_bytes_built = 0;  // display text built for the rows' texts
    bool text_compared = false;   // the text was compared with the classified one
};

// Draws the optional action row and the table into the current drawing area,
// filling it. The classified lines are kept per host area (derived from the
// current id stack) and rebuilt only when the text changes.
DiffViewOutput show_diff_view(std::string_view diff_text, bool show_hunk_actions, bool hunk_actions_enabled,
                              const std::vector<HunkState>& hunk_states, DiffViewTrace* trace = nullptr);
// The same for a text that tells its revision: while it keeps the one the
// lines were classified from, a frame does not compare its bytes again.
DiffViewOutput show_diff_view(const TrackedText& diff_text, bool show_hunk_actions, bool hunk_actions_enabled,
                              const std::vector<HunkState>& hunk_states, DiffViewTrace* trace = nullptr);
DiffViewOutput show_diff_view(std::string_view diff_text, uint64_t text_revision, bool show_hunk_actions,
                              bool hunk_actions_enabled, const std::vector<HunkState>& hunk_states,
                              DiffViewTrace* trace = nullptr);

// The whole-file button at the current position; true when clicked.
bool file_rollback_button(bool hunk_actions_enabled, const std::vector<HunkState>& hunk_states);

// The per-hunk button filling `cell` (screen coordinates); true when clicked.
bool hunk_rollback_button(bool hunk_actions_enabled, const DiffViewRect& cell);

}  // namespace tovik
