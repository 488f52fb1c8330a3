#pragma once
// Command lines for CreateProcessW, built so that the C runtime's parser of
// the child (the rules every MSVCRT and mingw program uses) gives each
// argument back unchanged, whatever blanks, quotes or backslashes it holds.

#include <string>
#include <vector>

namespace tovik::platform::win32 {

// The quoted program followed by every argument, each converted from UTF-8.
std::wstring command_line(const std::wstring& program, const std::vector<std::string>& args);

}  // namespace tovik::platform::win32
