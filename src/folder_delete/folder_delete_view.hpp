#pragma once
// The folder-deletion dialog: the progress of the check, the three
// confirmation steps, then the progress and the outcome of the deletion.
// It edits only the confirming state of the task and reports two clicks of
// the frame; it never starts anything itself.

#include <cstddef>

#include "folder_delete/folder_delete.hpp"

namespace tovik {

// The modal content: the dialog for the task, `width` points wide.
void show_delete_folder_window(FolderDeleteTask& task, float width, bool& close, bool& start);

// The body by the task's state.
void show_delete_folder_dialog(FolderDeleteTask& task, float width, bool& close, bool& start);

// The button row of the confirmation.
void delete_folder_dialog_body(folder_delete::Confirming& confirming, bool& close, bool& start);

// The forward button of the current step, a new widget for each step.
void delete_folder_step_buttons(folder_delete::Confirming& confirming, bool& start);

// The content width: the screen width less 60 points, at most 560.
float delete_folder_dialog_width(float screen_width);

// The dialog about a deletion a killed run left in quarantine: what lies
// where and whether it is whole, then the choice, the progress and the
// outcome. `waiting` counts the ones found after it. It only reports
// clicks.
void show_interrupted_deletion_dialog(const InterruptedDeletion& found, const InterruptedDeletionStep& step,
                                      size_t waiting, float width, InterruptedDeletionClicks& clicks);

}  // namespace tovik
