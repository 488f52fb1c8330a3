#pragma once
// Which CJK font file the window installs: the first candidate that exists
// as a regular file. Only that one file is read; when reading it fails the
// toolkit's own fonts stay and no later candidate is tried.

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

struct CjkFontFile {
    FontCandidate source;
    std::string bytes;
};

// The first candidate that exists and is a regular file (links followed),
// read whole; none when there is none or reading it fails.
std::optional<CjkFontFile> load_first_cjk_font(const std::vector<FontCandidate>& candidates);

}  // namespace tovik
