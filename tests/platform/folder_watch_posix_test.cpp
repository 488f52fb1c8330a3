// What makes the POSIX folder watch give up or doubt: more folders than it
// may watch, the system's queue of changes overflowing, its root going away;
// what it leaves to other programs; how it lists a big folder.
#include "platform/folder_watch.hpp"
#include "platform/folder_watch_detail.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/folder_watch_wait.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using platform::FolderWatch;
using test::TempDir;

size_t queue_limit() {
    size_t limit = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    return limit;
}

TEST(FolderWatchPosix, MoreFoldersThanTheLimitGiveUpTheWatch) {
    TempDir dir;
    for (int i = 0; i < 5; ++i) test::fs::create_directories(dir / ("d" + std::to_string(i)));
    platform::WatchOptions options;
    options.folder_limit = 4;
    FolderWatch watch({dir.str()}, options);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(watch.take().unreliable) << i;
    // Changes are no longer listed, nor vouched for.
    test::write_file(dir / "x.txt", "x");
    const platform::WatchReport report = watch.take();
    EXPECT_TRUE(report.unreliable);

    // The same tree within the limit is watched.
    options.folder_limit = 6;
    FolderWatch enough({dir.str()}, options);
    EXPECT_TRUE(test::wait_until_set_up(enough));
}

// The inotify watches this process holds, as the kernel lists them.
size_t inotify_watches_held() {
    size_t count = 0;
    for (const auto& entry : test::fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const test::fs::path target = test::fs::read_symlink(entry.path(), error);
        if (error || target.string() != "anon_inode:inotify") continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string line; std::getline(info, line);) {
            if (line.rfind("inotify wd:", 0) == 0) ++count;
        }
    }
    return count;
}

// The user's watches are shared by all their programs: a watch that gave
// up hands back what it took at once, not when it is destroyed.
TEST(FolderWatchPosix, GivingUpHandsBackEveryWatchTaken) {
    TempDir dir;
    for (int i = 0; i < 10; ++i) test::fs::create_directories(dir / ("d" + std::to_string(i)));
    const size_t before = inotify_watches_held();
    {
        FolderWatch whole({dir.str()});
        ASSERT_TRUE(test::wait_until_set_up(whole));
        EXPECT_EQ(inotify_watches_held(), before + 11);
    }
    platform::WatchOptions options;
    options.folder_limit = 4;
    FolderWatch watch({dir.str()}, options);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(watch.take().unreliable) << i;
    EXPECT_EQ(inotify_watches_held(), before);
}

// One watch takes at most half the user's limit, and no more than its
// owner allows; an unreadable limit counts as the kernel's oldest default.
TEST(FolderWatchPosix, TheWatchTakesHalfTheUsersLimitAtMost) {
    struct Case {
        std::optional<size_t> user_limit;
        size_t folder_limit;
        size_t budget;
    };
    const Case cases[] = {
        {8192, 65536, 4096}, {1048576, 65536, 65536}, {100, 65536, 50}, {8192, 10, 10}, {std::nullopt, 65536, 4096},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::detail::watch_budget(c.user_limit, c.folder_limit), c.budget)
            << c.user_limit.value_or(0) << " " << c.folder_limit;
    }

    TempDir dir;
    const std::string file = (dir / "max_user_watches").string();
    test::write_file(file, "12345\n");
    EXPECT_EQ(platform::detail::read_max_user_watches(file.c_str()), std::optional<size_t>(12345));
    test::write_file(file, "many\n");
    EXPECT_EQ(platform::detail::read_max_user_watches(file.c_str()), std::nullopt);
    EXPECT_EQ(platform::detail::read_max_user_watches((dir / "missing").string().c_str()), std::nullopt);
    // The system's own is read where the watch reads it.
    size_t system_limit = 0;
    std::ifstream(platform::detail::kMaxUserWatchesFile) >> system_limit;
    EXPECT_EQ(platform::detail::read_max_user_watches(platform::detail::kMaxUserWatchesFile),
              std::optional<size_t>(system_limit));
}

// A folder of many entries is listed a slice per take, so no single take
// stalls its caller's frame; the folders found after the first slices are
// watched all the same.
TEST(FolderWatchPosix, AFolderOfManyEntriesIsListedOverSeveralTakes) {
    TempDir dir;
    const size_t entries = 3 * platform::detail::kEntriesPerTake + 100;
    for (size_t i = 0; i < entries; ++i) std::ofstream(dir / ("f" + std::to_string(i)));
    test::fs::create_directories(dir / "inner");
    FolderWatch watch({dir.str()});
    size_t takes = 1;
    while (watch.take().unreliable && takes < 10000) ++takes;
    EXPECT_GE(takes, 4u);
    test::write_file(dir / "inner" / "x.txt", "x");
    const platform::WatchReport report = watch.take();
    EXPECT_FALSE(report.unreliable);
    EXPECT_NE(std::find(report.changes.begin(), report.changes.end(), platform::WatchedChange{0, "inner/x.txt"}),
              report.changes.end());
}

TEST(FolderWatchPosix, AnOverflowIsADoubtOnceAndTheWatchGoesOn) {
    TempDir dir;
    FolderWatch watch({dir.str()});
    ASSERT_TRUE(test::wait_until_set_up(watch));
    // More changes than the system queues between two takes.
    const size_t files = queue_limit() + 100;
    for (size_t i = 0; i < files; ++i) std::ofstream(dir / ("f" + std::to_string(i)));
    EXPECT_TRUE(watch.take().unreliable);
    EXPECT_TRUE(test::wait_until_set_up(watch));
    test::write_file(dir / "after.txt", "a");
    const platform::WatchReport after = watch.take();
    EXPECT_FALSE(after.unreliable);
    ASSERT_EQ(after.changes.size(), 1u);
    EXPECT_EQ(after.changes[0].path, "after.txt");
}

TEST(FolderWatchPosix, ARootRemovedLeavesTheWatchInDoubt) {
    TempDir dir;
    const auto root = dir / "root";
    test::fs::create_directories(root / "inner");
    FolderWatch watch({root.string()});
    ASSERT_TRUE(test::wait_until_set_up(watch));
    test::fs::remove_all(root);
    EXPECT_TRUE(watch.take().unreliable);
    test::fs::create_directories(root);
    EXPECT_TRUE(watch.take().unreliable);
}

}  // namespace
}  // namespace tovik
