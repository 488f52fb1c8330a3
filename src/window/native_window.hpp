#pragma once
// What the operating system's window layer does for the frameless main
// window: the finishing touches at start, its own move and resize, its
// maximised state, and the input method's composition messages. One
// implementation per system: x11/ (GLFW on X11) and win32/.

#include <functional>
#include <optional>

#include "ui/window_port.hpp"

struct GLFWwindow;

namespace tovik::ui {

// Rounded corners where the system draws them, and the window centred on
// the work area of its monitor with its size kept. A missing fact leaves
// the window where the system put it.
void finish_native_window(GLFWwindow* window);

// A point in the window's client area, in the window system's pixels.
struct WindowPixel {
    double x = 0.0;
    double y = 0.0;
};

// Hands a move (no direction) or a resize to the system while the primary
// button is held. `press` is where that button went down: where the system
// lets the program say so, the window follows the pointer's whole travel
// from there, including what it moved before the system took over. False
// when the system offers none: the chrome's own fallback then acts on the
// release.
bool start_native_move_resize(GLFWwindow* window, std::optional<ResizeDirection> direction,
                              std::optional<WindowPixel> press);

// Maximises (`on`) or restores the window, and whether it is maximised
// now. The state reported is the one the window's reported size and place
// already show, so the layout and the pointer never run ahead of them.
void set_native_maximized(GLFWwindow* window, bool on);
bool native_maximized(GLFWwindow* window);

// Where the pointer was when the button event being handled now happened,
// where the system keeps that; none where only the pointer's present place
// is known.
std::optional<WindowPixel> button_event_position(GLFWwindow* window);

// Whether the primary button is held right now; none when unknown.
std::optional<bool> native_primary_button_held(GLFWwindow* window);

// Hands every composition message of the input method to `sink`, in the
// order the window receives them. GLFW on X11 reports none.
void watch_ime_composition(GLFWwindow* window, std::function<void(ImeInputEvent)> sink);

// Shows a rectangle of the back buffer (x and y from its bottom-left
// corner, in pixels) in the window and leaves the rest of the window as it
// is, flushing what was drawn. Empty where the system offers no such copy:
// then only a whole swap shows a frame.
using RegionPresenter = std::function<void(int x, int y, int w, int h)>;
RegionPresenter native_region_presenter(GLFWwindow* window);

}  // namespace tovik::ui
