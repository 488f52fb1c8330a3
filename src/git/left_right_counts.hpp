#pragma once
// The two counts of `git rev-list --left-right --count A...B`: the commits
// only on the left side and those only on the right.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovik {

// Ahead and behind of the current branch against its upstream.
struct AheadBehind {
    uint32_t ahead = 0;
    uint32_t behind = 0;
};

// The output of `git rev-list --left-right --count`: exactly two unsigned
// decimal numbers (ahead, then behind), each shown as at most 4294967295.
// None for anything else.
std::optional<AheadBehind> parse_left_right_counts(std::string_view output);

}  // namespace tovik
