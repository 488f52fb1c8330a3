/*
 * Saves a built font atlas as one byte string and restores it. encode_font_atlas writes a tag, the
 * format number, the key, the texture size and UV data, the packed custom rectangles, each font's
 * metrics and glyphs, and the alpha pixels, then appends a hash of all of that. decode_font_atlas
 * checks the hash, tag, format and key, then read_atlas parses every field into an AtlasRecord
 * with range checks. Only when the whole parse succeeds with no byte left over does install clear
 * the target atlas and rebuild its fonts, configurations and pixels. Values are copied as raw host
 * bytes, so the write order and the read order must match field for field.
 */
#include "ui/font_atlas_cache.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "platform/fs.hpp"

namespace tovik::ui {

namespace {

constexpr char kMagic[8] = {'t', 'o', 'v', 'i', 'k', 'A', 'T', 'L'};
constexpr uint32_t kFormat = 1;
// Largest texture width or height accepted on reading; a stored side beyond it refuses the file.
constexpr int kMaxTextureSide = 16384;

// Each byte is xored in and then multiplied, over 64 bits. The result is the file's trailing
// checksum and also names the file for a key. Empty input returns the starting value.
uint64_t fnv1a(std::string_view bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Appends each value's raw bytes, so the stored form follows the host's layout and byte order.
// put_text writes a 64-bit length before the bytes so Reader can tell where they end.
class Writer {
public:
    template <typename T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        out_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void put_text(std::string_view text) {
        put(static_cast<uint64_t>(text.size()));
        out_.append(text);
    }
    std::string& bytes() { return out_; }

private:
    std::string out_;
};

class Reader {
public:
    explicit Reader(std::string_view bytes) : in_(bytes) {}
    template <typename T>
    bool get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        // pos_ never passes in_.size(), so the subtraction is the count of bytes left.
        if (in_.size() - pos_ < sizeof value) return false;
        std::memcpy(&value, in_.data() + pos_, sizeof value);
        pos_ += sizeof value;
        return true;
    }
    bool get_text(std::string_view& text) {
        uint64_t size = 0;
        // The stored length is checked against what remains before it is used, so a damaged huge
        // length returns false rather than reading past the end. The text is a view into the input
        // and lives only as long as it.
        if (!get(size) || size > in_.size() - pos_) return false;
        text = in_.substr(pos_, size);
        pos_ += size;
        return true;
    }
    // decode_font_atlas uses this to refuse bytes left after the pixels.
    bool at_end() const { return pos_ == in_.size(); }

private:
    std::string_view in_;
    size_t pos_ = 0;
};

// NaN and infinities fail std::isfinite, so they are refused whatever the bounds.
bool finite_in(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }
bool unit(float v) { return finite_in(v, 0.0f, 1.0f); }

// The same fields, in the same order, that encode_font_atlas writes for each glyph.
struct GlyphRecord {
    uint32_t codepoint = 0;
    uint32_t flags = 0;  // 1 coloured, 2 visible
    float advance_x = 0.0f;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
};

struct FontRecord {
    float size = 0.0f;
    float ascent = 0.0f;
    float descent = 0.0f;
    int32_t metrics_total_surface = 0;
    uint32_t fallback_char = 0;
    uint32_t ellipsis_char = 0;
    uint32_t dot_char = 0;
    std::vector<GlyphRecord> glyphs;
};

struct RectRecord {
    uint16_t width = 0, height = 0, x = 0, y = 0;
};

struct AtlasRecord {
    int32_t width = 0;
    int32_t height = 0;
    ImVec2 white_pixel;
    // One entry per line width from 0 to the maximum, the same count as the atlas's TexUvLines, so
    // install copies them in one memcpy.
    ImVec4 lines[IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1];
    std::vector<RectRecord> rects;
    int32_t pack_id_cursors = -1;
    int32_t pack_id_lines = -1;
    std::vector<FontRecord> fonts;
    // A view into the decoded bytes, one byte per texel; install copies it into the atlas's own
    // buffer.
    std::string_view pixels;
};

bool read_glyph(Reader& r, GlyphRecord& g, float size) {
    if (!(r.get(g.codepoint) && r.get(g.flags) && r.get(g.advance_x) && r.get(g.x0) && r.get(g.y0) && r.get(g.x1) &&
          r.get(g.y1) && r.get(g.u0) && r.get(g.v0) && r.get(g.u1) && r.get(g.v1))) {
        return false;
    }
    // Bound for positions and advances, scaled with the font. For a 16-pixel font it is 16*8+64 =
    // 192, so any coordinate outside -192..192 refuses the file. UVs must lie in 0..1.
    const float reach = size * 8.0f + 64.0f;
    // Flags above 3 would carry bits the writer never sets.
    return g.codepoint <= IM_UNICODE_CODEPOINT_MAX && g.flags <= 3 && finite_in(g.advance_x, -reach, reach) &&
           finite_in(g.x0, -reach, reach) && finite_in(g.y0, -reach, reach) && finite_in(g.x1, -reach, reach) &&
           finite_in(g.y1, -reach, reach) && unit(g.u0) && unit(g.v0) && unit(g.u1) && unit(g.v1);
}

// The stored size must equal the caller's pixel size for this slot exactly, so a change of scale
// or sizes refuses the file.
bool read_font(Reader& r, FontRecord& f, float expected_size) {
    uint32_t count = 0;
    if (!(r.get(f.size) && r.get(f.ascent) && r.get(f.descent) && r.get(f.metrics_total_surface) &&
          r.get(f.fallback_char) && r.get(f.ellipsis_char) && r.get(f.dot_char) && r.get(count))) {
        return false;
    }
    // At most one glyph per character.
    if (f.size != expected_size || count == 0 || count > IM_UNICODE_CODEPOINT_MAX) return false;
    const float reach = f.size * 8.0f + 64.0f;
    if (!finite_in(f.ascent, -reach, reach) || !finite_in(f.descent, -reach, reach)) return false;
    // The toolkit's "none" for the ellipsis and the dot is the widest value.
    for (uint32_t c : {f.fallback_char, f.ellipsis_char, f.dot_char}) {
        if (c > IM_UNICODE_CODEPOINT_MAX && c != static_cast<ImWchar>(-1)) return false;
    }
    // count is bounded above, so the resize stays bounded. A short file then fails at the first
    // glyph it lacks.
    f.glyphs.resize(count);
    for (GlyphRecord& g : f.glyphs) {
        if (!read_glyph(r, g, f.size)) return false;
    }
    return true;
}

bool read_atlas(Reader& r, AtlasRecord& a, const std::vector<float>& font_pixel_sizes) {
    if (!(r.get(a.width) && r.get(a.height))) return false;
    if (a.width <= 0 || a.height <= 0 || a.width > kMaxTextureSide || a.height > kMaxTextureSide) return false;
    if (!(r.get(a.white_pixel) && unit(a.white_pixel.x) && unit(a.white_pixel.y))) return false;
    for (ImVec4& line : a.lines) {
        if (!(r.get(line) && unit(line.x) && unit(line.y) && unit(line.z) && unit(line.w))) return false;
    }
    uint32_t rect_count = 0;
    // At most 64 rectangles, which bounds the resize before any are read.
    if (!r.get(rect_count) || rect_count > 64) return false;
    a.rects.resize(rect_count);
    for (RectRecord& rect : a.rects) {
        if (!(r.get(rect.width) && r.get(rect.height) && r.get(rect.x) && r.get(rect.y))) return false;
        // Widening to int before adding keeps the sum exact. Each rectangle must lie wholly inside
        // the texture.
        if (int{rect.x} + rect.width > a.width || int{rect.y} + rect.height > a.height) return false;
    }
    if (!(r.get(a.pack_id_cursors) && r.get(a.pack_id_lines))) return false;
    for (int32_t id : {a.pack_id_cursors, a.pack_id_lines}) {
        // -1 stands for no rectangle; any other id must index one of the rectangles just read.
        if (id < -1 || id >= static_cast<int32_t>(rect_count)) return false;
    }
    uint32_t font_count = 0;
    // One stored font per size the caller expects; font i is checked against font_pixel_sizes[i].
    if (!r.get(font_count) || font_count != font_pixel_sizes.size()) return false;
    a.fonts.resize(font_count);
    for (size_t i = 0; i < a.fonts.size(); ++i) {
        if (!read_font(r, a.fonts[i], font_pixel_sizes[i])) return false;
    }
    if (!r.get_text(a.pixels)) return false;
    // Exactly one alpha byte per texel. For example, 1024 by 512 needs 524288 bytes.
    return a.pixels.size() == static_cast<size_t>(a.width) * static_cast<size_t>(a.height);
}

// Runs only after read_atlas has accepted everything, so a refused file leaves the atlas as it
// was.
void install(const AtlasRecord& a, const std::vector<float>& font_pixel_sizes, ImFontAtlas& atlas) {
    atlas.Clear();
    atlas.TexWidth = a.width;
    atlas.TexHeight = a.height;
    atlas.TexUvScale = ImVec2(1.0f / static_cast<float>(a.width), 1.0f / static_cast<float>(a.height));
    atlas.TexUvWhitePixel = a.white_pixel;
    std::memcpy(atlas.TexUvLines, a.lines, sizeof a.lines);
    for (const RectRecord& rect : a.rects) {
        ImFontAtlasCustomRect custom;
        custom.Width = rect.width;
        custom.Height = rect.height;
        custom.X = rect.x;
        custom.Y = rect.y;
        atlas.CustomRects.push_back(custom);
    }
    atlas.PackIdMouseCursors = a.pack_id_cursors;
    atlas.PackIdLines = a.pack_id_lines;
    // Allocated through the toolkit's allocator so that the atlas's own clearing can free it.
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(a.pixels.size()));
    std::memcpy(atlas.TexPixelsAlpha8, a.pixels.data(), a.pixels.size());

