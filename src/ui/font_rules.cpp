#include "ui/font_rules.hpp"

#include <system_error>

#include "platform/fs.hpp"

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

std::vector<FontCandidate> fallback_font_candidates(const std::optional<std::string>& windir) {
    std::vector<FontCandidate> out;
    if (windir) {
        const std::filesystem::path fonts = std::filesystem::path(*windir) / "Fonts";
        out.push_back({fonts / "segoeui.ttf", 0});
        out.push_back({fonts / "arial.ttf", 0});
        // SimSun-ExtB holds the CJK extensions beyond 16 bits and little
        // else, so it comes last.
        out.push_back({fonts / "simsunb.ttf", 0});
    }
    out.push_back({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0});
    return out;
}

namespace {

const FontCandidate* first_regular_file(const std::vector<FontCandidate>& candidates) {
    for (const FontCandidate& candidate : candidates) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate.path, ec)) return &candidate;
    }
    return nullptr;
}

}  // namespace

std::string utf8_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::optional<CjkFontFile> read_cjk_font(const FontCandidate& source) {
    // The platform's reader opens the file by its wide name on Windows and
    // sizes its buffer once: a font is tens of megabytes.
    Result<std::string> bytes = platform::read_file(utf8_path(source.path));
    if (!bytes) return std::nullopt;
    return CjkFontFile{source, std::move(*bytes)};
}

std::optional<CjkFontFile> load_first_cjk_font(const std::vector<FontCandidate>& candidates) {
    const FontCandidate* first = first_regular_file(candidates);
    if (!first) return std::nullopt;
    return read_cjk_font(*first);
}

std::optional<CjkFontChoice> choose_first_cjk_font(const std::vector<FontCandidate>& candidates) {
    const FontCandidate* first = first_regular_file(candidates);
    if (!first) return std::nullopt;
    // Opened, not read: a font that cannot be opened is no choice.
    if (!platform::read_file_prefix(utf8_path(first->path), 0)) return std::nullopt;
    std::error_code ec;
    const auto size = std::filesystem::file_size(first->path, ec);
    if (ec) return std::nullopt;
    const auto modified = std::filesystem::last_write_time(first->path, ec);
    if (ec) return std::nullopt;
    const Result<platform::FileIdentity> identity = platform::file_identity(utf8_path(first->path));
    if (!identity) return std::nullopt;
    CjkFontChoice choice;
    choice.source = *first;
    choice.stamp.volume = identity->volume;
    choice.stamp.index = identity->index;
    choice.stamp.size = static_cast<uint64_t>(size);
    choice.stamp.modified = static_cast<int64_t>(modified.time_since_epoch().count());
    return choice;
}

}  // namespace tovik
