/*
 * Checks on POSIX that create_private_folder makes a folder with mode 0700. It also checks that
 * write_new_file refuses a path that is a symbolic link, whether the link points at a file or at
 * nothing, and leaves the link's target untouched.
 */
#include "platform/temp_copy.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/test_support.hpp"

namespace tovik::platform {
namespace {

using test::TempDir;
namespace fs = test::fs;

TEST(TempCopyPosix, FolderIsForThisUserOnly) {
    TempDir dir("tovik-temp-copy");
    const std::string folder = (dir / "copy").string();
    ASSERT_TRUE(create_private_folder(folder));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(TempCopyPosix, APlantedLinkIsNeverWrittenThrough) {
    TempDir dir("tovik-temp-copy");
    test::write_file(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / "planted");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_FALSE(write_new_file((dir / "planted").string(), "evil"));
    EXPECT_FALSE(write_new_file((dir / "dangling").string(), "evil"));
    EXPECT_EQ(test::read_file(dir / "victim"), "keep");
    // Opening through the dangling link would have created its target, so that file must not
    // exist.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

}  // namespace
}  // namespace tovik::platform
