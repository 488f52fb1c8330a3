/*
 * Pure checks that compare a branch dialog's stored state with the current RepoSnapshot. The fact
 * builders gather trimmed names and map lookups into small structs, and the *_enabled functions
 * combine those facts with the busy flag. Staleness rests on tip_is: a branch moved, deleted or
 * renamed since the dialog opened no longer maps to the recorded commit. A null snapshot leaves
 * every snapshot-derived fact false or empty, which keeps each confirm button disabled. Nothing
 * here changes state.
 */
#include "branches/branch_dialog_rules.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "branches/branch_names.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// A missing name and a name at another commit both give false; commit ids are compared as exact
// strings.
bool tip_is(const std::map<std::string, std::string>& tips, const std::string& name, const std::string& commit) {
    const auto it = tips.find(name);
    return it != tips.end() && it->second == commit;
}

// Without an upstream this is false.
bool is_upstream(const RepoSnapshot& snapshot, const std::string& name) {
    return snapshot.upstream && *snapshot.upstream == name;
}

}  // namespace

// For example, a 500-point screen with a cap of 480 gives 440; wider screens get the cap.
float branch_dialog_width(float screen_width, float max_width) { return std::min(screen_width - 60.0f, max_width); }

CheckoutFacts checkout_facts(const CheckoutRemoteDialog& dialog, const RepoSnapshot* snapshot) {
    CheckoutFacts facts;
    // The trimmed name is used both for the existence lookup and as the name a checkout would
    // create.
    facts.local_name = std::string(trim(dialog.local_name));
    if (snapshot) {
        facts.exists = snapshot->local_branch_oids.contains(facts.local_name);
        // This tests the remote-tracking branch, not the local one. Without a snapshot both facts
        // stay false, so neither switch nor create is offered.
        facts.unchanged = tip_is(snapshot->remote_branch_oids, dialog.remote_branch, dialog.remote_commit);
    }
    return facts;
}

// Switch needs exists and create needs !exists, so for any facts at most one of the two is
// available.
bool checkout_switch_offered(const CheckoutFacts& facts) { return facts.exists && facts.unchanged; }

bool checkout_create_enabled(const CheckoutFacts& facts, bool busy) {
    return !facts.exists && facts.unchanged && !busy && !facts.local_name.empty();
}

std::string proposed_local_name(std::string_view remote_branch, const std::vector<RemoteFetchRefspecs>& remotes) {
    Result<RemoteBranchParts> parts = split_remote_branch(remote_branch, remotes);
    // If the split fails, the result is empty and the name field starts blank.
    return parts ? std::move(parts->branch) : std::string();
}

CreateRemoteFacts create_remote_facts(const CreateRemoteBranchDialog& dialog, std::string_view repo_path,
                                      const RepoSnapshot* snapshot) {
    CreateRemoteFacts facts;
    const std::string_view name = trim(dialog.new_name);
    // An empty trimmed name is invalid before validate_branch_name is consulted.
    facts.name_valid = !name.empty() && validate_branch_name(name).ok();
    if (snapshot) {
        const std::vector<RemoteFetchRefspecs>& remotes = snapshot->remote_fetch_refspecs;
        // If the split fails, remote stays empty and tracking_name_for receives an empty remote.
        if (Result<RemoteBranchParts> parts = split_remote_branch(dialog.source_branch, remotes))
            facts.remote = std::move(parts->remote);
        // A dialog recorded in another repository can never be current, even when the commit ids
        // match.
        facts.source_current = dialog.repo_path == repo_path &&
                               tip_is(snapshot->remote_branch_oids, dialog.source_branch, dialog.source_commit);
        // When no tracking name results, target_exists stays false.
        if (Result<std::string> target = tracking_name_for(facts.remote, name, remotes))
            facts.target_exists = snapshot->remote_branch_oids.contains(target.value());
    }
    return facts;
}

bool create_remote_confirm_enabled(const CreateRemoteFacts& facts, bool busy) {
    return !busy && facts.source_current && facts.name_valid && !facts.target_exists;
}

bool set_upstream_target_current(const SetUpstreamDialog& dialog, std::string_view repo_path,
                                 const RepoSnapshot* snapshot) {
    return snapshot && dialog.repo_path == repo_path &&
           tip_is(snapshot->local_branch_oids, dialog.local_branch, dialog.local_commit) &&
           tip_is(snapshot->remote_branch_oids, dialog.remote_branch, dialog.remote_commit);
}

