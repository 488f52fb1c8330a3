/*
 * Copies the argc strings of argv, in order, into owned strings.
 */
#include "platform/program_arguments.hpp"

namespace tovik::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace tovik::platform
