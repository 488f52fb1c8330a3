// The lock that instances of the program take on a file beside a shared data
// file: it excludes every other holder, also within one process, gives up
// after its wait, and goes with its holder alone, never with a child.
#include "platform/file_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/process.hpp"
#include "support/test_support.hpp"

namespace tovik::platform {
namespace {

using std::chrono::milliseconds;

// Taken at once, or none when someone else holds it.
std::optional<FileLock> take(const std::string& path, milliseconds wait = milliseconds(0)) {
    Result<std::optional<FileLock>> lock = lock_file(path, wait);
    EXPECT_TRUE(lock.ok()) << lock.error();
    return lock ? std::move(*lock) : std::nullopt;
}

TEST(FileLock, ExcludesEveryOtherHolderUntilReleasedAndGivesUpAfterItsWait) {
    test::TempDir dir("tovik-lock");
    const std::string path = (dir / "data.json.lock").string();
    std::optional<FileLock> held = take(path);
    ASSERT_TRUE(held.has_value());
    EXPECT_TRUE(test::read_file(path).empty());  // made, and nothing written into it

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(take(path, milliseconds(150)).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(150));

    FileLock moved = std::move(*held);
    held.reset();  // a moved-from lock releases nothing
    EXPECT_FALSE(take(path).has_value());
    moved = FileLock();
    EXPECT_TRUE(take(path).has_value());

    // A folder that does not exist is an error, not a lock held elsewhere.
    Result<std::optional<FileLock>> missing = lock_file((dir / "no" / "x.lock").string(), milliseconds(0));
    EXPECT_FALSE(missing.ok());
}

TEST(FileLock, AChildStartedWhileItIsHeldDoesNotKeepIt) {
    test::TempDir dir("tovik-lock");
    const std::string path = (dir / "data.json.lock").string();
    std::optional<FileLock> held = take(path);
    ASSERT_TRUE(held.has_value());

    SpawnRequest request;
    request.program = test::test_child_program();
    request.args = {"sleep"};
    request.working_dir = dir.str();
    request.environment = current_environment();
    Result<ChildProcess> child = ChildProcess::spawn(request);
    ASSERT_TRUE(child.ok()) << child.error();

    held.reset();
    EXPECT_TRUE(take(path).has_value());
    child->terminate_tree();
    child->wait();
}

}  // namespace
}  // namespace tovik::platform
