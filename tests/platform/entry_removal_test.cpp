/*
 * Checks on every platform that a whole folder or a single file is removed, read-only files
 * included. It also checks that a missing path is an error carrying the system's error code.
 * Finally it checks that the contained removal takes only a real folder.
 */
#include "platform/entry_removal.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace tovik::platform {
namespace {

using test::TempDir;
namespace fs = test::fs;

TEST(EntryRemoval, RemovesAFolderWithEverythingInsideAndSingleFiles) {
    TempDir dir("tovik-removal");
    test::write_file(dir / "tree" / "a.txt", "a");
    test::write_file(dir / "tree" / "deep" / "er" / "b.txt", "b");
    test::write_file(dir / "ro.txt", "r");
    // The read-only permissions do not stop the removal, and the test asserts that both entries
    // go.
    fs::permissions(dir / "tree" / "a.txt", fs::perms::owner_read, fs::perm_options::replace);
    fs::permissions(dir / "ro.txt", fs::perms::owner_read, fs::perm_options::replace);

    ASSERT_EQ(entry_shape((dir / "tree").string()).value(), EntryShape::Folder);
    ASSERT_EQ(entry_shape((dir / "ro.txt").string()).value(), EntryShape::Single);
    ASSERT_TRUE(remove_entry((dir / "tree").string()));
    ASSERT_TRUE(remove_entry((dir / "ro.txt").string()));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "ro.txt"));

    // A missing path gives an error, not a shape, and its text carries "(os error ".
    Result<EntryShape> missing = entry_shape((dir / "gone").string());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("(os error "), std::string::npos);
    EXPECT_FALSE(remove_entry((dir / "gone").string()));
}

TEST(EntryRemoval, ContainedRemovalTakesAWholeFolderAndRefusesAnythingElse) {
    TempDir dir("tovik-removal");
    test::write_file(dir / "tree" / "a.txt", "a");
    test::write_file(dir / "tree" / "deep" / "er" / "b.txt", "b");
    test::write_file(dir / "file.txt", "f");
    // Read-only files, and on POSIX a folder its owner may not change.
    fs::permissions(dir / "tree" / "a.txt", fs::perms::owner_read, fs::perm_options::replace);
    fs::permissions(dir / "tree" / "deep" / "er" / "b.txt", fs::perms::owner_read, fs::perm_options::replace);
#ifndef _WIN32
    // With only read and search left on this folder, it cannot be changed without first changing
    // its permissions. The test still expects the removal to succeed.
    fs::permissions(dir / "tree" / "deep" / "er", fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
#endif

    const Status removed = remove_folder_contained((dir / "tree").string());
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_FALSE(fs::exists(dir / "tree"));
    // A plain file is refused and left with its content, and a missing path is refused as well.
    EXPECT_FALSE(remove_folder_contained((dir / "file.txt").string()));
    EXPECT_EQ(test::read_file(dir / "file.txt"), "f");
    EXPECT_FALSE(remove_folder_contained((dir / "gone").string()));
}

}  // namespace
}  // namespace tovik::platform
