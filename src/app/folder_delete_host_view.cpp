/*
 * Hosts the two folder-deletion dialogs as centred modals and passes each frame's clicks to the
 * settling functions. The deletion task is moved out of the App for the frame, so the view draws a
 * local task and settle_folder_delete_window decides what goes back. The interrupted-deletion
 * dialog shows the front of the queue and stays hidden while any deletion task exists.
 */
#include "app/folder_delete_host_view.hpp"

#include <chrono>
#include <utility>

#include <imgui.h>

#include "app/app.hpp"
#include "app/folder_delete_actions.hpp"
#include "folder_delete/folder_delete_view.hpp"
#include "ui/modal_host.hpp"

namespace tovik {

void host_folder_delete_window(App& app, WindowPort& port) {
    if (std::holds_alternative<std::monostate>(app.folder_delete.folder_delete_task)) return;
    FolderDeleteTask task = std::move(app.folder_delete.folder_delete_task);
    // The moved-from variant is reset explicitly, so the App holds monostate until settling.
    app.folder_delete.folder_delete_task = std::monostate{};
    const float width = delete_folder_dialog_width(ImGui::GetIO().DisplaySize.x);
    bool close = false;
    bool start = false;
    const ui::ModalOutcome outcome =
        ui::host_modal_dialog(port, "delete-folder", ui::ModalPlacement::centred(),
                              [&](ui::ModalFlags&) { show_delete_folder_window(task, width, close, start); });
    settle_folder_delete_window(app, std::move(task), close || outcome.should_close, start,
                                std::chrono::steady_clock::now());
}

void host_interrupted_deletion_window(App& app, WindowPort& port) {
    const auto& state = app.folder_delete;
    if (state.interrupted_deletions.empty() || !std::holds_alternative<std::monostate>(state.folder_delete_task))
        return;
    const float width = delete_folder_dialog_width(ImGui::GetIO().DisplaySize.x);
    InterruptedDeletionClicks clicks;
    const ui::ModalOutcome outcome =
        ui::host_modal_dialog(port, "interrupted-deletion", ui::ModalPlacement::centred(), [&](ui::ModalFlags&) {
            show_interrupted_deletion_dialog(state.interrupted_deletions.front(), state.interrupted_step,
                                             state.interrupted_deletions.size() - 1, width, clicks);
        });
    settle_interrupted_deletion_window(app, clicks, outcome.should_close, std::chrono::steady_clock::now());
}

}  // namespace tovik