    // The configurations first: the fonts point into their list.
    for (size_t i = 0; i < a.fonts.size(); ++i) {
        ImFontConfig config;
        config.SizePixels = font_pixel_sizes[i];
        // No font data is attached; the glyphs come from the record, and the atlas neither reads
        // nor frees font bytes here.
        config.FontDataOwnedByAtlas = false;
        ImFormatString(config.Name, IM_ARRAYSIZE(config.Name), "tovik-cjk, %.1fpx", font_pixel_sizes[i]);
        atlas.ConfigData.push_back(config);
    }
    for (size_t i = 0; i < a.fonts.size(); ++i) {
        const FontRecord& f = a.fonts[i];
        ImFont* font = IM_NEW(ImFont);
        // Pushed into the atlas's list, so the atlas holds the font from here on.
        atlas.Fonts.push_back(font);
        font->FontSize = f.size;
        font->ContainerAtlas = &atlas;
        font->ConfigData = &atlas.ConfigData[static_cast<int>(i)];
        font->ConfigDataCount = 1;
        atlas.ConfigData[static_cast<int>(i)].DstFont = font;
        font->Ascent = f.ascent;
        font->Descent = f.descent;
        font->MetricsTotalSurface = f.metrics_total_surface;
        font->FallbackChar = static_cast<ImWchar>(f.fallback_char);
        font->EllipsisChar = static_cast<ImWchar>(f.ellipsis_char);
        font->DotChar = static_cast<ImWchar>(f.dot_char);
        font->Glyphs.resize(static_cast<int>(f.glyphs.size()));
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            const GlyphRecord& in = f.glyphs[g];
            ImFontGlyph& out = font->Glyphs[static_cast<int>(g)];
            out.Colored = (in.flags & 1u) ? 1u : 0u;
            out.Visible = (in.flags & 2u) ? 1u : 0u;
            out.Codepoint = in.codepoint;
            out.AdvanceX = in.advance_x;
            out.X0 = in.x0;
            out.Y0 = in.y0;
            out.X1 = in.x1;
            out.Y1 = in.y1;
            out.U0 = in.u0;
            out.V0 = in.v0;
            out.U1 = in.u1;
            out.V1 = in.v1;
        }
        // Builds the codepoint-to-glyph index and the fallback glyph that text drawing looks up.
        font->BuildLookupTable();
    }
    atlas.TexReady = true;
}

}  // namespace

