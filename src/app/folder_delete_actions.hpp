#pragma once
// The folder deletion inside the frame: taking in the check's and the
// deletion's answers, the follow-up work after a deletion (the recent list,
// the bindings, the open repository), the close of the main window while a
// deletion runs, and the dialog's answer after its frame.

#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/frame.hpp"
#include "app/recent_list.hpp"
#include "folder_delete/folder_delete.hpp"

namespace tovik {

// A recent entry that goes with the deleted folder: the requested path
// itself, or the folder or anything inside it in either of its forms.
bool recent_entry_deleted_with(std::string_view entry, const FolderDeletePlan& plan);

// After the deletion job sent its plan: the entries of the deleted folder
// leave the recent list (saved in any case) and their bindings go; a
// deleted open repository is closed. Returns the message for the dialog.
std::string complete_folder_deletion(App& app, const FolderDeletePlan& plan, const BindingRemover& unbind);

// Forgets a folder that is gone for good: its entries leave the recent list
// (saved in any case) and their bindings go; a deleted open repository is
// closed. Returns the notes on a failed save or unbinding, each on a line of
// its own, or nothing.
std::string forget_deleted_folder(App& app, const FolderDeletePlan& plan, const BindingRemover& unbind);

// A destructive local operation is carrying out its work, so the program
// must not end now: a folder deletion or a rollback that runs, or the
// settling of a deletion a killed run left.
bool destructive_task_running(const App& app);

// ---- Deletions a killed run left in quarantine ----

// Looks, on a worker, for the deletions a killed run left in quarantine in
// `record_folder` (the data folder when none is given); the frame takes the
// answer in and the dialog shows them one by one.
void start_interrupted_deletion_search(App& app, std::optional<std::string> record_folder = std::nullopt);

// Takes in the search's answer and the settling job's (a frame step's
// work); the job's answer ends the operation it started.
void advance_interrupted_deletions(App& app, Instant now);

// The dialog's answer after its frame (`dismissed`: Escape or a click
// outside): putting back or finishing starts the job, unless another
// operation runs; leaving it keeps the quarantine and its record for the
// next start; closing the outcome shows the next one found.
void settle_interrupted_deletion_window(App& app, const InterruptedDeletionClicks& clicks, bool dismissed, Instant now);

// The outcome's text for a job's answer; a finished deletion also leaves
// the recent list and the bindings.
std::string interrupted_deletion_outcome(App& app, const InterruptedDeletion& found, InterruptedDeletionEnd end,
                                         const BindingRemover& unbind);

// The dialog's answer after its frame. `task` is the task the dialog was
// shown with (taken out of the App for the frame); it is put back unless
// the dialog closed it. Close is ignored while the deletion runs; a start is
// honoured only when every condition of the confirmation holds.
void settle_folder_delete_window(App& app, FolderDeleteTask task, bool close, bool start, Instant now);

}  // namespace tovik
