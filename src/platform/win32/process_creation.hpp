#pragma once
// The system call that creates a child, which a test may stand in for to
// make a start fail the way wine's own start-up now and then does.

#include <windows.h>

#include <atomic>

namespace tovik::platform::win32 {

using ProcessCreator = BOOL(WINAPI*)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                                     LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);

// CreateProcessW, unless a test has put its stand-in here.
extern std::atomic<ProcessCreator> process_creator;

}  // namespace tovik::platform::win32
