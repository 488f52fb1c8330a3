#pragma once
// The background fetch of one recent repository (its worker body,
// `fetch_remote_state`, is declared with the app layer's records in
// sync_types.hpp); git/left_right_counts.hpp reads its two counts.

#include <string_view>

namespace tovik {

inline constexpr std::string_view kUnreadableCountsText = "无法解析当前分支与上游的待推送和待拉取提交数。";

}  // namespace tovik
