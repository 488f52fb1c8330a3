/*
 * Checks parse_left_right_counts against a table of git outputs. Exactly two unsigned numbers
 * separated by a tab or space parse, and values past 4294967295 are capped there. One number,
 * three numbers, a sign, a letter or empty text give no value.
 */
#include "git/left_right_counts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace tovik {
namespace {

TEST(LeftRightCounts, TwoNumbersCappedAtTheLargestU32) {
    struct Case {
        const char* output;
        bool ok;
        uint32_t ahead;
        uint32_t behind;
    };
    const Case cases[] = {
        {"3\t5\n", true, 3, 5},
        {"0 0", true, 0, 0},
        {"4294967295\t4294967296\n", true, 4294967295u, 4294967295u},
        {"99999999999999999999999 1", true, 4294967295u, 1},
        {"3", false, 0, 0},
        {"3\t5\t7", false, 0, 0},
        {"-1\t2", false, 0, 0},
        {"3\tx", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::optional<AheadBehind> counts = parse_left_right_counts(c.output);
        ASSERT_EQ(counts.has_value(), c.ok);
        // A failed parse has no counts to compare, so the row ends once has_value has been
        // checked.
        if (!counts) continue;
        EXPECT_EQ(counts->ahead, c.ahead);
        EXPECT_EQ(counts->behind, c.behind);
    }
}

}  // namespace
}  // namespace tovik
