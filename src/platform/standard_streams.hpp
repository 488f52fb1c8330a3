#pragma once
// The standard streams of a program that git talks to through them.

#include <cstdio>

namespace tovik::platform {

// Makes `stream` (stdin or stdout) pass bytes through unchanged. Windows
// translates line ends and stops at Ctrl+Z in text mode; POSIX streams
// already pass bytes unchanged.
void set_binary_mode(std::FILE* stream);

}  // namespace tovik::platform
