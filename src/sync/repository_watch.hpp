#pragma once
// What of an open repository changed on disk, as far as its state read and
// its HEAD are concerned: the working tree and the git folders watched, the
// changes sorted by what they can make out of date.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "git/repository_layout.hpp"
#include "platform/folder_watch.hpp"

namespace tovik {

// The reach of a change of `path`, a full path with "/" separators like the
// folders': inside the git folders as git uses them, anywhere else in the
// working tree as a change of its state.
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
