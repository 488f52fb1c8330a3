// What makes the POSIX folder watch give up or doubt: more folders than it
// may watch, the system's queue of changes overflowing, its root going away.
#include "platform/folder_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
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
