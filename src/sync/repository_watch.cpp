#include "sync/repository_watch.hpp"

#include <algorithm>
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

RepositoryWatch::RepositoryWatch(std::string_view worktree, platform::WatchOptions options)
    : worktree_(worktree), options_(std::move(options)) {
    start(find_layout(worktree_));
}

std::optional<RepositoryWatch::Layout> RepositoryWatch::find_layout(std::string_view worktree) {
    std::optional<RepositoryFolders> folders = find_repository_folders(worktree);
    if (!folders) return std::nullopt;
    const auto identity = [](const std::string& path) -> std::optional<platform::FileIdentity> {
        Result<platform::FileIdentity> found = platform::file_identity(path);
        if (!found) return std::nullopt;
        return found.value();
    };
    Layout layout{std::move(*folders), std::nullopt, std::nullopt, std::nullopt};
    layout.worktree = identity(layout.folders.worktree);
    layout.git_dir = identity(layout.folders.git_dir);
    layout.common_dir = identity(layout.folders.common_dir);
    return layout;
}

void RepositoryWatch::start(std::optional<Layout> layout) {
    watch_.reset();
    folders_.reset();
    roots_.clear();
    outside_.clear();
    layout_ = std::move(layout);
    if (!layout_) return;
    const RepositoryFolders& native = layout_->folders;
    RepositoryFolders folders{slashed(native.worktree), slashed(native.git_dir), slashed(native.common_dir)};
    std::vector<std::string> roots = {native.worktree};
    roots_ = {folders.worktree};
    // The git folders are watched on their own only where the working
    // tree's watch does not reach them.
    if (!below(folders.worktree, folders.common_dir)) {
        roots.push_back(native.common_dir);
        roots_.push_back(folders.common_dir);
    }
    if (!below(folders.worktree, folders.git_dir) && !below(folders.common_dir, folders.git_dir)) {
        roots.push_back(native.git_dir);
        roots_.push_back(folders.git_dir);
    }
    platform::WatchOptions options = options_;
    // Objects and logs change only together with something that counts:
    // their folders need no watch of their own.
    options.skip_inside = [roots = roots_, folders](size_t root, std::string_view path) {
        return git_folder_inside_never_counts(folders, roots[root] + "/" + std::string(path));
    };
    dot_git_ = folders.worktree + "/.git";
    commondir_file_ = folders.git_dir + "/commondir";
    folders_ = std::move(folders);
    watch_ = std::make_unique<platform::FolderWatch>(std::move(roots), std::move(options));
    list_outside_files();
}

namespace {

// Where a file leads (a link followed) and what the file system says of it
// there: a write moves its times, a link pointed elsewhere its target.
std::optional<std::pair<std::string, platform::ItemMetadata>> look_at(const std::string& path) {
    Result<std::string> target = platform::canonical_path(path);
    if (!target) return std::nullopt;
    Result<platform::ItemMetadata> metadata = platform::item_metadata_no_follow(*target);
    if (!metadata || metadata->kind == platform::FileKind::Missing) return std::nullopt;
    return std::pair{std::move(target.value()), std::move(metadata.value())};
}

}  // namespace

void RepositoryWatch::list_outside_files() {
    outside_.clear();
    // The repository's own configuration is watched with the folders, but
    // which files outside the repository git reads depends on it too.
    std::vector<std::string> files = {platform::join_path(layout_->folders.common_dir, "config"),
                                      platform::join_path(layout_->folders.git_dir, "config.worktree")};
    for (std::string& file : files_read_outside(layout_->folders)) files.push_back(std::move(file));
    for (std::string& file : files) {
        std::optional<std::pair<std::string, platform::ItemMetadata>> seen = look_at(file);
        outside_.push_back({std::move(file), std::move(seen)});
    }
}

bool RepositoryWatch::outside_files_changed() {
    const bool changed = std::any_of(outside_.begin(), outside_.end(),
                                     [](const OutsideFile& file) { return look_at(file.path) != file.seen; });
    // The list itself comes from the configurations, so a change of any of
    // them may name other files.
    if (changed) list_outside_files();
    return changed;
}

namespace {

// How often the files git reads outside the repository are read again (no
// watch covers them), and how often a watch in doubt looks whether the
// repository's folders moved.
constexpr std::chrono::seconds kOutsidePeriod{1};
constexpr std::chrono::seconds kLayoutPeriod{1};

}  // namespace

RepositoryNews RepositoryWatch::take(std::optional<std::string_view> head_ref, Instant now) {
    RepositoryNews news;
    if (!next_outside_check_) next_outside_check_ = now + kOutsidePeriod;
    if (!next_layout_check_) next_layout_check_ = now + kLayoutPeriod;
    bool layout_in_doubt = false;
    if (!watch_) {
        news.changed = news.head_changed = true;
        layout_in_doubt = true;
    } else {
        const platform::WatchReport report = watch_->take();
        news.changed = news.head_changed = report.unreliable;
        // A watch in doubt may be one whose folders went away: the
        // repository may have moved its git folder.
        layout_in_doubt = report.unreliable;
        std::string full;
        for (const platform::WatchedChange& change : report.changes) {
            full = roots_[change.root];
            if (!change.path.empty()) {
                full.push_back('/');
                full.append(change.path);
            }
            // The `.git` entry replaced (a folder by a file pointing
            // elsewhere, or the other way round) or rewritten, or a git
            // folder of its own moved or replaced: the watch may be
            // watching folders the repository no longer uses.
            if (full == dot_git_ || full == commondir_file_ || (change.root > 0 && change.path.empty())) {
                layout_in_doubt = true;
                next_layout_check_ = now;
            }
            const ChangeReach reach = change_reach(*folders_, full, head_ref);
            if (reach == ChangeReach::None) continue;
            news.changed = true;
            news.seen = true;
            if (reach == ChangeReach::Head) news.head_changed = true;
        }
    }
    if (layout_in_doubt && now >= *next_layout_check_) {
        next_layout_check_ = now + kLayoutPeriod;
        std::optional<Layout> layout = find_layout(worktree_);
        if (layout != layout_) {
            start(std::move(layout));
            news.changed = news.head_changed = news.seen = true;
            next_outside_check_ = now + kOutsidePeriod;
        }
    }
    if (layout_ && now >= *next_outside_check_) {
        next_outside_check_ = now + kOutsidePeriod;
        if (outside_files_changed()) news.changed = news.seen = true;
    }
    return news;
}

}  // namespace tovik
