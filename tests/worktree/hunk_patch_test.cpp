#include "worktree/hunk_patch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "support/test_support.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(ParseHunkHeader, Table) {
    struct Case {
        const char* line;
        std::optional<HunkHeader> expected;
    };
    const Case cases[] = {
        {"@@ -1 +1 @@", HunkHeader{1, 1, 1, 1}},
        {"@@ -0,0 +1,3 @@", HunkHeader{0, 1, 0, 3}},
        {"@@ -12,7 +13,8 @@ int main(void) {", HunkHeader{12, 13, 7, 8}},
        {"@@ -1 +1 @@ \tint f()", HunkHeader{1, 1, 1, 1}},
        // Only git's spelling: single spaces, no signs inside a range.
        {"@@  -3,2\t+3,3   @@", std::nullopt},
        {"@@ -0,4 +1,3\f@@", std::nullopt},
        {"@@ -1 +1\t@@", std::nullopt},
        {"@@ -1 +1 @@\tint f()", std::nullopt},
        {"@@ -+5,+2 +6 @@", std::nullopt},
        {"@@ -1,2 +1,2", std::nullopt},      // no closing "@@"
        {"@@-1,2 +1,2 @@", std::nullopt},    // no space after the opening "@@"
        {"@@ -1,2 +1,2 @@@", std::nullopt},  // third word is not exactly "@@"
        {"@@ +1,2 -1,2 @@", std::nullopt},   // signs swapped
        {"@@ -1,2,3 +1 @@", std::nullopt},   // two commas
        {"@@ -1, +1 @@", std::nullopt},      // empty count
        {"@@ -x +1 @@", std::nullopt},
        {"@@ - +1 @@", std::nullopt},
        {"@@ -18446744073709551616 +1 @@", std::nullopt},  // overflow
        {"@@ -18446744073709551615 +1 @@", HunkHeader{18446744073709551615ull, 1, 1, 1}},
        {"@@ ", std::nullopt},
        {"@@", std::nullopt},
        {" @@ -1 +1 @@", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_hunk_header(c.line), c.expected) << c.line;
}

TEST(ParseHunkRange, SignAndCount) {
    EXPECT_EQ(parse_hunk_range("-4,0", '-'), (HunkRange{4, 0}));
    EXPECT_EQ(parse_hunk_range("+9", '+'), (HunkRange{9, 1}));
    EXPECT_EQ(parse_hunk_range("+9", '-'), std::nullopt);
    EXPECT_EQ(parse_hunk_range("", '-'), std::nullopt);
    EXPECT_EQ(parse_hunk_range("-++1", '-'), std::nullopt);
    EXPECT_EQ(parse_hunk_range("-1,", '-'), std::nullopt);
}

TEST(IsPatchRevertible, NeedsBothSidesAndNoSpecialChange) {
    using Lines = std::vector<std::string_view>;
    const Lines plain = {"diff --git a/f b/f", "index 1..2 100644", "--- a/f", "+++ b/f"};
    EXPECT_TRUE(is_patch_revertible(plain));
    EXPECT_FALSE(is_patch_revertible(Lines{}));
    EXPECT_FALSE(is_patch_revertible(Lines{"diff --git a/f b/f", "--- a/f"}));
    EXPECT_FALSE(is_patch_revertible(Lines{"diff --git a/f b/f", "+++ b/f"}));
    for (std::string_view special : {"new file mode 100644", "deleted file mode 100644", "old mode 100644",
                                     "new mode 100755", "rename from x", "rename to f", "copy from x", "copy to f",
                                     "GIT binary patch", "Binary files a/f and b/f differ"}) {
        Lines lines = plain;
        lines.insert(lines.begin() + 1, special);
        EXPECT_FALSE(is_patch_revertible(lines)) << special;
    }
}

const std::string kFileHeader =
    "diff --git a/f.txt b/f.txt\n"
    "index 1111111..2222222 100644\n"
    "--- a/f.txt\n"
    "+++ b/f.txt\n";
const std::string kHunk0 =
    "@@ -1,3 +1,3 @@ first context\n"
    " a\n"
    "-b\n"
    "+B\n"
    " c\n";
const std::string kHunk1 =
    "@@ -10,2 +10,2 @@\r\n"
    " j\r\n"
    "-k\r\n"
    "+K\r\n";
