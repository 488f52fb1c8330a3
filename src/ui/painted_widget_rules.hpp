#pragma once
// The measurable rules of the program's painted widgets (count badges, split
// handles, file-change icon kinds), kept apart from the drawing so they can
// be checked without a window.

#include <cstdint>
#include <string>
#include <string_view>

#include "git/repo_types.hpp"
#include "ui/window_port.hpp"

namespace tovik {

// "1".."99", then "99+".
std::string count_badge_text(uint32_t count);
// 21 points for one or two digits, 30 for "99+".
float count_badge_width(uint32_t count);

inline constexpr float kSplitHandleThickness = 6.0f;
inline constexpr float kSplitRatioMin = 0.25f;
inline constexpr float kSplitRatioMax = 0.75f;

struct SplitLayout {
    RectF handle;
    RectF first;
    RectF second;
};

// The least length along the split that each pane keeps while there is
// room for both; with less room they share it in the minimums' proportion.
struct SplitMinimums {
    float first = 0.0f;
    float second = 0.0f;
};

// Panes side by side (`stacked` false) or one above the other; the stored
// ratio is drawn limited to 0.25..0.75 and to the minimums without being
// changed.
SplitLayout split_layout(const RectF& rect, float ratio, bool stacked, SplitMinimums minimums = {});
// The ratio for a pointer dragged to `pointer` (its position on the axis).
float split_ratio_for_pointer(const RectF& rect, bool stacked, float pointer);

enum class FileIconKind : uint8_t {
    Modified = 0,
    Added = 1,
    Deleted = 2,
    Moved = 3,
    Copied = 4,
    Conflicted = 5,
};

// The one-letter kinds of the working tree's changed files ("a", "d", ...).
FileIconKind worktree_file_icon_kind(ChangeKind kind);
// The status letters of a commit's file list ("A", "C", "D", "R", "U", ...).
FileIconKind commit_file_icon_kind(std::string_view status);

}  // namespace tovik
