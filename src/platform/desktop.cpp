// The desktop calls that are the same on every platform.

#include "platform/desktop.hpp"

#include <fmt/format.h>

namespace tovik::platform {

const DesktopLaunchers& system_launchers() {
    // Never destroyed: a worker may still read it while the program exits.
    static const DesktopLaunchers& launchers = *new DesktopLaunchers;
    return launchers;
}

std::string launch_failure_text(const std::string& program, const std::string& error) {
    return fmt::format("无法调用 {}：{}", program, error);
}

Status open_with_default_program(const std::string& target, const DesktopLaunchers& launchers) {
    return run_launch_command(default_open_command(target, launchers));
}

}  // namespace tovik::platform
