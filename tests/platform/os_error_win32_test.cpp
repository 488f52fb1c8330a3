// The OS error form on Win32: the system's text for the code, without the
// line break FormatMessageW ends it with, then the code.
#include "platform/os_error.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include "util/text.hpp"

namespace tovik::platform {
namespace {

TEST(Win32OsError, SystemTextThenTheCode) {
    for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DIRECTORY, ERROR_INVALID_PARAMETER}) {
        const std::string message = os_error_message(code);
        const std::string suffix = " (os error " + std::to_string(code) + ")";
        ASSERT_TRUE(ends_with(message, suffix)) << message;
        const std::string text = message.substr(0, message.size() - suffix.size());
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << message;
    }
}

TEST(Win32OsError, LastErrorIsTheThreadsGetLastError) {
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(last_os_error(), ERROR_ACCESS_DENIED);
    SetLastError(ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(ends_with(last_os_error_message(), " (os error 3)"));
}

}  // namespace
}  // namespace tovik::platform
