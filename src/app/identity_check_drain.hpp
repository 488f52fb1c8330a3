#pragma once
// Taking in the results of the remote-access checks, two steps of the frame:
// the check the user started for the open repository, bound on success, and
// the batch re-verification of the bound recent repositories, recorded only.

#include "app/frame.hpp"

namespace tovik {

struct App;

void drain_identity_check(App& app, FrameContext& frame);
void drain_recheck_results(App& app, FrameContext& frame);

}  // namespace tovik
