#pragma once
// The per-user data folder that holds the program's JSON files.
//
// APPDATA/tovik when APPDATA names an absolute folder; otherwise
// {HOME}/.config/tovik, where each file tries its own list of home
// variables in its own order (the recent list USERPROFILE before HOME, the
// preferences HOME before USERPROFILE, the identity and binding files HOME
// alone). An empty or relative value counts as unset: a relative data
// folder would be resolved against whatever folder the process runs in,
// which for the credential helper is a repository.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::platform {

using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The value of a variable when it is usable as a base folder.
std::optional<std::string> absolute_env_folder(std::string_view name, const EnvLookup& lookup);

// The data folder, or none when no variable qualifies.
std::optional<std::string> data_folder(std::initializer_list<std::string_view> home_variables,
                                       const EnvLookup& lookup);
std::optional<std::string> data_folder(std::initializer_list<std::string_view> home_variables);

// The per-user folder for files the program can always make again (a built
// font atlas): LOCALAPPDATA/tovik when LOCALAPPDATA names an absolute folder,
// else XDG_CACHE_HOME/tovik, else HOME/.cache/tovik; none when no variable
// qualifies.
std::optional<std::string> cache_folder(const EnvLookup& lookup);
std::optional<std::string> cache_folder();

// The file `name` in the data folder.
std::optional<std::string> data_file_path(std::string_view name,
                                          std::initializer_list<std::string_view> home_variables);

}  // namespace tovik::platform
