/*
 * Tests gitignore_pattern on its own, without a repository. One table checks that each path
 * becomes a root-anchored rule in which every character with a meaning to git is escaped. The
 * other two check the refusals: paths that are not one plain file name, and names that are not
 * UTF-8.
 */
#include "worktree/gitignore.hpp"
#include "app/worktree_actions.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Every rule starts with "/" so it matches only at the root. The characters #, !, *, ?, [ and ]
// get a backslash, and so does a trailing space. Non-ASCII text, dots and a nested .gitignore pass
// through unchanged.
TEST(GitignorePattern, AnchorsAndEscapesEveryCharacterGitWouldInterpret) {
    const std::pair<std::string, std::string> cases[] = {
        {"x", "/x"},
        {"docs/a b.txt", "/docs/a\\ b.txt"},
        {"#x", "/\\#x"},
        {"!x", "/\\!x"},
        {"trailing ", "/trailing\\ "},
        {"a*b?c[d]e", "/a\\*b\\?c\\[d\\]e"},
        {"a/.gitignore", "/a/.gitignore"},
        {"中文/文件.txt", "/中文/文件.txt"},
        {".hidden", "/.hidden"},
        {"a/b#c!d", "/a/b\\#c\\!d"},
#ifndef _WIN32
        // A name's own backslash escapes itself (Windows refuses it below).
        {"a\\b", "/a\\\\b"},
#endif
    };
    for (const auto& [path, rule] : cases) {
        Result<std::string> got = gitignore_pattern(path);
        ASSERT_TRUE(got) << path << ": " << got.error();
        EXPECT_EQ(got.value(), rule) << path;
    }
}

// Refused paths include the empty path, the root .gitignore itself, leading or trailing slashes,
// empty, "." or ".." segments, and CR, LF or NUL bytes. Each error quotes the path back as given.
TEST(GitignorePattern, RefusesPathsThatAreNotOnePlainFileName) {
    const std::string refused[] = {
        "",     ".gitignore", "/x",    "x/",    "a//b",        "./x",        "a/./b", "a/../b",
        "..",   ".",          "a/..",  "a\nb",        "a\rb",       std::string("a\0b", 3),
#ifdef _WIN32
        "a\\b",
#endif
    };
    for (const std::string& path : refused) {
        Result<std::string> got = gitignore_pattern(path);
        ASSERT_FALSE(got) << path;
        EXPECT_EQ(got.error(), "不能安全地将此路径加入 .gitignore：" + path);
    }
}

TEST(GitignorePattern, RefusesANameThatIsNotUtf8) {
    // A rule has no escape for one byte, and the file stays UTF-8.
    Result<std::string> got = gitignore_pattern("notes\xff.txt");
    ASSERT_FALSE(got);
    // The error shows the name with the bad byte replaced by U+FFFD (EF BF BD), so the message
    // itself stays valid UTF-8.
    EXPECT_EQ(got.error(), "文件名不是有效的 UTF-8，不能写入 .gitignore：notes\xef\xbf\xbd.txt");
}

}  // namespace
}  // namespace tovik
