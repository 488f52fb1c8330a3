/*
 * Derives per-user data and cache folders from environment variables, each looked up through an
 * injectable lookup so tests can supply values. A variable qualifies only when it holds an
 * absolute path, and each folder tries its variables in a fixed order, taking the first that
 * qualifies.
 */
#include "platform/data_dir.hpp"

#include "platform/environment.hpp"
#include "platform/fs.hpp"

namespace tovik::platform {

std::optional<std::string> absolute_env_folder(std::string_view name, const EnvLookup& lookup) {
    std::optional<std::string> value = lookup(name);
    // An unset, empty or relative value all read as none, so callers skip to the next variable.
    if (!value || value->empty() || !is_absolute_path(*value)) return std::nullopt;
    return value;
}

std::optional<std::string> data_folder(std::initializer_list<std::string_view> home_variables,
                                       const EnvLookup& lookup) {
    // APPDATA wins over every home variable wherever it is set, not only on Windows.
    if (std::optional<std::string> appdata = absolute_env_folder("APPDATA", lookup)) {
        return join_path(*appdata, "tovik");
    }
    // Tried in the caller's order; an empty list leaves APPDATA as the only source.
    for (std::string_view name : home_variables) {
        if (std::optional<std::string> home = absolute_env_folder(name, lookup)) {
            return join_path(join_path(*home, ".config"), "tovik");
        }
    }
    return std::nullopt;
}

std::optional<std::string> data_folder(std::initializer_list<std::string_view> home_variables) {
    return data_folder(home_variables, [](std::string_view name) { return get_env(name); });
}

std::optional<std::string> cache_folder(const EnvLookup& lookup) {
    if (std::optional<std::string> local = absolute_env_folder("LOCALAPPDATA", lookup)) {
        return join_path(*local, "tovik");
    }
    // Example: with LOCALAPPDATA unset and XDG_CACHE_HOME "/c", the folder is "/c/tovik" and HOME
    // is never read.
    if (std::optional<std::string> cache = absolute_env_folder("XDG_CACHE_HOME", lookup)) {
        return join_path(*cache, "tovik");
    }
    if (std::optional<std::string> home = absolute_env_folder("HOME", lookup)) {
        return join_path(join_path(*home, ".cache"), "tovik");
    }
    return std::nullopt;
}

std::optional<std::string> cache_folder() {
    return cache_folder([](std::string_view name) { return get_env(name); });
}

std::optional<std::string> data_file_path(std::string_view name,
                                          std::initializer_list<std::string_view> home_variables) {
    std::optional<std::string> folder = data_folder(home_variables);
    // No qualifying variable gives no path rather than a relative one.
    if (!folder) return std::nullopt;
    return join_path(*folder, name);
}

}  // namespace tovik::platform
