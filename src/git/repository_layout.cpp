#include "git/repository_layout.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "platform/environment.hpp"
#include "platform/fs.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// `path` below `folder` ("" for the folder itself); none outside it.
std::optional<std::string_view> below(std::string_view folder, std::string_view path) {
    if (!starts_with(path, folder)) return std::nullopt;
    if (path.size() == folder.size()) return std::string_view();
    if (path[folder.size()] != '/') return std::nullopt;
    return path.substr(folder.size() + 1);
}

std::string_view first_component(std::string_view path) { return path.substr(0, path.find('/')); }

std::string_view last_component(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view without_final_line_breaks(std::string_view text) {
    while (text.ends_with('\n') || text.ends_with('\r')) text.remove_suffix(1);
    return text;
}

// The canonical folder a `.git` file or a `commondir` file points to. As
// git reads them, only the line breaks at the end go: a blank is part of a
// folder's name.
std::optional<std::string> pointed_folder(std::string_view base, std::string_view text) {
    const std::string_view value = without_final_line_breaks(text);
    if (value.empty()) return std::nullopt;
    const std::string full = platform::is_absolute_path(value) ? std::string(value) : platform::join_path(base, value);
    Result<std::string> canonical = platform::canonical_path(full);
    if (!canonical) return std::nullopt;
    return std::move(canonical.value());
}

// Files git writes for itself that no state read looks at.
constexpr std::array<std::string_view, 5> kScratchFiles = {"FETCH_HEAD", "COMMIT_EDITMSG", "gc.pid", "gc.log",
                                                           "description"};

// `path` below a git folder. `own`: the folder of this working tree (its
// HEAD counts); `common`: the one holding the refs.
ChangeReach git_folder_reach(std::string_view path, bool own, bool common, std::optional<std::string_view> head_ref) {
    if (path.empty()) return ChangeReach::State;
    // Every change git makes through a lock file ends in a rename onto the
    // file itself, which is reported on its own.
    if (ends_with(last_component(path), ".lock")) return ChangeReach::None;
    const std::string_view first = first_component(path);
    // A new object matters only once a ref points to it.
    if (first == "objects") return path == "objects/info/alternates" ? ChangeReach::State : ChangeReach::None;
    if (first == "logs" || first == "hooks") return ChangeReach::None;
    for (std::string_view scratch : kScratchFiles) {
        if (path == scratch) return ChangeReach::None;
    }
    if (own && path == "HEAD") return ChangeReach::Head;
    if (!common) return ChangeReach::State;
    if (path == "packed-refs" || first == "reftable") return ChangeReach::Head;
    // The ref itself, or a folder on its way (made, removed or renamed whole).
    if (head_ref && (path == *head_ref || (starts_with(*head_ref, path) && (*head_ref)[path.size()] == '/'))) {
        return ChangeReach::Head;
    }
    if (first == "worktrees") {
        // Another working tree's state: only its HEAD is read (the history
        // includes it), not its index.
        const std::string_view inside = path.substr(first.size() + 1);
        const size_t slash = inside.find('/');
        if (slash == std::string_view::npos) return ChangeReach::State;
        const std::string_view rest = inside.substr(slash + 1);
        if (rest == "index") return ChangeReach::None;
        return git_folder_reach(rest, false, false, std::nullopt);
    }
    return ChangeReach::State;
}

std::optional<std::string> non_empty_env(std::string_view name) {
    std::optional<std::string> value = platform::get_env(name);
    if (value && value->empty()) value.reset();
    return value;
}

std::optional<std::string> home_folder() {
    if (std::optional<std::string> home = non_empty_env("HOME")) return home;
#ifdef _WIN32
    return non_empty_env("USERPROFILE");
#else
    return std::nullopt;
#endif
}

// A path as git reads it from a configuration: "~/" is the home folder, a
// relative path is taken from the working tree.
std::optional<std::string> config_path(std::string_view value, const std::string& worktree) {
    if (value.empty()) return std::nullopt;
    if (value == "~" || starts_with(value, "~/")) {
        std::optional<std::string> home = home_folder();
        if (!home) return std::nullopt;
        return value.size() <= 2 ? *home : platform::join_path(*home, value.substr(2));
    }
    if (platform::is_absolute_path(value)) return std::string(value);
    return platform::join_path(worktree, value);
}

// The values of `key` (lowercase) in the sections named `section`
// (lowercase, a subsection in quotes allowed after it) of the configuration
// text, in order. Enough of the format for the plain `[section]` /
// `key = value` lines such settings are written as.
std::vector<std::string> section_values(std::string_view text, std::string_view section, std::string_view key) {
    std::vector<std::string> found;
    bool in_section = false;
    for (std::string_view line : split_lines(text)) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            const std::string_view header = trim(line.substr(1, close == std::string_view::npos ? 0 : close - 1));
            in_section = close != std::string_view::npos &&
                         ascii_lower(trim(header.substr(0, header.find_first_of(" \t\"")))) == section;
            if (close == std::string_view::npos) continue;
            line = trim(line.substr(close + 1));
            if (line.empty()) continue;
        }
        if (!in_section) continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (ascii_lower(trim(line.substr(0, equals))) != key) continue;
        std::string_view value = trim(line.substr(equals + 1));
        if (!value.empty() && value[0] == '"') {
            const size_t end = value.find('"', 1);
            value = value.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
        } else {
            value = trim(value.substr(0, value.find_first_of("#;")));
        }
        found.emplace_back(value);
    }
    return found;
}

