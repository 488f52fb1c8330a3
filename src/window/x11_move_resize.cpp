#include "window/x11_move_resize.hpp"

#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// GLFW's native access, declared here: its header would also pull in the
// XRandR headers, which this program does not need.
extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
}

namespace tovik::ui {

namespace {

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

bool x11_start_move_resize(GLFWwindow* window, long direction) {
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

std::optional<bool> x11_primary_button_held(GLFWwindow* window) {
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

}  // namespace tovik::ui
