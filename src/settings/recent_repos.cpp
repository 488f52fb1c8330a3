/*
 * Reads and writes the list of recently opened repository folders as a JSON array of path strings.
 * Loading tells an absent file, which gives an empty list, from one that cannot be read or parsed,
 * which is marked damaged. A damaged file can be renamed aside before saving. Saving writes the
 * whole list through a temporary file and an atomic replace. Helpers add an opened folder only
 * when no entry names the same folder, and add back bound repository folders missing from the
 * list.
 */
#include "settings/recent_repos.hpp"

#include <atomic>
#include <optional>

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {
// Combined with the process id, this keeps every temporary name unique within the process, even
// when saves run at once.
std::atomic<uint64_t> g_temp_counter{0};
}  // namespace

std::string recent_repos_path(const platform::EnvLookup& lookup) {
    std::optional<std::string> folder = platform::data_folder({"USERPROFILE", "HOME"}, lookup);
    // Without a data folder the file goes under ./.config/tovik, relative to the current folder.
    if (!folder) folder = platform::join_path(platform::join_path(".", ".config"), "tovik");
    return platform::join_path(*folder, "repositories.json");
}

std::string recent_repos_path() {
    return recent_repos_path([](std::string_view name) { return platform::get_env(name); });
}

namespace {

// None when the text as a whole is not a list of strings.
std::optional<std::vector<std::string>> parse_recent_file(std::string_view text) {
    // Text that is not valid UTF-8 counts as damaged, the same as bad JSON or a non-list root.
    if (!is_valid_utf8(text)) return std::nullopt;
    Result<json::Document> doc = json::parse(text);
    if (!doc) return std::nullopt;
    json::Reader reader(*doc);
    Result<std::vector<std::string>> entries = reader.string_list(doc->root());
    if (!entries) return std::nullopt;
    std::vector<std::string> kept;
    for (std::string& entry : *entries) {
        // Unusable entries are dropped one by one; they do not make the whole file damaged.
        if (trim(entry).empty()) continue;
        if (!platform::is_absolute_path(entry)) continue;
        if (!platform::final_component(entry)) continue;
        kept.push_back(std::move(entry));
    }
    return kept;
}

}  // namespace

std::vector<std::string> parse_recent_repositories(std::string_view text) {
    return parse_recent_file(text).value_or(std::vector<std::string>());
}

RecentReposLoad load_recent_repositories(const std::string& path) {
    RecentReposLoad load;
    Result<std::optional<std::string>> bytes = platform::read_file_if_exists(path);
    // Only a successful read that found no file gives an empty, undamaged list; a read error sets
    // damaged like a parse failure.
    if (bytes && !bytes->has_value()) return load;
    std::optional<std::vector<std::string>> entries;
    if (bytes) entries = parse_recent_file(**bytes);
    if (entries) {
        load.entries = std::move(*entries);
    } else {
        load.damaged = true;
    }
    return load;
}

Result<std::optional<std::string>> set_aside_damaged_recent_file(const std::string& path) {
    // Far more than anyone keeps; the bound only stops a folder that refuses
    // every name from turning this into an endless loop.
    constexpr int kMaxNames = 10000;
    // Tries "{path}.damaged-1", then -2 and on, stopping at the first name the rename may take
    // without replacing a file.
    for (int n = 1; n <= kMaxNames; ++n) {
        const std::string aside = fmt::format("{}.damaged-{}", path, n);
        bool name_taken = false;
        Status moved = platform::rename_no_replace(path, aside, &name_taken);
        if (moved) return std::optional<std::string>(aside);
        if (name_taken) continue;
        // The rename failed for another reason. If the file has vanished meanwhile, there is
        // nothing to set aside, so none is returned instead of an error.
        if (!platform::exists_no_follow(path)) return std::optional<std::string>();
        return Failure{moved.error()};
    }
    return Failure{fmt::format("{}.damaged-1 至 -{} 都已存在", path, kMaxNames)};
}

Result<std::string> encode_recent_repositories(const std::vector<std::string>& entries) {
    json::OrderedJson array = json::OrderedJson::array();
    for (const std::string& entry : entries) array.push_back(entry);
    return json::write_pretty(array);
}

Status save_recent_repositories(const std::string& path, const std::vector<std::string>& entries) {
    Result<std::string> bytes = encode_recent_repositories(entries);
    if (!bytes) return Failure{fmt::format("无法编码最近仓库配置：{}", bytes.error())};

    std::optional<std::string> folder = platform::parent_path(path);
    // A path with no folder part is written in the current folder.
    const std::string dir = folder && !folder->empty() ? *folder : std::string(".");
    if (Status s = platform::create_directories(dir); !s) {
        return Failure{fmt::format("无法创建最近仓库配置目录：{}", s.error())};
    }

    std::optional<std::string> name = platform::final_component(path);
    // A missing or non-UTF-8 file name falls back to a fixed one for the temporary name only; the
    // target path is unchanged.
    const std::string file_name = name && is_valid_utf8(*name) ? *name : std::string("repositories.json");
    const uint64_t n = g_temp_counter.fetch_add(1);
    // The temporary file sits beside the target, for example ".repositories.json.tmp.<pid>.<n>",
    // so the replace moves it within one folder.
    const std::string temp =
        platform::join_path(dir, fmt::format(".{}.tmp.{}.{}", file_name, platform::current_process_id(), n));

    if (std::optional<platform::ReplaceFailure> failure = platform::replace_file_atomically(path, temp, *bytes)) {
        return Failure{fmt::format("无法保存最近仓库列表：{}", failure->message)};
    }
    return ok_status();
}

bool is_same_recent_folder(std::string_view entry, std::string_view folder) {
    // Equal texts return at once; the platform's path comparisons run only when the texts differ.
    if (entry == folder) return true;
    if (platform::same_path(entry, folder)) return true;
    return platform::same_existing_path(entry, folder);
}

bool append_recent_folder(std::vector<std::string>& list, const std::string& folder) {
    for (const std::string& entry : list) {
        // The first entry naming the same folder stops the append; the list is left unchanged.
        if (is_same_recent_folder(entry, folder)) return false;
    }
    list.push_back(folder);
    return true;
}

size_t restore_recent_from_bindings(std::vector<std::string>& list, const std::vector<Binding>& bindings,
                                    const std::function<bool(const std::string&)>& is_repository) {
    size_t added = 0;
    for (const Binding& binding : bindings) {
        // Bindings whose folder is no repository, or fails to canonicalise, are skipped.
        if (!is_repository(binding.path)) continue;
        Result<std::string> canonical = platform::canonical_path(binding.path);
        if (!canonical) continue;
        bool found = false;
        // Entries are canonicalised afresh for each binding, and one that fails never matches.
        // Folders appended by earlier bindings are in the list too, so two bindings for one folder
        // add it once.
        for (const std::string& entry : list) {
            Result<std::string> entry_canonical = platform::canonical_path(entry);
            if (entry_canonical && platform::same_components(*entry_canonical, *canonical)) {
                found = true;
                break;
            }
        }
        if (found) continue;
        list.push_back(binding.path);
        ++added;
    }
    return added;
}

}  // namespace tovik
