// The window on Windows: small rounded corners through the desktop window
// manager, centred with the monitor's work area, moved and resized by the
// system's own loop (`WM_NCLBUTTONDOWN` with a hit-test code), maximised by
// the program's own placement over the work area, and the input method's
// composition read from the window's messages by subclassing the window
// procedure that GLFW installed.
#include "window/native_window.hpp"

#include <cmath>
#include <utility>

#include <dwmapi.h>
#include <imm.h>
#include <windows.h>
#include <windowsx.h>

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

#include "platform/win32/wide.hpp"
#include "window/placement_rules.hpp"

namespace tovik::ui {

namespace {

// Debian's mingw-w64 headers predate the corner preference of Windows 11.
constexpr DWORD kWindowCornerPreference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
constexpr DWORD kCornerRoundSmall = 3;         // DWMWCP_ROUNDSMALL

WPARAM hit_test_code(std::optional<ResizeDirection> direction) {
    if (!direction) return HTCAPTION;
    switch (*direction) {
        case ResizeDirection::North: return HTTOP;
        case ResizeDirection::South: return HTBOTTOM;
        case ResizeDirection::East: return HTRIGHT;
        case ResizeDirection::West: return HTLEFT;
        case ResizeDirection::NorthEast: return HTTOPRIGHT;
        case ResizeDirection::SouthEast: return HTBOTTOMRIGHT;
        case ResizeDirection::NorthWest: return HTTOPLEFT;
        case ResizeDirection::SouthWest: return HTBOTTOMLEFT;
    }
    return HTCAPTION;
}

// Where the pointer was at the last message this thread took from its
// queue, on the screen and in the window's client area.
POINT last_message_on_screen() {
    const DWORD at = GetMessagePos();
    return POINT{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
}

std::optional<POINT> last_message_in_client(HWND window) {
    POINT at = last_message_on_screen();
    if (!ScreenToClient(window, &at)) return std::nullopt;
    return at;
}

bool primary_button_down() {
    // With the buttons swapped the primary one is the physical right button.
    const int key = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    return (GetAsyncKeyState(key) & 0x8000) != 0;
}

// The one main window's composition watch: GLFW's procedure and the sink.
struct ImeWatch {
    HWND window = nullptr;
    WNDPROC previous = nullptr;
    std::function<void(ImeInputEvent)> sink;
};
ImeWatch g_ime_watch;

std::string composition_string(HWND window, DWORD which) {
    HIMC context = ImmGetContext(window);
    if (!context) return {};
    std::wstring text;
    const LONG bytes = ImmGetCompositionStringW(context, which, nullptr, 0);
    if (bytes > 0) {
        text.resize(static_cast<size_t>(bytes) / sizeof(wchar_t));
        const LONG got = ImmGetCompositionStringW(context, which, text.data(), static_cast<DWORD>(bytes));
        text.resize(got > 0 ? static_cast<size_t>(got) / sizeof(wchar_t) : 0);
    }
    ImmReleaseContext(window, context);
    return platform::win32::narrow(text);
}

void report(ImeInputEvent::Kind kind, std::string text = {}) {
    if (g_ime_watch.sink) g_ime_watch.sink(ImeInputEvent{kind, std::move(text)});
}

LRESULT CALLBACK ime_watching_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_IME_STARTCOMPOSITION: report(ImeInputEvent::Kind::Start); break;
        case WM_IME_COMPOSITION:
            // A result comes before the next composition that the same
            // message may already carry.
            if (lparam & GCS_RESULTSTR) report(ImeInputEvent::Kind::Commit, composition_string(window, GCS_RESULTSTR));
            if (lparam & GCS_COMPSTR) {
                report(ImeInputEvent::Kind::Preedit, composition_string(window, GCS_COMPSTR));
            } else if (!(lparam & GCS_RESULTSTR)) {
                // Neither part: the composition string was cleared.
                report(ImeInputEvent::Kind::Preedit);
            }
            break;
        case WM_IME_ENDCOMPOSITION: report(ImeInputEvent::Kind::End); break;
        default: break;
    }
    return CallWindowProcW(g_ime_watch.previous, window, message, wparam, lparam);
}

std::optional<ScreenRect> window_rect(HWND window) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return std::nullopt;
    return ScreenRect{rect.left, rect.top, rect.right, rect.bottom};
}

std::optional<ScreenRect> work_area_of(HWND window) {
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    if (!monitor) return std::nullopt;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
    const RECT& work = info.rcWork;
    return ScreenRect{work.left, work.top, work.right, work.bottom};
}

