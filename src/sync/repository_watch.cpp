#include "sync/repository_watch.hpp"

#include <utility>

#include "platform/fs.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

std::string slashed(std::string path) {
    for (char& c : path) {
        if (platform::is_separator(c)) c = '/';
    }
    return path;
}

// `path` below `folder` ("" for the folder itself); none outside it.
std::optional<std::string_view> below(std::string_view folder, std::string_view path) {
    if (!starts_with(path, folder)) return std::nullopt;
    if (path.size() == folder.size()) return std::string_view();
    if (path[folder.size()] != '/') return std::nullopt;
    return path.substr(folder.size() + 1);
}

}  // namespace

ChangeReach change_reach(const RepositoryFolders& folders, std::string_view path,
                         std::optional<std::string_view> head_ref) {
    return git_folder_change_reach(folders, path, head_ref).value_or(ChangeReach::State);
}

RepositoryWatch::RepositoryWatch(std::string_view worktree, platform::WatchOptions options) {
    std::optional<RepositoryFolders> native = find_repository_folders(worktree);
    if (!native) return;
    RepositoryFolders folders{slashed(native->worktree), slashed(native->git_dir), slashed(native->common_dir)};
    std::vector<std::string> roots = {native->worktree};
    roots_ = {folders.worktree};
    // The git folders are watched on their own only where the working
    // tree's watch does not reach them.
    if (!below(folders.worktree, folders.common_dir)) {
        roots.push_back(native->common_dir);
        roots_.push_back(folders.common_dir);
    }
    if (!below(folders.worktree, folders.git_dir) && !below(folders.common_dir, folders.git_dir)) {
        roots.push_back(native->git_dir);
        roots_.push_back(folders.git_dir);
    }
    // Objects and logs change only together with something that counts:
    // their folders need no watch of their own.
    options.skip_inside = [roots = roots_, folders](size_t root, std::string_view path) {
        return git_folder_inside_never_counts(folders, roots[root] + "/" + std::string(path));
    };
    folders_ = std::move(folders);
    watch_ = std::make_unique<platform::FolderWatch>(std::move(roots), std::move(options));
}

RepositoryNews RepositoryWatch::take(std::optional<std::string_view> head_ref) {
    RepositoryNews news;
    if (!watch_) {
        news.changed = news.head_changed = true;
        return news;
    }
    const platform::WatchReport report = watch_->take();
    news.changed = news.head_changed = report.unreliable;
    std::string full;
    for (const platform::WatchedChange& change : report.changes) {
        full = roots_[change.root];
        if (!change.path.empty()) {
            full.push_back('/');
            full.append(change.path);
        }
        const ChangeReach reach = change_reach(*folders_, full, head_ref);
        if (reach == ChangeReach::None) continue;
        news.changed = true;
        news.seen = true;
        if (reach == ChangeReach::Head) news.head_changed = true;
    }
    return news;
}

}  // namespace tovik
