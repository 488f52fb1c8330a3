// The diff view's rules that need no GUI toolkit: colours, the choice of a
// hunk's action cell, column widths and the visible row range.

#include <algorithm>
#include <cmath>

#include "worktree/diff_view.hpp"

namespace tovik {

DiffPalette diff_palette(bool dark) {
    if (dark) {
        return DiffPalette{
            .separator = {83, 83, 83, 255},
            .neutral_background = {32, 32, 32, 255},
            .dim_text = {155, 155, 155, 255},
            .context_background = {10, 10, 10, 255},
            .addition_background = {30, 65, 42, 255},
            .addition_text = {151, 221, 164, 255},
            .deletion_background = {75, 34, 39, 255},
            .deletion_text = {243, 163, 164, 255},
            .hunk_background = {32, 48, 73, 255},
            .hunk_text = {150, 191, 242, 255},
            .rolled_back_text = {35, 122, 73, 255},
        };
    }
    return DiffPalette{
        .separator = {185, 185, 185, 255},
        .neutral_background = {242, 242, 242, 255},
        .dim_text = {115, 115, 115, 255},
        .context_background = {255, 255, 255, 255},
        .addition_background = {222, 247, 225, 255},
        .addition_text = {20, 104, 51, 255},
        .deletion_background = {255, 230, 231, 255},
        .deletion_text = {159, 37, 47, 255},
        .hunk_background = {226, 237, 252, 255},
        .hunk_text = {45, 95, 160, 255},
        .rolled_back_text = {35, 122, 73, 255},
    };
}

HunkCell hunk_cell_for(const std::vector<HunkState>& states, size_t hunk_index) {
    if (hunk_index >= states.size()) return HunkCell::RollbackButton;
    switch (states[hunk_index]) {
        case HunkState::RolledBack: return HunkCell::RolledBackLabel;
        case HunkState::NotRevertible: return HunkCell::NotRevertibleLabel;
        case HunkState::Revertible: break;
    }
    return HunkCell::RollbackButton;
}

bool all_hunks_revertible(const std::vector<HunkState>& states) {
    return std::all_of(states.begin(), states.end(), [](HunkState s) { return s == HunkState::Revertible; });
}

DiffLayout diff_layout(const ParsedDiff& parsed, float glyph_width, float area_width, float area_height,
                       float scrollbar_size, std::optional<float> text_width) {
    DiffLayout layout;
    layout.rows = diff_table_rows(parsed);
    layout.gutter_width = static_cast<float>(parsed.number_digits) * glyph_width + 12.0f;
    if (parsed.marker_columns > 1) {
        // Each parent's sign in a column of its own, so that " +" and "+ "
        // put theirs in different places even where a blank is narrow.
        layout.marker_columns = parsed.marker_columns;
        layout.numbers_left = kDiffMarkerColumnWidth * static_cast<float>(parsed.marker_columns);
        layout.text_offset = layout.numbers_left + 2.0f * layout.gutter_width;
    } else {
        layout.text_offset = 2.0f * layout.gutter_width + 20.0f;
    }
    const float widest =
        text_width ? *text_width : std::max(glyph_width, 6.0f) * static_cast<float>(parsed.max_columns);
    const float needed = layout.text_offset + widest + 24.0f;
    layout.content_height = static_cast<float>(layout.rows) * kDiffRowHeight;

    // The width available is the viewport's, which loses a scrollbar's
    // thickness when the rows overflow the height. (A horizontal scrollbar
    // that makes the rows overflow only appears when the content is wider
    // than the whole area anyway.)
    const bool vertical = layout.content_height > area_height;
    const float available = area_width - (vertical ? scrollbar_size : 0.0f);
    layout.content_width = std::max(needed, std::max(available, 1.0f));
    return layout;
}

DiffRowRange diff_visible_rows(float top, float bottom, size_t rows) {
    DiffRowRange range;
    const double first = std::floor(static_cast<double>(top) / kDiffRowHeight);
    range.first = first > 0 ? static_cast<size_t>(first) : 0;
    const double last = std::ceil(static_cast<double>(bottom) / kDiffRowHeight) + 1.0;
    range.end = last > 0 ? std::min(static_cast<size_t>(last), rows) : 0;
    range.first = std::min(range.first, range.end);
    return range;
}

}  // namespace tovik
