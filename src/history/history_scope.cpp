#include "history/history_scope.hpp"


namespace tovik {

bool same_history_scope(const HistoryScope& a, const HistoryScope& b) {
    if (a.kind != b.kind) return false;
    return a.kind == HistoryScope::Kind::AllBranches || a.name == b.name;
}

}  // namespace tovik
