/*
 * Every event goes out through pass, which records each key press or release in changed_keys_
 * before delivering it. receive holds an event when something is already held or its key has
 * already changed, and frame_read starts a new gap and drains the held events from the front.
 */
#include "window/key_input_rules.hpp"

#include <algorithm>

namespace tovik {

bool KeyInputQueue::changes_key_again(const KeyInputEvent& event) const {
    // Repeats never count as a change, so a held key's repeats never wait for their own sake.
    if (event.kind != KeyInputEvent::Kind::Key || event.action == KeyInputEvent::Action::Repeat) return false;
    return std::find(changed_keys_.begin(), changed_keys_.end(), event.key) != changed_keys_.end();
}

void KeyInputQueue::pass(const KeyInputEvent& event, const Deliver& deliver) {
    if (event.kind == KeyInputEvent::Kind::Key && event.action != KeyInputEvent::Action::Repeat) {
        changed_keys_.push_back(event.key);
    }
    deliver(event);
}

void KeyInputQueue::receive(const KeyInputEvent& event, const Deliver& deliver) {
    if (!held_.empty() || changes_key_again(event)) {
        held_.push_back(event);
        return;
    }
    pass(event, deliver);
}

bool KeyInputQueue::holds_button(int button) const {
    return std::any_of(held_.begin(), held_.end(), [button](const KeyInputEvent& e) {
        return e.kind == KeyInputEvent::Kind::MouseButton && e.key == button;
    });
}

void KeyInputQueue::frame_read(const Deliver& deliver) {
    changed_keys_.clear();
    while (!held_.empty() && !changes_key_again(held_.front())) {
        const KeyInputEvent event = held_.front();
        held_.pop_front();
        pass(event, deliver);
    }
}

}  // namespace tovik
