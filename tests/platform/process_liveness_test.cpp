// Whether a process still runs, asked by its id alone; built for Linux and
// for Windows (under wine).
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"

namespace tovik::platform {
namespace {

TEST(ProcessLiveness, AChildRunsUntilItHasEndedAndBeenReaped) {
    EXPECT_TRUE(process_is_running(current_process_id()));

    SpawnRequest request;
    request.program = test::test_child_program();
    request.args = {"sleep"};
    request.working_dir = test::test_home().string();
    request.environment = current_environment();
    Result<ChildProcess> spawned = ChildProcess::spawn(request);
    ASSERT_TRUE(spawned) << spawned.error();
    ChildProcess child = std::move(spawned).value();
    const uint64_t id = static_cast<uint64_t>(child.id());
    EXPECT_TRUE(process_is_running(id));
    child.terminate_tree();
    child.wait();
    EXPECT_FALSE(process_is_running(id));

    // Ids no process can have are never taken for ended ones.
    EXPECT_TRUE(process_is_running(0));
    EXPECT_TRUE(process_is_running(uint64_t{1} << 40));
}

}  // namespace
}  // namespace tovik::platform
