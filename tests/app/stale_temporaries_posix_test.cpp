// Leftover temporaries on POSIX, where the temporary folder is shared by
// every user: links are never followed and other users' entries stay.
#include "app/stale_temporaries.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

bool running(uint64_t id) { return id != 4242; }

TEST(StaleTemporariesPosix, LinksAreNeverFollowedAndOnlyThisUsersEntriesGo) {
    TempDir dir;
    TempDir elsewhere;
    test::write_file(elsewhere / "precious" / "keep.txt", "keep");
    // A link with one of our names, to a folder and to nothing.
    fs::create_directory_symlink(elsewhere / "precious", dir / "tovik-commit-4242-1-0");
    fs::create_symlink(dir / "missing", dir / "tovik-hunk-4242-1-0.patch");
    // Our own folder with a link inside: the link goes, not what it points to.
    fs::create_directories(dir / "tovik-head-4242-1-1");
    fs::create_directory_symlink(elsewhere / "precious", dir / "tovik-head-4242-1-1" / "inside");

    const TemporaryPlace place{dir.str(),
                               {{"tovik-commit-", '-', 2, "", platform::FileKind::Directory},
                                {"tovik-head-", '-', 2, "", platform::FileKind::Directory},
                                {"tovik-hunk-", '-', 2, ".patch", platform::FileKind::File}}};
    EXPECT_EQ(remove_stale_temporaries({place}, running), 1u);
    EXPECT_TRUE(fs::is_symlink(dir / "tovik-commit-4242-1-0"));
    EXPECT_TRUE(fs::is_symlink(dir / "tovik-hunk-4242-1-0.patch"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tovik-head-4242-1-1")));
    EXPECT_EQ(test::read_file(elsewhere / "precious" / "keep.txt"), "keep");

    // Another user's leftover with our name stays (only root can hand one over).
    if (::geteuid() == 0) {
        fs::create_directories(dir / "tovik-head-4242-1-2");
        test::write_file(dir / "tovik-hunk-4242-1-2.patch", "x");
        ASSERT_EQ(::lchown((dir / "tovik-head-4242-1-2").c_str(), 12345, 12345), 0);
        ASSERT_EQ(::lchown((dir / "tovik-hunk-4242-1-2.patch").c_str(), 12345, 12345), 0);
        EXPECT_EQ(remove_stale_temporaries({place}, running), 0u);
        EXPECT_TRUE(fs::exists(dir / "tovik-head-4242-1-2"));
        EXPECT_TRUE(fs::exists(dir / "tovik-hunk-4242-1-2.patch"));
    }
}

}  // namespace
}  // namespace tovik
