#pragma once
// Drains the job channel the way the frame does, until the running user
// operation has delivered its result.

#include <gtest/gtest.h>

namespace tovik {
struct App;
}

namespace tovik::test {

// Fails the test when nothing arrives within a minute.
::testing::AssertionResult wait_for_operation(App& app);

}  // namespace tovik::test
