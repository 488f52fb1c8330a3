#include "git/file_name.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(SanitizeFileName, Table) {
    struct Case {
        const char* input;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {". . .", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"a:b/c", "a_b_c"},
        {"name. .", "name."},
        {"name.  ", "name"},
        {"\tname", "_name"},
        {"仓库 名", "仓库 名"},
        {"\"*<>?\\|", "_______"},
        {"..hidden..", "hidden"},
        {"x\x7f", "x_"},
        {"x\xc2\x85y", "x_y"},  // U+0085 is a control character
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_file_name(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace tovik
