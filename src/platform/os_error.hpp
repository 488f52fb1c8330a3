#pragma once
// Operating-system errors as they appear inside user-facing messages:
// "{system text} (os error {code})".

#include <string>

namespace tovik::platform {

// The calling thread's last OS error (errno on POSIX, GetLastError on Win32).
int last_os_error();

// "{text} (os error {code})", the text with trailing line breaks removed.
std::string os_error_message(int code);

// Shorthand for os_error_message(last_os_error()).
inline std::string last_os_error_message() { return os_error_message(last_os_error()); }

}  // namespace tovik::platform
