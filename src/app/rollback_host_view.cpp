/*
 * Shows the rollback dialog over the window for as long as App holds a rollback task, and hands
 * its buttons to settle_rollback_window.
 */
#include "app/rollback_host_view.hpp"

#include <chrono>
#include <utility>

#include <imgui.h>

#include "app/app.hpp"
#include "app/rollback_actions.hpp"
#include "history/rollback_dialog_rules.hpp"
#include "history/rollback_view.hpp"
#include "ui/modal_host.hpp"

namespace tovik {

void show_rollback_window(App& app, WindowPort& port) {
    if (std::holds_alternative<std::monostate>(app.history.rollback_task)) return;
    // The task is taken out of App for the frame so the dialog edits a local copy;
    // settle_rollback_window puts it back or ends it.
    RollbackTask task = std::move(app.history.rollback_task);
    app.history.rollback_task = std::monostate{};
    const float width = rollback_dialog_width(ImGui::GetIO().DisplaySize.x);
    bool cancel = false;
    bool confirm = false;
    const ui::ModalOutcome outcome =
        ui::host_modal_dialog(port, "rollback", ui::ModalPlacement::centred(),
                              [&](ui::ModalFlags&) { show_rollback_dialog(task, width, cancel, confirm); });
    settle_rollback_window(app, std::move(task), cancel || outcome.should_close, confirm,
                           std::chrono::steady_clock::now());
}

}  // namespace tovik
