#pragma once
// Large repositories for the benchmarks, generated reproducibly with
// `git fast-import` once and kept in a cache folder outside the source tree
// (${XDG_CACHE_HOME:-$HOME/.cache}/tovik-bench/), so every later benchmark
// run reuses them.

#include <filesystem>
#include <string>

namespace tovik::bench {

struct RepoShape {
    std::string name;       // folder name in the cache; change it when the shape changes
    int commits = 0;        // about this many, merges included
    int files = 0;          // tracked files, spread over `dirs` folders
    int dirs = 0;
    int branches = 0;       // local branches, "main" first; each has its remote-tracking twin
    int tag_every = 0;      // an annotated tag on every n-th commit of main (0: none)
    int authors = 0;        // distinct authors
    int merge_one_in = 0;   // a branch commit is a merge into main once in this many
    int remote_own = 0;     // commits only on origin/main (forked a little before main's tip)
};

// Shaped like a clone of git.git: about 85,000 commits, 4,000 files, 1,500
// authors, 900 tags, 12 branches and many merges.
RepoShape git_sized_shape();
// 1,000,000 commits with merges and 20 branches.
RepoShape million_shape();

// The cache folder.
std::filesystem::path bench_cache_dir();

// The repository of `shape` in the cache, generated first when missing
// (which takes minutes for the big ones). Its working tree is reset to main's
// tip without untracked files before it is returned. Throws
// std::runtime_error on failure.
std::filesystem::path cached_repo(const RepoShape& shape);

// The environment every benchmark runs git with: no system or global
// configuration of this machine.
void isolate_git_configuration();

}  // namespace tovik::bench
