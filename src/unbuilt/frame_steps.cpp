// The frame step of the rollback task, which arrives later: until it exists
// there is nothing for this step to advance.
#include "app/frame.hpp"

namespace tovik {

void advance_rollback_task(App&, FrameContext&) {}

}  // namespace tovik
