#include "ui/glyph_supply.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <stb_truetype.h>

#include "support/test_support.hpp"
#include "ui/fonts.hpp"
#include "ui/headless_gui.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;

std::string utf8_of(const std::vector<ImWchar>& chars) {
    std::string out;
    for (ImWchar c : chars) {
        char buf[5] = {};
        ImTextCharToUtf8(buf, c);
        out += buf;
    }
    return out;
}

// The font texture as the renderer holds it: the atlas's pixels when
// installed, then every change taken in.
struct TextureCopy {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> texels;

    void start(const ImFontAtlas& atlas) {
        width = atlas.TexWidth;
        height = atlas.TexHeight;
        texels.assign(atlas.TexPixelsAlpha8, atlas.TexPixelsAlpha8 + static_cast<size_t>(width) * height);
    }
    void apply(const ui::FontTextureChange& change) {
        ASSERT_EQ(change.width, width);
        if (change.grown_from) {
            EXPECT_EQ(*change.grown_from, height);
            texels.resize(static_cast<size_t>(width) * change.height, 0);
        }
        height = change.height;
        for (const ui::FontTextureBand& band : change.bands) {
            ASSERT_LE(band.x + band.width, width);
            ASSERT_LE(band.y + band.height, height);
            for (int row = 0; row < band.height; ++row) {
                std::memcpy(&texels[static_cast<size_t>(band.y + row) * width + band.x],
                            &band.coverage[static_cast<size_t>(row) * band.width], static_cast<size_t>(band.width));
            }
        }
    }
};

// A system font, read on its own to draw the glyphs that the atlas must
// hold.
class ReferenceFont {
public:
    explicit ReferenceFont(const CjkFontFile& file) : bytes_(file.bytes) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes_.data());
        stbtt_InitFont(&info_, data, stbtt_GetFontOffsetForIndex(data, file.source.face_index));
    }
    bool holds(ImWchar c) const { return stbtt_FindGlyphIndex(&info_, c) != 0; }
    // The scale of text `pixels` high from ascent to descent, as the atlas
    // builds its sizes.
    float scale_for_height(float pixels) const { return stbtt_ScaleForPixelHeight(&info_, pixels); }
    // The em, in pixels, of text at `scale`; and the scale with an em of
    // `em_pixels`.
    float em_at(float scale) const { return scale / stbtt_ScaleForMappingEmToPixels(&info_, 1.0f); }
    float scale_for_em(float em_pixels) const { return stbtt_ScaleForMappingEmToPixels(&info_, em_pixels); }
    // The glyph's coverage at `scale`, and its size.
    std::vector<unsigned char> draw(ImWchar c, float scale, int& w, int& h) const {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        const int glyph = stbtt_FindGlyphIndex(&info_, c);
        stbtt_GetGlyphBitmapBox(&info_, glyph, scale, scale, &x0, &y0, &x1, &y1);
        w = x1 - x0;
        h = y1 - y0;
        std::vector<unsigned char> out(static_cast<size_t>(w) * h);
        stbtt_MakeGlyphBitmap(&info_, out.data(), w, h, w, scale, scale, glyph);
        return out;
    }

private:
    std::string bytes_;
    stbtt_fontinfo info_{};
};

