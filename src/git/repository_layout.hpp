#pragma once
// Where git keeps a working tree's repository on disk, and which of the
// files there can change what a state read shows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Where a working tree's repository keeps its state. Canonical paths.
struct RepositoryFolders {
    std::string worktree;
    // HEAD, the index and the rest of this working tree's own state.
    std::string git_dir;
    // Refs, packed-refs, configuration and objects; the git folder itself
    // except in a linked working tree.
    std::string common_dir;
    bool operator==(const RepositoryFolders&) const = default;
};

// The folder a `.git` file ("gitdir: {path}") names, as git reads it: only
// the line breaks at its end are taken off, since a blank at either end is
// part of a folder's name. None for any other text.
std::optional<std::string_view> gitfile_target(std::string_view text);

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

// The reach of a change of `path` inside the git folders; none when `path`
// lies outside them. Paths with "/" separators, like the folders'.
// `head_ref` is the ref HEAD names ("refs/heads/main"), none when detached.
std::optional<ChangeReach> git_folder_change_reach(const RepositoryFolders& folders, std::string_view path,
                                                   std::optional<std::string_view> head_ref);

// Whether `path` is a folder inside the git folders whose contents change
// only together with a file that counts (objects, logs), so that changes
// inside it need not be seen.
bool git_folder_inside_never_counts(const RepositoryFolders& folders, std::string_view path);

// The files outside the repository that git reads for a state read, as this
// process's environment places them: the system and global configuration,
// and the ignore and attributes files named by core.excludesFile and
// core.attributesFile in any configuration (git's defaults without one),
// and the files any configuration includes.
std::vector<std::string> files_read_outside(const RepositoryFolders& folders);

}  // namespace tovik