const std::string kHunk2 =
    "@@ -20,1 +20,1 @@\n"
    "-t\n"
    "\\ No newline at end of file\n"
    "+T\n"
    "\\ No newline at end of file";

TEST(ExtractHunkPatch, CutsFileHeaderPlusExactlyThatHunk) {
    const std::string diff = kFileHeader + kHunk0 + kHunk1 + kHunk2;
    const std::string hunks[] = {kHunk0, kHunk1, kHunk2};
    const char* headers[] = {"@@ -1,3 +1,3 @@ first context", "@@ -10,2 +10,2 @@", "@@ -20,1 +20,1 @@"};
    for (size_t i = 0; i < 3; ++i) {
        auto cut = extract_hunk_patch(diff, i);
        ASSERT_TRUE(cut) << cut.error();
        EXPECT_EQ(cut->patch, kFileHeader + hunks[i]) << i;
        EXPECT_EQ(cut->header_line, headers[i]);
    }
}

TEST(ExtractHunkPatch, RefusalsInOrder) {
    const std::string plain = kFileHeader + kHunk0 + kHunk1;
    const std::string new_file =
        "diff --git a/n b/n\nnew file mode 100644\n--- /dev/null\n+++ b/n\n@@ -0,0 +1 @@\n+x\n";
    const std::string renamed =
        "diff --git a/o b/n\nold mode 100644\nnew mode 100755\nsimilarity index 90%\nrename from o\nrename to n\n"
        "--- a/o\n+++ b/n\n@@ -1 +1 @@\n-x\n+y\n";
    const std::string context_only = kFileHeader + "@@ -1,2 +1,2 @@\n a\n b\n" + kHunk1;
    struct Case {
        std::string text;
        size_t index;
        const char* expected;
    };
    const Case cases[] = {
        {plain + "diff --git a/g b/g\n--- a/g\n+++ b/g\n@@ -1 +1 @@\n-x\n+y\n", 0, kHunkNotSingleFile},
        {"@@ -1 +1 @@\n-x\n+y\n", 0, kHunkNotSingleFile},
        {plain, 2, kHunkGone},
        {kFileHeader, 0, kHunkGone},
        {new_file, 0, kHunkUnsupportedChange},
        {renamed, 0, kHunkUnsupportedChange},
        {new_file, 5, kHunkGone},  // the index is checked before the header
        {context_only, 0, kHunkNoChange},
    };
    for (const Case& c : cases) {
        auto cut = extract_hunk_patch(c.text, c.index);
        ASSERT_FALSE(cut) << c.text;
        EXPECT_EQ(cut.error(), c.expected) << c.text;
    }
    // The context-only hunk does not stop the next one from being cut.
    EXPECT_TRUE(extract_hunk_patch(context_only, 1));
}

TEST(ExtractHunkPatch, ARenameIsCutAsAnEditOfTheFileAtItsNewName) {
    const std::string hunk = "@@ -19,3 +19,3 @@\n 19\n-20\n+twenty\n 21\n";
    struct Case {
        std::string header;    // git's header of the rename
        std::string expected;  // the header of the cut-out hunk
    };
    const Case cases[] = {
        {"diff --git a/old.txt b/sub/new.txt\nsimilarity index 97%\nrename from old.txt\nrename to sub/new.txt\n"
         "index 1111111..2222222 100644\n--- a/old.txt\n+++ b/sub/new.txt\n",
         "diff --git a/sub/new.txt b/sub/new.txt\nindex 1111111..2222222 100644\n--- a/sub/new.txt\n+++ "
         "b/sub/new.txt\n"},
        // A blank in the name: git ends the ---/+++ lines with a tab.
        {"diff --git a/o b/n m\nsimilarity index 90%\nrename from o\nrename to n m\nindex 1..2 100644\n--- a/o\n"
         "+++ b/n m\t\n",
         "diff --git a/n m b/n m\nindex 1..2 100644\n--- a/n m\t\n+++ b/n m\t\n"},
    };
    for (const Case& c : cases) {
        auto cut = extract_hunk_patch(c.header + hunk, 0);
        ASSERT_TRUE(cut) << c.header << cut.error();
        EXPECT_EQ(cut->patch, c.expected + hunk);
        EXPECT_EQ(cut->header_line, "@@ -19,3 +19,3 @@");
        EXPECT_EQ(as_edit_at_new_path(c.header + hunk), c.expected + hunk);
    }
    // A name git has to quote keeps its quotes (the cut-out refuses such a
    // header, renamed or not).
    EXPECT_EQ(as_edit_at_new_path("diff --git a/o \"b/n\\tm\"\nsimilarity index 90%\nrename from o\nrename to "
                                  "\"n\\tm\"\n--- a/o\n+++ \"b/n\\tm\"\n" +
                                  hunk),
              "diff --git \"a/n\\tm\" \"b/n\\tm\"\n--- \"a/n\\tm\"\n+++ \"b/n\\tm\"\n" + hunk);
    // Anything but a single-file rename stays as it is.
    const std::string plain = kFileHeader + kHunk0;
    EXPECT_EQ(as_edit_at_new_path(plain), plain);
    const std::string two = cases[0].header + hunk + plain;
    EXPECT_EQ(as_edit_at_new_path(two), two);
}

