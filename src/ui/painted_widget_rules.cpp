/*
 * Pure functions that give a badge's label and width, a split's pane and handle rectangles, and
 * the icon kind of a change; they read only their arguments.
 */
#include "ui/painted_widget_rules.hpp"

#include <algorithm>

namespace tovik {

std::string count_badge_text(uint32_t count) {
    return count >= 100 ? std::string("99+") : std::to_string(count);
}

float count_badge_width(uint32_t count) { return count >= 100 ? 30.0f : 21.0f; }

namespace {

float clamp_ratio(float ratio) { return std::clamp(ratio, kSplitRatioMin, kSplitRatioMax); }

// The length both panes share once the handle is taken off. It is at least 1, so the ratio's
// division never divides by zero.
float split_space(const RectF& rect, bool stacked) {
    const float length = stacked ? rect.height() : rect.width();
    return std::max(length - kSplitHandleThickness, 1.0f);
}

}  // namespace

SplitLayout split_layout(const RectF& rect, float ratio, bool stacked, SplitMinimums minimums) {
    const float start = stacked ? rect.min.y : rect.min.x;
    const float space = split_space(rect, stacked);
    float first = clamp_ratio(ratio) * space;
    const float wanted = minimums.first + minimums.second;
    // A width of 206 gives a space of 200, and ratio 0.5 gives 100. Minimums of 150 and 100 want
    // 250, which is more than 200, so the first pane gets 200*150/250 = 120 and the second 80.
    // When there is room, the ratio's length is only pushed into the range from the first minimum
    // to the space less the second minimum.
    if (wanted > space) {
        first = space * minimums.first / wanted;
    } else {
        first = std::clamp(first, minimums.first, space - minimums.second);
    }
    const float h = start + first;
    const float end = h + kSplitHandleThickness;
    SplitLayout out;
    if (stacked) {
        out.handle = {{rect.min.x, h}, {rect.max.x, end}};
        out.first = {rect.min, {rect.max.x, h}};
        out.second = {{rect.min.x, end}, rect.max};
    } else {
        out.handle = {{h, rect.min.y}, {end, rect.max.y}};
        out.first = {rect.min, {h, rect.max.y}};
        out.second = {{end, rect.min.y}, rect.max};
    }
    return out;
}

float split_ratio_for_pointer(const RectF& rect, bool stacked, float pointer) {
    const float start = stacked ? rect.min.y : rect.min.x;
    // With a space of 200, a pointer 10 points past the start gives 0.05, which is clamped to
    // 0.25.
    return clamp_ratio((pointer - start) / split_space(rect, stacked));
}

FileIconKind worktree_file_icon_kind(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::Added: return FileIconKind::Added;
        case ChangeKind::Deleted: return FileIconKind::Deleted;
        case ChangeKind::Renamed: return FileIconKind::Moved;
        case ChangeKind::Conflicted: return FileIconKind::Conflicted;
        case ChangeKind::Modified: break;
    }
    return FileIconKind::Modified;
}

FileIconKind commit_file_icon_kind(std::string_view status) {
    // Only the exact one-letter string matches; anything else, the empty string included, is drawn
    // as Modified.
    if (status == "A") return FileIconKind::Added;
    if (status == "C") return FileIconKind::Copied;
    if (status == "D") return FileIconKind::Deleted;
    if (status == "R") return FileIconKind::Moved;
    if (status == "U") return FileIconKind::Conflicted;
    return FileIconKind::Modified;
}

}  // namespace tovik