// Checks that `font` draws `c` with the font file's own picture of it at
// `scale` (by default the scale of `font`'s size in that font).
void expect_drawn_as_itself(const ImFont* font, ImWchar c, const TextureCopy& texture, const ReferenceFont& reference,
                            std::optional<float> scale = std::nullopt) {
    SCOPED_TRACE(::testing::Message() << "U+" << std::hex << c << " at " << std::dec << font->FontSize << " px");
    ASSERT_TRUE(ui::draws_itself(font, c));
    const ImFontGlyph* g = font->FindGlyph(c);
    ASSERT_EQ(g->Codepoint, c);
    int w = 0;
    int h = 0;
    const std::vector<unsigned char> expected =
        reference.draw(c, scale ? *scale : reference.scale_for_height(font->FontSize), w, h);
    ASSERT_GT(w, 0);
    ASSERT_TRUE(g->Visible);
    EXPECT_EQ(g->X1 - g->X0, static_cast<float>(w));
    EXPECT_EQ(g->Y1 - g->Y0, static_cast<float>(h));
    const int x = static_cast<int>(std::lround(g->U0 * static_cast<float>(texture.width)));
    const int y = static_cast<int>(std::lround(g->V0 * static_cast<float>(texture.height)));
    EXPECT_EQ(std::lround(g->U1 * static_cast<float>(texture.width)) - x, w);
    EXPECT_EQ(std::lround(g->V1 * static_cast<float>(texture.height)) - y, h);
    ASSERT_LE(x + w, texture.width);
    ASSERT_LE(y + h, texture.height);
    size_t differing = 0;
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            if (texture.texels[static_cast<size_t>(y + row) * texture.width + x + col] !=
                expected[static_cast<size_t>(row) * w + col])
                ++differing;
        }
    }
    EXPECT_EQ(differing, 0u);
}

class GlyphSupply : public ::testing::Test {
protected:
    void SetUp() override { install(fallback_font_candidates(std::nullopt)); }

    void install(std::vector<FontCandidate> fallbacks) {
        // As the window says them: before the font is installed.
        ui::set_fallback_fonts(std::move(fallbacks));
        choice_ = choose_first_cjk_font(cjk_font_candidates(std::nullopt));
        if (!choice_) GTEST_SKIP() << "no CJK font installed";
        std::optional<CjkFontFile> file = read_cjk_font(choice_->source);
        ASSERT_TRUE(file);
        reference_.emplace(*file);
        // As the window installs it: from the chosen file, which the glyphs
        // added later are read from.
        ui::install_chosen_font(choice_, std::nullopt, 1.0f);
        ASSERT_TRUE(ui::cjk_font_installed());
        texture_.start(*ImGui::GetIO().Fonts);
    }

    // Runs frames of `draw`, each followed by what the window does after a
    // frame and before the next, until `done` holds or a minute passed.
    bool frames_until(const std::function<void()>& draw, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            gui_.frame(draw);
            ui::note_drawn_glyphs(*ImGui::GetDrawData());
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
            while (std::optional<ui::FontTextureChange> change = ui::take_font_texture_change()) {
                texture_.apply(*change);
            }
        }
    }

    // The first fallback font that can be read, whole; none when there is
    // none.
    static std::optional<CjkFontFile> first_fallback() {
        for (const FontCandidate& candidate : fallback_font_candidates(std::nullopt)) {
            if (std::optional<CjkFontFile> file = read_cjk_font(candidate)) return file;
        }
        return std::nullopt;
    }

    test::HeadlessGui gui_;
    std::optional<CjkFontChoice> choice_;
    std::optional<ReferenceFont> reference_;
    TextureCopy texture_;
};

