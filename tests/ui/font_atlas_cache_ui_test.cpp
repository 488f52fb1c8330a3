/*
 * Checks the on-disk cache of the built font atlas and the cache's file format. The FontAtlasCache
 * fixture copies the system CJK font into a folder of its own and installs it with a cache folder,
 * comparing each result as a Picture: a cached atlas must draw exactly like a freshly built one, a
 * damaged cache file is built again and written over, and a font with a new stamp gets a second
 * file. The FontAtlasFile tests call encode_font_atlas and decode_font_atlas directly, and a
 * refused file must leave the target atlas as it was.
 */
#include "ui/font_atlas_cache.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "support/test_support.hpp"
#include "ui/fonts.hpp"
#include "ui/headless_gui.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// What an installed atlas draws with: its pixels and every glyph.
struct Picture {
    int width = 0;
    int height = 0;
    std::string pixels;
    std::vector<std::vector<float>> fonts;
    // Defaulted equality compares every field, so two atlases match only with the same size, the
    // same texel bytes and the same glyph values in the same order.
    bool operator==(const Picture&) const = default;
};

Picture picture_of(const ImFontAtlas& atlas) {
    Picture p;
    p.width = atlas.TexWidth;
    p.height = atlas.TexHeight;
    // An atlas without an 8-bit texture leaves pixels empty; otherwise there is one coverage byte
    // per texel, width times height in all.
    if (atlas.TexPixelsAlpha8) {
        p.pixels.assign(reinterpret_cast<const char*>(atlas.TexPixelsAlpha8),
                        static_cast<size_t>(atlas.TexWidth) * static_cast<size_t>(atlas.TexHeight));
    }
    for (const ImFont* font : atlas.Fonts) {
        // Each font becomes one flat list: size, ascent and descent, then eleven numbers per
        // glyph, so any changed glyph field or glyph order makes the Pictures differ.
        std::vector<float> f{font->FontSize, font->Ascent, font->Descent};
        for (const ImFontGlyph& g : font->Glyphs) {
            f.insert(f.end(), {static_cast<float>(g.Codepoint), static_cast<float>(g.Visible), g.AdvanceX, g.X0,
                               g.Y0, g.X1, g.Y1, g.U0, g.V0, g.U1, g.V1});
        }
        p.fonts.push_back(std::move(f));
    }
    return p;
}

std::vector<std::string> files_in(const TempDir& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code form ends the loop instead of throwing when the folder cannot be read,
    // leaving the list empty.
    for (const auto& entry : fs::directory_iterator(dir.path(), ec)) out.push_back(entry.path().filename().string());
    return out;
}

// A copy of the system's CJK font in a folder of the test's own, so the test
// can change or remove it.
class FontAtlasCache : public ::testing::Test {
protected:
    void SetUp() override {
        // No Windows folder is given, so only the fixed system paths are tried; with none present
        // every test of this fixture is skipped.
        const auto system = choose_first_cjk_font(cjk_font_candidates(std::nullopt));
        if (!system) GTEST_SKIP() << "no CJK font installed";
        font_path_ = fonts_.path() / system->source.path.filename();
        fs::copy_file(system->source.path, font_path_);
        // Choosing again from the copy alone gives a stamp that belongs to the copy, so later
        // changes to it are seen.
        choice_ = choose_first_cjk_font({{font_path_, system->source.face_index}});
        ASSERT_TRUE(choice_.has_value());
    }

    // Installs the copy's fonts in a fresh context and returns what it drew with.
    Picture install() {
        test::HeadlessGui gui;
        // A new context each call means a second install cannot reuse the first one's atlas in
        // memory; it must read the cache or the font file.
        ui::install_chosen_font(choice_, cache_.str(), 1.0f);
        installed_cjk_ = ui::cjk_font_installed();
        gui.frame([] {
            ImGui::Begin("text");
            ImGui::TextUnformatted("文件状态 · 提交图谱");
            ImGui::End();
        });
        // The Picture holds its own copy of the pixels and glyphs, so it stays valid after the
        // context gui set up is gone.
        return picture_of(*ImGui::GetIO().Fonts);
    }

