/*
 * Derives the push dialog's per-frame values from a PushPlan. Each check first keeps only the
 * checked target rows through selected_push_targets from the plan module, then tests them, counts
 * them or joins their names.
 */
#include "sync/push_dialog_rules.hpp"

#include <algorithm>
#include <vector>

#include "sync/push_plan.hpp"
#include "util/text.hpp"

namespace tovik {

// Leaves a 48-pixel margin held between 360 and 720: a 1000-wide window gives 720, a 600-wide one
// 552, and a 300-wide one 360.
float push_dialog_width(float display_width) { return std::clamp(display_width - 48.0f, 360.0f, 720.0f); }

bool upstream_only(const PushPlan& plan) {
    const std::vector<PushTarget> chosen = selected_push_targets(plan.targets);
    return chosen.size() == 1 && plan.upstream && chosen.front().tracking_name == *plan.upstream;
}

bool chosen_targets_have_head(const PushPlan& plan) {
    const std::vector<PushTarget> chosen = selected_push_targets(plan.targets);
    return !chosen.empty() &&
           std::all_of(chosen.begin(), chosen.end(), [&](const PushTarget& t) { return t.oid == plan.head_oid; });
}

std::string chosen_target_names(const PushPlan& plan) {
    std::vector<std::string> names;
    for (const PushTarget& target : selected_push_targets(plan.targets)) names.push_back(target.tracking_name);
    return join(names, "、");
}

size_t selective_checked_count(const SelectivePushPlan& part) { return checked_commit_ids(part.commits).size(); }

}  // namespace tovik
