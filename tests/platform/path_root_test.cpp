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

struct JoinCase {
    std::string base;
    std::string name;
    std::string joined;
};

// What git prints ("/" between names, "." and ".." in a gitfile's target)
// under the extended-length root of a canonical folder, where Windows reads
// every byte as written, and under the other roots, where it does not.
TEST(JoinWindowsPath, ExtendedLengthRootsGetBackslashesAndNoDotPieces) {
    const JoinCase cases[] = {
        {R"(\\?\C:\repo)", ".git/rebase-merge", R"(\\?\C:\repo\.git\rebase-merge)"},
        {R"(\\?\C:\repo\)", ".git/rebase-merge", R"(\\?\C:\repo\.git\rebase-merge)"},
        {R"(\\?\C:\repo)", ".git", R"(\\?\C:\repo\.git)"},
        {R"(\\?\C:\repo)", "./.git//info/grafts", R"(\\?\C:\repo\.git\info\grafts)"},
        {R"(\\?\C:\top\sub)", "../.git/modules/sub", R"(\\?\C:\top\.git\modules\sub)"},
        {R"(\\?\C:\top\sub\)", "../../x", R"(\\?\C:\x)"},
        {R"(\\?\C:\a)", "../../../x", R"(\\?\C:\x)"},
        {R"(\\?\C:\)", "..", R"(\\?\C:\)"},
        {R"(\\?\C:\repo)", ".git/", R"(\\?\C:\repo\.git\)"},
        {R"(\\?\UNC\server\share\repo)", "../.git/x", R"(\\?\UNC\server\share\.git\x)"},
        {R"(\\?\UNC\server\share\)", "../x", R"(\\?\UNC\server\share\x)"},
        {R"(\\?\C:\repo)", "", R"(\\?\C:\repo\)"},
        // Windows reads these itself: the name stays as given.
        {R"(C:\repo)", ".git/rebase-merge", R"(C:\repo\.git/rebase-merge)"},
        {R"(C:\repo\)", "../x", R"(C:\repo\../x)"},
        {R"(\\server\share\repo)", ".git/x", R"(\\server\share\repo\.git/x)"},
        {"", ".git/x", ".git/x"},
    };
    for (const JoinCase& c : cases) EXPECT_EQ(join_windows_path(c.base, c.name), c.joined) << c.base << " + " << c.name;
}

}  // namespace
}  // namespace tovik::platform
