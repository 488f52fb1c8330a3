#include "ui/fonts.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <imgui_internal.h>
#include <stb_truetype.h>

#include "ui/context_memory.hpp"

namespace tovik::ui {

namespace {

const ImWchar kProgramGlyphs[] = {
#include "program_glyphs.inc"
    0};

struct FontSet {
    std::shared_ptr<const CjkFontFile> cjk;
    float pixels_per_point = 1.0f;
    ImVector<ImWchar> full_ranges;
    std::vector<ImFont*> fonts;  // one per kAtlasSizes entry
};

FontSet& font_set() { return context_value<FontSet>(ImHashStr("tovik-font-set")); }

const ImWchar kAsciiRanges[] = {0x0020, 0x007E, 0};

void build_ranges(FontSet& set) {
    if (!set.full_ranges.empty()) return;
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(ImGui::GetIO().Fonts->GetGlyphRangesChineseSimplifiedCommon());
    for (const ImWchar* c = kProgramGlyphs; *c; ++c) builder.AddChar(*c);
    builder.BuildRanges(&set.full_ranges);
}

void build_atlas(FontSet& set) {
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* atlas = io.Fonts;
    atlas->Clear();
    set.fonts.clear();
    build_ranges(set);
    const float scale = set.pixels_per_point;
    for (float points : kAtlasSizes) {
        const bool ascii_only = points >= 30.0f;
        ImFontConfig config;
        config.SizePixels = points * scale;
        ImFont* font = nullptr;
        if (set.cjk) {
            config.FontDataOwnedByAtlas = false;
            config.FontNo = set.cjk->source.face_index;
            // CJK glyphs gain little from horizontal oversampling and would
            // triple the atlas.
            config.OversampleH = 1;
            config.OversampleV = 1;
            ImFormatString(config.Name, IM_ARRAYSIZE(config.Name), "tovik-cjk, %.1fpt", points);
            font = atlas->AddFontFromMemoryTTF(const_cast<char*>(set.cjk->bytes.data()),
                                               static_cast<int>(set.cjk->bytes.size()), points * scale, &config,
                                               ascii_only ? kAsciiRanges : set.full_ranges.Data);
        }
        if (!font) {
            config = ImFontConfig();
            config.SizePixels = points * scale;
            font = atlas->AddFontDefault(&config);
        }
        set.fonts.push_back(font);
    }
    if (!atlas->Build() && set.cjk) {
        // An atlas the renderer cannot hold: the toolkit's own font instead.
        set.cjk.reset();
        build_atlas(set);
        return;
    }
    io.FontGlobalScale = 1.0f / scale;
    io.FontDefault = font_for(TextStyle::Body);
}

// The toolkit stops the program on font data it cannot read, so a damaged
// file is checked first and then left out like a missing one.
bool usable_font(const CjkFontFile& font) {
    if (font.bytes.empty() || font.bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
    const auto* data = reinterpret_cast<const unsigned char*>(font.bytes.data());
    const int offset = stbtt_GetFontOffsetForIndex(data, font.source.face_index);
    if (offset < 0 || static_cast<size_t>(offset) >= font.bytes.size()) return false;
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, data, offset) != 0;
}

}  // namespace

const ImWchar* program_glyphs() { return kProgramGlyphs; }

float text_style_points(TextStyle style) {
    switch (style) {
        case TextStyle::Heading: return 16.0f;
        case TextStyle::Small: return 10.5f;
        case TextStyle::Body:
        case TextStyle::Button:
        case TextStyle::Monospace: return 12.0f;
    }
    return 12.0f;
}

void install_fonts(std::shared_ptr<const CjkFontFile> cjk, float pixels_per_point) {
    FontSet& set = font_set();
    set.cjk = std::move(cjk);
    if (set.cjk && !usable_font(*set.cjk)) set.cjk.reset();
    set.pixels_per_point = pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
    build_atlas(set);
}

void rebuild_fonts(float pixels_per_point) {
    FontSet& set = font_set();
    set.pixels_per_point = pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
    build_atlas(set);
}

float fonts_pixels_per_point() { return font_set().pixels_per_point; }

bool cjk_font_installed() { return font_set().cjk != nullptr; }

ImFont* font_for(TextStyle style) { return font_for_size(text_style_points(style)); }

ImFont* font_for_size(float points) {
    FontSet& set = font_set();
    if (set.fonts.empty()) return ImGui::GetFont();
    size_t best = 0;
    for (size_t i = 1; i < set.fonts.size(); ++i) {
        if (std::fabs(kAtlasSizes[i] - points) < std::fabs(kAtlasSizes[best] - points)) best = i;
    }
    return set.fonts[best];
}

void apply_app_style() {
    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.ItemSpacing = ImVec2(5.0f, 3.0f);
    // Interactive widgets are at least 20 points high: 12-point text plus a
    // vertical padding of 4 on each side. The horizontal padding is 5.
    style.FramePadding = ImVec2(5.0f, 4.0f);
}

}  // namespace tovik::ui
