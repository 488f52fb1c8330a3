/*
 * Turns a system error code into its message text followed by the code, such as "message (os error
 * 5)".
 */
#include "platform/os_error.hpp"

#include <windows.h>

#include <fmt/format.h>

#include "platform/win32/wide.hpp"

namespace tovik::platform {

int last_os_error() { return static_cast<int>(GetLastError()); }

std::string os_error_message(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text, which LocalFree releases;
    // an unknown code leaves the message empty.
    if (length > 0 && buffer) message = win32::narrow(std::wstring_view(buffer, length));
    if (buffer) LocalFree(buffer);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return fmt::format("{} (os error {})", message, code);
}

}  // namespace tovik::platform