    std::string cache_file() const {
        const std::vector<std::string> files = files_in(cache_);
        // Empty when the cache folder holds no file or more than one, so a test that needs the
        // single cache file fails its assertion in both cases.
        return files.size() == 1 ? (cache_.path() / files[0]).string() : std::string();
    }

    TempDir fonts_;
    TempDir cache_;
    fs::path font_path_;
    std::optional<CjkFontChoice> choice_;
    bool installed_cjk_ = false;
};

TEST_F(FontAtlasCache, ALaterStartDrawsWithTheCachedAtlasWithoutTheFontFile) {
    const Picture built = install();
    ASSERT_TRUE(installed_cjk_);
    ASSERT_FALSE(cache_file().empty());

    // Gone: only the cache can provide the glyphs now.
    fs::remove(font_path_);
    // The choice still names the removed file, so this atlas can come only from the cache, and it
    // must match the built one exactly.
    const Picture cached = install();
    EXPECT_TRUE(installed_cjk_);
    EXPECT_EQ(cached, built);
}

TEST_F(FontAtlasCache, ADamagedFileIsBuiltAgainAndReplaced) {
    const Picture built = install();
    const std::string path = cache_file();
    ASSERT_FALSE(path.empty());
    const std::string whole = test::read_file(path);

    std::string flipped = whole;
    // Flipping one bit of the middle byte keeps the length but changes the content; the
    // half-length truncation is tried first.
    flipped[flipped.size() / 2] ^= 0x40;
    for (const std::string& damaged : {whole.substr(0, whole.size() / 2), flipped}) {
        test::write_file(path, damaged);
        // Each damaged file must still give the same atlas, and afterwards the cache must hold the
        // first write byte for byte, so it was built again and written over.
        EXPECT_EQ(install(), built);
        EXPECT_TRUE(installed_cjk_);
        EXPECT_EQ(test::read_file(path), whole);
    }
}

TEST_F(FontAtlasCache, AChangedFontFileGetsItsOwnAtlas) {
    install();
    ASSERT_EQ(files_in(cache_).size(), 1u);
    // An hour back changes the stamp while the bytes stay the same; choosing again picks up the
    // new stamp.
    fs::last_write_time(font_path_, fs::last_write_time(font_path_) - std::chrono::hours(1));
    choice_ = choose_first_cjk_font({{font_path_, choice_->source.face_index}});
    install();
    EXPECT_TRUE(installed_cjk_);
    // The old file stays beside the new one, so the cache's file naming depends on the stamp.
    EXPECT_EQ(files_in(cache_).size(), 2u);
}

// The file format alone, on a small atlas of the toolkit's font.
class FontAtlasFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Two fonts, the default 13 px one and a 20 px copy, matching sizes_ below.
        atlas_.AddFontDefault();
        ImFontConfig config;
        config.SizePixels = 20.0f;
        atlas_.AddFontDefault(&config);
        ASSERT_TRUE(atlas_.Build());
        // value() throws if encoding fails, which ends SetUp with an error.
        bytes_ = ui::encode_font_atlas(atlas_, "key").value();
    }
    // The sizes the bytes are decoded against; they must match the fonts' sizes, in order.
    const std::vector<float> sizes_{13.0f, 20.0f};
    ImFontAtlas atlas_;
    std::string bytes_;
};

