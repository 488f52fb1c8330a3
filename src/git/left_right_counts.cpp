/*
 * Reads the output of `git rev-list --left-right --count` as exactly two whitespace-separated
 * decimal words; a word count other than two, an empty word, or any non-digit gives none.
 */
#include "git/left_right_counts.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "util/text.hpp"

namespace tovik {

std::optional<AheadBehind> parse_left_right_counts(std::string_view output) {
    const std::vector<std::string_view> words = split_words(output);
    if (words.size() != 2) return std::nullopt;
    uint32_t counts[2] = {0, 0};
    for (size_t i = 0; i < 2; ++i) {
        const std::string_view word = words[i];
        if (word.empty()) return std::nullopt;
        // Digits only; a number past 32 bits shows as the largest one.
        uint64_t value = 0;
        for (char c : word) {
            if (c < '0' || c > '9') return std::nullopt;
            // The value stops growing once it passes the 32-bit maximum and is then clamped to it,
            // so "99999999999" gives 4294967295 and the 64-bit value never overflows.
            if (value <= std::numeric_limits<uint32_t>::max()) value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        counts[i] = static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
    }
    return AheadBehind{counts[0], counts[1]};
}

}  // namespace tovik
