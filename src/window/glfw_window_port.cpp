#include "window/glfw_window_port.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <GLFW/glfw3.h>

namespace tovik::ui {

namespace {

// The GUI backend's callbacks, which ours hand every event on to.
GLFWmousebuttonfun g_prev_mouse_button = nullptr;
GLFWkeyfun g_prev_key = nullptr;
GLFWcursorposfun g_prev_cursor_pos = nullptr;
GLFWscrollfun g_prev_scroll = nullptr;
GLFWcharfun g_prev_char = nullptr;
GLFWwindowfocusfun g_prev_focus = nullptr;
GLFWcursorenterfun g_prev_cursor_enter = nullptr;
GLFWwindowposfun g_prev_window_pos = nullptr;
GLFWwindowsizefun g_prev_window_size = nullptr;
GLFWframebuffersizefun g_prev_framebuffer_size = nullptr;
GLFWwindowmaximizefun g_prev_maximize = nullptr;
GLFWwindowiconifyfun g_prev_iconify = nullptr;
GLFWwindowcontentscalefun g_prev_content_scale = nullptr;

GlfwWindowPort* port_of(GLFWwindow* window) { return static_cast<GlfwWindowPort*>(glfwGetWindowUserPointer(window)); }

int to_pixels(float points, float scale) { return static_cast<int>(std::lround(points * scale)); }

}  // namespace

GlfwWindowPort::GlfwWindowPort(GLFWwindow* window) : window_(window) {
    glfwSetWindowUserPointer(window_, this);
    read_facts();
}

GlfwWindowPort::~GlfwWindowPort() { glfwSetWindowUserPointer(window_, nullptr); }

void GlfwWindowPort::install_input_hooks() {
    hooks_installed_ = true;
    g_prev_mouse_button = glfwSetMouseButtonCallback(window_, on_mouse_button);
    g_prev_key = glfwSetKeyCallback(window_, on_key);
    g_prev_cursor_pos = glfwSetCursorPosCallback(window_, on_cursor_pos);
    g_prev_scroll = glfwSetScrollCallback(window_, on_scroll);
    g_prev_char = glfwSetCharCallback(window_, on_char);
    g_prev_focus = glfwSetWindowFocusCallback(window_, on_focus);
    g_prev_cursor_enter = glfwSetCursorEnterCallback(window_, on_cursor_enter);
    int x = 0;
    int y = 0;
    glfwGetWindowPos(window_, &x, &y);
    window_pos_ = WindowPixel{static_cast<double>(x), static_cast<double>(y)};
    g_prev_window_pos = glfwSetWindowPosCallback(window_, on_window_moved);
    g_prev_window_size = glfwSetWindowSizeCallback(window_, on_window_resized);
    g_prev_framebuffer_size = glfwSetFramebufferSizeCallback(window_, on_framebuffer_resized);
    g_prev_maximize = glfwSetWindowMaximizeCallback(window_, on_maximized);
    g_prev_iconify = glfwSetWindowIconifyCallback(window_, on_iconified);
    g_prev_content_scale = glfwSetWindowContentScaleCallback(window_, on_content_scale);
    // Through the window's user pointer, which is cleared when the port
    // goes, since the window may still receive messages after that.
    GLFWwindow* window = window_;
    watch_ime_composition(window_, [window](ImeInputEvent event) {
        GlfwWindowPort* self = port_of(window);
        if (!self) return;
        self->pending_ime_events_.push_back(std::move(event));
        self->input_since_frame_ = true;
    });
}

void GlfwWindowPort::on_mouse_button(GLFWwindow* window, int button, int action, int mods) {
    GlfwWindowPort* self = port_of(window);
    if (!self) {
        if (g_prev_mouse_button) g_prev_mouse_button(window, button, action, mods);
        return;
    }
    KeyInputEvent change;
    change.kind = KeyInputEvent::Kind::MouseButton;
    change.key = button;
    change.action = static_cast<KeyInputEvent::Action>(action);
    change.mods = mods;
    self->keys_.receive(change, [self](const KeyInputEvent& e) { self->hand_to_gui(e); });
    self->input_since_frame_ = true;
    if (button != GLFW_MOUSE_BUTTON_LEFT) return;
    self->forget_primary_press_ = false;
    // A press, drag and release quicker than a frame arrive in one batch;
    // asking for the pointer now would give the press the release's place.
    // Where the system does not say where the event happened, the last
    // reported move came before it, and the window may have moved since
    // under a pointer that stayed put.
    double x = 0.0;
    double y = 0.0;
    if (const std::optional<WindowPixel> at = button_event_position(window)) {
        x = at->x;
        y = at->y;
    } else if (self->pointer_on_screen_) {
        x = self->pointer_on_screen_->x - self->window_pos_.x;
        y = self->pointer_on_screen_->y - self->window_pos_.y;
    } else {
        glfwGetCursorPos(window, &x, &y);
    }
    if (action == GLFW_PRESS) self->primary_press_ = WindowPixel{x, y};
    const float s = self->pixels_per_point_;
    WindowInputEvent event;
    event.kind = action == GLFW_PRESS ? WindowInputEvent::Kind::PrimaryPress : WindowInputEvent::Kind::PrimaryRelease;
    event.position = {static_cast<float>(x) / s, static_cast<float>(y) / s};
    self->pending_events_.push_back(event);
}

static_assert(static_cast<int>(KeyInputEvent::Action::Release) == GLFW_RELEASE);
static_assert(static_cast<int>(KeyInputEvent::Action::Press) == GLFW_PRESS);
static_assert(static_cast<int>(KeyInputEvent::Action::Repeat) == GLFW_REPEAT);

void GlfwWindowPort::hand_to_gui(const KeyInputEvent& event) {
    if (event.kind == KeyInputEvent::Kind::Text) {
        if (g_prev_char) g_prev_char(window_, event.codepoint);
    } else if (event.kind == KeyInputEvent::Kind::MouseButton) {
        if (event.key >= 0 && event.key < kButtons)
            buttons_down_[event.key] = event.action == KeyInputEvent::Action::Press;
        if (g_prev_mouse_button) g_prev_mouse_button(window_, event.key, static_cast<int>(event.action), event.mods);
    } else if (g_prev_key) {
        g_prev_key(window_, event.key, event.scancode, static_cast<int>(event.action), event.mods);
    }
}

void GlfwWindowPort::on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    GlfwWindowPort* self = port_of(window);
    if (!self) {
        if (g_prev_key) g_prev_key(window, key, scancode, action, mods);
        return;
    }
    KeyInputEvent event;
    event.key = key;
    event.scancode = scancode;
    event.action = static_cast<KeyInputEvent::Action>(action);
    event.mods = mods;
    self->keys_.receive(event, [self](const KeyInputEvent& e) { self->hand_to_gui(e); });
    self->input_since_frame_ = true;
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) {
        self->pending_events_.push_back({WindowInputEvent::Kind::EscapePress, {}});
    }
}

