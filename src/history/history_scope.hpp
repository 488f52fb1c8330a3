#pragma once
// Which commits the history follows, and the resets of the history view
// that the app layer and the branch lists call.

#include <cstdint>
#include <string>

#include "git/repo_types.hpp"

namespace tovik {

struct HistoryScope {
    enum class Kind : uint8_t { AllBranches = 0, LocalBranch = 1, RemoteBranch = 2 };
    Kind kind = Kind::AllBranches;
    // The branch; a remote-tracking branch as "remote/branch". Unused for
    // all branches.
    std::string name;

    static HistoryScope all() { return {}; }
    static HistoryScope local(std::string branch) { return {Kind::LocalBranch, std::move(branch)}; }
    static HistoryScope remote(std::string tracking) { return {Kind::RemoteBranch, std::move(tracking)}; }
};

// Equal kinds and, for a branch scope, byte-equal names.
bool same_history_scope(const HistoryScope& a, const HistoryScope& b);

// Whether `scope` still names a branch of the snapshot: all branches always;
// a local branch while it has a tip; a remote-tracking branch only while the
// history shows remote branches and it has a tip.
bool snapshot_has_branch(const HistoryScope& scope, const RepoSnapshot& snapshot, bool show_remote_branches);

}  // namespace tovik
