#pragma once
// The main window as the frame sees it: a few facts read once per frame and
// commands queued for the windowing layer, which carries them out after the
// frame. The GLFW window implements it; tests drive the frame through a fake.
// All lengths are in points (the window's content scale already applied).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovik {

struct Vec2f {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vec2f&, const Vec2f&) = default;
};

struct RectF {
    Vec2f min;
    Vec2f max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    bool contains(Vec2f p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
    friend bool operator==(const RectF&, const RectF&) = default;
};

// Resize directions, numbered as the begin-resize command numbers them.
enum class ResizeDirection : uint8_t {
    North = 0,
    South = 1,
    East = 2,
    West = 3,
    NorthEast = 4,
    SouthEast = 5,
    NorthWest = 6,
    SouthWest = 7,
};

struct WindowFacts {
    bool maximized = false;
    bool fullscreen = false;
    bool focused = false;
    std::optional<RectF> inner_rect;  // client area on the screen
    std::optional<RectF> outer_rect;  // with the frame, if any
    float points_per_pixel = 1.0f;
};

namespace window_command {
struct StartMove {};  // the windowing layer moves the window until release
struct BeginResize {
    ResizeDirection direction;
};
struct SetMaximized {
    bool on;
};
struct SetMinimized {};
struct Close {};
struct SetOuterPosition {
    Vec2f position;
};
struct SetInnerSize {
    Vec2f size;
};
}  // namespace window_command

using WindowCommand = std::variant<window_command::StartMove, window_command::BeginResize,
                                   window_command::SetMaximized, window_command::SetMinimized,
                                   window_command::Close, window_command::SetOuterPosition,
                                   window_command::SetInnerSize>;

// Raw input of one frame that the chrome needs in order: presses and
// releases of the primary pointer button (window coordinates) and Escape.
struct WindowInputEvent {
    enum class Kind : uint8_t { PrimaryPress, PrimaryRelease, EscapePress };
    Kind kind = Kind::PrimaryPress;
    Vec2f position;
};

// The input method's composition in the window, as the system reports it:
// started, the pre-edit text changed (empty: nothing is being composed),
// text committed, ended.
struct ImeInputEvent {
    enum class Kind : uint8_t { Start, Preedit, Commit, End };
    Kind kind = Kind::Start;
    std::string text;  // the pre-edit or committed text, UTF-8
};

class WindowPort {
public:
    virtual ~WindowPort() = default;

    virtual WindowFacts facts() const = 0;
    // The events that arrived since the previous frame, in order.
    virtual const std::vector<WindowInputEvent>& frame_events() const = 0;
    // The composition events that arrived since the previous frame, in
    // order; none where the system reports none.
    virtual const std::vector<ImeInputEvent>& ime_events() const {
        static const std::vector<ImeInputEvent> none;
        return none;
    }
    // Queued; carried out by the windowing layer after the frame.
    virtual void send(WindowCommand command) = 0;

    // A close request (the close button or the system) is pending; the frame
    // may refuse it, and the window closes after a frame that leaves it set.
    virtual bool close_requested() const = 0;
    virtual void cancel_close() = 0;

    // The next frame runs after at most this delay; input runs frames sooner.
    virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
};

}  // namespace tovik