void GlfwWindowPort::on_cursor_pos(GLFWwindow* window, double x, double y) {
    if (g_prev_cursor_pos) g_prev_cursor_pos(window, x, y);
    GlfwWindowPort* self = port_of(window);
    if (!self) return;
    self->input_since_frame_ = true;
    self->pointer_on_screen_ = WindowPixel{x + self->window_pos_.x, y + self->window_pos_.y};
}

void GlfwWindowPort::on_window_moved(GLFWwindow* window, int x, int y) {
    if (g_prev_window_pos) g_prev_window_pos(window, x, y);
    GlfwWindowPort* self = port_of(window);
    if (!self) return;
    self->window_pos_ = WindowPixel{static_cast<double>(x), static_cast<double>(y)};
    self->window_changed_ = true;
}

void GlfwWindowPort::mark_window_changed(GLFWwindow* window) {
    if (GlfwWindowPort* self = port_of(window)) self->window_changed_ = true;
}

void GlfwWindowPort::on_window_resized(GLFWwindow* window, int w, int h) {
    if (g_prev_window_size) g_prev_window_size(window, w, h);
    mark_window_changed(window);
}

void GlfwWindowPort::on_framebuffer_resized(GLFWwindow* window, int w, int h) {
    if (g_prev_framebuffer_size) g_prev_framebuffer_size(window, w, h);
    mark_window_changed(window);
}

void GlfwWindowPort::on_maximized(GLFWwindow* window, int maximized) {
    if (g_prev_maximize) g_prev_maximize(window, maximized);
    mark_window_changed(window);
}

void GlfwWindowPort::on_iconified(GLFWwindow* window, int iconified) {
    if (g_prev_iconify) g_prev_iconify(window, iconified);
    mark_window_changed(window);
}

