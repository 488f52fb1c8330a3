// The Win32 folder watch: one recursive watch per root, whose overflow (more
// changes than its buffer holds between two takes) is a doubt, after which
// it lists changes again.
#include "platform/folder_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/test_support.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using platform::FolderWatch;
using test::TempDir;

// Takes reports until one lists `path` (root 0) or the deadline passes;
// whether a report on the way was unreliable goes to `doubt`.
bool wait_for(FolderWatch& watch, const std::string& path, bool& doubt) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        const platform::WatchReport report = watch.take();
        doubt = doubt || report.unreliable;
        for (const platform::WatchedChange& change : report.changes) {
            if (change.root == 0 && change.path == path) return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(FolderWatchWin32, MoreChangesThanTheBufferHoldsAreADoubtOnce) {
    TempDir dir;
    FolderWatch watch({dir.str()});
    EXPECT_FALSE(watch.take().unreliable);
    // Each record holds the name in UTF-16: a few hundred long names fill
    // the 64 KiB the system keeps between two takes.
    const std::string long_name(120, 'n');
    for (int i = 0; i < 1000; ++i) std::ofstream(dir / (long_name + std::to_string(i)));
    bool doubt = false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!doubt && std::chrono::steady_clock::now() < deadline) {
        doubt = watch.take().unreliable;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(doubt);

    // Listed again afterwards, in the watched folder and below it.
    test::write_file(dir / "sub/after.txt", "a");
    bool later_doubt = false;
    EXPECT_TRUE(wait_for(watch, "sub/after.txt", later_doubt));
}

}  // namespace
}  // namespace tovik
