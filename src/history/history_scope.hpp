#pragma once
// Which commits the history follows, and the resets of the history view
// that the shell and the branch lists call.

#include <cstdint>
#include <string>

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

}  // namespace tovik
