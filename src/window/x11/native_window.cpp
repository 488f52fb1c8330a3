// The window on X11 through GLFW: centred with GLFW's monitor facts, moved
// and resized by the window manager through `_NET_WM_MOVERESIZE` when one
// is running. Xlib's macros stay in this file: they would clash with the
// program's names.
#include "window/native_window.hpp"

#include <cstring>
#include <vector>

#include <GL/glx.h>
#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "window/placement_rules.hpp"

// GLFW's native access, declared here: its header would also pull in the
// XRandR headers, which this program does not need.
extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
GLXWindow glfwGetGLXWindow(GLFWwindow* window);
}

namespace tovik::ui {

namespace {

// `_NET_WM_MOVERESIZE` directions.
constexpr long kX11SizeTopLeft = 0;
constexpr long kX11SizeTop = 1;
constexpr long kX11SizeTopRight = 2;
constexpr long kX11SizeRight = 3;
constexpr long kX11SizeBottomRight = 4;
constexpr long kX11SizeBottom = 5;
constexpr long kX11SizeBottomLeft = 6;
constexpr long kX11SizeLeft = 7;
constexpr long kX11Move = 8;

long x11_direction(std::optional<ResizeDirection> d) {
    if (!d) return kX11Move;
    switch (*d) {
        case ResizeDirection::North: return kX11SizeTop;
        case ResizeDirection::South: return kX11SizeBottom;
        case ResizeDirection::East: return kX11SizeRight;
        case ResizeDirection::West: return kX11SizeLeft;
        case ResizeDirection::NorthEast: return kX11SizeTopRight;
        case ResizeDirection::SouthEast: return kX11SizeBottomRight;
        case ResizeDirection::NorthWest: return kX11SizeTopLeft;
        case ResizeDirection::SouthWest: return kX11SizeBottomLeft;
    }
    return kX11SizeBottomRight;
}

ScreenRect monitor_rect(GLFWmonitor* monitor) {
    int x = 0;
    int y = 0;
    glfwGetMonitorPos(monitor, &x, &y);
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    if (!mode) return ScreenRect{x, y, x, y};
    return ScreenRect{x, y, x + mode->width, y + mode->height};
}

// The window manager announces itself through `_NET_SUPPORTING_WM_CHECK`
// and lists the requests it honours in `_NET_SUPPORTED`.
bool window_manager_offers_move_resize(Display* dpy) {
    const Window root = DefaultRootWindow(dpy);
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) !=
            Success ||
        !data) {
        return false;
    }
    const Window wm_window = count == 1 && format == 32 ? *reinterpret_cast<const Window*>(data) : 0;
    XFree(data);
    if (!wm_window) return false;
    // A window manager that has gone leaves the root's property behind; a
    // live one keeps the same property on its own check window.
    data = nullptr;
    if (XGetWindowProperty(dpy, wm_window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) !=
            Success ||
        !data) {
        return false;
    }
    const bool live = count == 1 && format == 32 && *reinterpret_cast<const Window*>(data) == wm_window;
    XFree(data);
    if (!live) return false;

    const Atom supported = XInternAtom(dpy, "_NET_SUPPORTED", False);
    const Atom moveresize = XInternAtom(dpy, "_NET_WM_MOVERESIZE", False);
    data = nullptr;
    if (XGetWindowProperty(dpy, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after, &data) !=
            Success ||
        !data) {
        return false;
    }
    bool found = false;
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && format == 32; ++i) found = found || atoms[i] == moveresize;
    XFree(data);
    return found;
}

}  // namespace

