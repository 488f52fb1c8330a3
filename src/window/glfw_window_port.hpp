#pragma once
// The main window's facts and commands over GLFW. Lengths are turned into
// points with the window's content scale. Moving and resizing are handed to
// the window manager through `_NET_WM_MOVERESIZE` when one is running; with
// none, nothing happens natively and the chrome's own fallback acts.

#include <cfloat>
#include <chrono>
#include <optional>
#include <vector>

#include "ui/window_port.hpp"
#include "window/key_input_rules.hpp"
#include "window/native_window.hpp"

struct GLFWwindow;
struct ImGuiIO;

namespace tovik::ui {

class GlfwWindowPort final : public WindowPort {
public:
    explicit GlfwWindowPort(GLFWwindow* window);
    ~GlfwWindowPort() override;
    GlfwWindowPort(const GlfwWindowPort&) = delete;
    GlfwWindowPort& operator=(const GlfwWindowPort&) = delete;

    // Chains its own input callbacks after the GUI backend's ones.
    void install_input_hooks();

    // Before the frame: takes the events that arrived, reads the facts.
    void begin_frame();
    // After the backend's new-frame step: works in points, and forgets a
    // button press that a window-manager move swallowed.
    void adjust_gui_input(ImGuiIO& io);
    // Whether this frame runs the GUI backend's new-frame step, which asks
    // the window system for the window's size, focus and pointer (an X
    // server round trip each): after input (and in the frame after it), a
    // window change, during a system move and at least once a second. A
    // frame that does not calls `quiet_gui_frame` instead.
    bool gui_backend_frame_due() const { return backend_frame_due_; }
    void gui_backend_frame_ran(const ImGuiIO& io);
    void quiet_gui_frame(ImGuiIO& io);
    // After the frame: carries out the queued commands.
    void end_frame();

    // Pixels per point of the window's current monitor.
    float pixels_per_point() const { return pixels_per_point_; }
    // The framebuffer's size in pixels as this frame's facts have it.
    int framebuffer_width() const { return fb_w_; }
    int framebuffer_height() const { return fb_h_; }
    // Whether input arrived since the previous frame (the toolkit then
    // wants one more frame to settle).
    bool had_input() const { return had_input_; }
    // The delay the frame asked for; none means wait for input.
    std::optional<std::chrono::milliseconds> requested_delay() const { return requested_delay_; }

    WindowFacts facts() const override { return facts_; }
    const std::vector<WindowInputEvent>& frame_events() const override { return frame_events_; }
    const std::vector<ImeInputEvent>& ime_events() const override { return frame_ime_events_; }
    void send(WindowCommand command) override { commands_.push_back(std::move(command)); }
    bool close_requested() const override;
    void cancel_close() override;
    void request_repaint_after(std::chrono::milliseconds delay) override;

private:
    static void on_mouse_button(GLFWwindow* window, int button, int action, int mods);
    static void on_key(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void on_cursor_pos(GLFWwindow* window, double x, double y);
    static void on_scroll(GLFWwindow* window, double x, double y);
    static void on_char(GLFWwindow* window, unsigned int c);
    static void on_focus(GLFWwindow* window, int focused);
    static void on_cursor_enter(GLFWwindow* window, int entered);
    static void on_window_moved(GLFWwindow* window, int x, int y);
    static void on_window_resized(GLFWwindow* window, int w, int h);
    static void on_framebuffer_resized(GLFWwindow* window, int w, int h);
    static void on_maximized(GLFWwindow* window, int maximized);
    static void on_iconified(GLFWwindow* window, int iconified);
    static void on_content_scale(GLFWwindow* window, float x, float y);
    static void mark_window_changed(GLFWwindow* window);

    // Asks the system to move (no direction) or resize the window while
    // the primary button is held; false when it offers neither.
    bool start_native_move_resize(std::optional<ResizeDirection> direction);
    void read_facts();
    // Hands a key or character on to the GUI backend's own callback.
    void hand_to_gui(const KeyInputEvent& event);

    GLFWwindow* window_;
    float pixels_per_point_ = 1.0f;
    WindowFacts facts_;
    // The window's sizes as the facts were last read. Each read asks the
    // window system several times (an X server round trip each), so a frame
    // reads them only after input, a window event or a window command of
    // its own, and otherwise once a second in case an event went unseen.
    int window_w_ = 0;
    int window_h_ = 0;
    int fb_w_ = 0;
    int fb_h_ = 0;
    bool window_changed_ = true;
    bool hooks_installed_ = false;
    std::chrono::steady_clock::time_point facts_read_at_{};
    bool backend_frame_due_ = true;
    float backend_mouse_x_ = -FLT_MAX;  // window pixels, as the backend set them
    float backend_mouse_y_ = -FLT_MAX;
    std::chrono::steady_clock::time_point frame_started_at_{};
    std::chrono::steady_clock::duration quiet_span_{};
    std::vector<WindowInputEvent> pending_events_;
    std::vector<WindowInputEvent> frame_events_;
    std::vector<ImeInputEvent> pending_ime_events_;
    std::vector<ImeInputEvent> frame_ime_events_;
    std::vector<WindowCommand> commands_;
    // Keys, text and mouse buttons on their way to the GUI backend: a key
    // pressed and released between two frames keeps its release for the
    // next one, and what comes after it waits behind it.
    KeyInputQueue keys_;
    // The mouse buttons as the toolkit was last told (the toolkit's five).
    static constexpr int kButtons = 5;
    bool buttons_down_[kButtons] = {};
    std::optional<std::chrono::milliseconds> requested_delay_;
    bool input_since_frame_ = false;
    bool had_input_ = false;
    bool native_drag_running_ = false;
    bool forget_primary_press_ = false;
    // The content area's place on the screen as last reported, and where
    // the last reported pointer move left the pointer, in screen pixels:
    // both in the order the events came.
    WindowPixel window_pos_{};
    std::optional<WindowPixel> pointer_on_screen_;
    // Where the primary button last went down, in the window's pixels.
    std::optional<WindowPixel> primary_press_;
};

}  // namespace tovik::ui
