#include "worktree/open_files.hpp"
#include "app/worktree_actions.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovik {
namespace {

TEST(SafeRelativePath, RefusesEverythingButPlainRelativePaths) {
    const std::string refused[] = {
        "", "/a", "a/", "a//b", "./a", "a/./b", "a/../b", "..", ".", "a\\b", "a\nb", "a\rb", std::string("a\0b", 3),
    };
    for (const std::string& path : refused) {
        Result<std::string> checked = check_safe_relative_path(path);
        ASSERT_FALSE(checked) << "accepted: " << path;
        EXPECT_EQ(checked.error(), "拒绝操作不安全的路径：" + path);
    }
}

TEST(SafeRelativePath, ReturnsPlainPathsUnchanged) {
    for (const std::string path : {"a/b.txt", "dir/.hidden", "..a/b..", "空 格/*.txt", "-n"}) {
        Result<std::string> checked = check_safe_relative_path(path);
        ASSERT_TRUE(checked) << checked.error();
        EXPECT_EQ(checked.value(), path);
    }
}

}  // namespace
}  // namespace tovik
