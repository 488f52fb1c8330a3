/*
 * Checks the path guards used before worktree commands run. check_safe_relative_path either
 * returns a plain relative path unchanged or fails with one fixed message that ends in the path.
 * check_exact_path and check_exact_paths refuse a name that is not UTF-8 on Windows and accept it
 * elsewhere.
 */
#include "worktree/safe_path.hpp"
#include "app/worktree_actions.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovik {
namespace {

TEST(SafeRelativePath, RefusesEverythingButPlainRelativePaths) {
    // Each refused form breaks the plain-relative rule in one way: it is empty or absolute, has a
    // trailing or doubled slash, a "." or ".." segment, or a line break. The NUL case is built
    // with an explicit length of 3 so the NUL survives.
    const std::string refused[] = {
        "", "/a", "a/", "a//b", "./a", "a/./b", "a/../b", "..", ".", "a\nb", "a\rb", std::string("a\0b", 3),
#ifdef _WIN32
        // There it separates folders: "a\\..\\..\\x" would climb out.
        "a\\b", "a\\..\\..\\x",
#endif
    };
    for (const std::string& path : refused) {
        Result<std::string> checked = check_safe_relative_path(path);
        ASSERT_FALSE(checked) << "accepted: " << path;
        EXPECT_EQ(checked.error(), "拒绝操作不安全的路径：" + path);
    }
}

TEST(SafeRelativePath, ReturnsPlainPathsUnchanged) {
    // Dots only count as whole segments, so "..a/b.." passes. A leading dash, spaces, non-ASCII
    // text and glob characters are not refused here.
    for (const std::string path : {"a/b.txt", "dir/.hidden", "..a/b..", "空 格/*.txt", "-n",
#ifndef _WIN32
                                   // Elsewhere an ordinary character of a name.
                                   "a\\b.txt", "d/..\\x",
#endif
         }) {
        Result<std::string> checked = check_safe_relative_path(path);
        ASSERT_TRUE(checked) << checked.error();
        EXPECT_EQ(checked.value(), path);
    }
}

TEST(ExactPath, ANameThatIsNotUtf8PassesOnlyWhereNamesStayBytes) {
    const std::string odd = "notes\xff.txt";
    Status exact = check_exact_path(odd);
#ifdef _WIN32
    ASSERT_FALSE(exact);
    EXPECT_EQ(exact.error(),
              "文件名不是有效的 UTF-8，在 Windows 上无法准确传给 Git 和文件系统，已拒绝操作：notes\xef\xbf\xbd.txt");
    EXPECT_FALSE(check_exact_paths({"a.txt", odd}));
#else
    EXPECT_TRUE(exact);
    EXPECT_TRUE(check_exact_paths({"a.txt", odd}));
#endif
    EXPECT_TRUE(check_exact_path("中文/名.txt"));
}

}  // namespace
}  // namespace tovik
