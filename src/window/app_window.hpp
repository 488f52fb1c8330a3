#pragma once
// The window mode: the app creator handed to the GUI runner, the frame that
// the runner calls, and the process entry choosing between the window and
// the credential helper.

#include <memory>
#include <string>
#include <vector>

#include "ui/window_port.hpp"
#include "window/runner.hpp"

namespace tovik {
struct App;
}

namespace tovik::ui {

// Finishes the window (centred on its monitor's work area), sets the text
// styles and spacing, installs the CJK font and builds App. Never fails.
std::unique_ptr<NativeApp> create_app(CreationContext& context);

// One frame: the work that draws nothing, then the drawing.
void update(App& app, WindowPort& port);
// The drawing of one frame: the chrome, then the four panels.
void draw_main_window(App& app, WindowPort& port);

// The window options of the main window, with `icon` as its icon.
NativeOptions main_window_options(WindowIcon icon);

// The process entry: returns the exit code.
int run_app(const std::vector<std::string>& args);

}  // namespace tovik::ui
