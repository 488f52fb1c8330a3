#pragma once
// The background fetch of one recent repository (its worker body,
// `fetch_remote_state`, is declared with the app layer's records in
// sync_types.hpp) and the reading of its two counts.

#include <optional>
#include <string_view>

#include "sync/sync_types.hpp"

namespace tovik {

inline constexpr std::string_view kUnreadableCountsText = "无法解析当前分支与上游的待推送和待拉取提交数。";

// The output of `git rev-list --left-right --count`: exactly two unsigned
// decimal numbers (ahead, then behind), each shown as at most 4294967295.
// None for anything else.
std::optional<AheadBehind> parse_left_right_counts(std::string_view output);

}  // namespace tovik
