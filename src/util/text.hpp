#pragma once
// Text helpers shared by every subsystem. All texts are UTF-8 in std::string.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Decodes bytes as UTF-8, replacing every invalid sequence by U+FFFD the way
// a lossy decoder does (maximal subpart rule), so output is never rejected.
std::string decode_utf8_lossy(std::string_view bytes);

// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Decodes one code point at `pos` (advancing it); invalid bytes give U+FFFD
// and advance by the maximal invalid subpart.
char32_t next_code_point(std::string_view text, size_t& pos);
void append_utf8(std::string& out, char32_t cp);

// Unicode White_Space property.
bool is_unicode_whitespace(char32_t cp);

// Trims Unicode White_Space at both ends / at one end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Lines end at "\n"; a "\r" directly before it is removed with it; text after
// the last "\n" forms a last line only when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text);

// Splits on one separator, empty pieces kept.
std::vector<std::string_view> split(std::string_view text, char separator);

// White-space-separated words (Unicode White_Space), empty words dropped.
std::vector<std::string_view> split_words(std::string_view text);

std::string ascii_lower(std::string_view text);

// Unicode-aware lower-casing of the common scripts (ASCII, Latin-1, Latin
// Extended-A, Greek, Cyrillic, full-width Latin); other characters unchanged.
std::string unicode_lower(std::string_view text);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

std::string join(const std::vector<std::string>& parts, std::string_view separator);

// Reads an unsigned decimal number; none on empty, non-digit or overflow.
bool parse_u32(std::string_view text, unsigned& out);
bool parse_u64(std::string_view text, unsigned long long& out);

// The first number of a name "{prefix}{n}{separator}{m}…{suffix}" that has
// `more_numbers` numbers after the first, each plain decimal digits without
// a leading zero, as the program names its temporary files and records (the
// first number is then the id of the process that made it); none for any
// other name.
std::optional<uint64_t> numbered_name_first(std::string_view name, std::string_view prefix, char separator,
                                            int more_numbers, std::string_view suffix);

}  // namespace tovik
