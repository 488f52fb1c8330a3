/*
 * Tests the text helpers: lossy UTF-8 decoding, Unicode-aware trimming, line splitting, strict u32
 * parsing and lowercasing beyond ASCII.
 */
#include "util/text.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(DecodeUtf8Lossy, ReplacesInvalidSequences) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Invalid bytes become the replacement sequence from the last row, which itself passes through
    // unchanged. A truncated sequence yields one replacement, while overlong and surrogate
    // encodings yield one per byte.
    const Case cases[] = {
        {"ok 中文", "ok 中文"},
        {"a\xffz", "a\xEF\xBF\xBDz"},
        {"\xe4\xb8", "\xEF\xBF\xBD"},              // truncated sequence: one replacement
        {"\xe4\xb8x", "\xEF\xBF\xBDx"},
        {"\xc0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: each byte replaced
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_utf8_lossy(c.input), c.expected);
}

TEST(Trim, UsesUnicodeWhiteSpace) {
    EXPECT_EQ(trim("\u3000 x y\t\n\u00a0"), "x y");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim(" \n "), "");
    EXPECT_EQ(trim("中"), "中");
}

TEST(SplitLines, DropsCrBeforeLfAndEmptyTail) {
    const auto lines = split_lines("a\r\nb\n\nc");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "c");
    // A final newline adds no empty line, and an empty input yields no lines at all.
    EXPECT_EQ(split_lines("a\n").size(), 1u);
    EXPECT_TRUE(split_lines("").empty());
}

TEST(ParseNumbers, RejectsNonDigitsAndOverflow) {
    unsigned v = 7;
    EXPECT_TRUE(parse_u32("4294967295", v));
    EXPECT_EQ(v, 4294967295u);
    EXPECT_FALSE(parse_u32("4294967296", v));
    EXPECT_FALSE(parse_u32("", v));
    // A leading plus sign is refused, as are empty text and any value above 4294967295.
    EXPECT_FALSE(parse_u32("+1", v));
}

TEST(UnicodeLower, FoldsCommonScripts) { EXPECT_EQ(unicode_lower("SRC Ä Ω Ж ＡＢ 中"), "src ä ω ж ａｂ 中"); }

}  // namespace
}  // namespace tovik
