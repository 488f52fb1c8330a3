/*
 * Checks that create_private_folder makes missing parent folders and fails on a folder that
 * already exists. It checks that write_new_file writes bytes exactly, refuses an existing file
 * with an OS error and leaves that file unchanged. It also checks that temp_folder names an
 * existing folder, which path_exists confirms.
 */
#include "platform/temp_copy.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace tovik::platform {
namespace {

using test::TempDir;
namespace fs = test::fs;

TEST(TempCopy, FolderAndFileAreCreatedNewOnly) {
    TempDir dir("tovik-temp-copy");
    const std::string folder = (dir / "missing parent" / "copy").string();
    ASSERT_TRUE(create_private_folder(folder));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(create_private_folder(folder)) << "an existing folder was taken over";

    const std::string file = (fs::path(folder) / "f.bin").string();
    // The NUL and CR LF check that the bytes are written raw, with no text conversion and no cut
    // at the NUL.
    const std::string bytes("a\0b\r\nc", 6);
    ASSERT_TRUE(write_new_file(file, bytes));
    EXPECT_EQ(test::read_file(file), bytes);
    Status again = write_new_file(file, "other");
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().find("(os error "), std::string::npos);
    EXPECT_EQ(test::read_file(file), bytes) << "an existing file was overwritten";
}

TEST(TempCopy, TempFolderExistsAndPathsAreFound) {
    Result<std::string> temp = temp_folder();
    ASSERT_TRUE(temp) << temp.error();
    EXPECT_TRUE(fs::is_directory(temp.value()));
    EXPECT_TRUE(path_exists(temp.value()));
    EXPECT_FALSE(path_exists(temp.value() + "/tovik-surely-not-here"));
}

}  // namespace
}  // namespace tovik::platform
