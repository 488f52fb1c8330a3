/*
 * Compares two scopes and checks a scope against a snapshot: same_history_scope ignores the name
 * for all branches, and snapshot_has_branch tells whether a scope's branch still has a tip.
 */
#include "history/history_scope.hpp"


namespace tovik {

bool same_history_scope(const HistoryScope& a, const HistoryScope& b) {
    if (a.kind != b.kind) return false;
    return a.kind == HistoryScope::Kind::AllBranches || a.name == b.name;
}

bool snapshot_has_branch(const HistoryScope& scope, const RepoSnapshot& snapshot, bool show_remote_branches) {
    switch (scope.kind) {
        case HistoryScope::Kind::AllBranches: return true;
        case HistoryScope::Kind::LocalBranch: return snapshot.local_branch_oids.contains(scope.name);
        case HistoryScope::Kind::RemoteBranch:
            return show_remote_branches && snapshot.remote_branch_oids.contains(scope.name);
    }
    return false;
}

}  // namespace tovik