bool set_upstream_confirm_enabled(bool busy, bool target_current, bool acknowledged) {
    return !busy && target_current && acknowledged;
}

std::string previous_upstream_line(const std::optional<std::string>& upstream) {
    return fmt::format("原目标：{}", upstream ? *upstream : std::string("无"));
}

bool delete_target_still_valid(const BranchTargetDialog& dialog, std::string_view repo_path,
                               const RepoSnapshot* snapshot) {
    if (!snapshot || dialog.repo_path != repo_path) return false;
    // The checked-out branch cannot be deleted. For a remote-tracking branch, the current upstream
    // is the one that is protected.
    if (dialog.kind == BranchKind::Local) {
        return dialog.branch != snapshot->head &&
               tip_is(snapshot->local_branch_oids, dialog.branch, dialog.expected_commit_id);
    }
    return !is_upstream(*snapshot, dialog.branch) &&
           tip_is(snapshot->remote_branch_oids, dialog.branch, dialog.expected_commit_id);
}

bool delete_confirm_enabled(const BranchTargetDialog& dialog, bool unchanged, bool busy) {
    // name_typed is only possible for a local branch, so a remote-tracking deletion with
    // save_recovery_point set is never enabled.
    const bool name_typed = dialog.kind == BranchKind::Local && dialog.input == dialog.branch;
    return unchanged && dialog.confirmed && !busy && (!dialog.save_recovery_point || name_typed);
}

RenameFacts rename_facts(const BranchTargetDialog& dialog, std::string_view repo_path, const RepoSnapshot* snapshot) {
    RenameFacts facts;
    facts.candidate_name = std::string(trim(dialog.input));
    facts.name_valid = validate_branch_name(facts.candidate_name).ok();
    const bool local = dialog.kind == BranchKind::Local;
    if (local) facts.old_short_name = dialog.branch;
    if (snapshot) {
        if (local) {
            // The old name itself counts as taken here; rename_name_taken_shown and
            // rename_confirm_enabled exclude it by comparing with old_short_name.
            facts.name_taken = snapshot->local_branch_oids.contains(facts.candidate_name);
        } else {
            const std::vector<RemoteFetchRefspecs>& remotes = snapshot->remote_fetch_refspecs;
            // If the split fails, remote and old_short_name both stay empty.
            if (Result<RemoteBranchParts> parts = split_remote_branch(dialog.branch, remotes)) {
                facts.remote = std::move(parts->remote);
                facts.old_short_name = std::move(parts->branch);
            }
            if (Result<std::string> target = tracking_name_for(facts.remote, facts.candidate_name, remotes)) {
                facts.new_tracking_name = std::move(target.value());
                facts.name_taken = snapshot->remote_branch_oids.contains(facts.new_tracking_name);
            }
        }
        // The lookup uses the map that matches the kind, keyed by the dialog's full branch name.
        facts.unchanged = dialog.repo_path == repo_path &&
                          tip_is(local ? snapshot->local_branch_oids : snapshot->remote_branch_oids, dialog.branch,
                                 dialog.expected_commit_id);
    }
    return facts;
}

bool rename_name_taken_shown(const RenameFacts& facts) {
    // Typing the old name back hides the message, but the inequality in rename_confirm_enabled
    // still keeps confirm disabled.
    return facts.name_taken && facts.candidate_name != facts.old_short_name;
}

bool rename_confirm_enabled(const BranchTargetDialog& dialog, const RenameFacts& facts, bool busy) {
    // Remote renames also need the tick; local renames do not.
    return !busy && facts.unchanged && facts.name_valid && !facts.name_taken &&
           facts.candidate_name != facts.old_short_name && (dialog.kind == BranchKind::Local || dialog.confirmed);
}

std::pair<HistoryScope, HistoryScope> rename_scopes(const BranchTargetDialog& dialog, const RenameFacts& facts) {
    if (dialog.kind == BranchKind::Local) {
        return {HistoryScope::local(dialog.branch), HistoryScope::local(facts.candidate_name)};
    }
    // Where the remote's refspecs keep the new name; without an answer the
    // job refuses, and the scope names what the remote and name spell.
    const std::string renamed = facts.new_tracking_name.empty()
                                    ? fmt::format("{}/{}", facts.remote, facts.candidate_name)
                                    : facts.new_tracking_name;
    // The before scope uses the full remote-tracking name the dialog was opened on.
    return {HistoryScope::remote(dialog.branch), HistoryScope::remote(renamed)};
}

}  // namespace tovik
