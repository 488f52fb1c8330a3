/*
 * UTF-8 decoding in next_code_point and encoding in append_utf8 underlie validation, lossy
 * decoding, trimming, word splitting and lower-casing, which walk the text one code point at a
 * time. Line and separator splitting and number parsing work on bytes. Every returned string_view
 * points into the caller's text, which must outlive it.
 */
#include "util/text.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tovik {

// Requires pos < s.size(), since the lead byte is read unchecked. Example: E2 82 AC gives 2, then
// (2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C = 0x20AC, and pos moves by three.
char32_t next_code_point(std::string_view s, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int need = 0;
    char32_t cp = 0;
    // lo and hi bound only the first continuation byte: E0 and F0 narrow it against overlong
    // forms, ED against surrogates and F4 against code points above U+10FFFF, and the loop then
    // widens it back to 80..BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++pos;
        return 0xFFFD;
    }
    size_t i = pos + 1;
    for (int k = 0; k < need; ++k, ++i) {
        // A sequence cut off by the end of the text is one U+FFFD covering all its remaining
        // bytes.
        if (i >= s.size()) {
            pos = i;
            return 0xFFFD;
        }
        const unsigned char b = byte(i);
        if (b < lo || b > hi) {
            pos = i;  // the offending byte starts the next sequence
            return 0xFFFD;
        }
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return cp;
}

// The byte count follows the size of cp: U+20AC is below 0x10000, so it becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view bytes) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t start = pos;
        const char32_t cp = next_code_point(bytes, pos);
        // next_code_point gives U+FFFD both for errors and for the real character, so only the
        // consumed length and bytes tell them apart.
        if (cp == 0xFFFD) {
            // A literal U+FFFD is three bytes EF BF BD; anything else is invalid.
            if (pos - start != 3 || bytes.substr(start, 3) != "\xEF\xBF\xBD") return false;
        }
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    // Fast path: most git output is plain valid text.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t start = pos;
        const char32_t cp = next_code_point(bytes, pos);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp != 0xFFFD || (pos - start == 3 && bytes.substr(start, 3) == "\xEF\xBF\xBD")) {
            out.append(bytes.substr(start, pos - start));
        } else {
            append_utf8(out, 0xFFFD);
        }
    }
    return out;
}

bool is_unicode_whitespace(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {
// Length in bytes of the white-space character ending at `end`, or 0.
size_t trailing_ws_len(std::string_view s, size_t end) {
    if (end == 0) return 0;
    // Steps back over at most three continuation bytes to the last character's lead byte. If
    // decoding from there does not end exactly at end, the tail is invalid or cut off, and
    // returning 0 stops the trim.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t pos = start;
    const char32_t cp = next_code_point(s, pos);
    if (pos != end) return 0;
    return is_unicode_whitespace(cp) ? end - start : 0;
}
}  // namespace

std::string_view trim_start(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size()) {
        size_t next = pos;
        const char32_t cp = next_code_point(s, next);
        if (!is_unicode_whitespace(cp)) break;
        pos = next;
    }
    return s.substr(pos);
}

std::string_view trim_end(std::string_view s) {
    // Removes one trailing character per round: x, U+3000, space loses the space (one byte), then
    // U+3000 (three bytes), leaving x.
    size_t end = s.size();
    while (size_t n = trailing_ws_len(s, end)) end -= n;
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // A final newline adds no empty line, while a text of only newlines still gives one empty line
    // for each, and an empty text gives none.
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        size_t end = nl;
        // Only a carriage return directly before the newline goes; one at the end of an
        // unterminated last line stays.
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = nl + 1;
    }
    return lines;
}

// Gives at least one piece: an empty text gives one empty piece, and a,,b gives a, empty, b.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    // npos means the scan is between words. The variable at is where the current character starts,
    // so a word ends just before the white space that closes it.
    size_t word_start = std::string_view::npos;
    while (pos < text.size()) {
        const size_t at = pos;
        const char32_t cp = next_code_point(text, pos);
        if (is_unicode_whitespace(cp)) {
            if (word_start != std::string_view::npos) {
                words.push_back(text.substr(word_start, at - word_start));
                word_start = std::string_view::npos;
            }
        } else if (word_start == std::string_view::npos) {
            word_start = at;
        }
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {
char32_t lower_code_point(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0x80) return c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    // In Latin Extended-A the capital is mostly the even code point and the small letter the next
    // one. The two ranges below pair odd with even instead, U+0130 and U+0178 map outside the
    // block, and U+0138 stays as it is.
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130) return 'i';
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
        if (c == 0x178) return 0xFF;
        return (c % 2 == 0 && c != 0x138) ? c + 1 : c;
    }
    // U+03A2 is skipped among the Greek capitals. Cyrillic U+0410..U+042F shifts by 32, and
    // U+0400..U+040F by 80, to U+0450..U+045F.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
    return c;
}
}  // namespace

std::string unicode_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Invalid bytes come out as encoded U+FFFD, and lengths can shrink: U+0130, two bytes, becomes
    // the single byte i.
    size_t pos = 0;
    while (pos < text.size()) append_utf8(out, lower_code_point(next_code_point(text, pos)));
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

bool parse_u64(std::string_view text, unsigned long long& out) {
    if (text.empty()) return false;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const unsigned d = static_cast<unsigned>(c - '0');
        // The check comes before the multiplication. With 18446744073709551615, the value before
        // the last digit is 1844674407370955161, which is not above (max-5)/10, so it passes; a
        // final 6 fails. Leading zeros are accepted.
        if (value > (std::numeric_limits<unsigned long long>::max() - d) / 10) return false;
        value = value * 10 + d;
    }
    out = value;
    return true;
}

namespace {

// Reads one plain decimal number at the start of `text`, which it shortens.
std::optional<uint64_t> take_number(std::string_view& text) {
    size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    // A lone 0 passes but 07 does not, and from_chars rejects a run too large for uint64_t. text
    // is shortened only on success.
    if (n == 0 || (n > 1 && text[0] == '0')) return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + n, value);
    if (error != std::errc() || end != text.data() + n) return std::nullopt;
    text.remove_prefix(n);
    return value;
}

}  // namespace

std::optional<uint64_t> numbered_name_first(std::string_view name, std::string_view prefix, char separator,
                                            int more_numbers, std::string_view suffix) {
    // The size check keeps prefix and suffix from overlapping. With prefix tmp-, separator '-',
    // one more number and suffix .json, tmp-412-3.json gives 412, while tmp-412.json and
    // tmp-0412-3.json give none.
    if (name.size() < prefix.size() + suffix.size() || !starts_with(name, prefix) || !ends_with(name, suffix))
        return std::nullopt;
    std::string_view rest = name;
    rest.remove_prefix(prefix.size());
    rest.remove_suffix(suffix.size());
    const std::optional<uint64_t> first = take_number(rest);
    if (!first) return std::nullopt;
    for (int i = 0; i < more_numbers; ++i) {
        if (rest.empty() || rest.front() != separator) return std::nullopt;
        rest.remove_prefix(1);
        if (!take_number(rest)) return std::nullopt;
    }
    // Anything left after the last number, even a lone separator, rejects the name.
    if (!rest.empty()) return std::nullopt;
    return first;
}

bool parse_u32(std::string_view text, unsigned& out) {
    unsigned long long v = 0;
    // 4294967296 parses as a u64 but is out of range here, so out keeps its old value.
    if (!parse_u64(text, v) || v > std::numeric_limits<unsigned>::max()) return false;
    out = static_cast<unsigned>(v);
    return true;
}

}  // namespace tovik
