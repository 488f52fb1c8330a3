#pragma once
// Hosts the rollback dialog while a rollback task exists.

#include "ui/window_port.hpp"

namespace tovik {

struct App;

// Shows the dialog over the window and settles its answer: closing it
// before the rollback runs ends the feature; a completed confirmation
// starts the execution. While the rollback runs nothing closes it.
void show_rollback_window(App& app, WindowPort& port);

}  // namespace tovik
