#include "platform/path_root.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovik::platform {
namespace {

struct RootCase {
    std::string path;
    size_t length;
    bool rooted;
};

TEST(WindowsRootLength, EveryRootFormAsWritten) {
    const RootCase cases[] = {
        {R"(C:\Users\me)", 3, true},
        {R"(c:/Users/me)", 3, true},
        {R"(C:)", 2, false},
        {R"(C:relative\x)", 2, false},
        {R"(\\server\share\dir\f)", 15, true},
        {R"(//server/share)", 14, true},
        {R"(\\?\C:\long\path)", 7, true},
        {R"(\\?\UNC\server\share\x)", 21, true},
        {R"(\\?\unc\server\share\x)", 21, true},
        {R"(\\?\Volume{1234}\dir)", 17, true},
        {R"(\root\x)", 1, true},
        {R"(relative\x)", 0, false},
        {"", 0, false},
    };
    for (const RootCase& c : cases) {
        bool rooted = !c.rooted;
        EXPECT_EQ(windows_root_length(c.path, &rooted), c.length) << c.path;
        EXPECT_EQ(rooted, c.rooted) << c.path;
    }
}

// Only one separator belongs to the root, so a normalised path never keeps a
// doubled one after its drive.
TEST(WindowsRootLength, CountsOneSeparatorAfterTheRoot) {
    EXPECT_EQ(windows_root_length(R"(C:\\\x)"), 3u);
    EXPECT_EQ(windows_root_length(R"(\\?\C:\\x)"), 7u);
}

}  // namespace
}  // namespace tovik::platform
