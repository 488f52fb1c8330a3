#pragma once
// Hosting of the bind-remote window: shown while `add_origin_url` holds the
// address being typed, closed by cancel, Escape, a click outside, or either
// binding button, which hands the address to bind_origin_and_push.

#include "ui/window_port.hpp"

namespace tovik {

struct App;

inline constexpr char kBindRemoteDialogId[] = "tovik-bind-remote-dialog";

void host_bind_remote_window(App& app, WindowPort& port);

}  // namespace tovik
