#pragma once
// Glyphs of the CJK font that the built atlas left out, added while the
// window runs. The atlas is built with the common characters only (a whole
// font of tens of thousands of glyphs would make every start slow and the
// texture large); every other character the font holds gets a stand-in in
// the glyph tables: its true advance, so text is laid out as it will look,
// and texture coordinates on a texel of its own in a blank band of the
// texture, so it draws nothing yet. A drawn frame's vertices name the
// stand-ins it used; a worker rasterises those from the font file and packs
// them below the atlas, and between frames their pictures take the
// stand-ins' place and only the texture rows they touched are uploaded. The
// texture grows rarely, by whole blocks, copied on the GPU.
//
// A character the CJK font lacks is taken from the first fallback font that
// holds it, drawn at the same em size on the same base line, so a name
// mixing both reads as one line. The fallback fonts are opened only by the
// worker, once the first frame is drawn.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <imgui.h>

#include "ui/font_rules.hpp"

namespace tovik::ui {

// Rows of the font texture to replace, in texels.
struct FontTextureBand {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> coverage;  // width * height bytes, row by row
};

// What the renderer does to the font texture between frames.
struct FontTextureChange {
    // The texture's size now. When `grown_from` is set the texture was that
    // many rows high: the new one keeps those rows and the rest is bands.
    int width = 0;
    int height = 0;
    std::optional<int> grown_from;
    std::vector<FontTextureBand> bands;
};

// Where the glyphs come from: a font file (mapped while a worker reads it)
// or its bytes already in memory; then the fallback font files, those that
// do not exist or cannot be read left out.
struct GlyphSource {
    std::optional<FontCandidate> file;
    std::shared_ptr<const CjkFontFile> bytes;
    std::vector<FontCandidate> fallbacks;
};

class GlyphSupply {
public:
    // `fonts` are the atlas's fonts that take stand-ins, all built from
    // `source` with the same glyph set. Makes room in `atlas` (whose pixels
    // must still be present) for the stand-ins' band and a first block of
    // glyphs.
    GlyphSupply(ImFontAtlas& atlas, std::vector<ImFont*> fonts, GlyphSource source);
    ~GlyphSupply();
    GlyphSupply(const GlyphSupply&) = delete;
    GlyphSupply& operator=(const GlyphSupply&) = delete;

    // Notes the stand-ins a rendered frame drew and has the worker make
    // their glyphs. The first call starts the list of the font's
    // characters, after the first frame, so the start is not slowed.
    void note_drawn(const ImDrawData& draw_data);
    // Takes in what the worker finished: stand-ins, glyphs, the texture's
    // new rows. None when nothing changed.
    std::optional<FontTextureChange> take_finished();
    // Whether the worker has work it did not hand over yet.
    bool busy() const;
    // The tallest texture the renderer can hold.
    void set_height_limit(int rows);

    // True when `font` draws `c` with its own picture (not a stand-in).
    static bool draws_itself(const ImFont& font, ImWchar c);

    struct Shared;

private:
    void grow_to(int height, FontTextureChange& change);

    ImFontAtlas& atlas_;
    std::vector<ImFont*> fonts_;
    std::shared_ptr<Shared> shared_;
    int stand_in_top_ = 0;   // first row of the stand-ins' band
    int stand_in_rows_ = 0;  // its height
    bool listing_started_ = false;
    bool stand_ins_installed_ = false;
    std::vector<uint32_t> listed_;              // the characters with stand-ins, in texel order
    std::vector<std::vector<bool>> requested_;  // per font, per listed character
};

// Called on a worker thread whenever glyphs are ready to be taken in: the
// window's loop wakes for them. None to stop calling.
void set_glyph_arrival_signal(std::function<void()> signal);

}  // namespace tovik::ui