TEST_F(FontAtlasFile, RoundTripGivesTheSameAtlas) {
    ImFontAtlas copy;
    ASSERT_TRUE(ui::decode_font_atlas(bytes_, "key", sizes_, copy));
    EXPECT_EQ(picture_of(copy), picture_of(atlas_));
    // Beyond the Picture, the copy must be marked built and carry the white-pixel and line
    // coordinates, glyph lookup and fallback advance the toolkit derives at build time.
    EXPECT_TRUE(copy.IsBuilt());
    EXPECT_EQ(copy.TexUvWhitePixel.x, atlas_.TexUvWhitePixel.x);
    EXPECT_EQ(std::memcmp(copy.TexUvLines, atlas_.TexUvLines, sizeof atlas_.TexUvLines), 0);
    EXPECT_NE(copy.Fonts[0]->FindGlyphNoFallback('A'), nullptr);
    EXPECT_EQ(copy.Fonts[1]->FallbackAdvanceX, atlas_.Fonts[1]->FallbackAdvanceX);
}

TEST_F(FontAtlasFile, AnythingButAWholeFileForThisKeyAndTheseSizesIsRefused) {
    std::string flipped_pixel = bytes_;
    // The case names call the byte 100 from the end a pixel and the last byte the checksum.
    flipped_pixel[bytes_.size() - 100] ^= 1;
    std::string flipped_sum = bytes_;
    flipped_sum.back() ^= 1;
    const struct {
        const char* what;
        std::string bytes;
        std::string key;
        std::vector<float> sizes;
    } cases[] = {
        {"empty", "", "key", sizes_},
        {"truncated", bytes_.substr(0, bytes_.size() - 9), "key", sizes_},
        {"one byte short", bytes_.substr(0, bytes_.size() - 1), "key", sizes_},
        {"trailing byte", bytes_ + "x", "key", sizes_},
        {"a pixel changed", flipped_pixel, "key", sizes_},
        {"checksum changed", flipped_sum, "key", sizes_},
        {"another key", bytes_, "kex", sizes_},
        {"another size", bytes_, "key", {13.0f, 21.0f}},
        {"fewer fonts", bytes_, "key", {13.0f}},
        {"not an atlas", std::string(4096, 'x'), "key", sizes_},
    };
    // Each target is a built atlas of its own, so a refused decode can be checked to leave its
    // pixels and glyphs unchanged.
    for (const auto& c : cases) {
        ImFontAtlas target;
        target.AddFontDefault();
        ASSERT_TRUE(target.Build());
        const Picture before = picture_of(target);
        EXPECT_FALSE(ui::decode_font_atlas(c.bytes, c.key, c.sizes, target)) << c.what;
        EXPECT_EQ(picture_of(target), before) << c.what;
    }
}

TEST_F(FontAtlasFile, ValuesOutOfRangeAreRefusedEvenWithAGoodChecksum) {
    const struct {
        const char* what;
        void (*spoil)(ImFontAtlas&);
    } cases[] = {
        {"texture coordinate past the texture", [](ImFontAtlas& a) { a.Fonts[0]->Glyphs[0].U1 = 1.5f; }},
        {"glyph corner not a number", [](ImFontAtlas& a) { a.Fonts[1]->Glyphs[3].X1 = std::nanf(""); }},
        {"glyph far off its line", [](ImFontAtlas& a) { a.Fonts[1]->Glyphs[3].Y0 = 1e6f; }},
        {"rectangle outside the texture", [](ImFontAtlas& a) { a.CustomRects[0].X = 65000; }},
    };
    for (const auto& c : cases) {
        ImFontAtlas spoilt;
        spoilt.AddFontDefault();
        ImFontConfig config;
        config.SizePixels = 20.0f;
        spoilt.AddFontDefault(&config);
        ASSERT_TRUE(spoilt.Build());
        // Spoilt after the build, so encoding stores the bad value under a checksum that matches
        // it; only the range checks can refuse it.
        c.spoil(spoilt);
        const std::optional<std::string> bytes = ui::encode_font_atlas(spoilt, "key");
        ASSERT_TRUE(bytes.has_value()) << c.what;
        ImFontAtlas target;
        EXPECT_FALSE(ui::decode_font_atlas(*bytes, "key", sizes_, target)) << c.what;
        // A refused file adds no font even to an empty target.
        EXPECT_TRUE(target.Fonts.empty()) << c.what;
    }
}

}  // namespace
}  // namespace tovik
