/*
 * Locates preferences.json in the platform data folder, with HOME and USERPROFILE as candidate
 * variables, or returns a fixed failure text.
 */
#include "settings/settings.hpp"

#include "platform/data_dir.hpp"

namespace tovik {

Result<std::string> preferences_file_path() {
    std::optional<std::string> path = platform::data_file_path("preferences.json", {"HOME", "USERPROFILE"});
    if (!path) return Failure{"无法定位用户配置目录"};
    return *path;
}

}  // namespace tovik
