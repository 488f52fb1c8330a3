#include "ui/glyph_supply.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include <imgui_internal.h>
#include <stb_truetype.h>

#include "platform/mapped_file.hpp"
#include "util/worker_launcher.hpp"

namespace tovik::ui {

namespace {

// The characters the atlas is built from all lie below this one; its
// lookup tables are kept at least this long.
constexpr int kCodePoints = 0x10000;
// The stand-ins' band holds one texel per font for each listed character,
// which names the character by its place in the listing: the listing stops
// at this many glyphs in a font.
constexpr int kMaxGlyphs = 0xFFFE;
// A request names its font above the code point's 21 bits.
constexpr int kCodePointBits = 21;
constexpr uint32_t kCodePointMask = (1u << kCodePointBits) - 1;
// The first block of rows for added glyphs, and the least the texture grows
// by when they are full.
constexpr int kGlyphBlockRows = 256;
// The tallest texture when the renderer has not said.
constexpr int kDefaultHeightLimit = 16384;
// The worker hands over what it made after this many glyphs, so the first
// rows show while it makes the rest.
constexpr size_t kBatch = 96;
// Blank texels left of and above each glyph, as the atlas builder leaves
// them, so that filtering at a glyph's edge never reads its neighbour.
constexpr int kPad = 1;

// The worker may outlive the program's bounded wait for it at exit, so what
// it reads of the program's own is never destroyed.
std::mutex& signal_mutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::function<void()>& signal_slot() {
    static auto* slot = new std::function<void()>;
    return *slot;
}

void signal_arrival() {
    std::lock_guard lock(signal_mutex());
    if (signal_slot()) signal_slot()();
}

// A font, opened for reading glyphs: a mapped file's pages are loaded only
// as they are read and go when the worker ends.
class OpenFont {
public:
    bool open(const GlyphSource& source) {
        if (source.bytes) return open_bytes(source.bytes->bytes, source.bytes->source.face_index);
        return source.file && open_file(*source.file);
    }
    bool open_file(const FontCandidate& file) {
        Result<platform::MappedFile> mapped = platform::MappedFile::open(utf8_path(file.path));
        if (!mapped) return false;
        mapped_ = std::move(*mapped);
        return open_bytes(mapped_.bytes(), file.face_index);
    }
    const stbtt_fontinfo& info() const { return info_; }

private:
    bool open_bytes(std::string_view bytes, int face) {
        if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        const int offset = stbtt_GetFontOffsetForIndex(data, face);
        if (offset < 0 || static_cast<size_t>(offset) >= bytes.size()) return false;
        return stbtt_InitFont(&info_, data, offset) != 0;
    }

    platform::MappedFile mapped_;
    stbtt_fontinfo info_{};
};

// The fonts glyphs are read from, in the order they are asked: the CJK font,
// then the fallbacks; none where a font could not be opened.
using FontInfos = std::vector<const stbtt_fontinfo*>;

// The first of `fonts` that holds `c`, with its glyph; glyph 0 when none
// does.
std::pair<size_t, int> find_glyph(const FontInfos& fonts, int c) {
    for (size_t k = 0; k < fonts.size(); ++k) {
        if (!fonts[k]) continue;
        if (const int glyph = stbtt_FindGlyphIndex(fonts[k], c)) return {k, glyph};
    }
    return {0, 0};
}

// The characters the fonts hold beyond the atlas, with the font that draws
// each and its advance in that font's units; per font and size the scale,
// and per size the height of a row of glyphs.
struct Listing {
    std::vector<uint32_t> code_points;
    std::vector<uint16_t> advances;
    std::vector<uint8_t> sources;
    std::vector<std::vector<float>> scales;
    std::vector<int> shelf_rows;
};

// A glyph made by the worker for the stand-in of `code_point` in font
// `font`; `made` false when it could not be (no room left).
struct Made {
    uint8_t font = 0;
    uint32_t code_point = 0;
    bool made = false;
    bool visible = false;
    float advance = 0.0f;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    int tex_x = 0, tex_y = 0, tex_w = 0, tex_h = 0;
};

// A row of glyphs of one size, filled left to right; its pixels are kept
// until it is full, to be uploaded in pieces as glyphs arrive.
struct Shelf {
    bool open = false;
    int y = 0;
    int rows = 0;
    int x = 0;
    std::vector<unsigned char> pixels;
    int dirty_from = INT_MAX;
    int dirty_to = 0;
};

}  // namespace

struct GlyphSupply::Shared {
    // Fixed at creation.
    GlyphSource source;
    std::vector<float> pixel_sizes;
    std::vector<float> baselines;  // the rounded ascent of each font
    std::vector<bool> in_atlas;
    int width = 0;
    int glyph_top = 0;
    int first_glyph_count = 0;