std::optional<std::string> encode_font_atlas(const ImFontAtlas& atlas, std::string_view key) {
    // Only a built, alpha-only atlas is carried. Colour pixels or a missing texture give none.
    if (!atlas.TexPixelsAlpha8 || atlas.TexPixelsUseColors || atlas.TexWidth <= 0 || atlas.TexHeight <= 0) {
        return std::nullopt;
    }
    Writer w;
    w.bytes().append(kMagic, sizeof kMagic);
    w.put(kFormat);
    w.put_text(key);
    w.put(static_cast<int32_t>(atlas.TexWidth));
    w.put(static_cast<int32_t>(atlas.TexHeight));
    w.put(atlas.TexUvWhitePixel);
    for (const ImVec4& line : atlas.TexUvLines) w.put(line);
    w.put(static_cast<uint32_t>(atlas.CustomRects.Size));
    for (const ImFontAtlasCustomRect& rect : atlas.CustomRects) {
        // Glyph rectangles added to a font are not carried.
        if (rect.Font || !rect.IsPacked()) return std::nullopt;
        w.put(rect.Width);
        w.put(rect.Height);
        w.put(rect.X);
        w.put(rect.Y);
    }
    w.put(static_cast<int32_t>(atlas.PackIdMouseCursors));
    w.put(static_cast<int32_t>(atlas.PackIdLines));
    w.put(static_cast<uint32_t>(atlas.Fonts.Size));
    for (const ImFont* font : atlas.Fonts) {
        w.put(font->FontSize);
        w.put(font->Ascent);
        w.put(font->Descent);
        w.put(static_cast<int32_t>(font->MetricsTotalSurface));
        w.put(static_cast<uint32_t>(font->FallbackChar));
        w.put(static_cast<uint32_t>(font->EllipsisChar));
        w.put(static_cast<uint32_t>(font->DotChar));
        w.put(static_cast<uint32_t>(font->Glyphs.Size));
        for (const ImFontGlyph& g : font->Glyphs) {
            w.put(static_cast<uint32_t>(g.Codepoint));
            // The same two bits read_glyph accepts: 1 coloured, 2 visible.
            w.put(static_cast<uint32_t>((g.Colored ? 1u : 0u) | (g.Visible ? 2u : 0u)));
            for (float v : {g.AdvanceX, g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0, g.U1, g.V1}) w.put(v);
        }
    }
    // Stored with a length so the reader can check it against width times height.
    w.put_text(std::string_view(reinterpret_cast<const char*>(atlas.TexPixelsAlpha8),
                                static_cast<size_t>(atlas.TexWidth) * static_cast<size_t>(atlas.TexHeight)));
    // The hash covers everything written so far, tag included, and is appended as 8 raw bytes.
    const uint64_t sum = fnv1a(w.bytes());
    w.put(sum);
    return std::move(w.bytes());
}