void finish_native_window(GLFWwindow* window) {
    // X11 has no corner preference to set; the window manager draws what it
    // draws. The window goes to the centre of the monitor it is on.
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    if (!monitors || count <= 0) return;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &w, &h);
    glfwGetWindowFrameSize(window, &left, &top, &right, &bottom);
    const ScreenRect outer{x - left, y - top, x + w + right, y + h + bottom};
    std::vector<ScreenRect> rects;
    for (int i = 0; i < count; ++i) rects.push_back(monitor_rect(monitors[i]));
    const std::optional<size_t> index = monitor_for_window(rects, outer);
    if (!index) return;
    int wx = 0;
    int wy = 0;
    int ww = 0;
    int wh = 0;
    glfwGetMonitorWorkarea(monitors[*index], &wx, &wy, &ww, &wh);
    const std::optional<ScreenPoint> position =
        centred_window_position(ScreenRect{wx, wy, int64_t{wx} + ww, int64_t{wy} + wh}, outer);
    if (position) glfwSetWindowPos(window, position->x + left, position->y + top);
}

// The window manager takes the pointer from where it is now; the press point
// is not needed.
bool start_native_move_resize(GLFWwindow* window, std::optional<ResizeDirection> which, std::optional<WindowPixel>) {
    const long direction = x11_direction(which);
    Display* dpy = glfwGetX11Display();
    if (!dpy) return false;
    const Window win = glfwGetX11Window(window);
    if (!win || !window_manager_offers_move_resize(dpy)) return false;

    Window root = 0;
    Window child = 0;
    int root_x = 0;
    int root_y = 0;
    int win_x = 0;
    int win_y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(dpy, win, &root, &child, &root_x, &root_y, &win_x, &win_y, &mask)) return false;
    // Once the button is up a move would follow the pointer with nothing
    // to end it.
    if (!(mask & Button1Mask)) return false;

    // The press's implicit grab must go so the window manager can grab.
    XUngrabPointer(dpy, CurrentTime);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = win;
    event.xclient.message_type = XInternAtom(dpy, "_NET_WM_MOVERESIZE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = root_x;
    event.xclient.data.l[1] = root_y;
    event.xclient.data.l[2] = direction;
    event.xclient.data.l[3] = Button1;
    event.xclient.data.l[4] = 1;  // a normal application
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(dpy);
    return true;
}

// The window manager maximises, and says so in the window's state once it
// has; with none running, nothing happens and the window stays as it is.
void set_native_maximized(GLFWwindow* window, bool on) {
    if (on) {
        glfwMaximizeWindow(window);
    } else {
        glfwRestoreWindow(window);
    }
}

bool native_maximized(GLFWwindow* window) { return glfwGetWindowAttrib(window, GLFW_MAXIMIZED) != 0; }

// GLFW hands on no event's own position from X.
std::optional<WindowPixel> button_event_position(GLFWwindow*) { return std::nullopt; }

std::optional<bool> native_primary_button_held(GLFWwindow* window) {
    Display* dpy = glfwGetX11Display();
    if (!dpy) return std::nullopt;
    Window root = 0;
    Window child = 0;
    int rx = 0;
    int ry = 0;
    int wx = 0;
    int wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(dpy, glfwGetX11Window(window), &root, &child, &rx, &ry, &wx, &wy, &mask)) {
        return std::nullopt;
    }
    return (mask & Button1Mask) != 0;
}

// GLFW 3.3 reports no composition on X11: nothing ever reaches the sink.
void watch_ime_composition(GLFWwindow*, std::function<void(ImeInputEvent)>) {}

RegionPresenter native_region_presenter(GLFWwindow* window) {
    // Mesa's GLX offers the copy; with software rendering it puts only the
    // rectangle's pixels to the X server instead of the whole window's.
    Display* display = glfwGetX11Display();
    const GLXWindow drawable = glfwGetGLXWindow(window);
    if (!display || !drawable) return {};
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    if (!extensions || !std::strstr(extensions, "GLX_MESA_copy_sub_buffer")) return {};
    using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);
    const auto copy = reinterpret_cast<CopySubBuffer>(glfwGetProcAddress("glXCopySubBufferMESA"));
    if (!copy) return {};
    return [display, drawable, copy](int x, int y, int w, int h) { copy(display, drawable, x, y, w, h); };
}

}  // namespace tovik::ui
