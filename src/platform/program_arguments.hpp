#pragma once
// This program's own command line.

#include <string>
#include <vector>

namespace tovik::platform {

// The command line as UTF-8 texts, program name first. On Windows it is
// read from the wide command line by the system's splitting rules, since
// `argv` there holds the texts in the local code page.
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace tovik::platform