// Names and messages in less common Chinese characters, Korean, Greek,
// Cyrillic and the CJK extension A; shown as text, in the heading's size
// and in a field the user typed into.
TEST_F(GlyphSupply, CharactersOfTheUsersTextAreDrawnAsThemselves) {
    const std::string text = "修复溢出问题 王喆 玥昇 한국어 ΩΣΔ ЖЯЮ 㐀䶵";
    std::vector<ImWchar> chars;
    for (ImWchar c : test::code_points(text)) {
        if (c != ' ') chars.push_back(c);
    }
    for (ImWchar c : chars) ASSERT_TRUE(reference_->holds(c)) << std::hex << c;
    // Characters the CJK font lacks, one beyond 16 bits among them, still
    // draw.
    const std::string other = "\xcd\xb8 \xf0\x9f\x98\x80";
    char typed[128] = {};
    std::snprintf(typed, sizeof typed, "%s", "喆 한 Ж 㐀");
    ImFont* body = ui::font_for(ui::TextStyle::Body);
    ImFont* heading = ui::font_for(ui::TextStyle::Heading);
    ImFont* small = ui::font_for(ui::TextStyle::Small);
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 600));
        ImGui::Begin("text", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PushFont(body);
        ImGui::TextUnformatted(text.c_str());
        ImGui::TextUnformatted(other.c_str());
        ImGui::PopFont();
        ImGui::PushFont(heading);
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopFont();
        ImGui::PushFont(small);
        ImGui::InputText("##typed", typed, sizeof typed);
        ImGui::PopFont();
        ImGui::End();
    };
    const std::vector<ImWchar> typed_chars = {0x5586, 0xD55C, 0x0416, 0x3400};
    ASSERT_TRUE(frames_until(draw, [&] {
        for (ImWchar c : chars) {
            if (!ui::draws_itself(body, c) || !ui::draws_itself(heading, c)) return false;
        }
        for (ImWchar c : typed_chars) {
            if (!ui::draws_itself(small, c)) return false;
        }
        return !ui::glyphs_pending();
    })) << "the characters were not taken in";
    for (ImWchar c : chars) {
        expect_drawn_as_itself(body, c, texture_, *reference_);
        expect_drawn_as_itself(heading, c, texture_, *reference_);
    }
    for (ImWchar c : typed_chars) expect_drawn_as_itself(small, c, texture_, *reference_);
    // The text is laid out with the glyphs' own advances.
    const ImFontGlyph* wide = body->FindGlyph(0x5586);
    EXPECT_EQ(body->GetCharAdvance(0x5586), wide->AdvanceX);
    EXPECT_GT(wide->AdvanceX, body->FindGlyph('?')->AdvanceX);
    // What the font lacks stays the fallback, and nothing keeps being asked
    // for it.
    EXPECT_FALSE(ui::draws_itself(body, 0x0378));
    EXPECT_EQ(body->FindGlyph(0x0378), body->FallbackGlyph);
    gui_.frame(draw);
    ui::note_drawn_glyphs(*ImGui::GetDrawData());
    EXPECT_FALSE(ui::take_font_texture_change().has_value());
}

