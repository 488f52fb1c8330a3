#pragma once
// A built font atlas kept in a file between runs: the texture's pixels and
// every font's glyph table, so a later start installs them without reading
// the font file or rasterising a glyph. The file names what it was built
// from (its key: the font file's stamp, the sizes, the glyph set, the scale
// and the toolkit's version) and carries a checksum; a file that is damaged,
// made for another key or holds values out of range is refused whole, and
// the caller builds the atlas again.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace tovik::ui {

// The file contents for the atlas just built (its pixels still present).
// None when the atlas holds something the file cannot carry.
std::optional<std::string> encode_font_atlas(const ImFontAtlas& atlas, std::string_view key);

// Installs the atlas held by `bytes` into `atlas` (cleared first), with one
// font per entry of `font_pixel_sizes`, each font's glyph lookups built and
// the pixels left in the atlas for the upload. False, with `atlas` untouched,
// when the bytes are not a whole file for `key` and these sizes.
bool decode_font_atlas(std::string_view bytes, std::string_view key, const std::vector<float>& font_pixel_sizes,
                       ImFontAtlas& atlas);

// The file for `key` in `folder`.
std::string font_atlas_cache_path(const std::string& folder, std::string_view key);

}  // namespace tovik::ui
