#pragma once
// A place for git runs that belong to no repository: listing a server's
// branches before a clone, probing an address. The program's working folder,
// or the temporary folder itself, may lie inside a repository, whose
// configuration git would apply (its remote sections, its rewrite rules, the
// programs it names); in a folder of this kind git finds none.

#include <string>
#include <string_view>

#include "git/git_runner.hpp"
#include "util/result.hpp"

namespace tovik {

// The name every such folder starts with, in the temporary folder; those a
// crash left behind are removed at the next start.
inline constexpr std::string_view kOutsideFolderPrefix = "tovik-ls-remote-";

class OutsideRepository {
public:
    // A new private, empty folder in the temporary folder.
    static Result<OutsideRepository> make();

    OutsideRepository(OutsideRepository&& other) noexcept;
    OutsideRepository& operator=(OutsideRepository&&) = delete;
    OutsideRepository(const OutsideRepository&) = delete;
    OutsideRepository& operator=(const OutsideRepository&) = delete;
    // Removes the folder and whatever a run left in it.
    ~OutsideRepository();

    const std::string& folder() const { return folder_; }

    // For every run in the folder, and inherited by git's own children:
    // GIT_DIR naming the folder, so that git sees no repository at all, and
    // the stop of repository_search_stops_at for children that drop GIT_DIR.
    const EnvPairs& env() const { return env_; }

private:
    OutsideRepository(std::string folder, EnvPairs env) : folder_(std::move(folder)), env_(std::move(env)) {}

    std::string folder_;
    EnvPairs env_;
};

// GIT_CEILING_DIRECTORIES naming the parent of `folder`, so that git's search
// for a repository ends at `folder`; empty when `folder` has no parent or
// when the parent's path holds the list separator (":", on Windows ";"),
// where git would split it into other folders.
EnvPairs repository_search_stops_at(std::string_view folder);

}  // namespace tovik
