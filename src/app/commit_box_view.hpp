#pragma once
// The commit box: a modal window in which the user picks the identity, writes
// the message and commits every staged file. The frame hosts it first among
// the modal windows while commit_box_open is set; the commit's result closes
// it (or keeps it open after a failure) in the app layer's result draining.

#include <string>
#include <vector>

#include "ui/window_port.hpp"

namespace tovik {

struct App;

// The commit box as the first modal window of the frame, while it is open;
// while it is closed, its position and composition flag are forgotten.
void host_commit_box(App& app, WindowPort& port);

// The box's content for one frame; `close` is set by its close button and
// `ime` holds the window's composition events of this frame.
void show_commit_box(App& app, bool& close, const std::vector<std::string>& staged_paths,
                     const std::vector<ImeInputEvent>& ime = {});

}  // namespace tovik
