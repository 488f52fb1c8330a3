#pragma once
// Taking in what another instance of the program saved to a shared file.
// `base` is the list as this instance last read or wrote the file, `ours`
// the same list after one change of this instance, `theirs` the list the
// file holds now. Each record (found by its key) comes from the side that
// changed it: a record this change left alone is taken as the file has it
// (changed, added or removed by the other instance), a record only this
// change touched is taken from `ours`. A record both sides changed, to
// different values, is a conflict: the merge then gives no list, only that
// record, since taking either side would drop the other's change.

#include <optional>
#include <vector>

namespace tovik {

template <typename T>
struct ListMerge {
    std::vector<T> merged;      // theirs' order, then the records this change added; empty on a conflict
    std::optional<T> conflict;  // as ours has it, or as base had it when ours removed it
};

template <typename T, typename SameKey>
ListMerge<T> merge_lists(const std::vector<T>& base, const std::vector<T>& ours, const std::vector<T>& theirs,
                         SameKey same_key) {
    auto find = [&](const std::vector<T>& list, const T& key) -> const T* {
        for (const T& item : list) {
            if (same_key(item, key)) return &item;
        }
        return nullptr;
    };
    auto same = [](const T* a, const T* b) { return a ? b && *a == *b : !b; };

    ListMerge<T> out;
    for (const T& their : theirs) {
        const T* before = find(base, their);
        const T* mine = find(ours, their);
        if (same(mine, before)) {
            out.merged.push_back(their);
        } else if (same(&their, before) || same(mine, &their)) {
            if (mine) out.merged.push_back(*mine);
        } else {
            out.conflict = mine ? *mine : *before;
            out.merged.clear();
            return out;
        }
    }
    for (const T& mine : ours) {
        if (find(theirs, mine)) continue;
        const T* before = find(base, mine);
        if (!before) {
            out.merged.push_back(mine);
        } else if (!(*before == mine)) {
            // The other instance removed what this change altered.
            out.conflict = mine;
            out.merged.clear();
            return out;
        }
    }
    return out;
}

}  // namespace tovik
