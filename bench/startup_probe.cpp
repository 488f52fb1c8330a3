// Starts a program on the current X display and reports, in seconds after
// the start, when its window named `name` was mapped and when the pixel at
// (x, y) inside it first showed one of the given colours, that is when the
// first frame reached the screen. The program is left running; its process
// id is printed for the caller to measure and end it.
//
//   tovik_startup_probe NAME X Y RRGGBB[,RRGGBB...] TIMEOUT_S -- PROGRAM ARGS...
//
// Output, one line: "pid=P mapped_s=M first_frame_s=F" (a time is -1 when
// it did not happen within the time limit). Exit code 0 when both happened.

#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Window find_named(Display* display, Window root, const char* name) {
    Window root_back = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root_back, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* window_name = nullptr;
        if (XFetchName(display, children[i], &window_name) && window_name) {
            if (std::strcmp(window_name, name) == 0) found = children[i];
            XFree(window_name);
        }
        if (!found) found = find_named(display, children[i], name);
    }
    if (children) XFree(children);
    return found;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8 || std::strcmp(argv[6], "--") != 0) {
        std::fprintf(stderr, "usage: %s NAME X Y RRGGBB[,RRGGBB...] TIMEOUT_S -- PROGRAM ARGS...\n", argv[0]);
        return 2;
    }
    const char* name = argv[1];
    const int px = std::atoi(argv[2]);
    const int py = std::atoi(argv[3]);
    std::vector<unsigned long> colours;
    for (std::string list = argv[4]; !list.empty();) {
        const size_t comma = list.find(',');
        colours.push_back(std::strtoul(list.substr(0, comma).c_str(), nullptr, 16));
        list = comma == std::string::npos ? "" : list.substr(comma + 1);
    }
    const double timeout_s = std::atof(argv[5]);

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    const Window root = DefaultRootWindow(display);

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[7], argv + 7);
        _exit(127);
    }
    auto since_start = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };

    double mapped = -1.0;
    double first_frame = -1.0;
    Window window = 0;
    while (since_start() < timeout_s && first_frame < 0.0) {
        if (!window) window = find_named(display, root, name);
        if (window && mapped < 0.0) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
                mapped = since_start();
            }
        }
        if (mapped >= 0.0) {
            int rx = 0;
            int ry = 0;
            Window child = 0;
            XTranslateCoordinates(display, window, root, px, py, &rx, &ry, &child);
            if (XImage* image = XGetImage(display, root, rx, ry, 1, 1, AllPlanes, ZPixmap)) {
                const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFul;
                XDestroyImage(image);
                for (unsigned long c : colours) {
                    if (pixel == c) first_frame = since_start();
                }
            }
        }
        if (first_frame < 0.0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::printf("pid=%d mapped_s=%.3f first_frame_s=%.3f\n", static_cast<int>(pid), mapped, first_frame);
    XCloseDisplay(display);
    return mapped >= 0.0 && first_frame >= 0.0 ? 0 : 1;
}
