/*
 * Tests the pure layout and mapping rules behind the painted widgets: count badge text and width,
 * the split of a rectangle into two panes and a handle, the ratio a pointer position gives, and
 * the icon kind for worktree change kinds and commit change letters. No GUI context is needed;
 * each test calls a function and compares its result with values worked out by hand.
 */
#include "ui/painted_widget_rules.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(CountBadge, TextAndWidth) {
    struct Case {
        uint32_t count;
        const char* text;
        float width;
    };
    // Counts up to 99 show as digits in a 21-point badge; from 100 up to the largest uint32_t the
    // text is 99+ and the badge is 30 points.
    const Case cases[] = {{1, "1", 21}, {9, "9", 21}, {10, "10", 21}, {99, "99", 21}, {100, "99+", 30},
                          {4294967295u, "99+", 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(count_badge_text(c.count), c.text);
        EXPECT_EQ(count_badge_width(c.count), c.width);
    }
}

TEST(SplitLayout, StoredRatioIsDrawnClampedAndPanesMeetTheHandle) {
    const RectF rect{{100, 0}, {506, 50}};  // 406 wide: 400 of space
    const SplitLayout wide = split_layout(rect, 0.9f, false);
    // The stored 0.9 is drawn as 0.75: 0.75 * 400 = 300 from the left at 100 puts the handle at
    // 400 to 406, and the panes meet it on both sides.
    EXPECT_EQ(wide.handle, (RectF{{400, 0}, {406, 50}}));
    EXPECT_EQ(wide.first, (RectF{{100, 0}, {400, 50}}));
    EXPECT_EQ(wide.second, (RectF{{406, 0}, {506, 50}}));

    const SplitLayout low = split_layout(RectF{{0, 10}, {40, 416}}, 0.1f, true);
    // Vertical: 0.1 is raised to 0.25, and 0.25 * 400 = 100 below the top at 10 puts the handle at
    // 110 to 116.
    EXPECT_EQ(low.handle, (RectF{{0, 110}, {40, 116}}));
    EXPECT_EQ(low.first, (RectF{{0, 10}, {40, 110}}));
    EXPECT_EQ(low.second, (RectF{{0, 116}, {40, 416}}));
}

TEST(SplitLayout, EachPaneKeepsItsMinimumWhileThereIsRoom) {
    struct Case {
        const char* name;
        float ratio;
        SplitMinimums minimums;
        float first_height;  // of 400 points of space, 406 with the handle
    };
    // Worked against 400 of space: 0.75 gives 300, but 400 - 290 leaves 110; 0.25 gives 100,
    // raised to 150; 300 and 500 need 800, so the first pane gets 300 / 800 * 400 = 150.
    const Case cases[] = {
        {"the ratio where both minimums hold", 0.5f, {100, 100}, 200},
        {"the second pane's minimum pushes the handle up", 0.75f, {50, 290}, 110},
        {"the first pane's minimum pushes it down", 0.25f, {150, 50}, 150},
        {"minimums filling the space exactly", 0.5f, {100, 300}, 100},
        {"too little room: shared in the minimums' proportion", 0.6f, {300, 500}, 150},
    };
    for (const Case& c : cases) {
        const SplitLayout s = split_layout(RectF{{0, 10}, {40, 416}}, c.ratio, true, c.minimums);
        EXPECT_FLOAT_EQ(s.first.height(), c.first_height) << c.name;
        EXPECT_FLOAT_EQ(s.second.min.y, s.first.max.y + kSplitHandleThickness) << c.name;
        EXPECT_FLOAT_EQ(s.second.max.y, 416.0f) << c.name;
    }
}

TEST(SplitLayout, ATinyRectangleStillPlacesAHandle) {
    const SplitLayout tiny = split_layout(RectF{{0, 0}, {4, 10}}, 0.5f, false);
    // The handle keeps its full 6-point thickness even in a 4-point-wide rectangle.
    EXPECT_EQ(tiny.handle, (RectF{{0.5f, 0}, {6.5f, 10}}));
    EXPECT_GT(tiny.second.min.x, 4.0f);  // the second pane starts beyond the rectangle
}

TEST(SplitLayout, PointerRatioStopsAtAQuarterAndThreeQuarters) {
    const RectF rect{{100, 0}, {506, 50}};
    // The ratio is the pointer's distance from the rectangle's start over the 400 points of space:
    // (300 - 100) / 400 = 0.5, and vertically 200 / 400 = 0.5.
    EXPECT_FLOAT_EQ(split_ratio_for_pointer(rect, false, 300), 0.5f);
    EXPECT_FLOAT_EQ(split_ratio_for_pointer(rect, false, 0), 0.25f);
    EXPECT_FLOAT_EQ(split_ratio_for_pointer(rect, false, 10000), 0.75f);
    EXPECT_FLOAT_EQ(split_ratio_for_pointer(RectF{{0, 0}, {50, 406}}, true, 200), 0.5f);
}

TEST(FileIconKinds, LettersMapToKinds) {
    EXPECT_EQ(worktree_file_icon_kind(ChangeKind::Added), FileIconKind::Added);
    EXPECT_EQ(worktree_file_icon_kind(ChangeKind::Deleted), FileIconKind::Deleted);
    EXPECT_EQ(worktree_file_icon_kind(ChangeKind::Renamed), FileIconKind::Moved);
    EXPECT_EQ(worktree_file_icon_kind(ChangeKind::Conflicted), FileIconKind::Conflicted);
    EXPECT_EQ(worktree_file_icon_kind(ChangeKind::Modified), FileIconKind::Modified);
    EXPECT_EQ(commit_file_icon_kind("A"), FileIconKind::Added);
    EXPECT_EQ(commit_file_icon_kind("C"), FileIconKind::Copied);
    EXPECT_EQ(commit_file_icon_kind("D"), FileIconKind::Deleted);
    EXPECT_EQ(commit_file_icon_kind("R"), FileIconKind::Moved);
    EXPECT_EQ(commit_file_icon_kind("U"), FileIconKind::Conflicted);
    EXPECT_EQ(commit_file_icon_kind("M"), FileIconKind::Modified);
    // The type-change letter T maps to Modified, as M does.
    EXPECT_EQ(commit_file_icon_kind("T"), FileIconKind::Modified);
}

}  // namespace
}  // namespace tovik
