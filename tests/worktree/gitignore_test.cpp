#include "worktree/gitignore.hpp"
#include "app/worktree_actions.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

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
    };
    for (const auto& [path, rule] : cases) {
        Result<std::string> got = gitignore_pattern(path);
        ASSERT_TRUE(got) << path << ": " << got.error();
        EXPECT_EQ(got.value(), rule) << path;
    }
}

TEST(GitignorePattern, RefusesPathsThatAreNotOnePlainFileName) {
    const std::string refused[] = {
        "",     ".gitignore", "/x",    "x/",    "a//b",        "./x",        "a/./b", "a/../b",
        "..",   ".",          "a/..",  "a\\b",  "a\nb",        "a\rb",       std::string("a\0b", 3),
    };
    for (const std::string& path : refused) {
        Result<std::string> got = gitignore_pattern(path);
        ASSERT_FALSE(got) << path;
        EXPECT_EQ(got.error(), "不能安全地将此路径加入 .gitignore：" + path);
    }
}

}  // namespace
}  // namespace tovik