    std::mutex mutex;
    // Asked of the worker.
    bool listing_wanted = false;
    std::vector<uint32_t> requests;  // font << kCodePointBits | code point
    bool worker_running = false;
    int height_limit = kDefaultHeightLimit;
    // Handed back.
    std::optional<Listing> listing;
    std::vector<Made> made;
    std::vector<FontTextureBand> bands;
    int texture_height = 0;

    // The worker's own; one worker runs at a time.
    std::vector<std::vector<float>> scales;
    std::vector<int> shelf_rows;
    std::vector<Shelf> shelves;
    int next_y = 0;
    int planned_height = 0;
};

namespace {

using Shared = GlyphSupply::Shared;

// `fonts` holds the CJK font first; without it nothing is listed.
Listing make_listing(Shared& s, FontInfos fonts) {
    Listing out;
    const stbtt_fontinfo* info = fonts.empty() ? nullptr : fonts.front();
    out.scales.resize(std::max<size_t>(fonts.size(), 1));
    for (float pixels : s.pixel_sizes) {
        const float scale = info ? stbtt_ScaleForPixelHeight(info, pixels) : 1.0f;
        int ascent = 0;
        int descent = 0;
        int gap = 0;
        if (info) stbtt_GetFontVMetrics(info, &ascent, &descent, &gap);
        out.scales[0].push_back(scale);
        out.shelf_rows.push_back(static_cast<int>(std::ceil(static_cast<float>(ascent - descent) * scale)) + kPad + 1);
        // A fallback's em is as large as the CJK font's, so its letters
        // stand as high as the CJK font's own Latin and Greek beside them.
        const float em_pixels = info ? scale / stbtt_ScaleForMappingEmToPixels(info, 1.0f) : 0.0f;
        for (size_t k = 1; k < fonts.size(); ++k) {
            out.scales[k].push_back(fonts[k] ? stbtt_ScaleForMappingEmToPixels(fonts[k], em_pixels) : 1.0f);
        }
    }
    if (!info) return out;
    const int room = kMaxGlyphs - s.first_glyph_count;
    for (int c = 0x20; c <= IM_UNICODE_CODEPOINT_MAX && static_cast<int>(out.code_points.size()) < room; ++c) {
        if (c == kCodePoints - 1) continue;
        if ((c >= 0xD800 && c <= 0xDFFF) || (c < kCodePoints && s.in_atlas[static_cast<size_t>(c)])) continue;
        const auto [font, glyph] = find_glyph(fonts, c);
        if (glyph == 0) continue;
        int advance = 0;
        int bearing = 0;
        stbtt_GetGlyphHMetrics(fonts[font], glyph, &advance, &bearing);
        out.code_points.push_back(static_cast<uint32_t>(c));
        out.advances.push_back(static_cast<uint16_t>(std::clamp(advance, 0, 0xFFFF)));
        out.sources.push_back(static_cast<uint8_t>(font));
    }
    return out;
}

void emit_dirty(Shared& s, Shelf& shelf, std::vector<FontTextureBand>& bands) {
    if (!shelf.open || shelf.dirty_from >= shelf.dirty_to) return;
    FontTextureBand band;
    band.x = shelf.dirty_from;
    band.y = shelf.y;
    band.width = shelf.dirty_to - shelf.dirty_from;
    band.height = shelf.rows;
    band.coverage.resize(static_cast<size_t>(band.width) * static_cast<size_t>(band.height));
    for (int row = 0; row < shelf.rows; ++row) {
        std::memcpy(band.coverage.data() + static_cast<size_t>(row) * static_cast<size_t>(band.width),
                    shelf.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(s.width) + band.x,
                    static_cast<size_t>(band.width));
    }
    bands.push_back(std::move(band));
    shelf.dirty_from = INT_MAX;
    shelf.dirty_to = 0;
}

// Room for a `w` x `h` picture of font `font`: its top-left texel, or none
// when the texture cannot hold it.
std::optional<std::pair<int, int>> place(Shared& s, int font, int w, int h, int height_limit,
                                         std::vector<FontTextureBand>& bands) {
    Shelf& shelf = s.shelves[static_cast<size_t>(font)];
    const int need_w = w + kPad;
    const int need_h = h + kPad;
    // One blank column and row stay right of and below the last glyph.
    if (need_w + 1 > s.width) return std::nullopt;
    if (!shelf.open || shelf.x + need_w + 1 > s.width || need_h + 1 > shelf.rows) {
        emit_dirty(s, shelf, bands);
        const int rows = std::max(s.shelf_rows[static_cast<size_t>(font)], need_h + 1);
        if (s.next_y + rows > height_limit) return std::nullopt;
        shelf = Shelf{};
        shelf.open = true;
        shelf.y = s.next_y;
        shelf.rows = rows;
        shelf.pixels.assign(static_cast<size_t>(s.width) * static_cast<size_t>(rows), 0);
        // A new shelf is uploaded whole, so its blank texels are defined.
        shelf.dirty_from = 0;
        shelf.dirty_to = s.width;
        s.next_y += rows;
        if (s.next_y > s.planned_height) {
            // Grown by whole blocks, at least doubling the glyphs' rows, so
            // the copy that growing costs stays rare.
            const int grown = s.planned_height + std::max(kGlyphBlockRows, s.planned_height - s.glyph_top);
            s.planned_height = std::min(height_limit, std::max(s.next_y, grown));
        }
    }
    const std::pair<int, int> at{shelf.x + kPad, shelf.y + kPad};
    shelf.dirty_from = std::min(shelf.dirty_from, shelf.x);
    shelf.x += need_w;
    shelf.dirty_to = std::max(shelf.dirty_to, std::min(s.width, shelf.x + 1));
    return at;
}

Made make_glyph(Shared& s, const FontInfos& fonts, uint32_t request, int height_limit,
                std::vector<FontTextureBand>& bands) {
    Made m;
    m.font = static_cast<uint8_t>(request >> kCodePointBits);
    m.code_point = request & kCodePointMask;
    const size_t font = m.font;
    // The same font the listing took the character's advance from.
    const auto [source, glyph] = find_glyph(fonts, static_cast<int>(m.code_point));
    if (glyph == 0) return m;
    const stbtt_fontinfo& info = *fonts[source];
    const float scale = s.scales[source][font];
    int advance = 0;
    int bearing = 0;
    stbtt_GetGlyphHMetrics(&info, glyph, &advance, &bearing);
    m.advance = scale * static_cast<float>(advance);
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
    const int w = x1 - x0;
    const int h = y1 - y0;
    m.made = true;
    if (w <= 0 || h <= 0) return m;
    const std::optional<std::pair<int, int>> at = place(s, m.font, w, h, height_limit, bands);
    if (!at) {
        m.made = false;
        return m;
    }
    Shelf& shelf = s.shelves[font];
    unsigned char* out =
        shelf.pixels.data() + static_cast<size_t>(at->second - shelf.y) * static_cast<size_t>(s.width) + at->first;
    stbtt_MakeGlyphBitmap(&info, out, w, h, s.width, scale, scale, glyph);
    // Placed as the atlas builder places its own glyphs: the box from the
    // pen position, shifted down to the rounded ascent.
    const float baseline = s.baselines[font];
    m.visible = true;
    m.x0 = static_cast<float>(x0);
    m.y0 = static_cast<float>(y0) + baseline;
    m.x1 = static_cast<float>(x0 + w);
    m.y1 = static_cast<float>(y0 + h) + baseline;
    m.tex_x = at->first;
    m.tex_y = at->second;
    m.tex_w = w;
    m.tex_h = h;
    return m;
}

void run_worker(const std::shared_ptr<Shared>& shared, const std::stop_token& stop) {
    Shared& s = *shared;
    // The CJK font, then the fallbacks; the slots are never moved, as the
    // font infos point into them.
    std::vector<OpenFont> open_fonts(1 + s.source.fallbacks.size());
    FontInfos fonts;
    bool opened = false;
    bool usable = false;
    for (;;) {
        bool list = false;
        std::vector<uint32_t> batch;
        int height_limit = 0;
        {
            std::lock_guard lock(s.mutex);
            list = s.listing_wanted;
            s.listing_wanted = false;
            const size_t take = std::min(s.requests.size(), kBatch);
            batch.assign(s.requests.begin(), s.requests.begin() + static_cast<std::ptrdiff_t>(take));
            s.requests.erase(s.requests.begin(), s.requests.begin() + static_cast<std::ptrdiff_t>(take));
            height_limit = s.height_limit;
            if (stop.stop_requested() || (!list && batch.empty())) {
                s.worker_running = false;
                return;
            }
        }
        if (!opened) {
            usable = open_fonts[0].open(s.source);
            fonts.push_back(usable ? &open_fonts[0].info() : nullptr);
            for (size_t k = 0; usable && k < s.source.fallbacks.size(); ++k) {
                OpenFont& fallback = open_fonts[k + 1];
                fonts.push_back(fallback.open_file(s.source.fallbacks[k]) ? &fallback.info() : nullptr);
            }
            opened = true;
        }
        std::optional<Listing> listing;
        if (list) {
            listing = make_listing(s, usable ? fonts : FontInfos{});
            s.scales = listing->scales;
            s.shelf_rows = listing->shelf_rows;
        }
        std::vector<Made> made;
        std::vector<FontTextureBand> bands;
        for (uint32_t request : batch) {
            if (!usable || s.scales.size() < fonts.size()) {
                made.push_back(Made{static_cast<uint8_t>(request >> kCodePointBits), request & kCodePointMask});
                continue;
            }
            made.push_back(make_glyph(s, fonts, request, height_limit, bands));
        }
        for (Shelf& shelf : s.shelves) emit_dirty(s, shelf, bands);
        {
            std::lock_guard lock(s.mutex);
            if (listing) s.listing = std::move(listing);
            s.made.insert(s.made.end(), made.begin(), made.end());
            for (FontTextureBand& band : bands) s.bands.push_back(std::move(band));
            s.texture_height = s.planned_height;
        }
        signal_arrival();
    }
}

void ensure_worker(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    {
        std::lock_guard lock(s.mutex);
        if (s.worker_running) return;
        s.worker_running = true;
    }
    Result<std::stop_source> started =
        worker_launcher().launch([shared](const std::stop_token& stop) { run_worker(shared, stop); });
    if (!started) {
        std::lock_guard lock(s.mutex);
        s.worker_running = false;
    }
}

// Texture coordinates address rows as a fraction of the texture's height:
// a taller texture moves every row's coordinates.
void move_rows(ImFontAtlas& atlas, int old_height, int new_height) {
    const double f = static_cast<double>(old_height) / static_cast<double>(new_height);
    auto scaled = [f](float v) { return static_cast<float>(static_cast<double>(v) * f); };
    for (ImFont* font : atlas.Fonts) {
        for (ImFontGlyph& g : font->Glyphs) {
            g.V0 = scaled(g.V0);
            g.V1 = scaled(g.V1);
        }
    }
    atlas.TexUvWhitePixel.y = scaled(atlas.TexUvWhitePixel.y);
    for (ImVec4& line : atlas.TexUvLines) {
        line.y = scaled(line.y);
        line.w = scaled(line.w);
    }
    atlas.TexHeight = new_height;
    atlas.TexUvScale = ImVec2(1.0f / static_cast<float>(atlas.TexWidth), 1.0f / static_cast<float>(new_height));
}

bool is_stand_in(const ImFontGlyph& g) { return g.Visible && g.U0 == g.U1 && g.V0 == g.V1; }

// The stand-in glyph of `c` in `font`, if it has one still.
ImFontGlyph* stand_in(ImFont& font, uint32_t c) {
    if (c >= static_cast<uint32_t>(font.IndexLookup.Size)) return nullptr;
    const ImWchar index = font.IndexLookup[c];
    if (index == static_cast<ImWchar>(-1) || index >= static_cast<ImWchar>(font.Glyphs.Size)) return nullptr;
    ImFontGlyph& g = font.Glyphs[index];
    return is_stand_in(g) ? &g : nullptr;
}

}  // namespace

namespace {

// Gives each listed character a stand-in in each font: its advance, and one
// texel of its own in the stand-ins' band that says which it is.
void install_stand_ins(ImFontAtlas& atlas, const std::vector<ImFont*>& fonts, int stand_in_top, const Listing& list) {
    const size_t width = static_cast<size_t>(atlas.TexWidth);
    const float height = static_cast<float>(atlas.TexHeight);
    for (size_t f = 0; f < fonts.size() && f < list.shelf_rows.size(); ++f) {
        ImFont& font = *fonts[f];
        const int fallback = font.FallbackGlyph ? static_cast<int>(font.FallbackGlyph - font.Glyphs.Data) : -1;
        const int room = std::max(0, kMaxGlyphs - font.Glyphs.Size);
        font.Glyphs.reserve(font.Glyphs.Size + std::min(room, static_cast<int>(list.code_points.size())));
        if (fallback >= 0) font.FallbackGlyph = &font.Glyphs[fallback];
        // Reserved exactly: growing a table by its own rule would take half
        // as much again.
        const int entries =
            std::max(kCodePoints - 1, list.code_points.empty() ? 0 : static_cast<int>(list.code_points.back()) + 1);
        if (font.IndexLookup.Size < entries) {
            font.IndexLookup.reserve(entries);
            font.IndexLookup.resize(entries, static_cast<ImWchar>(-1));
        }
        if (font.IndexAdvanceX.Size < entries) {
            font.IndexAdvanceX.reserve(entries);
            font.IndexAdvanceX.resize(entries, font.FallbackAdvanceX);
        }
        const float baseline = IM_ROUND(font.Ascent);
        for (size_t i = 0; i < list.code_points.size() && font.Glyphs.Size < kMaxGlyphs; ++i) {
            const int c = static_cast<int>(list.code_points[i]);
            if (font.IndexLookup[c] != static_cast<ImWchar>(-1)) continue;
            // The texel names the character by its place in the listing.
            const size_t texel = f * kCodePoints + i;
            ImFontGlyph g{};
            g.Codepoint = static_cast<unsigned int>(c);
            g.Visible = 1;
            g.Colored = 0;
            g.AdvanceX = list.scales[list.sources[i]][f] * static_cast<float>(list.advances[i]);
            // One pixel on the base line, sampling one blank texel that
            // names the character.
            g.X0 = 0.0f;
            g.X1 = 1.0f;
            g.Y0 = baseline - 1.0f;
            g.Y1 = baseline;
            g.U0 = g.U1 = (static_cast<float>(texel % width) + 0.5f) / static_cast<float>(width);
            g.V0 = g.V1 = (static_cast<float>(stand_in_top + static_cast<int>(texel / width)) + 0.5f) / height;
            font.IndexLookup[c] = static_cast<ImWchar>(font.Glyphs.Size);
            font.IndexAdvanceX[c] = g.AdvanceX;
            font.Glyphs.push_back(g);
            const int page = c / 4096;
            font.Used4kPagesMap[page >> 3] |= static_cast<ImU8>(1u << (page & 7));
        }
    }
}

}  // namespace

GlyphSupply::GlyphSupply(ImFontAtlas& atlas, std::vector<ImFont*> fonts, GlyphSource source)
    : atlas_(atlas), fonts_(std::move(fonts)), shared_(std::make_shared<Shared>()) {
    const int width = atlas.TexWidth;
    const int base_height = atlas.TexHeight;
    stand_in_top_ = base_height;
    stand_in_rows_ =
        static_cast<int>((fonts_.size() * kCodePoints + static_cast<size_t>(width) - 1) / static_cast<size_t>(width));
    const int glyph_top = stand_in_top_ + stand_in_rows_;
    // The first glyph made grows the texture: until then nothing is held
    // for glyphs that may never come.
    const int height = glyph_top;

    // The stand-ins' band starts blank.
    const size_t base_bytes = static_cast<size_t>(width) * static_cast<size_t>(base_height);
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* pixels = static_cast<unsigned char*>(IM_ALLOC(bytes));
    std::memcpy(pixels, atlas.TexPixelsAlpha8, base_bytes);
    std::memset(pixels + base_bytes, 0, bytes - base_bytes);
    IM_FREE(atlas.TexPixelsAlpha8);
    atlas.TexPixelsAlpha8 = pixels;
    if (atlas.TexPixelsRGBA32) IM_FREE(atlas.TexPixelsRGBA32);
    atlas.TexPixelsRGBA32 = nullptr;
    move_rows(atlas, base_height, height);

    Shared& s = *shared_;
    s.source = std::move(source);
    s.width = width;
    s.glyph_top = glyph_top;
    s.next_y = glyph_top;
    s.planned_height = height;
    s.texture_height = height;
    s.in_atlas.assign(kCodePoints, false);
    int first_count = 0;
    for (ImFont* font : fonts_) {
        s.pixel_sizes.push_back(font->FontSize);
        s.baselines.push_back(IM_ROUND(font->Ascent));
        first_count = std::max(first_count, font->Glyphs.Size);
    }
    s.first_glyph_count = first_count;
    if (!fonts_.empty()) {
        const ImFont& first = *fonts_.front();
        for (int c = 0; c < std::min(first.IndexLookup.Size, kCodePoints); ++c) {
            if (first.IndexLookup[c] != static_cast<ImWchar>(-1)) s.in_atlas[static_cast<size_t>(c)] = true;
        }
    }
    s.shelves.resize(fonts_.size());
    requested_.assign(fonts_.size(), std::vector<bool>(kCodePoints, false));
}

GlyphSupply::~GlyphSupply() {
    // A worker still running finishes its batch for nobody and ends.
    std::lock_guard lock(shared_->mutex);
    shared_->requests.clear();
    shared_->listing_wanted = false;
}

void GlyphSupply::set_height_limit(int rows) {
    std::lock_guard lock(shared_->mutex);
    shared_->height_limit = std::max(rows, atlas_.TexHeight);
}

bool GlyphSupply::busy() const {
    std::lock_guard lock(shared_->mutex);
    const Shared& s = *shared_;
    return s.worker_running || s.listing_wanted || !s.requests.empty() || s.listing || !s.made.empty() ||
           !s.bands.empty() || (listing_started_ && !stand_ins_installed_);
}

void GlyphSupply::note_drawn(const ImDrawData& draw_data) {
    if (!listing_started_) {
        listing_started_ = true;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->listing_wanted = true;
        }
        ensure_worker(shared_);
    }
    if (!stand_ins_installed_ || atlas_.TexWidth <= 0 || atlas_.TexHeight <= 0) return;
    const float width = static_cast<float>(atlas_.TexWidth);
    const float height = static_cast<float>(atlas_.TexHeight);
    const float top = static_cast<float>(stand_in_top_) / height;
    const float bottom = static_cast<float>(stand_in_top_ + stand_in_rows_) / height;
    std::vector<uint32_t> found;
    for (int l = 0; l < draw_data.CmdListsCount; ++l) {
        for (const ImDrawVert& vertex : draw_data.CmdLists[l]->VtxBuffer) {
            if (vertex.uv.y < top || vertex.uv.y >= bottom) continue;
            const int row = static_cast<int>(vertex.uv.y * height) - stand_in_top_;
            const int column = static_cast<int>(vertex.uv.x * width);
            if (row < 0 || column < 0 || column >= atlas_.TexWidth) continue;
            const size_t texel =
                static_cast<size_t>(row) * static_cast<size_t>(atlas_.TexWidth) + static_cast<size_t>(column);
            const size_t font = texel / kCodePoints;
            const size_t slot = texel % kCodePoints;
            if (font >= fonts_.size() || slot >= listed_.size() || requested_[font][slot]) continue;
            const uint32_t c = listed_[slot];
            if (!stand_in(*fonts_[font], c)) continue;
            requested_[font][slot] = true;
            found.push_back(static_cast<uint32_t>(font) << kCodePointBits | c);
        }
    }
    if (found.empty()) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->requests.insert(shared_->requests.end(), found.begin(), found.end());
    }
    ensure_worker(shared_);
}

