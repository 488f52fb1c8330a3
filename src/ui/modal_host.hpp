#pragma once
// The one way the frame shows a feature's modal window: a full-window
// backdrop that swallows every click (the title bar and the resize zones
// included) and the dialog's content in the toolkit's popup frame above it.
// The feature supplies the body; the host owns the placement, the backdrop
// and the closing rules. A click on the backdrop, or Escape while the dialog
// is the topmost one and no popup menu is open, closes it without action.
//
// Dialog state lives in an optional member of App; host_modal_state takes it
// out for the frame, lends it to the body and puts it back unless the dialog
// closed or confirmed.

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "ui/window_port.hpp"

namespace tovik::ui {

// Fresh for each showing; the body sets them.
struct ModalFlags {
    bool close = false;    // the body's cancel button or close control
    bool confirm = false;  // the body's confirm button
    bool action = false;   // a third action, for the dialogs that have one
};

// Centred on the window, or with the dialog's centre at a given point.
struct ModalPlacement {
    std::optional<Vec2f> centre;
    static ModalPlacement centred() { return {}; }
    static ModalPlacement centred_at(Vec2f point) { return {point}; }
};

struct ModalOutcome {
    ModalFlags flags;
    bool should_close = false;  // backdrop click or Escape
    // Where the content went this frame (empty on the frame it first appears,
    // while the toolkit measures it).
    RectF content_rect;
};

// Shows one dialog for one frame. `id` is the dialog's own fixed id; no two
// dialogs share one. `port` supplies this frame's Escape presses.
ModalOutcome host_modal_dialog(WindowPort& port, std::string_view id, ModalPlacement placement,
                               const std::function<void(ModalFlags&)>& body);

// The whole pattern for a dialog whose state is `member`: nothing when it is
// empty; otherwise the state is taken out, shown, and then dropped (close,
// backdrop, Escape), handed to `on_confirm` (confirm or the third action; the
// dialog closes whatever the action does), or put back with the body's edits.
template <typename State, typename Body, typename OnConfirm>
ModalOutcome host_modal_state(WindowPort& port, std::optional<State>& member, std::string_view id,
                              ModalPlacement placement, Body&& body, OnConfirm&& on_confirm) {
    if (!member) return {};
    State state = std::move(*member);
    member.reset();
    ModalOutcome outcome =
        host_modal_dialog(port, id, placement, [&](ModalFlags& flags) { body(state, flags); });
    if (outcome.flags.close || outcome.should_close) return outcome;
    if (outcome.flags.confirm || outcome.flags.action) {
        on_confirm(std::move(state), outcome.flags);
        return outcome;
    }
    member = std::move(state);
    return outcome;
}

}  // namespace tovik::ui
