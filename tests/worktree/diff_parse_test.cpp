/*
 * Tests the unified-diff model that parse_diff builds and the display helpers around it. They
 * cover each row's kind, old and new numbers and display text, hunk indices, the digit width and
 * widest column, and tab and wide-character expansion. Other tests check slices of very long lines
 * located through text marks, the table row count with its placeholder, and reuse_or_parse's reuse
 * of an unchanged parse. expect_rows compares whole row lists. starts_of rebuilds a line's display
 * form one character at a time, as a reference for slices.
 */
#include "worktree/diff_parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

using K = DiffLineKind;
using Opt = std::optional<uint64_t>;

// Expected form of one parsed row; a number written as {} means std::nullopt, the row has no
// number on that side.
struct Row {
    K kind;
    Opt old_number;
    Opt new_number;
    std::string text;
};

// ASSERT rather than EXPECT on the size, so the loop below never indexes past either vector; each
// mismatch is tagged with its row index.
void expect_rows(const ParsedDiff& parsed, const std::vector<Row>& rows) {
    ASSERT_EQ(parsed.lines().size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const DiffLine& got = parsed.lines()[i];
        EXPECT_EQ(got.kind, rows[i].kind) << "line " << i;
        EXPECT_EQ(got.old_number, rows[i].old_number) << "line " << i;
        EXPECT_EQ(got.new_number, rows[i].new_number) << "line " << i;
        EXPECT_EQ(got.text, rows[i].text) << "line " << i;
    }
}

// Trailing "\r" is dropped from the first line. The hunk "-3,2 +3,3" numbers " ctx" 3/3, "-old"
// old 4, and the two additions new 4 and 5, after which both counts are spent. The no-newline
// marker takes no count, so "+y" still counts as an Addition.
TEST(ParseDiff, NumbersAndKindsOfACompleteHunk) {
    const ParsedDiff parsed = parse_diff(
        "diff --git a/f b/f\r\n"
        "--- a/f\n"
        "+++ b/f\n"
        "@@ -3,2 +3,3 @@ fn\n"
        " ctx\n"
        "-old\n"
        "+new1\n"
        "+new2\n"
        "diff --git a/g b/g\n"
        "@@ -1 +1 @@\n"
        "-x\n"
        "\\ No newline at end of file\n"
        "+y\n");
    expect_rows(parsed, {
                            {K::Other, {}, {}, "diff --git a/f b/f"},
                            {K::Other, {}, {}, "--- a/f"},
                            {K::Other, {}, {}, "+++ b/f"},
                            {K::HunkHeaderLine, {}, {}, "@@ -3,2 +3,3 @@ fn"},
                            {K::Context, 3, 3, "ctx"},
                            {K::Deletion, 4, {}, "old"},
                            {K::Addition, {}, 4, "new1"},
                            {K::Addition, {}, 5, "new2"},
                            {K::Other, {}, {}, "diff --git a/g b/g"},  // the hunk was complete
                            {K::HunkHeaderLine, {}, {}, "@@ -1 +1 @@"},
                            {K::Deletion, 1, {}, "x"},
                            {K::NoNewlineMarker, {}, {}, "\\ No newline at end of file"},
                            {K::Addition, {}, 1, "y"},
                        });
    // Only header rows carry hunk_index, counted from 0 across files; body rows have none.
    EXPECT_EQ(parsed.lines()[3].hunk_index, 0u);
    EXPECT_EQ(parsed.lines()[9].hunk_index, 1u);
    EXPECT_EQ(parsed.lines()[4].hunk_index, std::nullopt);
    // The largest number here is 5, yet the width is 3, so three digits is the least ever reported
    // (see also the "-99" case below).
    EXPECT_EQ(parsed.number_digits, 3u);
}

// Once a hunk ends, later lines stay Other even if the other side's count is not spent: "+c" is
// left with new count 3.
TEST(ParseDiff, LinesThatBreakAHunk) {
    // An empty line ends the hunk; the "+" line after it is shown whole.
    expect_rows(parse_diff("@@ -1,2 +1,2 @@\n a\n\n+b\n"), {
                                                              {K::HunkHeaderLine, {}, {}, "@@ -1,2 +1,2 @@"},
                                                              {K::Context, 1, 1, "a"},
                                                              {K::Other, {}, {}, ""},
                                                              {K::Other, {}, {}, "+b"},
                                                          });
    // A deletion beyond the old count is Other and ends the hunk.
    expect_rows(parse_diff("@@ -1 +1,3 @@\n-a\n-b\n+c\n"), {
                                                              {K::HunkHeaderLine, {}, {}, "@@ -1 +1,3 @@"},
                                                              {K::Deletion, 1, {}, "a"},
                                                              {K::Other, {}, {}, "-b"},
                                                              {K::Other, {}, {}, "+c"},
                                                          });
    // A malformed header is an ordinary line; the marker needs a blank.
    expect_rows(parse_diff("@@ -1 +1\n\\x\n"), {
                                                   {K::Other, {}, {}, "@@ -1 +1"},
                                                   {K::Other, {}, {}, "\\x"},
                                               });
    // Fixed sentences a load puts in place of a diff are one Other row.
    expect_rows(parse_diff("该文件没有未暂存的差异。"), {{K::Other, {}, {}, "该文件没有未暂存的差异。"}});
}

