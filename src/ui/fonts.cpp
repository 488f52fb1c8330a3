#include "ui/fonts.hpp"

#include <cmath>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui_internal.h>
#include <stb_truetype.h>

#include "platform/fs.hpp"
#include "ui/context_memory.hpp"
#include "ui/font_atlas_cache.hpp"

namespace tovik::ui {

namespace {

const ImWchar kProgramGlyphs[] = {
#include "program_glyphs.inc"
    0};

const ImWchar kAsciiRanges[] = {0x0020, 0x007E, 0};
// Sizes from this one up are built with ASCII only.
constexpr float kAsciiOnlyPoints = 30.0f;
// Sizes up to this one draw only the tool bar's counts: no text of the
// user's, so they take in no further characters (each size that does holds
// a stand-in for each of some 40,000 characters).
constexpr float kCountsOnlyPoints = 10.0f;

// ASCII, punctuation, the common simplified Chinese characters and every
// character of the program's texts. Built once, on whichever thread first
// needs it.
const ImVector<ImWchar>& full_ranges() {
    static const ImVector<ImWchar> ranges = [] {
        ImFontAtlas scratch;
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(scratch.GetGlyphRangesChineseSimplifiedCommon());
        for (const ImWchar* c = kProgramGlyphs; *c; ++c) builder.AddChar(*c);
        ImVector<ImWchar> out;
        builder.BuildRanges(&out);
        return out;
    }();
    return ranges;
}

// What an atlas is built from: the font's bytes in memory, or a chosen file
// that is read only when the cache folder holds no atlas built from it.
struct FontInputs {
    std::shared_ptr<const CjkFontFile> cjk;
    std::optional<CjkFontChoice> choice;
    std::optional<std::string> cache_folder;
    float pixels_per_point = 1.0f;
};

// An atlas built apart from the GUI context, so it can be made on another
// thread and then taken over by the context's own. None when the toolkit's
// own font is to be used: that one is built on the GUI thread, as its
// unpacking is not safe on two threads at once.
struct BuiltAtlas {
    ImFontAtlas* atlas = nullptr;
    bool cjk = false;
    BuiltAtlas() = default;
    BuiltAtlas(BuiltAtlas&& other) noexcept : atlas(other.atlas), cjk(other.cjk) { other.atlas = nullptr; }
    BuiltAtlas& operator=(BuiltAtlas&&) = delete;
    ~BuiltAtlas() {
        if (atlas) IM_DELETE(atlas);
    }
};

struct FontSet {
    FontInputs inputs;
    bool cjk_in_atlas = false;
    std::vector<ImFont*> fonts;  // one per kAtlasSizes entry
    std::shared_ptr<GlyphSupply> supply;
};

// The renderer's limit, kept for the atlases built after it was said.
int g_texture_height_limit = 0;
// The fonts for characters the CJK font lacks, for the atlases installed
// after they were said.
std::vector<FontCandidate>& fallback_fonts() {
    static std::vector<FontCandidate> fonts;
    return fonts;
}

FontSet& font_set() { return context_value<FontSet>(ImHashStr("tovik-font-set")); }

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

float usable_scale(float pixels_per_point) { return pixels_per_point > 0.0f ? pixels_per_point : 1.0f; }

// Rasterises `cjk` (or the toolkit's font) at every atlas size; false when
// the renderer could not hold the result.
bool rasterise(ImFontAtlas& atlas, const CjkFontFile* cjk, float scale) {
    atlas.Clear();
    for (float points : kAtlasSizes) {
        const bool ascii_only = points >= kAsciiOnlyPoints;
        ImFontConfig config;
        config.SizePixels = points * scale;
        if (cjk) {
            // Handed over as owned so that the atlas does not copy the whole
            // file for each size; ownership is taken back right after.
            config.FontDataOwnedByAtlas = true;
            config.FontNo = cjk->source.face_index;
            // CJK glyphs gain little from horizontal oversampling and would
            // triple the atlas.
            config.OversampleH = 1;
            config.OversampleV = 1;
            ImFormatString(config.Name, IM_ARRAYSIZE(config.Name), "tovik-cjk, %.1fpt", points);
            atlas.AddFontFromMemoryTTF(const_cast<char*>(cjk->bytes.data()), static_cast<int>(cjk->bytes.size()),
                                       points * scale, &config, ascii_only ? kAsciiRanges : full_ranges().Data);
            atlas.ConfigData.back().FontDataOwnedByAtlas = false;
        } else {
            atlas.AddFontDefault(&config);
        }
    }
    const bool built = atlas.Build();
    // The glyphs are in the atlas now; nothing may reach the font's bytes
    // through it once they are let go.
    for (ImFontConfig& config : atlas.ConfigData) {
        if (!config.FontDataOwnedByAtlas) {
            config.FontData = nullptr;
            config.FontDataSize = 0;
        }
    }
    return built;
}

std::vector<float> font_pixel_sizes(float scale) {
    std::vector<float> out;
    for (float points : kAtlasSizes) out.push_back(points * scale);
    return out;
}

// Everything the atlas of a chosen file is built from.
std::string cache_key(const CjkFontChoice& choice, float scale) {
    std::string key;
    auto put = [&key](const auto& value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
    put(int32_t{IMGUI_VERSION_NUM});
    put(static_cast<uint32_t>(sizeof(ImWchar)));
    const std::u8string path = choice.source.path.u8string();
    put(static_cast<uint64_t>(path.size()));
    key.append(path.begin(), path.end());
    put(static_cast<int32_t>(choice.source.face_index));
    put(choice.stamp.volume);
    put(choice.stamp.index);
    put(choice.stamp.size);
    put(choice.stamp.modified);
    put(scale);
    for (float points : kAtlasSizes) put(points);
    for (const ImWchar* r = kAsciiRanges; *r; ++r) put(*r);
    put(ImWchar{0});
    for (ImWchar c : full_ranges()) put(c);
    return key;
}

void store_in_cache(const ImFontAtlas& atlas, const std::string& folder, const std::string& path,
                    const std::string& key) {
    std::optional<std::string> bytes = encode_font_atlas(atlas, key);
    if (!bytes || !platform::create_directories(folder).ok()) return;
    const std::string temp =
        fmt::format("{}.{}-{}.tmp", path, platform::current_process_id(), platform::nanoseconds_since_epoch());
    // A cache that cannot be written only costs the next start its time.
    (void)platform::replace_file_atomically(path, temp, *bytes);
}

// Context-free: safe on any thread.
BuiltAtlas build_fonts(const FontInputs& in) {
    BuiltAtlas out;
    if (!in.cjk && !in.choice) return out;
    out.atlas = IM_NEW(ImFontAtlas);
    const float scale = usable_scale(in.pixels_per_point);
    std::shared_ptr<const CjkFontFile> cjk = in.cjk;
    std::optional<std::string> key;
    std::optional<std::string> cache_path;
    if (!cjk && in.choice) {
        key = cache_key(*in.choice, scale);
        if (in.cache_folder) cache_path = font_atlas_cache_path(*in.cache_folder, *key);
        if (cache_path) {
            Result<std::string> cached = platform::read_file(*cache_path);
            if (cached && decode_font_atlas(*cached, *key, font_pixel_sizes(scale), *out.atlas)) {
                out.cjk = true;
                return out;
            }
        }
        std::optional<CjkFontFile> file = read_cjk_font(in.choice->source);
        if (file) cjk = std::make_shared<const CjkFontFile>(std::move(*file));
    }
    if (cjk && !usable_font(*cjk)) cjk.reset();
    if (cjk && rasterise(*out.atlas, cjk.get(), scale)) {
        out.cjk = true;
        if (cache_path) store_in_cache(*out.atlas, *in.cache_folder, *cache_path, *key);
        return out;
    }
    // No usable CJK font, or an atlas the renderer cannot hold.
    return BuiltAtlas();
}

// The context's atlas takes over the glyph tables and pixels of `from`.
void adopt(ImFontAtlas& into, ImFontAtlas& from) {
    into.Clear();
    into.Fonts.swap(from.Fonts);
    into.ConfigData.swap(from.ConfigData);
    into.CustomRects.swap(from.CustomRects);
    std::swap(into.TexPixelsAlpha8, from.TexPixelsAlpha8);
    std::swap(into.TexPixelsRGBA32, from.TexPixelsRGBA32);
    into.TexPixelsUseColors = from.TexPixelsUseColors;
    into.TexWidth = from.TexWidth;
    into.TexHeight = from.TexHeight;
    into.TexUvScale = from.TexUvScale;
    into.TexUvWhitePixel = from.TexUvWhitePixel;
    for (int i = 0; i < IM_ARRAYSIZE(into.TexUvLines); ++i) into.TexUvLines[i] = from.TexUvLines[i];
    into.PackIdMouseCursors = from.PackIdMouseCursors;
    into.PackIdLines = from.PackIdLines;
    into.TexReady = from.TexReady;
    for (ImFont* font : into.Fonts) font->ContainerAtlas = &into;
    from.TexReady = false;
}

void install(FontSet& set, BuiltAtlas built) {
    ImGuiIO& io = ImGui::GetIO();
    if (built.atlas) {
        adopt(*io.Fonts, *built.atlas);
    } else {
        rasterise(*io.Fonts, nullptr, usable_scale(set.inputs.pixels_per_point));
    }
    set.cjk_in_atlas = built.cjk;
    set.fonts.assign(io.Fonts->Fonts.begin(), io.Fonts->Fonts.end());
    set.supply.reset();
    if (built.cjk && io.Fonts->TexPixelsAlpha8 && !io.Fonts->TexPixelsUseColors) {
        std::vector<ImFont*> full;
        for (size_t i = 0; i < set.fonts.size() && i < std::size(kAtlasSizes); ++i) {
            if (kAtlasSizes[i] > kCountsOnlyPoints && kAtlasSizes[i] < kAsciiOnlyPoints) full.push_back(set.fonts[i]);
        }
        GlyphSource source;
        if (set.inputs.cjk) {
            source.bytes = set.inputs.cjk;
        } else if (set.inputs.choice) {
            source.file = set.inputs.choice->source;
        }
        source.fallbacks = fallback_fonts();
        set.supply = std::make_shared<GlyphSupply>(*io.Fonts, std::move(full), std::move(source));
        if (g_texture_height_limit > 0) set.supply->set_height_limit(g_texture_height_limit);
    }
    io.FontGlobalScale = 1.0f / usable_scale(set.inputs.pixels_per_point);
    io.FontDefault = font_for(TextStyle::Body);
}

// An atlas being built ahead, while the window and its renderer start.
struct Preparation {
    std::mutex mutex;
    std::optional<FontInputs> inputs;
    std::future<BuiltAtlas> result;
};

Preparation& preparation() {
    static Preparation p;
    return p;
}

bool same_choice(const std::optional<CjkFontChoice>& a, const std::optional<CjkFontChoice>& b) {
    if (!a || !b) return !a && !b;
    return a->source.path == b->source.path && a->source.face_index == b->source.face_index && a->stamp == b->stamp;
}

// The prepared atlas when it was made from `inputs`; a preparation for
// other inputs is waited for and dropped.
std::optional<BuiltAtlas> take_prepared(const FontInputs& inputs) {
    Preparation& p = preparation();
    std::lock_guard lock(p.mutex);
    if (!p.inputs) return std::nullopt;
    const bool matches = !inputs.cjk && same_choice(p.inputs->choice, inputs.choice) &&
                         p.inputs->cache_folder == inputs.cache_folder &&
                         usable_scale(p.inputs->pixels_per_point) == usable_scale(inputs.pixels_per_point);
    p.inputs.reset();
    BuiltAtlas built = p.result.get();
    if (!matches) return std::nullopt;
    return std::optional<BuiltAtlas>(std::move(built));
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
    set.inputs = FontInputs{std::move(cjk), std::nullopt, std::nullopt, usable_scale(pixels_per_point)};
    install(set, build_fonts(set.inputs));
}

void prepare_chosen_font(std::optional<CjkFontChoice> choice, std::optional<std::string> cache_folder,
                         float pixels_per_point) {
    Preparation& p = preparation();
    std::lock_guard lock(p.mutex);
    if (p.inputs) return;
    p.inputs = FontInputs{nullptr, std::move(choice), std::move(cache_folder), usable_scale(pixels_per_point)};
    p.result = std::async(std::launch::async, [inputs = *p.inputs] { return build_fonts(inputs); });
}

void install_chosen_font(std::optional<CjkFontChoice> choice, std::optional<std::string> cache_folder,
                         float pixels_per_point) {
    FontSet& set = font_set();
    set.inputs = FontInputs{nullptr, std::move(choice), std::move(cache_folder), usable_scale(pixels_per_point)};
    std::optional<BuiltAtlas> prepared = take_prepared(set.inputs);
    install(set, prepared ? std::move(*prepared) : build_fonts(set.inputs));
}

void rebuild_fonts(float pixels_per_point) {
    FontSet& set = font_set();
    set.inputs.pixels_per_point = usable_scale(pixels_per_point);
    install(set, build_fonts(set.inputs));
}

float fonts_pixels_per_point() { return usable_scale(font_set().inputs.pixels_per_point); }

bool cjk_font_installed() { return font_set().cjk_in_atlas; }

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

void note_drawn_glyphs(const ImDrawData& draw_data) {
    if (const std::shared_ptr<GlyphSupply> supply = font_set().supply) supply->note_drawn(draw_data);
}

std::optional<FontTextureChange> take_font_texture_change() {
    if (const std::shared_ptr<GlyphSupply> supply = font_set().supply) return supply->take_finished();
    return std::nullopt;
}

bool glyphs_pending() {
    const std::shared_ptr<GlyphSupply> supply = font_set().supply;
    return supply && supply->busy();
}

void set_fallback_fonts(std::vector<FontCandidate> candidates) { fallback_fonts() = std::move(candidates); }

void set_font_texture_height_limit(int rows) {
    g_texture_height_limit = rows;
    if (const std::shared_ptr<GlyphSupply> supply = font_set().supply) supply->set_height_limit(rows);
}

bool draws_itself(const ImFont* font, ImWchar c) { return font && GlyphSupply::draws_itself(*font, c); }

void apply_app_style() {
    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.ItemSpacing = ImVec2(5.0f, 3.0f);
    // Interactive widgets are at least 20 points high: 12-point text plus a
    // vertical padding of 4 on each side. The horizontal padding is 5.
    style.FramePadding = ImVec2(5.0f, 4.0f);
}

}  // namespace tovik::ui
