#pragma once
// What of an open repository changed on disk, as far as its state read and
// its HEAD are concerned: the working tree and the git folders watched, the
// changes sorted by what they can make out of date; the files git reads
// outside them looked at now and then.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/repository_layout.hpp"
#include "platform/folder_watch.hpp"
#include "platform/fs.hpp"
#include "platform/item_metadata.hpp"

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
    using Instant = std::chrono::steady_clock::time_point;

    // Watches the working tree at `worktree`, its git folders and the files
    // git reads outside them. While the repository's folders cannot be
    // found, every take is a doubt.
    explicit RepositoryWatch(std::string_view worktree, platform::WatchOptions options = {});

    // What changed since the last take. `now` paces what is looked at
    // rather than watched: the files outside the repository, and where the
    // git folders are while the watch is in doubt (each about once a
    // second). A `.git` entry or git folder replaced makes a new watch.
    RepositoryNews take(std::optional<std::string_view> head_ref, Instant now);

private:
    // Where the folders are, and which folders they are: one replaced by
    // another of the same path is another repository for the watch.
    struct Layout {
        RepositoryFolders folders;  // native separators
        std::optional<platform::FileIdentity> worktree, git_dir, common_dir;
        bool operator==(const Layout&) const = default;
    };
    static std::optional<Layout> find_layout(std::string_view worktree);
    void start(std::optional<Layout> layout);
    bool outside_files_changed();

    std::string worktree_;
    platform::WatchOptions options_;
    std::optional<Layout> layout_;
    std::optional<RepositoryFolders> folders_;  // "/" separators
    std::vector<std::string> roots_;            // "/" separators
    std::unique_ptr<platform::FolderWatch> watch_;
    std::string dot_git_;         // the working tree's `.git` entry, "/" separators
    std::string commondir_file_;  // "/" separators
    // The configuration and the files read outside the repository, each
    // with where it leads and what the file system says of it there (none:
    // missing or unreadable), looked at again at a slow pace. Only a change
    // of those has the configurations read again.
    struct OutsideFile {
        std::string path;
        std::optional<std::pair<std::string, platform::ItemMetadata>> seen;
    };
    std::vector<OutsideFile> outside_;
    void list_outside_files();
    std::optional<Instant> next_outside_check_;
    std::optional<Instant> next_layout_check_;
};

}  // namespace tovik