// Checks in order: room for the tag and the hash, the hash of the body, the tag, the format, the
// key, then the full parse with nothing left over. The atlas is changed only by install at the
// end.
bool decode_font_atlas(std::string_view bytes, std::string_view key, const std::vector<float>& font_pixel_sizes,
                       ImFontAtlas& atlas) {
    uint64_t sum = 0;
    if (bytes.size() < sizeof kMagic + sizeof sum) return false;
    std::memcpy(&sum, bytes.data() + bytes.size() - sizeof sum, sizeof sum);
    const std::string_view body = bytes.substr(0, bytes.size() - sizeof sum);
    if (fnv1a(body) != sum || body.substr(0, sizeof kMagic) != std::string_view(kMagic, sizeof kMagic)) return false;
    Reader r(body.substr(sizeof kMagic));
    uint32_t format = 0;
    std::string_view stored_key;
    // The key is compared byte for byte, so any change to what it records refuses the file.
    if (!r.get(format) || format != kFormat || !r.get_text(stored_key) || stored_key != key) return false;
    AtlasRecord record;
    if (!read_atlas(r, record, font_pixel_sizes) || !r.at_end()) return false;
    install(record, font_pixel_sizes, atlas);
    return true;
}

std::string font_atlas_cache_path(const std::string& folder, std::string_view key) {
    // The name holds the key's hash as 16 zero-padded hex digits. Two keys with the same hash
    // share a file, but decoding compares the whole key, so such a clash only refuses the file.
    return platform::join_path(folder, fmt::format("font-atlas-{:016x}.bin", fnv1a(key)));
}

}  // namespace tovik::ui