void GlfwWindowPort::on_content_scale(GLFWwindow* window, float x, float y) {
    if (g_prev_content_scale) g_prev_content_scale(window, x, y);
    mark_window_changed(window);
}

void GlfwWindowPort::on_scroll(GLFWwindow* window, double x, double y) {
    if (g_prev_scroll) g_prev_scroll(window, x, y);
    if (GlfwWindowPort* self = port_of(window)) self->input_since_frame_ = true;
}

void GlfwWindowPort::on_char(GLFWwindow* window, unsigned int c) {
    GlfwWindowPort* self = port_of(window);
    if (!self) {
        if (g_prev_char) g_prev_char(window, c);
        return;
    }
    KeyInputEvent event;
    event.kind = KeyInputEvent::Kind::Text;
    event.codepoint = c;
    self->keys_.receive(event, [self](const KeyInputEvent& e) { self->hand_to_gui(e); });
    self->input_since_frame_ = true;
}

void GlfwWindowPort::on_focus(GLFWwindow* window, int focused) {
    if (g_prev_focus) g_prev_focus(window, focused);
    if (GlfwWindowPort* self = port_of(window)) {
        self->input_since_frame_ = true;
        self->window_changed_ = true;
    }
}

void GlfwWindowPort::on_cursor_enter(GLFWwindow* window, int entered) {
    if (g_prev_cursor_enter) g_prev_cursor_enter(window, entered);
    if (GlfwWindowPort* self = port_of(window)) self->input_since_frame_ = true;
}

void GlfwWindowPort::read_facts() {
    float xs = 1.0f;
    float ys = 1.0f;
    glfwGetWindowContentScale(window_, &xs, &ys);
    pixels_per_point_ = xs > 0.0f && std::isfinite(xs) ? xs : 1.0f;
    const float s = pixels_per_point_;

    WindowFacts f;
    f.maximized = native_maximized(window_);
    f.fullscreen = glfwGetWindowMonitor(window_) != nullptr;
    f.focused = glfwGetWindowAttrib(window_, GLFW_FOCUSED) != 0;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    glfwGetWindowPos(window_, &x, &y);
    glfwGetWindowSize(window_, &w, &h);
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    glfwGetWindowFrameSize(window_, &left, &top, &right, &bottom);
    window_w_ = w;
    window_h_ = h;
    glfwGetFramebufferSize(window_, &fb_w_, &fb_h_);
    f.inner_rect = RectF{{x / s, y / s}, {(x + w) / s, (y + h) / s}};
    f.outer_rect = RectF{{(x - left) / s, (y - top) / s}, {(x + w + right) / s, (y + h + bottom) / s}};
    f.points_per_pixel = 1.0f / s;
    facts_ = f;
}

void GlfwWindowPort::begin_frame() {
    frame_events_.swap(pending_events_);
    pending_events_.clear();
    frame_ime_events_.swap(pending_ime_events_);
    pending_ime_events_.clear();
    const bool input_before = had_input_;
    had_input_ = input_since_frame_;
    input_since_frame_ = false;
    requested_delay_.reset();
    const auto now = std::chrono::steady_clock::now();
    quiet_span_ = now - frame_started_at_;
    frame_started_at_ = now;
    // Without its hooks the port hears of no window event: it reads every frame.
    const bool read = !hooks_installed_ || had_input_ || window_changed_ || native_drag_running_ ||
                      now - facts_read_at_ >= std::chrono::seconds(1);
    if (read) {
        window_changed_ = false;
        facts_read_at_ = now;
        read_facts();
    }
    // The frame after input still asks: the backend turns a press and
    // release quicker than a frame into a held button for one frame and
    // lets it go in the next.
    backend_frame_due_ = read || input_before || glfwWindowShouldClose(window_);
}

void GlfwWindowPort::gui_backend_frame_ran(const ImGuiIO& io) {
    backend_mouse_x_ = io.MousePos.x;
    backend_mouse_y_ = io.MousePos.y;
}

void GlfwWindowPort::quiet_gui_frame(ImGuiIO& io) {
    // Nothing reached the window since the backend last asked: the pointer,
    // the buttons and the window's size are as it left them. Only the time
    // moves on, and the backend, which counts its step from the clock it
    // reads, must not count this frame's span again.
    io.MousePos = ImVec2(backend_mouse_x_, backend_mouse_y_);
    const double span = std::chrono::duration<double>(quiet_span_).count();
    io.DeltaTime = static_cast<float>(std::max(span, 1e-6));
    glfwSetTime(std::max(glfwGetTime() - span, 0.0));
}