// The value of `core.<key>` the configuration text sets last.
std::optional<std::string> core_setting(std::string_view text, std::string_view key) {
    std::vector<std::string> values = section_values(text, "core", key);
    if (values.empty()) return std::nullopt;
    return std::move(values.back());
}

// The files a configuration file pulls in (`include.path`, and
// `includeIf.<condition>.path` whatever its condition: a file that may be
// read is worth looking at), as git places them: "~/" is the home folder, a
// relative path is taken from the including file's folder.
std::vector<std::string> included_files(std::string_view text, const std::string& including) {
    std::vector<std::string> files;
    const std::optional<std::string> folder = platform::parent_path(including);
    if (!folder) return files;
    for (std::string_view section : {"include", "includeif"}) {
        for (const std::string& value : section_values(text, section, "path")) {
            if (std::optional<std::string> path = config_path(value, *folder)) files.push_back(std::move(*path));
        }
    }
    return files;
}

}  // namespace

std::optional<std::string_view> gitfile_target(std::string_view text) {
    constexpr std::string_view kPrefix = "gitdir: ";
    if (!text.starts_with(kPrefix)) return std::nullopt;
    const std::string_view target = without_final_line_breaks(text.substr(kPrefix.size()));
    if (target.empty()) return std::nullopt;
    return target;
}

std::optional<RepositoryFolders> find_repository_folders(std::string_view worktree) {
    Result<std::string> root = platform::canonical_path(worktree);
    if (!root) return std::nullopt;
    const std::string dot_git = platform::join_path(*root, ".git");
    std::optional<std::string> git_dir;
    if (platform::is_directory(dot_git)) {
        Result<std::string> canonical = platform::canonical_path(dot_git);
        if (canonical) git_dir = std::move(canonical.value());
    } else {
        Result<std::optional<std::string>> file = platform::read_file_if_exists(dot_git);
        if (file && file->has_value()) {
            if (std::optional<std::string_view> target = gitfile_target(**file))
                git_dir = pointed_folder(*root, *target);
        }
    }
    if (!git_dir) return std::nullopt;
    std::optional<std::string> common_dir = *git_dir;
    Result<std::optional<std::string>> common =
        platform::read_file_if_exists(platform::join_path(*git_dir, "commondir"));
    if (!common) return std::nullopt;
    if (common->has_value()) common_dir = pointed_folder(*git_dir, **common);
    if (!common_dir) return std::nullopt;
    return RepositoryFolders{std::move(root.value()), std::move(*git_dir), std::move(*common_dir)};
}

