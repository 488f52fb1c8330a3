#pragma once
// What the push dialog works out from its plan on every frame, without the
// toolkit.

#include <string>

#include "sync/sync_types.hpp"

namespace tovik {

// The dialog's content width for a window `display_width` wide.
float push_dialog_width(float display_width);

// Exactly one target is chosen and it is the upstream: only then can the
// checked commits be pushed on their own.
bool upstream_only(const PushPlan& plan);

// At least one target is chosen and every chosen one already has HEAD.
bool chosen_targets_have_head(const PushPlan& plan);

// The tracking names of the chosen targets joined by "、".
std::string chosen_target_names(const PushPlan& plan);

// The number of checked commits of the selective part.
size_t selective_checked_count(const SelectivePushPlan& part);

}  // namespace tovik
