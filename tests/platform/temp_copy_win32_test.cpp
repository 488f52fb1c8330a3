// Temporary copies on Windows: the folder of GetTempPathW without its final
// separator. (Wine keeps no security descriptor of a file, so the private
// folder's access list cannot be looked at here.)
#include "platform/temp_copy.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik::platform {
namespace {

TEST(Win32TempCopy, TempFolderHasNoFinalSeparator) {
    Result<std::string> folder = temp_folder();
    ASSERT_TRUE(folder) << folder.error();
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    ASSERT_GT(n, 0u);
    std::wstring expected(buffer, n);
    ASSERT_EQ(expected.back(), L'\\');
    expected.pop_back();
    EXPECT_EQ(test::fs::path(expected).string(), *folder);
    EXPECT_EQ(current_process_id(), static_cast<uint64_t>(GetCurrentProcessId()));
}

}  // namespace
}  // namespace tovik::platform
