#pragma once
// The answer of a feature that this build does not provide yet.

#include <string_view>

namespace tovik {

inline constexpr std::string_view kNotYetProvided = "此功能尚未提供。";

}  // namespace tovik
