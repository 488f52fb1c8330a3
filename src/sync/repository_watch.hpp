#pragma once
// What of an open repository changed on disk, as far as its state read and
// its HEAD are concerned: the working tree and the git folders watched, the
// changes sorted by what they can make out of date.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/folder_watch.hpp"

namespace tovik {

// Where a working tree's repository keeps its state. Canonical paths.
struct RepositoryFolders {
    std::string worktree;
    // HEAD, the index and the rest of this working tree's own state.
    std::string git_dir;
    // Refs, packed-refs, configuration and objects; the git folder itself
    // except in a linked working tree.
    std::string common_dir;
};

// Reads the `.git` folder or file of a working tree's root (and the
// `commondir` file a linked working tree has) as git does; none when the
// folders cannot be found.
std::optional<RepositoryFolders> find_repository_folders(std::string_view worktree);

// How much a change of one path can make out of date.
enum class ChangeReach {
    None,   // nothing the state read shows: objects, logs, lock files, git's own scratch files
    State,  // the working tree, the index, refs and configuration
    Head,   // also what HEAD resolves to: HEAD, `head_ref`, packed-refs
};

// `path` is a full path with "/" separators, like the folders'.
// `head_ref` is the ref HEAD names ("refs/heads/main"), none when detached.
ChangeReach change_reach(const RepositoryFolders& folders, std::string_view path,
                         std::optional<std::string_view> head_ref);

// What the watch saw since the last take.
struct RepositoryNews {
    // Something the state read shows may have changed (always while the
    // watch cannot vouch for what it saw).
    bool changed = false;
    // HEAD, the ref it names or packed-refs may have changed.
    bool head_changed = false;
    // A listed change (not a doubt) was seen: the moment to debounce from.
    bool seen = false;
};

class RepositoryWatch {
public:
    // Watches the working tree at `worktree` and its git folders. A
    // repository whose folders cannot be found is not watched: every take
    // is a doubt.
    explicit RepositoryWatch(std::string_view worktree, platform::WatchOptions options = {});

    RepositoryNews take(std::optional<std::string_view> head_ref);

private:
    std::optional<RepositoryFolders> folders_;
    std::vector<std::string> roots_;  // "/" separators
    std::unique_ptr<platform::FolderWatch> watch_;
};

}  // namespace tovik
