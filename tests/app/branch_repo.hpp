#pragma once
// The repository the branch tests open in an App: "repo" with a first
// commit on main and a bare "remote.git" beside it as its origin. Each
// fixture adds its own branches in between and then opens the repository.

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "git/snapshot.hpp"
#include "support/test_support.hpp"

namespace tovik::test {

// `repo` with a.txt committed as "base" on main, and an empty bare
// remote.git in `dir` added as origin. Returns the base commit's id.
inline std::string init_repo_with_origin(const TempDir& dir, const fs::path& repo) {
    init_repo(repo);
    write_file(repo / "a.txt", "a\n");
    std::string base = commit_all(repo, "base");
    git(dir.path(), {"init", "-q", "--bare", "-b", "main", "remote.git"});
    git(repo, {"remote", "add", "origin", (dir / "remote.git").string()});
    return base;
}

// The App's repository state read anew from `repo`, as after a refresh.
inline void reload_repository(App& app, const fs::path& repo) {
    Result<RepoSnapshot> s = read_repo_snapshot(repo.string());
    ASSERT_TRUE(s) << s.error();
    apply_repository_snapshot(app, std::move(s.value()), false);
}

// `repo` back on main and opened in `app`.
inline void open_on_main(App& app, const TempDir& dir, const fs::path& repo) {
    git(repo, {"switch", "-q", "main"});
    // A finished job adds the folder to the recent list, saved here.
    app.recent.recent_repos_file = (dir / "repositories.json").string();
    reload_repository(app, repo);
}

}  // namespace tovik::test
