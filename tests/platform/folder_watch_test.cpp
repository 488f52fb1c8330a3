// The folder watch on both platforms: what it lists, folders made after it
// started, and the doubt it reports when it cannot vouch for what it saw.
#include "platform/folder_watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string_view>
#include <thread>

#include "platform/folder_watch_wait.hpp"
#include "support/test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tovik {
namespace {

using namespace std::chrono_literals;
using platform::FolderWatch;
using platform::WatchReport;
using test::TempDir;

// Wine watches only the folders made after a recursive watch started, not
// those that were there before (Windows watches both).
bool folders_there_before_are_unwatched() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

// Takes reports until `done` holds for what was gathered, or gives up after
// a deadline; returns the paths gathered (root 0) and whether any report
// was unreliable.
struct Gathered {
    std::set<std::string> paths;
    bool unreliable = false;
    bool has(const std::string& path) const { return paths.count(path) != 0; }
};

Gathered gather(FolderWatch& watch, const std::function<bool(const Gathered&)>& done) {
    Gathered out;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        WatchReport report = watch.take();
        out.unreliable = out.unreliable || report.unreliable;
        for (platform::WatchedChange& change : report.changes) {
            if (change.root == 0) out.paths.insert(std::move(change.path));
        }
        if (done(out)) break;
        std::this_thread::sleep_for(5ms);
    }
    return out;
}

TEST(FolderWatch, ListsWhatChangedBelowItsRootsAndNothingWhileNothingChanges) {
    TempDir dir;
    test::write_file(dir / "kept.txt", "1");
    test::write_file(dir / "old.txt", "1");
    test::write_file(dir / "deep/er/inner.txt", "1");
    TempDir other;
    FolderWatch watch({dir.str(), other.str()});
    ASSERT_TRUE(test::wait_until_set_up(watch));
    WatchReport quiet = watch.take();
    EXPECT_FALSE(quiet.unreliable);
    EXPECT_TRUE(quiet.changes.empty());

    struct Case {
        const char* what;
        std::function<void()> change;
        const char* path;
    };
    const Case cases[] = {
        {"a new file", [&] { test::write_file(dir / "new.txt", "n"); }, "new.txt"},
        {"a file written", [&] { test::write_file(dir / "kept.txt", "2"); }, "kept.txt"},
        {"a file deep below", [&] { test::write_file(dir / "deep/er/inner.txt", "2"); }, "deep/er/inner.txt"},
        {"a file removed", [&] { test::fs::remove(dir / "old.txt"); }, "old.txt"},
        {"a rename's new name", [&] { test::fs::rename(dir / "new.txt", dir / "renamed.txt"); }, "renamed.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string_view(c.path).find('/') != std::string_view::npos && folders_there_before_are_unwatched()) {
            continue;
        }
        c.change();
        const Gathered seen = gather(watch, [&](const Gathered& g) { return g.has(c.path); });
        EXPECT_TRUE(seen.has(c.path));
        EXPECT_FALSE(seen.unreliable);
    }

    // The second root's changes carry its index.
    test::write_file(other / "x.txt", "x");
    bool seen_other = false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!seen_other && std::chrono::steady_clock::now() < deadline) {
        for (const platform::WatchedChange& change : watch.take().changes) {
            seen_other = seen_other || (change.root == 1 && change.path == "x.txt");
        }
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(seen_other);
}

TEST(FolderWatch, FoldersMadeAfterTheStartAreWatchedToo) {
    TempDir dir;
    FolderWatch watch({dir.str()});
    ASSERT_TRUE(test::wait_until_set_up(watch));
    // Made in one go, faster than any watch could follow folder by folder.
    test::fs::create_directories(dir / "a/b/c");
    test::write_file(dir / "a/b/c/early.txt", "e");
    const Gathered made = gather(watch, [](const Gathered& g) { return g.has("a"); });
    ASSERT_TRUE(made.has("a"));
    // The folders inside are watched a few at a time; a file written before
    // the last of them is watched may go unseen, and the watch says so.
    ASSERT_TRUE(test::wait_until_set_up(watch));

    test::write_file(dir / "a/b/c/later.txt", "l");
    const Gathered later = gather(watch, [](const Gathered& g) { return g.has("a/b/c/later.txt"); });
    EXPECT_TRUE(later.has("a/b/c/later.txt"));
    EXPECT_FALSE(later.unreliable);
}

TEST(FolderWatch, AWatchThatCannotBeSetIsInDoubtEveryTime) {
    TempDir dir;
    FolderWatch watch({(dir / "missing").string()});
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(watch.take().unreliable) << i;
}

}  // namespace
}  // namespace tovik
