#pragma once
// Hosts the folder-deletion dialog while a deletion task exists.

#include "ui/window_port.hpp"

namespace tovik {

struct App;

// Shows the dialog over the window and settles its answer: closing it
// before the deletion runs ends the feature; a completed confirmation
// starts the deletion. While the deletion runs nothing closes it.
void host_folder_delete_window(App& app, WindowPort& port);

// Shows, one by one, the deletions a killed run left in quarantine, and
// settles the answer; while a folder deletion's own dialog is up it waits.
void host_interrupted_deletion_window(App& app, WindowPort& port);

}  // namespace tovik
