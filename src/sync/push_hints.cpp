/*
 * Builds the texts shown around a push from a repository snapshot or from git's failure text: a
 * refusal before the push starts, a message after it succeeds, and an explanation when the server
 * refused the update because the remote moved on. All of it is string work with fmt and runs no
 * git command.
 */
#include "sync/push_hints.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "util/text.hpp"

namespace tovik {

void append_in_sync_note(std::string& text) { text += kInSyncNote; }

std::optional<std::string> push_preflight_message(const RepoSnapshot& snapshot) {
    // Unknown counts, no upstream, or an unnamed or detached HEAD give no hint, so the push goes
    // ahead.
    if (!snapshot.has_ahead_behind || !snapshot.upstream || snapshot.head.empty() || snapshot.head == "(detached)")
        return std::nullopt;
    const uint32_t ahead = snapshot.ahead;
    const uint32_t behind = snapshot.behind;
    const size_t changed = snapshot.entries.size();
    if (ahead > 0 && behind > 0) {
        return fmt::format("当前有 {} 个本地提交待推送，但远程也有 {} 个新提交。请先拉取并处理可能的冲突，再推送。",
                           ahead, behind);
    }
    // Ahead with nothing behind is the only case that passes here; from this line on nothing is
    // ahead.
    if (ahead > 0) return std::nullopt;
    std::string text = "当前分支没有待推送的本地提交。";
    if (behind > 0) {
        text += fmt::format("远程有 {} 个新提交尚未拉取，请先点击“拉取”。", behind);
    } else if (changed == 0) {
        append_in_sync_note(text);
    }
    // Example: ahead 0, behind 2 and 3 changed files give the no-commit line, the pull line and
    // the uncommitted-files line; the in-sync note appears only when both the behind count and the
    // file count are zero.
    if (changed > 0) text += fmt::format("工作区还有 {} 个未提交文件；请先暂存并提交修改，再推送。", changed);
    return text;
}

std::string push_success_hint(std::string_view branch, std::string_view remote, std::string_view remote_branch,
                              bool set_upstream) {
    if (set_upstream) {
        return fmt::format("已将本地分支“{}”推送到“{}/{}”，并设为它的上游分支；之后的拉取和推送都以它为准。", branch,
                           remote, remote_branch);
    }
    return fmt::format("已将本地分支“{}”推送到“{}/{}”。", branch, remote, remote_branch);
}

bool is_push_rejected_as_behind(std::string_view failure_text) {
    // git marks a refused ref "! [rejected]" and says why in brackets; a hook
    // or a protected branch shows as "[remote rejected]" instead, which
    // pulling would not cure.
    static constexpr std::array<std::string_view, 4> kMarkers = {"[rejected]", "(fetch first)", "(non-fast-forward)",
                                                                 "updates were rejected because"};
    // Lower-cased so that the lowercase markers match whatever case git printed them in.
    const std::string lower = ascii_lower(failure_text);
    return std::any_of(kMarkers.begin(), kMarkers.end(),
                       [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

std::string diagnose_push_failure(std::string_view failure_text) {
    if (!is_push_rejected_as_behind(failure_text)) return std::string(failure_text);
    return fmt::format(
        "推送被拒绝：远程分支已有本地没有的新提交，可能有人先推送了。\n请先点击“拉取”取回远程提交并处理可能的冲突，"
        "再推送；不要强制推送，以免覆盖别人的提交。\n\n{}",
        failure_text);
}

}  // namespace tovik