// The old start is the largest uint64_t; the second context row would be one past it but stays at
// the maximum, which has 20 digits.
TEST(ParseDiff, NumbersSaturateInsteadOfWrapping) {
    const ParsedDiff parsed = parse_diff("@@ -18446744073709551615,3 +1,3 @@\n a\n b\n");
    EXPECT_EQ(parsed.lines()[1].old_number, 18446744073709551615ull);
    EXPECT_EQ(parsed.lines()[2].old_number, 18446744073709551615ull);
    EXPECT_EQ(parsed.number_digits, 20u);
}

// Tabs jump to the next multiple of 4. "abc" ends at column 3 so one blank reaches 4 and "x" ends
// at 5, while "abcd" already at 4 gets a full four blanks, ending at 8.
TEST(ExpandDiffText, TabsToMultiplesOfFourAndWideCharacters) {
    struct Case {
        const char* text;
        const char* shown;
        size_t columns;
    };
    const Case cases[] = {
        {"abc\tx", "abc x", 5},          // after 3 columns: one blank
        {"中\tx", "中  x", 5},            // after one CJK character (2 columns): two blanks
        {"\t", "    ", 4},
        {"abcd\t", "abcd    ", 8},
        {"é", "é", 2},                    // any non-ASCII character is 2 columns
        {"😀\t", "😀  ", 4},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        // Preset to 99 so the test shows expand_diff_text overwrites the width rather than adding
        // to it.
        size_t columns = 99;
        EXPECT_EQ(expand_diff_text(c.text, columns), c.shown) << c.text;
        EXPECT_EQ(columns, c.columns) << c.text;
    }
}

// Where each character of a line's whole display form starts: its column
// and its byte in the expanded text.
struct Start {
    size_t column;
    size_t byte;
};

// next_diff_char receives the current column so a tab knows its width. Each character's start
// column and byte in `whole` are recorded, then one final entry for the line's end, so
// back().column is the total width and there is one more entry than characters.
std::vector<Start> starts_of(std::string_view shown, std::string& whole) {
    std::vector<Start> starts;
    whole.clear();
    size_t column = 0;
    for (size_t pos = 0; pos < shown.size();) {
        starts.push_back({column, whole.size()});
        const DiffChar c = next_diff_char(shown, pos, column);
        append_diff_char(whole, c);
        column += c.columns;
    }
    starts.push_back({column, whole.size()});
    return starts;
}

