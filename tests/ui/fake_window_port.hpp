/*
 * Stands in for the window in headless frames: the test sets the facts and input events a frame
 * reads, and every command sent is kept in order until take_commands hands it over. A test can
 * feed those commands back through apply, which moves and resizes the fake the way a window would,
 * so the next facts() shows the result. Repaint requests keep only the shortest delay asked for,
 * and close_requested_ is a public flag the test raises and cancel_close lowers.
 */
#pragma once
// A WindowPort for headless frames: facts and events are set by the test,
// commands are recorded instead of carried out.

#include <chrono>
#include <optional>
#include <vector>

#include "ui/window_port.hpp"

namespace tovik::test {

class FakeWindowPort : public WindowPort {
public:
    // Starts focused with its inner rectangle from (100, 50) to (1540, 950).
    FakeWindowPort() {
        facts_.focused = true;
        set_window_at({100.0f, 50.0f}, {1440.0f, 900.0f});
    }

    // An undecorated window: outer and inner rectangles are the same.
    void set_window_at(Vec2f pos, Vec2f size) {
        facts_.inner_rect = RectF{pos, {pos.x + size.x, pos.y + size.y}};
        facts_.outer_rect = facts_.inner_rect;
    }
    // Carries out position and size commands the way a window would.
    void apply(const std::vector<WindowCommand>& commands) {
        // Commands other than a move or a resize are passed over.
        for (const WindowCommand& c : commands) {
            if (const auto* p = std::get_if<window_command::SetOuterPosition>(&c)) {
                // A move keeps the current width and height.
                const RectF r = *facts_.inner_rect;
                set_window_at(p->position, {r.width(), r.height()});
            } else if (const auto* s = std::get_if<window_command::SetInnerSize>(&c)) {
                // A resize keeps the top-left corner where it is.
                set_window_at(facts_.inner_rect->min, s->size);
            }
        }
    }

    WindowFacts& mutable_facts() { return facts_; }
    std::vector<WindowInputEvent>& events() { return events_; }
    std::vector<ImeInputEvent>& ime() { return ime_events_; }
    // Swapping leaves the recorded list empty, so each command is handed over once.
    std::vector<WindowCommand> take_commands() {
        std::vector<WindowCommand> out;
        out.swap(commands_);
        return out;
    }

    WindowFacts facts() const override { return facts_; }
    const std::vector<WindowInputEvent>& frame_events() const override { return events_; }
    const std::vector<ImeInputEvent>& ime_events() const override { return ime_events_; }
    void send(WindowCommand command) override { commands_.push_back(std::move(command)); }
    bool close_requested() const override { return close_requested_; }
    void cancel_close() override { close_requested_ = false; }
    void request_repaint_after(std::chrono::milliseconds delay) override {
        // Keeps the earliest repaint asked for: 200 ms then 50 ms leaves 50 ms, and a later 100 ms
        // does not replace it.
        if (!repaint_after_ || delay < *repaint_after_) repaint_after_ = delay;
    }

    // Public so a test can raise a close request and then see whether the frame cancelled it.
    bool close_requested_ = false;
    std::optional<std::chrono::milliseconds> repaint_after_;

private:
    WindowFacts facts_;
    std::vector<WindowInputEvent> events_;
    std::vector<ImeInputEvent> ime_events_;
    std::vector<WindowCommand> commands_;
};

}  // namespace tovik::test
