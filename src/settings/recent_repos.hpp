#pragma once
// The recent-repository list file, repositories.json: its path, its strict
// load, its save by atomic replace, and the rules that add an opened folder
// and restore bound folders.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/repo_bindings.hpp"
#include "platform/data_dir.hpp"
#include "util/result.hpp"

namespace tovik {

// APPDATA/tovik/repositories.json; else {USERPROFILE or HOME}/.config/tovik/
// repositories.json; else the same below the current folder.
std::string recent_repos_path();
std::string recent_repos_path(const platform::EnvLookup& lookup);

// The entries of a file's text: exactly one array of strings, or nothing at
// all. Kept, in order and unchanged: strings that are not blank, are
// absolute and have a final name component.
std::vector<std::string> parse_recent_repositories(std::string_view text);

// What start-up read from the file.
struct RecentReposLoad {
    std::vector<std::string> entries;
    // A file was there but could not be read or was not a list of strings.
    // The list starts empty without a message, and the file is moved aside
    // (set_aside_damaged_recent_file) before a save would replace it.
    bool damaged = false;
};

// The list of the file; any failure to read or parse gives an empty list.
RecentReposLoad load_recent_repositories(const std::string& path);

// Moves a damaged list file to the first free name "{path}.damaged-{n}"
// beside it (n from 1), never replacing anything; returns that name, or
// none when no file is there any more.
Result<std::optional<std::string>> set_aside_damaged_recent_file(const std::string& path);

// Writes the whole list; failures read "无法编码最近仓库配置：{}", "无法创建最近
// 仓库配置目录：{}" or "无法保存最近仓库列表：{}". The old file stays intact
// when any step fails.
Status save_recent_repositories(const std::string& path, const std::vector<std::string>& entries);

// The exact bytes written for a list.
Result<std::string> encode_recent_repositories(const std::vector<std::string>& entries);

// Whether a list entry is the same folder as an opened one: equal texts, the
// same path by the platform's rule, or both canonicalising to one path.
bool is_same_recent_folder(std::string_view entry, std::string_view folder);

// Appends `folder` when no entry is the same folder; true when it did.
bool append_recent_folder(std::vector<std::string>& list, const std::string& folder);

// Appends, as stored, each bound folder that is a repository and that no
// entry canonicalises to; returns how many were appended.
size_t restore_recent_from_bindings(std::vector<std::string>& list, const std::vector<Binding>& bindings,
                                    const std::function<bool(const std::string&)>& is_repository);

}  // namespace tovik
