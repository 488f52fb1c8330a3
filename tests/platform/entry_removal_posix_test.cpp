#include "platform/entry_removal.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace tovik::platform {
namespace {

using test::TempDir;
namespace fs = test::fs;

TEST(EntryRemovalPosix, LinksAreRemovedAsThemselvesNeverFollowed) {
    TempDir dir("tovik-removal");
    test::write_file(dir / "outside" / "keep.txt", "keep");
    test::write_file(dir / "outside" / "sub" / "keep2.txt", "keep");
    // A link to the folder at the top, and one deep inside a folder.
    fs::create_directory_symlink(dir / "outside", dir / "top-link");
    test::write_file(dir / "tree" / "f.txt", "f");
    fs::create_directory_symlink(dir / "outside", dir / "tree" / "inner-link");
    fs::create_symlink(dir / "nowhere", dir / "tree" / "dangling");

    ASSERT_EQ(entry_shape((dir / "top-link").string()).value(), EntryShape::Single);
    ASSERT_TRUE(remove_entry((dir / "top-link").string()));
    ASSERT_TRUE(remove_entry((dir / "tree").string()));

    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "top-link")));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(test::read_file(dir / "outside" / "keep.txt"), "keep");
    EXPECT_EQ(test::read_file(dir / "outside" / "sub" / "keep2.txt"), "keep");
}

TEST(EntryRemovalPosix, ContainedRemovalRemovesLinksAsLinksAndRefusesALinkAtTheTop) {
    TempDir dir("tovik-removal");
    test::write_file(dir / "outside" / "keep.txt", "keep");
    test::write_file(dir / "tree" / "sub" / "f.txt", "f");
    fs::create_directory_symlink(dir / "outside", dir / "tree" / "sub" / "link");
    fs::create_directory_symlink(dir / "outside", dir / "top-link");

    EXPECT_FALSE(remove_folder_contained((dir / "top-link").string()));
    ASSERT_TRUE(remove_folder_contained((dir / "tree").string()));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_TRUE(fs::is_symlink(dir / "top-link"));
    EXPECT_EQ(test::read_file(dir / "outside" / "keep.txt"), "keep");
}

}  // namespace
}  // namespace tovik::platform
