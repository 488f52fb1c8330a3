#pragma once
// The folder deletion inside the frame: taking in the check's and the
// deletion's answers, the follow-up work after a deletion (the recent list,
// the bindings, the open repository), the close of the main window while a
// deletion runs, and the dialog's answer after its frame.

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

// A destructive local operation is carrying out its work, so the program
// must not end now: a folder deletion or a rollback that runs.
bool destructive_task_running(const App& app);

// The dialog's answer after its frame. `task` is the task the dialog was
// shown with (taken out of the App for the frame); it is put back unless
// the dialog closed it. Close is ignored while the deletion runs; a start is
// honoured only when every condition of the confirmation holds.
void settle_folder_delete_window(App& app, FolderDeleteTask task, bool close, bool start, Instant now);

}  // namespace tovik
