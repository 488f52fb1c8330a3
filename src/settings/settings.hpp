#pragma once
// What the app layer needs of the configuration tab: the identity editor's
// helpers and the path of preferences.json.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "identity/identity_types.hpp"
#include "util/result.hpp"

namespace tovik {

// The path of preferences.json: APPDATA, else HOME, else USERPROFILE; the
// failure "无法定位用户配置目录" when none of them qualifies.
Result<std::string> preferences_file_path();

}  // namespace tovik
