#pragma once
// The program's text styles and fonts. Sizes are points; the atlas is
// rasterised at the window's pixels per point, so text stays sharp on
// scaled displays. The CJK font (when one was found) is tried before the
// toolkit's own font for every style, monospace included.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "ui/font_rules.hpp"
#include "ui/glyph_supply.hpp"

namespace tovik::ui {

enum class TextStyle : uint8_t { Heading, Body, Button, Small, Monospace };

// 16, 12, 12, 10.5 and 12 points.
float text_style_points(TextStyle style);

// Sizes present in the atlas. Text of other sizes uses the nearest one,
// scaled. Every size is built with ASCII, punctuation, the common simplified
// Chinese characters and every character of the program's own texts, and
// takes in every other character of the Basic Multilingual Plane that the
// CJK font or a fallback font holds once it is drawn (see glyph_supply.hpp
// and `set_fallback_fonts`); except 10 (the tool bar's counts), which takes
// in nothing, and 30 (the About page's product name), which holds ASCII
// only.
inline constexpr float kAtlasSizes[] = {10.0f, 10.5f, 11.0f, 12.0f, 14.0f, 16.0f, 30.0f};

// Installs `cjk` (or nothing, keeping the toolkit's font) into the current
// context's atlas for `pixels_per_point` and builds it. The renderer's font
// texture must be (re)created afterwards.
void install_fonts(std::shared_ptr<const CjkFontFile> cjk, float pixels_per_point);
// Installs the chosen font file (or nothing). The atlas is taken from
// `cache_folder` when an earlier run left one built from this very file for
// the same sizes, glyphs and scale; otherwise the file is read whole, the
// atlas built and stored there. The file's bytes are let go afterwards. With
// no cache folder the atlas is built every time.
void install_chosen_font(std::optional<CjkFontChoice> choice, std::optional<std::string> cache_folder,
                         float pixels_per_point);
// Starts building, on a helper thread, the atlas that `install_chosen_font`
// with the same arguments will install, so that the work runs while the
// window and its renderer start. Needs no GUI context.
void prepare_chosen_font(std::optional<CjkFontChoice> choice, std::optional<std::string> cache_folder,
                         float pixels_per_point);
// Builds the atlas again for a new scale with the installed font.
void rebuild_fonts(float pixels_per_point);
float fonts_pixels_per_point();
bool cjk_font_installed();

ImFont* font_for(TextStyle style);
// The atlas font nearest to `points`; draw with `points` as the size.
ImFont* font_for_size(float points);

// The fonts that characters the CJK font lacks are drawn from, in order (see
// `fallback_font_candidates`); for the fonts installed from then on. None
// until said: such characters are drawn as the fallback "?".
void set_fallback_fonts(std::vector<FontCandidate> candidates);

// The glyphs that text of the user's drew and the atlas lacked: noted after
// each rendered frame, taken in between frames. The renderer applies the
// returned change to the font texture.
void note_drawn_glyphs(const ImDrawData& draw_data);
std::optional<FontTextureChange> take_font_texture_change();
// Whether glyphs asked for are still being made.
bool glyphs_pending();
// The tallest font texture the renderer can hold.
void set_font_texture_height_limit(int rows);
// True when `font` draws `c` with its own picture, not a stand-in or the
// fallback character.
bool draws_itself(const ImFont* font, ImWchar c);

// Text styles, spacing and the light theme of the window.
void apply_app_style();

// The characters the program's own texts use beyond ASCII (from the build).
const ImWchar* program_glyphs();

}  // namespace tovik::ui
