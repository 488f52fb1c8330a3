// Frame steps of features that arrive later: the rollback and folder-deletion
// tasks, the identity check and the re-verification batch, and the recent
// list's background fetches and counts. Until those features exist there is
// nothing for these steps to advance.
#include "shell/frame.hpp"

namespace tovik {

void advance_rollback_task(App&, FrameContext&) {}
void advance_folder_delete_task(App&, FrameContext&) {}
void drain_identity_check(App&, FrameContext&) {}
void refuse_close_during_task(App&, FrameContext&) {}
void drain_recheck_results(App&, FrameContext&) {}
void run_recent_background_work(App&, FrameContext&) {}

}  // namespace tovik