// Names in letters the CJK font lacks (Polish, Hungarian, Turkish, Greek
// with tonos) are drawn from the first fallback font that can be read, at
// the em size of the CJK font's own Latin and Greek letters and on its base
// line; a character no font holds stays the fallback "?".
TEST_F(GlyphSupply, LettersTheCjkFontLacksAreDrawnFromAFallbackFont) {
    const std::optional<CjkFontFile> fallback_file = first_fallback();
    if (!fallback_file) GTEST_SKIP() << "no fallback font installed";
    const ReferenceFont fallback(*fallback_file);
    // A missing and a damaged candidate before it are passed over.
    test::TempDir dir;
    test::write_file(dir / "damaged.ttf", std::string(4096, 'x'));
    install({{dir / "missing.ttf", 0}, {dir / "damaged.ttf", 0}, fallback_file->source});
    if (HasFatalFailure()) return;

    const std::string names = "Michał Łukasz Σωκράτης Ödön őş 王喆";
    const std::vector<ImWchar> lacked = {0x0142, 0x0141, 0x03AC, 0x0151, 0x015F};  // ł Ł ά ő ş
    for (ImWchar c : lacked) {
        ASSERT_FALSE(reference_->holds(c)) << std::hex << c;
        ASSERT_TRUE(fallback.holds(c)) << std::hex << c;
        ASSERT_NE(names.find(utf8_of({c})), std::string::npos) << std::hex << c;
    }
    // Tamil, which neither font holds.
    const ImWchar nowhere = 0x0BA4;
    ASSERT_FALSE(reference_->holds(nowhere));
    ASSERT_FALSE(fallback.holds(nowhere));
    const std::string other = utf8_of({nowhere});

    ImFont* body = ui::font_for(ui::TextStyle::Body);
    ImFont* heading = ui::font_for(ui::TextStyle::Heading);
    char typed[128] = {};
    std::snprintf(typed, sizeof typed, "%s", "Łukasz ő");
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 600));
        ImGui::Begin("names", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PushFont(body);
        ImGui::TextUnformatted(names.c_str());
        ImGui::TextUnformatted(other.c_str());
        ImGui::InputText("##typed", typed, sizeof typed);
        ImGui::PopFont();
        ImGui::PushFont(heading);
        ImGui::TextUnformatted(names.c_str());
        ImGui::PopFont();
        ImGui::End();
    };
    ASSERT_TRUE(frames_until(draw, [&] {
        for (ImWchar c : lacked) {
            if (!ui::draws_itself(body, c) || !ui::draws_itself(heading, c)) return false;
        }
        return !ui::glyphs_pending();
    })) << "the letters were not taken in";

    for (ImFont* font : {body, heading}) {
        // The fallback's em is the CJK font's em at this size.
        const float scale = fallback.scale_for_em(reference_->em_at(reference_->scale_for_height(font->FontSize)));
        for (ImWchar c : lacked) {
            expect_drawn_as_itself(font, c, texture_, fallback, scale);
            EXPECT_EQ(font->GetCharAdvance(c), font->FindGlyph(c)->AdvanceX);
        }
        // Side by side with the CJK font's own letters: Ł as high as L, and
        // both on the same base line, as ł and ő beside l and o.
        SCOPED_TRACE(::testing::Message() << font->FontSize << " px");
        for (auto [own, lacked_one] : {std::pair<ImWchar, ImWchar>{'L', 0x0141}, {'l', 0x0142}, {'o', 0x0151}}) {
            const ImFontGlyph* a = font->FindGlyph(own);
            const ImFontGlyph* b = font->FindGlyph(lacked_one);
            EXPECT_NEAR(b->Y1, a->Y1, 1.0f) << std::hex << lacked_one;
            if (own == 'L') {
                EXPECT_NEAR(b->Y1 - b->Y0, a->Y1 - a->Y0, 1.0f);
            }
        }
    }
    // What neither font holds stays the fallback, and nothing keeps being
    // asked for it.
    EXPECT_FALSE(ui::draws_itself(body, nowhere));
    EXPECT_EQ(body->FindGlyph(nowhere), body->FallbackGlyph);
    gui_.frame(draw);
    ui::note_drawn_glyphs(*ImGui::GetDrawData());
    EXPECT_FALSE(ui::take_font_texture_change().has_value());
}

