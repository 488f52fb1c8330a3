// The diff view's column widths, content size and visible row range.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "worktree/diff_view.hpp"

namespace tovik {
namespace {

TEST(DiffViewLayout, ColumnsFollowTheDigitsAndTheWidestLine) {
    ParsedDiff parsed = parse_diff("@@ -998,3 +998,3 @@\n a\n-b\n+c\n d\n");
    ASSERT_EQ(parsed.number_digits, 4u);  // 1000 appears
    parsed.max_columns = 100;
    const DiffLayout l = diff_layout(parsed, 7.0f, 500.0f, 1000.0f, 14.0f);
    EXPECT_FLOAT_EQ(l.gutter_width, 4 * 7.0f + 12.0f);
    EXPECT_FLOAT_EQ(l.text_offset, 2 * l.gutter_width + 20.0f);
    EXPECT_FLOAT_EQ(l.content_width, l.text_offset + 7.0f * 100 + 24.0f);
    EXPECT_EQ(l.rows, 5u);
    EXPECT_FLOAT_EQ(l.content_height, 5 * 19.0f);

    // Narrow glyphs still reserve 6 points per column.
    EXPECT_FLOAT_EQ(diff_layout(parsed, 4.0f, 10.0f, 1000.0f, 14.0f).content_width,
                    2 * (4 * 4.0f + 12.0f) + 20.0f + 6.0f * 100 + 24.0f);
}

TEST(DiffViewLayout, NarrowContentFillsTheViewportBesideItsScrollbars) {
    const ParsedDiff short_diff = parse_diff("x\n");  // one short row
    std::string many;
    for (int i = 0; i < 100; ++i) many += "row\n";
    const ParsedDiff tall_diff = parse_diff(many);  // 1900 points high
    struct Case {
        const ParsedDiff* parsed;
        float area_width;
        float area_height;
        float expected;
    };
    const std::vector<Case> cases = {
        {&short_diff, 600.0f, 300.0f, 600.0f},  // no scrollbar: the whole width
        {&tall_diff, 600.0f, 300.0f, 586.0f},   // a vertical scrollbar takes 14
        {&short_diff, 0.0f, 300.0f, 1.0f},      // at least the content's own width
    };
    for (const Case& c : cases) {
        const DiffLayout l = diff_layout(*c.parsed, 7.0f, c.area_width, c.area_height, 14.0f);
        const float needed = l.text_offset + 7.0f * static_cast<float>(c.parsed->max_columns) + 24.0f;
        EXPECT_FLOAT_EQ(l.content_width, std::max(needed, c.expected));
    }
}

TEST(DiffViewLayout, VisibleRowsCoverTheViewportAndStopAtTheEnd) {
    struct Case {
        float top;
        float bottom;
        size_t rows;
        size_t first;
        size_t end;
    };
    const std::vector<Case> cases = {
        {0.0f, 378.0f, 50000, 0, 21},                  // ceil(378/19) + 1
        {19.0f * 30000 + 7.0f, 19.0f * 30000 + 385.0f, 50000, 30000, 30022},
        {0.0f, 400.0f, 5, 0, 5},                       // fewer rows than fit
        {0.0f, 19.0f, 1, 0, 1},                        // the placeholder row
        {-5.0f, 10.0f, 3, 0, 2},                       // never before row 0
        {19.0f * 60, 19.0f * 80, 50, 50, 50},          // past the end: nothing
    };
    for (const Case& c : cases) {
        const DiffRowRange r = diff_visible_rows(c.top, c.bottom, c.rows);
        EXPECT_EQ(r.first, c.first) << c.top;
        EXPECT_EQ(r.end, c.end) << c.top;
    }
}

}  // namespace
}  // namespace tovik
