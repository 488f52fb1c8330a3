/*
 * These vault helpers are the same on every platform: zeroing a secret in place, and converting
 * UTF-8 to UTF-16 with a terminating unit.
 */
#include "platform/vault.hpp"

#include "util/text.hpp"

namespace tovik::platform {

void wipe_secret(std::string& secret) {
    // Writing through a volatile pointer keeps the compiler from dropping the stores as dead.
    volatile char* bytes = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
}

std::u16string to_wide_nul(std::string_view text) {
    std::u16string out;
    // Each UTF-8 byte yields at most one UTF-16 unit (four bytes yield two), so the size plus the
    // terminator is enough.
    out.reserve(text.size() + 1);
    size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = next_code_point(text, pos);
        // A code point above U+FFFF becomes a surrogate pair. For U+1F600, v = 0xF600, which gives
        // 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    out.push_back(u'\0');
    return out;
}

}  // namespace tovik::platform
