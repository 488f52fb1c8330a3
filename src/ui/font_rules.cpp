#include "ui/font_rules.hpp"

#include <cstdio>
#include <system_error>

namespace tovik {

std::vector<FontCandidate> cjk_font_candidates(const std::optional<std::string>& windir) {
    std::vector<FontCandidate> out;
    if (windir) {
        const std::filesystem::path fonts = std::filesystem::path(*windir) / "Fonts";
        out.push_back({fonts / "simhei.ttf", 0});
        out.push_back({fonts / "Deng.ttf", 0});
        out.push_back({fonts / "NotoSansSC-VF.ttf", 0});
    }
    // The Noto collections hold the Japanese, Korean, Simplified and
    // Traditional Chinese designs in that order; face 2 draws the Simplified
    // Chinese glyph forms that this interface is written in.
    out.push_back({"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2});
    out.push_back({"/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc", 2});
    out.push_back({"/System/Library/Fonts/PingFang.ttc", 0});
    out.push_back({"/System/Library/Fonts/Hiragino Sans GB.ttc", 0});
    out.push_back({"/System/Library/Fonts/Supplemental/Arial Unicode.ttf", 0});
    return out;
}

std::optional<CjkFontFile> load_first_cjk_font(const std::vector<FontCandidate>& candidates) {
    for (const FontCandidate& candidate : candidates) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(candidate.path, ec)) continue;
#ifdef _WIN32
        std::FILE* file = _wfopen(candidate.path.c_str(), L"rb");
#else
        std::FILE* file = std::fopen(candidate.path.c_str(), "rb");
#endif
        if (!file) return std::nullopt;
        std::string bytes;
        char buffer[1 << 16];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed) return std::nullopt;
        return CjkFontFile{candidate, std::move(bytes)};
    }
    return std::nullopt;
}

}  // namespace tovik
