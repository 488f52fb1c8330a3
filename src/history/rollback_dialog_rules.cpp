/*
 * Decides the rollback dialog's step progression and confirmation, builds its result text, and
 * sizes it: the step index and tick boxes in RollbackConfirmation gate each forward click, and
 * only rollback_confirmed lets execution start.
 */
#include "history/rollback_dialog_rules.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tovik {

std::string rollback_typed_prefix_wanted(const RollbackPlan& plan) { return plan.target_id.substr(0, 12); }

// Every step value above 1 is judged by the third step's rule.
bool rollback_step_enabled(const RollbackConfirmation& c) {
    switch (c.step) {
        case 0: return c.reviewed;
        case 1: return c.reviewed && c.understood;
        default:
            return c.reviewed && c.understood && c.typed_branch == c.plan.branch &&
                   c.typed_prefix == rollback_typed_prefix_wanted(c.plan);
    }
}

void advance_rollback_step(RollbackConfirmation& c) {
    if (c.step == 0 && c.reviewed) {
        c.step = 1;
    } else if (c.step == 1 && c.reviewed && c.understood) {
        // Entering the third step always starts with empty boxes, so nothing typed earlier can
        // satisfy it.
        c.typed_branch.clear();
        c.typed_prefix.clear();
        c.step = 2;
    }
}

bool rollback_confirmed(const RollbackConfirmation& c) { return c.step == 2 && rollback_step_enabled(c); }

std::string rollback_success_message(const RollbackOutcome& outcome) {
    std::string message = fmt::format("本地仓库已回退到 {}。\n仓库目录：{}\n回退前提交：{}\n", outcome.target_id,
                                      outcome.root, outcome.previous_head_id);
    if (outcome.backup_branch) {
        message += fmt::format(
            "\n备份位置：原仓库内的本地分支（不是另建的仓库或文件夹）\n左侧“本地分支”中的备份分支：{}\n单击备份分支可查看原提交。",
            *outcome.backup_branch);
    } else {
        message += "\n按你的选择，本次未创建备份分支。原提交可能无法再找回。";
    }
    message += "\n\n远程仓库未修改。不要为了同步而强制推送。";
    return message;
}

float rollback_dialog_width(float screen_width) {
    // For a 1000-point screen the width is min(940, 560) = 560; for a 500-point screen it is 440.
    const float snapped = std::round(screen_width * 32.0f) / 32.0f;
    return std::min(snapped - 60.0f, 560.0f);
}

}  // namespace tovik
