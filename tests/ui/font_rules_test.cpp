/*
 * Checks how CJK font candidates are listed and how the first usable one is found. Without a
 * Windows folder there are five fixed paths; with one, three fonts under its Fonts folder come
 * first, ahead of those same five. load_first_cjk_font reads the first candidate that is an
 * existing regular file, and choose_first_cjk_font picks that same candidate with a stamp that
 * includes its size.
 */
#include "ui/font_rules.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::TempDir;
using test::write_file;

TEST(CjkFontCandidates, WindowsFontsOnlyWithWindir) {
    const auto without = cjk_font_candidates(std::nullopt);
    // The first of the five is the Noto CJK collection at face index 2.
    ASSERT_EQ(without.size(), 5u);
    EXPECT_EQ(without[0].path, std::filesystem::path("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"));
    EXPECT_EQ(without[0].face_index, 2);

    const auto with = cjk_font_candidates(std::string("C:\\Windows"));
    // Eight: the three Windows fonts, then the five others in their own order.
    ASSERT_EQ(with.size(), 8u);
    EXPECT_EQ(with[0].path, std::filesystem::path("C:\\Windows") / "Fonts" / "simhei.ttf");
    EXPECT_EQ(with[1].path.filename(), "Deng.ttf");
    EXPECT_EQ(with[2].path.filename(), "NotoSansSC-VF.ttf");
    EXPECT_EQ(with[3].path, without[0].path);
}

TEST(LoadFirstCjkFont, FirstExistingRegularFileIsReadWhole) {
    TempDir windir;
    // A folder at the first path must be passed over, not read.
    std::filesystem::create_directories(windir / "Fonts" / "simhei.ttf");  // a folder is no font
    // The embedded zero shows the file is read to its full length, not up to a first zero byte.
    write_file(windir / "Fonts" / "Deng.ttf", std::string("deng\0bytes", 10));
    write_file(windir / "Fonts" / "NotoSansSC-VF.ttf", "noto");
    const auto font = load_first_cjk_font(cjk_font_candidates(windir.str()));
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->source.path.filename(), "Deng.ttf");
    EXPECT_EQ(font->bytes, std::string("deng\0bytes", 10));
}

TEST(ChooseFirstCjkFont, TheCandidateThatWouldBeReadWithItsStamp) {
    TempDir windir;
    std::filesystem::create_directories(windir / "Fonts" / "simhei.ttf");
    write_file(windir / "Fonts" / "Deng.ttf", "deng bytes");
    write_file(windir / "Fonts" / "NotoSansSC-VF.ttf", "noto");
    const auto candidates = cjk_font_candidates(windir.str());
    const auto choice = choose_first_cjk_font(candidates);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->source.path, load_first_cjk_font(candidates)->source.path);
    // The stamp's size is the file's length, ten bytes.
    EXPECT_EQ(choice->stamp.size, 10u);

    // New contents make a new stamp, even at the same size.
    const auto deng = windir / "Fonts" / "Deng.ttf";
    write_file(deng, "DENG BYTES");
    // The time is moved forward as well, so the stamp differs even though the size stays ten.
    std::filesystem::last_write_time(deng, std::filesystem::last_write_time(deng) + std::chrono::seconds(5));
    const auto again = choose_first_cjk_font(candidates);
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(again->stamp, choice->stamp);

    TempDir empty;
    // A missing candidate gives no choice.
    EXPECT_FALSE(choose_first_cjk_font({{empty / "a.ttf", 0}}).has_value());
}

TEST(LoadFirstCjkFont, NothingWhenNoCandidateExists) {
    TempDir dir;
    EXPECT_FALSE(load_first_cjk_font({{dir / "a.ttf", 0}, {dir / "b.ttc", 2}}).has_value());
}

}  // namespace
}  // namespace tovik
