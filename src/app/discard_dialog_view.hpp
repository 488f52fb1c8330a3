#pragma once
// The confirmation before unstaged changes are thrown away. The window has
// no state of its own besides the pending list; its two clicks live for one
// frame and are settled after it is drawn.

#include <cstddef>

#include "ui/window_port.hpp"

namespace tovik {

struct App;

// The discard confirmation while a discard is pending; settles it when the
// user answers.
void show_discard_dialog(App& app, WindowPort& port);

// The confirmation's content, `width` points wide, for `paths` pending paths
// of which `untracked` would be deleted; sets the flags of this frame's
// clicks.
void discard_dialog_body(size_t paths, size_t untracked, bool busy, float width, bool& cancel, bool& confirm);

}  // namespace tovik
