// Frame steps of features that arrive later: the rollback task and the
// recent list's background fetches and counts. Until those features exist
// there is nothing for these steps to advance.
#include "app/frame.hpp"

namespace tovik {

void advance_rollback_task(App&, FrameContext&) {}
void run_recent_background_work(App&, FrameContext&) {}

}  // namespace tovik
