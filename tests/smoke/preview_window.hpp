#pragma once
// What the programs that show a view in a real window share: the window
// they run in (undecorated, styled and with the fonts as the program has
// them), the screen capture they check and their command line.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/window_port.hpp"
#include "util/result.hpp"
#include "window/runner.hpp"

namespace tovik::test {

// Runs a program found on PATH; its standard output, or a failure text.
Result<std::string> run_tool(const char* name, const std::vector<std::string>& args);

// Captures the whole screen with `import` into `png`.
Status capture_screen(const std::string& png);

// One pixel of a screen capture, and how many colours the capture has.
struct ScreenPixel {
    unsigned colours = 0;
    unsigned r = 0;
    unsigned g = 0;
    unsigned b = 0;
};

// Captures the screen into `png` and reads it back with `convert`: its
// number of colours and the pixel at (x, y), in pixels of the screen.
Result<ScreenPixel> capture_screen_pixel(const std::string& png, int x, int y);

// Opens an undecorated window of `inner_size` points titled `title`, sets
// the program's style and fonts, and runs the app `create` makes until the
// window closes.
Status run_preview_window(const std::string& title, Vec2f inner_size, Vec2f min_inner_size,
                          const std::function<std::unique_ptr<ui::NativeApp>()>& create);

// What a preview found; it outlives the window.
struct PreviewVerdict {
    bool finished = false;  // the window closed on its own after the checks
    std::vector<std::string> failures;
    std::string screen_report = "no screen captured";
};

// Prints what the preview found and returns the program's exit code: 0 only
// when the window ran, closed on its own after the checks and none failed.
int preview_exit_code(const Status& run, const PreviewVerdict& verdict);

// The program's main: one argument, the screenshot's path, handed to `run`.
int preview_main(int argc, char** argv, const std::function<int(const std::string& png)>& run);

}  // namespace tovik::test