void GlfwWindowPort::adjust_gui_input(ImGuiIO& io) {
    // The backend works in the window system's units; the program works in
    // points.
    const float s = pixels_per_point_;
    // The backend's step is the time since its own last frame; after quiet
    // frames the clock's setback can leave it at nothing.
    io.DeltaTime = std::max(io.DeltaTime, 1e-6f);
    const int w = window_w_;
    const int h = window_h_;
    const int fb_w = fb_w_;
    const int fb_h = fb_h_;
    io.DisplaySize = ImVec2(w / s, h / s);
    if (w > 0 && h > 0) {
        io.DisplayFramebufferScale = ImVec2(fb_w / io.DisplaySize.x, fb_h / io.DisplaySize.y);
    }
    if (io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX) {
        io.MousePos = ImVec2(io.MousePos.x / s, io.MousePos.y / s);
    }

    // A system move or resize keeps the button's release to itself, so the
    // window system still reports it held. The
    // press is forgotten once the real button is up, until the next button
    // event arrives.
    if (native_drag_running_) {
        const std::optional<bool> held = native_primary_button_held(window_);
        if (!held || !*held) {
            native_drag_running_ = false;
            forget_primary_press_ = true;
        }
    }
    // The backend reads the buttons as they are now; one whose change waits
    // behind held keys is, for the toolkit, as that change left it.
    for (int b = 0; b < kButtons; ++b) {
        if (keys_.holds_button(b)) io.MouseDown[b] = buttons_down_[b];
    }
    if (forget_primary_press_) io.MouseDown[0] = false;
}

bool GlfwWindowPort::close_requested() const { return glfwWindowShouldClose(window_) != 0; }

void GlfwWindowPort::cancel_close() { glfwSetWindowShouldClose(window_, GLFW_FALSE); }

void GlfwWindowPort::request_repaint_after(std::chrono::milliseconds delay) {
    if (!requested_delay_ || delay < *requested_delay_) requested_delay_ = delay;
}

bool GlfwWindowPort::start_native_move_resize(std::optional<ResizeDirection> direction) {
    if (!ui::start_native_move_resize(window_, direction, primary_press_)) return false;
    native_drag_running_ = true;
    // The system's loop takes the pointer's moves to itself, so the last one
    // reported to us says nothing of where the pointer is once it ends.
    pointer_on_screen_.reset();
    return true;
}

void GlfwWindowPort::end_frame() {
    // The frame has read the keys: what was held back goes to the next one,
    // which then runs without waiting for more input.
    if (keys_.holding()) input_since_frame_ = true;
    keys_.frame_read([this](const KeyInputEvent& e) { hand_to_gui(e); });
    std::vector<WindowCommand> commands;
    commands.swap(commands_);
    if (!commands.empty()) window_changed_ = true;
    const float s = pixels_per_point_;
    for (const WindowCommand& command : commands) {
        if (std::holds_alternative<window_command::StartMove>(command)) {
            start_native_move_resize(std::nullopt);
        } else if (const auto* resize = std::get_if<window_command::BeginResize>(&command)) {
            start_native_move_resize(resize->direction);
        } else if (const auto* maximize = std::get_if<window_command::SetMaximized>(&command)) {
            set_native_maximized(window_, maximize->on);
        } else if (std::holds_alternative<window_command::SetMinimized>(command)) {
            glfwIconifyWindow(window_);
        } else if (std::holds_alternative<window_command::Close>(command)) {
            glfwSetWindowShouldClose(window_, GLFW_TRUE);
        } else if (const auto* position = std::get_if<window_command::SetOuterPosition>(&command)) {
            int left = 0;
            int top = 0;
            int right = 0;
            int bottom = 0;
            glfwGetWindowFrameSize(window_, &left, &top, &right, &bottom);
            glfwSetWindowPos(window_, to_pixels(position->position.x, s) + left,
                             to_pixels(position->position.y, s) + top);
        } else if (const auto* size = std::get_if<window_command::SetInnerSize>(&command)) {
            glfwSetWindowSize(window_, to_pixels(size->size.x, s), to_pixels(size->size.y, s));
        }
    }
}

}  // namespace tovik::ui