TEST(PlaceHunks, EachHeaderMovesByTheLaterChangesAboveItsNewSide) {
    const std::string head = "diff --git a/f b/f\n--- a/f\n+++ b/f\n";
    const std::string body = " a\n-b\n+c\n d\n";
    using H = HunkHeader;  // {old_start, new_start, old_count, new_count}
    struct Case {
        std::string patch;
        std::vector<H> later;
        std::string expected;
    };
    const Case cases[] = {
        // A hunk cut out alone: git looks for it at its old side's start
        // when taking it back, so both sides start at its new side's line.
        {head + "@@ -12,3 +15,3 @@ int f()\n" + body, {}, head + "@@ -15,3 +15,3 @@ int f()\n" + body},
        // Five lines added after line 3, two removed at 1-2: +3.
        {head + "@@ -12,3 +15,3 @@\n" + body, {H{3, 4, 0, 5}, H{1, 0, 2, 0}}, head + "@@ -18,3 +18,3 @@\n" + body},
        // A change that ends right above the hunk moves it; one inside or
        // below does not (git then finds other lines there and refuses).
        {head + "@@ -12,3 +15,3 @@\n" + body, {H{14, 14, 1, 2}}, head + "@@ -16,3 +16,3 @@\n" + body},
        {head + "@@ -12,3 +15,3 @@\n" + body, {H{15, 15, 1, 4}, H{40, 40, 0, 9}},
         head + "@@ -15,3 +15,3 @@\n" + body},
        // A whole patch keeps the old sides its hunks had: each one starts
        // where the hunks above, taken back, put it.
        {head + "@@ -2,3 +2,4 @@\n a\n+x\n b\n c\n@@ -10,3 +11,3 @@\n" + body, {},
         head + "@@ -2,3 +2,4 @@\n a\n+x\n b\n c\n@@ -10,3 +11,3 @@\n" + body},
        {head + "@@ -2,3 +2,4 @@\n a\n+x\n b\n c\n@@ -10,3 +11,3 @@\n" + body, {H{0, 1, 0, 2}},
         head + "@@ -4,3 +4,4 @@\n a\n+x\n b\n c\n@@ -12,3 +13,3 @@\n" + body},
        // An emptied side names the line before it, as git writes it.
        {head + "@@ -1,2 +0,0 @@\n-a\n-b\n", {H{0, 1, 0, 3}}, head + "@@ -4,2 +3,0 @@\n-a\n-b\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(place_hunks(c.patch, c.later), c.expected) << c.patch;
}

TEST(PlaceHunks, AHeaderOutsideGitsFormStaysAsItIsAndHugeNumbersStopAtTheLimit) {
    const std::string head = "diff --git a/f b/f\n--- a/f\n+++ b/f\n";
    // Headers that once passed the header parser and then made the placer
    // look past the line for its closing "@@".
    for (const std::string header : {"@@ -0,4 +1,3\f@@", "@@ -1 +1\t@@ f", "@@  -1 +1 @@"}) {
        const std::string patch = head + header + "\n-a\n+b\n";
        EXPECT_EQ(place_hunks(patch, {HunkHeader{0, 1, 0, 2}}), patch) << header;
    }
    // Line numbers near 2^64 neither wrap nor overflow the arithmetic.
    const std::string huge = head + "@@ -18446744073709551615,18446744073709551615 +18446744073709551615 @@\n-a\n";
    const std::string placed =
        place_hunks(huge + huge.substr(head.size()), {HunkHeader{0, 1, 0, 18446744073709551615ull}});
    EXPECT_EQ(placed, head + "@@ -9223372036854775807,18446744073709551615 +9223372036854775807,1 @@\n-a\n" +
                          "@@ -9223372036854775807,18446744073709551615 +9223372036854775807,1 @@\n-a\n");
}

TEST(ApplyReportMoved, OnlyAnOffsetOrReducedContextCounts) {
    EXPECT_FALSE(apply_report_moved("Checking patch f.txt...\nApplied patch f.txt cleanly.\n"));
    EXPECT_FALSE(apply_report_moved(""));
    EXPECT_TRUE(apply_report_moved("Checking patch f.txt...\nHunk #1 succeeded at 31 (offset -23 lines).\n"));
    EXPECT_TRUE(apply_report_moved("Hunk #2 succeeded at 9 (offset 1 line).\n"));
    EXPECT_TRUE(apply_report_moved("Context reduced to (2/3) to apply fragment at 5\n"));
}

TEST(ApplyReverseArgs, CheckGoesBeforeThePath) {
    EXPECT_EQ(apply_reverse_args("/t/p.patch", true),
              (std::vector<std::string>{"apply", "--reverse", "--whitespace=nowarn", "--check", "/t/p.patch"}));
    EXPECT_EQ(apply_reverse_args("/t/p.patch", false),
              (std::vector<std::string>{"apply", "--reverse", "--whitespace=nowarn", "/t/p.patch"}));
}

TEST(WriteTempPatch, NamedInTempFolderAndRemovedWithItsOwner) {
    fs::path kept;
    {
        auto file = write_temp_patch("patch bytes\n");
        ASSERT_TRUE(file) << file.error();
        kept = file->path();
        // The temporary folder may end in a separator (it does on Windows),
        // and the C runtime there cannot stat a folder named that way.
        EXPECT_EQ(kept.parent_path(), (fs::temp_directory_path() / "x").parent_path()) << kept;
        EXPECT_TRUE(std::regex_match(kept.filename().string(), std::regex(R"(tovik-hunk-\d+-\d+-\d+\.patch)")))
            << kept;
        EXPECT_EQ(test::read_file(kept), "patch bytes\n");

        TempPatchFile moved = std::move(file.value());
        EXPECT_TRUE(fs::exists(kept));  // the moved-from owner deletes nothing
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(WriteTempPatch, SkipsExistingNamesAndGivesUpAfterEight) {
    TempDir dir;
    std::atomic<uint64_t> counter{0};
    for (int i = 0; i < 3; ++i) test::write_file(dir / ("tovik-hunk-7-99-" + std::to_string(i) + ".patch"), "old");
    auto file = detail::write_temp_patch_with(dir.path(), "new", 7, 99, counter);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->path(), dir / "tovik-hunk-7-99-3.patch");
    EXPECT_EQ(test::read_file(dir / "tovik-hunk-7-99-0.patch"), "old");
    EXPECT_EQ(counter.load(), 4u);

    std::atomic<uint64_t> full{0};
    for (int i = 0; i < 8; ++i) test::write_file(dir / ("tovik-hunk-1-2-" + std::to_string(i) + ".patch"), "old");
    auto none = detail::write_temp_patch_with(dir.path(), "new", 1, 2, full);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "无法创建唯一的临时补丁文件。");
    EXPECT_EQ(full.load(), 8u);

    std::atomic<uint64_t> other{0};
    auto missing = detail::write_temp_patch_with(dir / "no-such-folder", "new", 1, 2, other);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("无法创建临时补丁：", 0), 0u) << missing.error();
    EXPECT_NE(missing.error().find("(os error "), std::string::npos) << missing.error();
}

TEST(WriteTempPatch, SameNanosecondFromManyThreadsGivesDistinctFiles) {
    TempDir dir;
    std::atomic<uint64_t> counter{0};
    std::vector<std::thread> threads;
    std::vector<std::optional<Result<TempPatchFile>>> files(16);
    for (size_t i = 0; i < files.size(); ++i)
        threads.emplace_back([&, i] { files[i].emplace(detail::write_temp_patch_with(dir.path(), "x", 5, 5, counter)); });
    for (auto& t : threads) t.join();
    std::set<fs::path> distinct;
    for (auto& f : files) {
        ASSERT_TRUE(*f) << f->error();
        distinct.insert(f->value().path());
    }
    EXPECT_EQ(distinct.size(), files.size());
}

}  // namespace
}  // namespace tovik