std::optional<ChangeReach> git_folder_change_reach(const RepositoryFolders& folders, std::string_view path,
                                                   std::optional<std::string_view> head_ref) {
    const bool one_folder = folders.git_dir == folders.common_dir;
    // A linked working tree's own folder lies inside the common one.
    if (std::optional<std::string_view> inside = below(folders.git_dir, path)) {
        return git_folder_reach(*inside, true, one_folder, head_ref);
    }
    if (std::optional<std::string_view> inside = below(folders.common_dir, path)) {
        return git_folder_reach(*inside, false, true, head_ref);
    }
    return std::nullopt;
}

std::vector<std::string> files_read_outside(const RepositoryFolders& folders) {
    std::vector<std::string> configs;
    if (std::optional<std::string> system = non_empty_env("GIT_CONFIG_SYSTEM")) {
        configs.push_back(std::move(*system));
    } else if (!non_empty_env("GIT_CONFIG_NOSYSTEM")) {
#ifndef _WIN32
        configs.push_back("/etc/gitconfig");
#endif
    }
    const std::optional<std::string> home = home_folder();
    std::optional<std::string> xdg = non_empty_env("XDG_CONFIG_HOME");
    if (!xdg && home) xdg = platform::join_path(*home, ".config");
    std::optional<std::string> xdg_git;
    if (xdg) xdg_git = platform::join_path(*xdg, "git");
    if (std::optional<std::string> global = non_empty_env("GIT_CONFIG_GLOBAL")) {
        configs.push_back(std::move(*global));
    } else {
        if (xdg_git) configs.push_back(platform::join_path(*xdg_git, "config"));
        if (home) configs.push_back(platform::join_path(*home, ".gitconfig"));
    }
    std::optional<std::string> excludes;
    std::optional<std::string> attributes;
    if (xdg_git) {
        excludes = platform::join_path(*xdg_git, "ignore");
        attributes = platform::join_path(*xdg_git, "attributes");
    }
    // The repository's own configuration is watched with it, but the files
    // it names may lie anywhere. Included files are read in their place, as
    // git reads them, and looked at like the global ones: git's own depth
    // limit, and a file included twice read once.
    constexpr size_t kMostConfigFiles = 64;
    std::vector<std::string> read = configs;
    read.push_back(platform::join_path(folders.common_dir, "config"));
    read.push_back(platform::join_path(folders.git_dir, "config.worktree"));
    std::vector<std::string> included;
    const auto apply = [&](const auto& self, const std::string& config, int depth) -> void {
        Result<std::optional<std::string>> text = platform::read_file_if_exists(config);
        if (!text || !text->has_value()) return;
        // An included file's settings outrank the including file's: read
        // after all of them, which is close enough to know what to look at.
        if (std::optional<std::string> value = core_setting(**text, "excludesfile")) {
            excludes = config_path(*value, folders.worktree);
        }
        if (std::optional<std::string> value = core_setting(**text, "attributesfile")) {
            attributes = config_path(*value, folders.worktree);
        }
        if (depth >= 10) return;
        for (std::string& file : included_files(**text, config)) {
            if (included.size() >= kMostConfigFiles) return;
            if (std::find(included.begin(), included.end(), file) != included.end()) continue;
            included.push_back(file);
            self(self, file, depth + 1);
        }
    };
    for (const std::string& config : read) apply(apply, config, 0);
    std::vector<std::string> files = std::move(configs);
    files.insert(files.end(), std::make_move_iterator(included.begin()), std::make_move_iterator(included.end()));
    if (excludes) files.push_back(std::move(*excludes));
    if (attributes) files.push_back(std::move(*attributes));
    return files;
}

bool git_folder_inside_never_counts(const RepositoryFolders& folders, std::string_view path) {
    std::optional<std::string_view> inside = below(folders.git_dir, path);
    if (!inside) inside = below(folders.common_dir, path);
    if (!inside) return false;
    const std::string_view first = first_component(*inside);
    return first == "logs" || (first == "objects" && *inside != "objects" && *inside != "objects/info");
}

}  // namespace tovik
