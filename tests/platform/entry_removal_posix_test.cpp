/*
 * Checks on POSIX that both removals delete symbolic links as links and never go through them,
 * that neither goes into a mounted folder, and that the mount checks behind this agree with the
 * kernel and parse the mount table. Every test builds its own tree in a fresh temporary folder.
 * Files under "outside" are the ones that must survive, and each test ends by reading them back.
 * The bind-mount tests skip themselves when no mount could be made.
 */
#include "platform/entry_removal.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <functional>

#include "platform/posix/mount_identity.hpp"
#include "support/bind_mount.hpp"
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

    // A link to a folder counts as a single entry, so its shape is judged without following it.
    ASSERT_EQ(entry_shape((dir / "top-link").string()).value(), EntryShape::Single);
    ASSERT_TRUE(remove_entry((dir / "top-link").string()));
    // The tree holds a link to a folder and a dangling link, and both must go as plain entries.
    ASSERT_TRUE(remove_entry((dir / "tree").string()));

    // symlink_status is needed here, because exists on the path would follow the removed link.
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

    // A link at the top is refused, and the link is still there afterwards.
    EXPECT_FALSE(remove_folder_contained((dir / "top-link").string()));
    ASSERT_TRUE(remove_folder_contained((dir / "tree").string()));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_TRUE(fs::is_symlink(dir / "top-link"));
    EXPECT_EQ(test::read_file(dir / "outside" / "keep.txt"), "keep");
}

// A bind mount of a folder of the same file system keeps its device number:
// only the mount tells it apart.
TEST(EntryRemovalPosix, AMountPointIsNeverEnteredByEitherRemoval) {
    // Each removal runs against the same layout, and SCOPED_TRACE names the one that failed.
    const std::pair<const char*, std::function<Status(const std::string&)>> removals[] = {
        {"remove_entry", remove_entry},
        {"remove_folder_contained", remove_folder_contained},
    };
    for (const auto& [what, remove] : removals) {
        SCOPED_TRACE(what);
        TempDir dir("tovik-removal");
        test::write_file(dir / "outside" / "keep.txt", "keep");
        test::write_file(dir / "outside" / "sub" / "deep.txt", "deep");
        test::write_file(dir / "tree" / "a.txt", "a");
        fs::create_directories(dir / "tree" / "sub" / "mnt");
        test::BindMount mount((dir / "outside").string(), (dir / "tree" / "sub" / "mnt").string());
        // Making a bind mount can fail in this environment, and then the case is skipped rather
        // than failed.
        if (!mount.mounted()) GTEST_SKIP() << mount.skip_reason();
        ASSERT_EQ(fs::status(dir / "tree" / "sub" / "mnt").type(), fs::file_type::directory);

        // Removing the tree fails because it holds a mount point, and removing the mount point
        // itself fails too.
        EXPECT_FALSE(remove((dir / "tree").string()));
        EXPECT_FALSE(remove((dir / "tree" / "sub" / "mnt").string()));
        EXPECT_TRUE(fs::is_directory(dir / "tree" / "sub" / "mnt"));
        EXPECT_EQ(test::read_file(dir / "outside" / "keep.txt"), "keep");
        EXPECT_EQ(test::read_file(dir / "outside" / "sub" / "deep.txt"), "deep");
        // The mount still shows the outside files, so nothing was unmounted or emptied through it.
        EXPECT_EQ(test::read_file(dir / "tree" / "sub" / "mnt" / "keep.txt"), "keep");
    }
}

TEST(MountIdentityPosix, TheKernelAndTheMountTableAgreeOnABindMount) {
    TempDir dir("tovik-mount");
    test::write_file(dir / "outside" / "keep.txt", "keep");
    fs::create_directories(dir / "in" / "mnt");
    test::BindMount mount((dir / "outside").string(), (dir / "in" / "mnt").string());
    if (!mount.mounted()) GTEST_SKIP() << mount.skip_reason();
    // The path is canonical so that it matches how the mount table and the kernel spell the
    // mounted folder.
    const fs::path real = fs::canonical(dir.path());
    for (const auto& [path, mounted] : std::vector<std::pair<fs::path, bool>>{
             {real / "in" / "mnt", true}, {real / "in", false}, {real / "outside", false}}) {
        SCOPED_TRACE(path.string());
        posix::MountPlace place;
        ASSERT_EQ(posix::mount_place_at(AT_FDCWD, path.c_str(), place), 0);
        EXPECT_EQ(place.mount_root, mounted);
        // The flag starts at the wrong answer, so the check fails unless listed_mount_point
        // actually sets it.
        bool listed = !mounted;
        ASSERT_EQ(posix::listed_mount_point(path.string(), listed), 0);
        EXPECT_EQ(listed, mounted);
    }
    // The folder inside the mount is in another mount than the one beside it.
    posix::MountPlace inside;
    posix::MountPlace beside;
    ASSERT_EQ(posix::mount_place_at(AT_FDCWD, (real / "in" / "mnt").c_str(), inside), 0);
    ASSERT_EQ(posix::mount_place_at(AT_FDCWD, (real / "in").c_str(), beside), 0);
    // The mount ids are compared only when both calls reported one.
    if (inside.mount && beside.mount) {
        EXPECT_NE(*inside.mount, *beside.mount);
    }
}

TEST(MountIdentityPosix, TheMountTableIsReadWithItsEscapes) {
    // The lines follow the mountinfo layout, where the fifth field is the mount point and octal
    // escapes stand for space, backslash and tab. The last line has neither a newline nor the
    // trailing fields.
    const std::string table =
        "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
        "45 27 254:0 /tmp/a /tmp/with\\040space rw,relatime - ext4 /dev/vda rw\n"
        "46 27 254:0 /tmp/a /tmp/back\\134slash\\011tab rw - ext4 /dev/vda rw\n"
        "47 27 254:0 / /last";
    // Only the unescaped mount point matches, so the raw escaped text does not. "/tmp/a" is a root
    // field, not a mount point, and "/" appears only as a root.
    const std::pair<const char*, bool> cases[] = {
        {"/proc", true},
        {"/tmp/with space", true},
        {"/tmp/with\\040space", false},
        {"/tmp/back\\slash\ttab", true},
        {"/tmp/a", false},
        {"/tmp", false},
        {"/last", true},
        {"/", false},
    };
    for (const auto& [path, listed] : cases) EXPECT_EQ(posix::mountinfo_lists(table, path), listed) << path;
}

}  // namespace
}  // namespace tovik::platform
