// Frame steps of features that arrive later: the rollback and folder-deletion
// tasks and the recent list's background fetches and counts. Until those
// features exist there is nothing for these steps to advance.
#include "app/frame.hpp"

namespace tovik {

void advance_rollback_task(App&, FrameContext&) {}
void advance_folder_delete_task(App&, FrameContext&) {}
void refuse_close_during_task(App&, FrameContext&) {}

}  // namespace tovik
