/*
 * Gives the program's arguments in UTF-8, taken from the process's UTF-16 command line rather than
 * from the narrow argv it is handed.
 */
#include "platform/program_arguments.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/win32/wide.hpp"

namespace tovik::platform {

std::vector<std::string> command_line_arguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // A failed split yields no arguments at all.
    if (!wide) return args;
    for (int i = 0; i < count; ++i) args.push_back(win32::narrow(wide[i]));
    LocalFree(wide);
    return args;
}

}  // namespace tovik::platform