// A slice of a long line is the same run of the whole line's display form:
// it starts with the character holding the first column asked for (a wide
// character or a tab straddling it included whole) and goes on to the one
// holding the last, whichever mark it was built from.
TEST(DiffTextSlice, EqualsTheSameColumnsOfTheWholeDisplayForm) {
    // Units mix tabs, wide characters and invalid UTF-8 bytes, repeated to at least 50000 bytes so
    // the line is long enough to carry marks.
    struct Case {
        const char* name;
        std::string unit;  // repeated into a line of some 50 kB
    };
    const std::vector<Case> cases = {
        {"tabs after odd widths", "a\tbc\t\tdef\t"},
        {"Chinese, wide across most edges", "中文x注释"},
        {"an emoji among ASCII", "ab😀c"},
        {"invalid bytes", "ok\xff\xe4\xb8z\xc3"},
        {"everything", "\t中😀\xfe x\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line;
        while (line.size() < 50000) line += c.unit;
        // Rows are header, deletion, addition, so the long line is row 2.
        const ParsedDiff parsed = parse_diff("@@ -1 +1 @@\n-x\n+" + line + "\n");
        ASSERT_EQ(parsed.lines().size(), 3u);
        std::string whole;
        const std::vector<Start> starts = starts_of(line, whole);
        const size_t columns = starts.back().column;
        EXPECT_EQ(parsed.max_columns, columns);
        EXPECT_EQ(parsed.lines()[2].text, whole);

        // The marks of the long line say where its characters start.
        const std::span<const DiffTextMark> marks = diff_text_marks(parsed, 2);
        // Marks fall about every kDiffTextMarkSpacing bytes of the raw line; the short deletion
        // row gets none.
        EXPECT_GE(marks.size(), line.size() / kDiffTextMarkSpacing - 1);
        EXPECT_TRUE(diff_text_marks(parsed, 1).empty());
        // Each mark's offset is a byte of the raw, unexpanded line; walking from the start must
        // land exactly on it, showing it is a character boundary, with the same column.
        for (const DiffTextMark& m : marks) {
            size_t pos = 0;
            size_t column = 0;
            while (pos < m.offset) column += next_diff_char(line, pos, column).columns;
            ASSERT_EQ(pos, m.offset);
            ASSERT_EQ(column, m.column);
        }

        // Edges, the middle, and the column before, at and after each of the first three marks, so
        // slices begin both on and beside a mark.
        std::vector<size_t> firsts = {0, 1, 2, 3, columns / 2, columns / 2 + 1, columns - 1, columns};
        for (const DiffTextMark& m : marks.subspan(0, std::min<size_t>(marks.size(), 3))) {
            for (size_t d = 0; d < 3; ++d) firsts.push_back(m.column + d - 1);
        }
        for (const size_t first : firsts) {
            SCOPED_TRACE(first);
            const size_t end = std::min(columns, first + 120);
            const DiffTextSlice slice = diff_text_slice(parsed, 2, first, end);
            // The character holding `first`, or the line's end.
            size_t i = 0;
            while (i + 1 < starts.size() && starts[i + 1].column <= first) ++i;
            EXPECT_EQ(slice.column, starts[i].column);
            size_t j = i;
            while (j + 1 < starts.size() && starts[j].column < end) ++j;
            EXPECT_EQ(slice.text, whole.substr(starts[i].byte, starts[j].byte - starts[i].byte));
        }
    }
}

// The marker is dropped before expansion: in "-ab\tc", "ab" takes columns 0–1 and the tab adds two
// blanks; counting the "-" would leave one. The header's 13 columns exceed every body line's 5.
TEST(ParseDiff, DisplayTextDropsMarkerBeforeExpandingTabs) {
    const ParsedDiff parsed = parse_diff("@@ -1 +1,2 @@\n-ab\tc\n+中\tc\n+\tx\n");
    EXPECT_EQ(parsed.lines()[1].text, "ab  c");
    EXPECT_EQ(parsed.lines()[2].text, "中  c");
    EXPECT_EQ(parsed.lines()[3].text, "    x");
    EXPECT_EQ(parsed.max_columns, 13u);  // the header "@@ -1 +1,2 @@"
}

TEST(ParseDiff, DigitsGrowWithTheLargestNumber) {
    std::string text = "@@ -1,1000 +1,1000 @@\n";
    for (int i = 0; i < 1000; ++i) text += " l\n";
    const ParsedDiff thousand = parse_diff(text);
    EXPECT_EQ(thousand.lines().back().old_number, 1000u);
    EXPECT_EQ(thousand.number_digits, 4u);

    const ParsedDiff small = parse_diff("@@ -99 +99 @@\n-a\n+b\n");
    EXPECT_EQ(small.number_digits, 3u);
}

// No rows, yet the table still shows one for the placeholder; otherwise rows equal lines, and a
// trailing newline adds no empty row.
TEST(ParseDiff, EmptyTextIsOnePlaceholderRow) {
    const ParsedDiff parsed = parse_diff("");
    EXPECT_TRUE(parsed.lines().empty());
    EXPECT_EQ(diff_table_rows(parsed), 1u);
    EXPECT_EQ(std::string(kEmptyDiffPlaceholder), "选择一个文件查看代码差异");
    EXPECT_EQ(diff_table_rows(parse_diff("a\nb\n")), 2u);
}

// The first call, given nullptr, parses; a later call with identical text returns the same object,
// while changed text yields a new parse whose row 2 is "+c".
TEST(ReuseOrParse, SameTextIsNotParsedAgain) {
    auto first = reuse_or_parse(nullptr, "@@ -1 +1 @@\n-a\n+b\n");
    auto again = reuse_or_parse(first, "@@ -1 +1 @@\n-a\n+b\n");
    EXPECT_EQ(again.get(), first.get());
    auto changed = reuse_or_parse(first, "@@ -1 +1 @@\n-a\n+c\n");
    EXPECT_NE(changed.get(), first.get());
    EXPECT_EQ(changed->lines()[2].text, "c");
}

}  // namespace
}  // namespace tovik
