#pragma once
// Which CJK font file the window installs: the first candidate that exists
// as a regular file. Only that one file is read; when reading it fails the
// toolkit's own fonts stay and no later candidate is tried.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovik {

struct FontCandidate {
    std::filesystem::path path;
    int face_index = 0;  // face inside a collection file
};

// The candidate list; the Windows fonts come first, only when `windir` is set.
std::vector<FontCandidate> cjk_font_candidates(const std::optional<std::string>& windir);

// The fonts a character the CJK font lacks is drawn from (letters with
// marks, Greek with tonos, symbols; on Windows also the CJK extensions
// beyond 16 bits), in the order they are asked. Each one that exists counts;
// none is read until such a character is to be drawn.
std::vector<FontCandidate> fallback_font_candidates(const std::optional<std::string>& windir);

// A font path in the UTF-8 the platform layer takes.
std::string utf8_path(const std::filesystem::path& path);

struct CjkFontFile {
    FontCandidate source;
    std::string bytes;
};

// The first candidate that exists and is a regular file (links followed),
// read whole; none when there is none or reading it fails.
std::optional<CjkFontFile> load_first_cjk_font(const std::vector<FontCandidate>& candidates);

// What tells one version of a font file from another: the file (volume and
// index), its size and its modification time.
struct FontFileStamp {
    uint64_t volume = 0;
    uint64_t index = 0;
    uint64_t size = 0;
    int64_t modified = 0;  // the file system's clock ticks
    friend bool operator==(const FontFileStamp&, const FontFileStamp&) = default;
};

// The candidate that `load_first_cjk_font` would read, found without reading
// it: the first that exists as a regular file, with its stamp. None when
// there is none or it cannot be opened for reading (then no later candidate
// counts either). A built atlas kept from an earlier run stands in for
// reading the file when it was made from the same stamp.
struct CjkFontChoice {
    FontCandidate source;
    FontFileStamp stamp;
};
std::optional<CjkFontChoice> choose_first_cjk_font(const std::vector<FontCandidate>& candidates);

// The whole file of a chosen font; none when reading fails.
std::optional<CjkFontFile> read_cjk_font(const FontCandidate& source);

}  // namespace tovik
