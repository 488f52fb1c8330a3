#pragma once
// The GUI runner: one frameless GLFW window with an OpenGL context, Dear
// ImGui on top, and a loop that runs the application's frame until the
// window closes. Frames run on input and when the frame asks for one after
// a delay; nothing runs in between.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/window_port.hpp"
#include "util/result.hpp"

struct GLFWwindow;
struct ImGuiContext;

namespace tovik::ui {

class GlfwWindowPort;

struct WindowIcon {
    std::vector<uint8_t> rgba;  // empty: no icon
    int width = 0;
    int height = 0;
};

struct NativeOptions {
    std::string title;
    Vec2f inner_size;      // points
    Vec2f min_inner_size;  // points
    bool decorated = true;
    bool resizable = true;
    bool transparent = false;
    bool maximized = false;
    bool vsync = true;
    WindowIcon icon;
    // Called once the windowing system is up and before the window and its
    // OpenGL context are made (the slow part of the start), with the primary
    // monitor's pixels per point: work that `create` needs can start here.
    std::function<void(float pixels_per_point)> before_window;
};

struct CreationContext {
    GLFWwindow* window = nullptr;
    ImGuiContext* gui = nullptr;
    GlfwWindowPort* port = nullptr;
};

// The application the runner drives: `update` is called once per frame,
// between the toolkit's new-frame and render steps.
class NativeApp {
public:
    virtual ~NativeApp() = default;
    virtual void update(WindowPort& port) = 0;
};

using AppCreator = std::function<std::unique_ptr<NativeApp>(CreationContext&)>;

// Opens the window, calls `create` once, runs frames until the window has
// closed and returns. The failure text describes why the window or its
// OpenGL context could not be created.
Status run_native(const std::string& app_name, const NativeOptions& options, const AppCreator& create);

// How many frames the current or last run painted whole and how many only
// where they changed (for tests and benchmarks).
struct PaintCounts {
    int whole = 0;
    int partial = 0;
};
PaintCounts paint_counts();

}  // namespace tovik::ui
