#pragma once
// The window manager's own move and resize on X11 (`_NET_WM_MOVERESIZE`).
// Kept in its own file: Xlib's macros would clash with the program's names.

#include <optional>

struct GLFWwindow;

namespace tovik::ui {

// `_NET_WM_MOVERESIZE` directions.
inline constexpr long kX11SizeTopLeft = 0;
inline constexpr long kX11SizeTop = 1;
inline constexpr long kX11SizeTopRight = 2;
inline constexpr long kX11SizeRight = 3;
inline constexpr long kX11SizeBottomRight = 4;
inline constexpr long kX11SizeBottom = 5;
inline constexpr long kX11SizeBottomLeft = 6;
inline constexpr long kX11SizeLeft = 7;
inline constexpr long kX11Move = 8;

// Hands the move or resize to the window manager while the primary button
// is held. False when no window manager offers it (or not on X11).
bool x11_start_move_resize(GLFWwindow* window, long direction);

// Whether the primary button is held right now; none when unknown.
std::optional<bool> x11_primary_button_held(GLFWwindow* window);

}  // namespace tovik::ui
