#include "git/repository_layout.hpp"

#include <array>
#include <utility>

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

// The canonical folder a `.git` file or a `commondir` file points to.
std::optional<std::string> pointed_folder(std::string_view base, std::string_view text) {
    const std::string_view value = trim(text);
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

}  // namespace

std::optional<RepositoryFolders> find_repository_folders(std::string_view worktree) {
    Result<std::string> root = platform::canonical_path(worktree);
    if (!root) return std::nullopt;
    const std::string dot_git = platform::join_path(*root, ".git");
    std::optional<std::string> git_dir;
    if (platform::is_directory(dot_git)) {
        Result<std::string> canonical = platform::canonical_path(dot_git);
        if (canonical) git_dir = std::move(canonical.value());
    } else {
        constexpr std::string_view kPrefix = "gitdir:";
        Result<std::optional<std::string>> file = platform::read_file_if_exists(dot_git);
        if (file && file->has_value() && starts_with(**file, kPrefix)) {
            git_dir = pointed_folder(*root, std::string_view(**file).substr(kPrefix.size()));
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

bool git_folder_inside_never_counts(const RepositoryFolders& folders, std::string_view path) {
    std::optional<std::string_view> inside = below(folders.git_dir, path);
    if (!inside) inside = below(folders.common_dir, path);
    if (!inside) return false;
    const std::string_view first = first_component(*inside);
    return first == "logs" || (first == "objects" && *inside != "objects" && *inside != "objects/info");
}

}  // namespace tovik
