#pragma once
// Keys and text between the window system and the GUI toolkit. The toolkit
// reads which keys are down once per frame, so a key that goes down and up
// again between two frames would never be seen down. The queue hands every
// event on at once unless the same key already changed in this gap between
// frames; then that event, and everything after it (keys and text alike, so
// that their order holds), waits for the next gap. Each frame thus sees
// every press, one state change per key.

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace tovik {

// A key's change, one typed character or a mouse button's change, as the
// window system reported it. A mouse button's change never waits for its
// own sake (the toolkit keeps a press quicker than a frame), only behind
// keys and text held before it: a click right after quick typing must come
// after the typed text, or the last characters reach a field that the
// click has already left.
struct KeyInputEvent {
    enum class Kind : uint8_t { Key, Text, MouseButton };
    // Numbered as the window system numbers them.
    enum class Action : int { Release = 0, Press = 1, Repeat = 2 };

    Kind kind = Kind::Key;
    int key = 0;  // the button for MouseButton
    int scancode = 0;
    Action action = Action::Press;
    int mods = 0;
    unsigned int codepoint = 0;  // Text only

    bool operator==(const KeyInputEvent&) const = default;
};

class KeyInputQueue {
public:
    using Deliver = std::function<void(const KeyInputEvent&)>;

    // An event from the window system: handed to `deliver` now, or kept.
    void receive(const KeyInputEvent& event, const Deliver& deliver);
    // A frame has read the input: a new gap starts, and what was kept is
    // handed on as far as this gap takes it.
    void frame_read(const Deliver& deliver);
    // Whether events wait for a later frame.
    bool holding() const { return !held_.empty(); }
    // Whether a change of mouse button `button` waits for a later frame.
    bool holds_button(int button) const;

private:
    bool changes_key_again(const KeyInputEvent& event) const;
    void pass(const KeyInputEvent& event, const Deliver& deliver);

    std::vector<int> changed_keys_;  // keys that went down or up in this gap
    std::deque<KeyInputEvent> held_;
};

}  // namespace tovik