// Characters above U+FFFF come whole with 32-bit characters: each is drawn
// from the font that holds it (the CJK extension B from the CJK font, an
// emoji from the fallback font) and one that no font holds as "?".
TEST_F(GlyphSupply, CharactersAboveTheBasicPlaneAreDrawnFromTheFontThatHoldsThem) {
    if (sizeof(ImWchar) < 4) GTEST_SKIP() << "the toolkit carries characters in 16 bits";
    const std::optional<CjkFontFile> fallback_file = first_fallback();
    if (!fallback_file) GTEST_SKIP() << "no fallback font installed";
    const ReferenceFont fallback(*fallback_file);
    const auto ext_b = static_cast<ImWchar>(0x2000B);    // 𠀋
    const auto emoji = static_cast<ImWchar>(0x1F600);    // 😀
    const auto nowhere = static_cast<ImWchar>(0x20000);  // 𠀀
    ASSERT_TRUE(reference_->holds(ext_b));
    ASSERT_FALSE(reference_->holds(emoji));
    ASSERT_TRUE(fallback.holds(emoji));
    ASSERT_FALSE(reference_->holds(nowhere));
    ASSERT_FALSE(fallback.holds(nowhere));
    const std::string text = "A" + utf8_of({ext_b}) + "B" + utf8_of({emoji}) + "C" + utf8_of({nowhere}) + "D";

    ImFont* body = ui::font_for(ui::TextStyle::Body);
    ImFont* heading = ui::font_for(ui::TextStyle::Heading);
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 600));
        ImGui::Begin("subjects", nullptr, ImGuiWindowFlags_NoDecoration);
        for (ImFont* font : {body, heading}) {
            ImGui::PushFont(font);
            ImGui::TextUnformatted(text.c_str());
            ImGui::PopFont();
        }
        ImGui::End();
    };
    ASSERT_TRUE(frames_until(draw, [&] {
        for (ImFont* font : {body, heading}) {
            if (!ui::draws_itself(font, ext_b) || !ui::draws_itself(font, emoji)) return false;
        }
        return !ui::glyphs_pending();
    })) << "the characters were not taken in";
    for (ImFont* font : {body, heading}) {
        expect_drawn_as_itself(font, ext_b, texture_, *reference_);
        const float scale = fallback.scale_for_em(reference_->em_at(reference_->scale_for_height(font->FontSize)));
        expect_drawn_as_itself(font, emoji, texture_, fallback, scale);
        EXPECT_FALSE(ui::draws_itself(font, nowhere));
        EXPECT_EQ(font->FindGlyph(nowhere), font->FallbackGlyph);
    }
}

// A history with thousands of distinct characters fills the first block of
// glyph rows: the texture grows, and glyphs placed before and after stay
// where their coordinates say.
TEST_F(GlyphSupply, ThousandsOfCharactersGrowTheTextureAndKeepEveryGlyph) {
    std::vector<ImWchar> chars;
    for (ImWchar c = 0x3400; chars.size() < 1500 && c < 0x4DB5; ++c) {
        if (reference_->holds(c)) chars.push_back(c);
    }
    for (ImWchar c = 0xAC00; chars.size() < 3000 && c < 0xD7A3; c += 3) {
        if (reference_->holds(c)) chars.push_back(c);
    }
    ASSERT_EQ(chars.size(), 3000u);
    std::vector<std::string> lines;
    for (size_t i = 0; i < chars.size(); i += 60) {
        const std::span<const ImWchar> line =
            std::span<const ImWchar>(chars).subspan(i, std::min<size_t>(60, chars.size() - i));
        lines.push_back(utf8_of(std::vector<ImWchar>(line.begin(), line.end())));
    }
    ImFont* body = ui::font_for(ui::TextStyle::Body);
    ImFont* small = ui::font_for(ui::TextStyle::Small);
    const int first_height = texture_.height;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1440, 900));
        ImGui::Begin("history", nullptr, ImGuiWindowFlags_NoDecoration);
        for (size_t i = 0; i < lines.size(); ++i) {
            ImGui::PushFont(i % 2 ? small : body);
            ImGui::TextUnformatted(lines[i].c_str());
            ImGui::PopFont();
        }
        ImGui::End();
    };
    ASSERT_TRUE(frames_until(draw, [&] {
        for (size_t i = 0; i < chars.size(); ++i) {
            if (!ui::draws_itself((i / 60) % 2 ? small : body, chars[i])) return false;
        }
        return !ui::glyphs_pending();
    })) << "the characters were not taken in";
    EXPECT_GT(texture_.height, first_height);
    EXPECT_EQ(texture_.height, ImGui::GetIO().Fonts->TexHeight);
    for (size_t i = 0; i < chars.size(); i += 7) {
        expect_drawn_as_itself((i / 60) % 2 ? small : body, chars[i], texture_, *reference_);
    }
    // The atlas's own glyphs moved with the taller texture.
    expect_drawn_as_itself(body, 0x4E2D, texture_, *reference_);
}

}  // namespace
}  // namespace tovik
