// Program entry: the window, or the windowless credential-helper mode.
#include <cstdio>

#include "app/program_mode.hpp"
#include "platform/program_arguments.hpp"

#ifndef TOVIK_NO_UI
#include "window/app_window.hpp"
#endif

int main(int argc, char** argv) {
    const std::vector<std::string> args = tovik::platform::command_line_arguments(argc, argv);
#ifdef TOVIK_NO_UI
    // A build without the window still answers git as a credential helper.
    if (tovik::is_credential_helper_invocation(args)) return tovik::run_credential_helper_mode(args);
    std::fputs("Error: this build has no window\n", stderr);
    return 1;
#else
    return tovik::ui::run_app(args);
#endif
}