void place_window(HWND window, const ScreenRect& rect) {
    SetWindowPos(window, nullptr, static_cast<int>(rect.left), static_cast<int>(rect.top),
                 static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

// The one main window's maximised state, kept by the program.
struct OwnMaximize {
    HWND window = nullptr;
    PlacedMaximize state;
};
OwnMaximize g_own_maximize;

PlacedMaximize& own_maximize(HWND window) {
    if (g_own_maximize.window != window) g_own_maximize = OwnMaximize{window, {}};
    return g_own_maximize.state;
}

bool placed_maximized(HWND window) {
    const std::optional<ScreenRect> rect = window_rect(window);
    // A minimised window, or one whose place is unknown, keeps its state.
    return own_maximize(window).holds(rect.value_or(ScreenRect{}), IsIconic(window) || !rect);
}

}  // namespace

void finish_native_window(GLFWwindow* glfw_window) {
    HWND window = glfwGetWin32Window(glfw_window);
    if (!window) return;
    // Systems without the attribute keep square corners.
    const DWORD corners = kCornerRoundSmall;
    (void)DwmSetWindowAttribute(window, kWindowCornerPreference, &corners, sizeof corners);

    const std::optional<ScreenRect> work = work_area_of(window);
    const std::optional<ScreenRect> rect = window_rect(window);
    if (!work || !rect) return;
    const std::optional<ScreenPoint> position = centred_window_position(*work, *rect);
    if (!position) return;
    SetWindowPos(window, nullptr, position->x, position->y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

bool start_native_move_resize(GLFWwindow* glfw_window, std::optional<ResizeDirection> direction,
                              std::optional<WindowPixel> press) {
    HWND window = glfwGetWin32Window(glfw_window);
    if (!window) return false;
    // A maximised window stays where it is, as the system keeps the windows
    // it maximises itself; the chrome's fallback leaves it too.
    if (placed_maximized(window)) return false;
    // Once the button is up the system's loop would have nothing to end it.
    if (!primary_button_down()) return false;
    // The system sizes only a window with a sizing border, and GLFW gives a
    // frameless one none. The resize is then left to the chrome's fallback,
    // which needs the release that the window's capture still brings.
    if (direction && !(GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME)) return false;
    // The system's loop takes as its starting point the position of the
    // last message this thread took from its queue, not the pointer's
    // position now: moves still queued are applied by the loop itself. The
    // catch-up below and the loop must start from the same point, or a move
    // that arrived after this frame's events is applied twice.
    const POINT from = last_message_on_screen();
    // The frame that asks for the move runs once the pointer has left the
    // press point by the drag distance, and the system's loop follows the
    // pointer only from where it starts. The window first catches up with
    // that first stretch, so it moves by the whole travel.
    if (press && !direction) {
        POINT at{static_cast<LONG>(std::lround(press->x)), static_cast<LONG>(std::lround(press->y))};
        RECT rect{};
        if (ClientToScreen(window, &at) && GetWindowRect(window, &rect) && (from.x != at.x || from.y != at.y)) {
            SetWindowPos(window, nullptr, rect.left + from.x - at.x, rect.top + from.y - at.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        }
    }
    // The press's capture must go so that the system's loop can track the
    // pointer; it returns once the button is released.
    ReleaseCapture();
    SendMessageW(window, WM_NCLBUTTONDOWN, hit_test_code(direction),
                 MAKELPARAM(static_cast<short>(from.x), static_cast<short>(from.y)));
    // The loop kept the button's release to itself, so GLFW still counts
    // the button held: it would take no capture at the next press, and a
    // release outside the window would never reach it. It gets the release
    // the loop took, where the loop took it.
    if (!primary_button_down()) {
        // Messages name the logical button, whichever physical one it is.
        if (const std::optional<POINT> at = last_message_in_client(window)) {
            PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(static_cast<short>(at->x), static_cast<short>(at->y)));
        }
    }
    return true;
}

// The system's maximise is carried out under wine by the X window manager
// alone: with none running (a bare X server), Windows' idea of the window
// would become the whole screen while the X window kept its place and size,
// and the frame, laid out and reading the pointer for the one, would show in
// the other with its title-bar buttons and status bar out of reach. A plain
// placement is carried out at once, like any move or resize, so the program
// places the window over its monitor's work area itself.
void set_native_maximized(GLFWwindow* glfw_window, bool on) {
    HWND window = glfwGetWin32Window(glfw_window);
    if (!window) return;
    PlacedMaximize& placed = own_maximize(window);
    if (!on) {
        // A window the system maximised (asked so at its creation, or by
        // another program) goes back through the system.
        if (IsZoomed(window)) glfwRestoreWindow(glfw_window);
        if (const std::optional<ScreenRect> back = placed.restore()) place_window(window, *back);
        return;
    }
    if (IsZoomed(window) || IsIconic(window)) return;
    const std::optional<ScreenRect> work = work_area_of(window);
    const std::optional<ScreenRect> rect = window_rect(window);
    if (!work || !rect) return;
    if (const std::optional<ScreenRect> target = placed.maximize(*work, *rect)) place_window(window, *target);
}

bool native_maximized(GLFWwindow* glfw_window) {
    HWND window = glfwGetWin32Window(glfw_window);
    if (!window) return false;
    return IsZoomed(window) || placed_maximized(window);
}

std::optional<WindowPixel> button_event_position(GLFWwindow* glfw_window) {
    HWND window = glfwGetWin32Window(glfw_window);
    if (!window) return std::nullopt;
    // GLFW reports the button from inside the dispatch of its message, so
    // the thread's last message position is the button message's own.
    const std::optional<POINT> at = last_message_in_client(window);
    if (!at) return std::nullopt;
    return WindowPixel{static_cast<double>(at->x), static_cast<double>(at->y)};
}

std::optional<bool> native_primary_button_held(GLFWwindow*) { return primary_button_down(); }

void watch_ime_composition(GLFWwindow* glfw_window, std::function<void(ImeInputEvent)> sink) {
    HWND window = glfwGetWin32Window(glfw_window);
    if (!window) return;
    if (g_ime_watch.window == window) {
        g_ime_watch.sink = std::move(sink);
        return;
    }
    g_ime_watch.sink = std::move(sink);
    g_ime_watch.window = window;
    g_ime_watch.previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ime_watching_procedure)));
}

// Windows' OpenGL has no copy of a part of the back buffer to the window.
RegionPresenter native_region_presenter(GLFWwindow*) { return {}; }

}  // namespace tovik::ui
