// The text conversion every Credential Manager call uses.
#include "platform/vault.hpp"

#include <gtest/gtest.h>

namespace tovik::platform {
namespace {

TEST(ToWideNul, Utf16UnitsWithSurrogatesAndOneFinalZero) {
    struct Case {
        std::string text;
        std::u16string units;
    };
    // Each case pairs UTF-8 input with the UTF-16 units expected back. The units always end in
    // exactly one zero unit, so the empty string yields a single zero and "abc" yields four units.
    const Case cases[] = {
        {"", std::u16string(1, u'\0')},
        {"abc", std::u16string(u"abc", 4)},
        {"张三", std::u16string(u"\u5f20\u4e09", 3)},
        {"\xf0\x9f\x98\x80", std::u16string({0xD83D, 0xDE00, 0})},  // U+1F600
        {"a\xff" "b", std::u16string({u'a', 0xFFFD, u'b', 0})},
    };
    // A four-byte sequence becomes the surrogate pair 0xD83D 0xDE00, and a lone 0xFF byte becomes
    // 0xFFFD between its neighbours.
    for (const Case& c : cases) EXPECT_EQ(to_wide_nul(c.text), c.units) << c.text;
}

}  // namespace
}  // namespace tovik::platform