void GlyphSupply::grow_to(int height, FontTextureChange& change) {
    change.grown_from = atlas_.TexHeight;
    move_rows(atlas_, atlas_.TexHeight, height);
}

std::optional<FontTextureChange> GlyphSupply::take_finished() {
    std::optional<Listing> listing;
    std::vector<Made> made;
    std::vector<FontTextureBand> bands;
    int texture_height = 0;
    {
        std::lock_guard lock(shared_->mutex);
        Shared& s = *shared_;
        if (!s.listing && s.made.empty() && s.bands.empty()) return std::nullopt;
        listing = std::move(s.listing);
        s.listing.reset();
        made.swap(s.made);
        bands.swap(s.bands);
        texture_height = s.texture_height;
    }
    FontTextureChange change;
    change.width = atlas_.TexWidth;
    if (listing) {
        install_stand_ins(atlas_, fonts_, stand_in_top_, *listing);
        listed_ = std::move(listing->code_points);
        stand_ins_installed_ = true;
    }
    if (texture_height > atlas_.TexHeight) grow_to(texture_height, change);
    const float width = static_cast<float>(atlas_.TexWidth);
    const float height = static_cast<float>(atlas_.TexHeight);
    for (const Made& m : made) {
        ImFont& font = *fonts_[m.font];
        ImFontGlyph* g = stand_in(font, m.code_point);
        if (!g) continue;
        if (!m.made) {
            // No picture can be had: the character is drawn as the font's
            // fallback, as before the stand-in.
            font.IndexLookup[m.code_point] = static_cast<ImWchar>(-1);
            font.IndexAdvanceX[m.code_point] = font.FallbackAdvanceX;
            g->Visible = 0;
            continue;
        }
        g->Visible = m.visible ? 1 : 0;
        g->AdvanceX = m.advance;
        g->X0 = m.x0;
        g->Y0 = m.y0;
        g->X1 = m.x1;
        g->Y1 = m.y1;
        g->U0 = static_cast<float>(m.tex_x) / width;
        g->V0 = static_cast<float>(m.tex_y) / height;
        g->U1 = static_cast<float>(m.tex_x + m.tex_w) / width;
        g->V1 = static_cast<float>(m.tex_y + m.tex_h) / height;
        font.IndexAdvanceX[m.code_point] = m.advance;
    }
    change.height = atlas_.TexHeight;
    change.bands = std::move(bands);
    return change;
}

bool GlyphSupply::draws_itself(const ImFont& font, ImWchar c) {
    const ImFontGlyph* g = font.FindGlyphNoFallback(c);
    return g && !is_stand_in(*g);
}

void set_glyph_arrival_signal(std::function<void()> signal) {
    std::lock_guard lock(signal_mutex());
    signal_slot() = std::move(signal);
}

}  // namespace tovik::ui
