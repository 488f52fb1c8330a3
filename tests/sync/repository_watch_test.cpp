// Which changes on disk can make the shown state or HEAD out of date, in an
// ordinary repository and in a linked working tree.
#include "sync/repository_watch.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

struct ReachCase {
    const char* path;
    ChangeReach reach;
};

TEST(ChangeReach, SortsThePathsOfAnOrdinaryRepository) {
    const RepositoryFolders folders{"/w", "/w/.git", "/w/.git"};
    const ReachCase cases[] = {
        {"/w/src/a.c", ChangeReach::State},
        {"/w/.gitignore", ChangeReach::State},
        {"/w", ChangeReach::State},
        {"/w/.git/index", ChangeReach::State},
        {"/w/.git/config", ChangeReach::State},
        {"/w/.git/info/exclude", ChangeReach::State},
        {"/w/.git/refs/remotes/origin/main", ChangeReach::State},
        {"/w/.git/refs/heads/other", ChangeReach::State},
        {"/w/.git/refs/tags/v1", ChangeReach::State},
        {"/w/.git/shallow", ChangeReach::State},
        {"/w/.git/objects/info/alternates", ChangeReach::State},
        {"/w/.git/HEAD", ChangeReach::Head},
        {"/w/.git/packed-refs", ChangeReach::Head},
        {"/w/.git/refs/heads/topic/x", ChangeReach::Head},
        {"/w/.git/refs/heads/topic", ChangeReach::Head},
        {"/w/.git/refs/heads", ChangeReach::Head},
        {"/w/.git/reftable/tables.list", ChangeReach::Head},
        {"/w/.git/index.lock", ChangeReach::None},
        {"/w/.git/refs/heads/topic/x.lock", ChangeReach::None},
        {"/w/.git/objects/ab/cdef", ChangeReach::None},
        {"/w/.git/objects/pack/pack-1.pack", ChangeReach::None},
        {"/w/.git/logs/HEAD", ChangeReach::None},
        {"/w/.git/FETCH_HEAD", ChangeReach::None},
        {"/w/.git/COMMIT_EDITMSG", ChangeReach::None},
        {"/w/.git/gc.pid", ChangeReach::None},
        // Another working tree's HEAD is part of the history; its index is not.
        {"/w/.git/worktrees/b/HEAD", ChangeReach::State},
        {"/w/.git/worktrees/b/index", ChangeReach::None},
        {"/w/.git/worktrees/b/HEAD.lock", ChangeReach::None},
        // A folder named like the git folder's is only a prefix.
        {"/w/.gitx/HEAD", ChangeReach::State},
    };
    for (const ReachCase& c : cases) {
        EXPECT_EQ(change_reach(folders, c.path, std::string_view("refs/heads/topic/x")), c.reach) << c.path;
    }
    // Detached, no ref is HEAD's.
    EXPECT_EQ(change_reach(folders, "/w/.git/refs/heads/topic/x", std::nullopt), ChangeReach::State);
    EXPECT_EQ(change_reach(folders, "/w/.git/HEAD", std::nullopt), ChangeReach::Head);
}

TEST(ChangeReach, SortsThePathsOfALinkedWorkingTree) {
    const RepositoryFolders folders{"/b", "/main/.git/worktrees/b", "/main/.git"};
    const ReachCase cases[] = {
        {"/b/file", ChangeReach::State},
        {"/main/.git/worktrees/b/HEAD", ChangeReach::Head},
        {"/main/.git/worktrees/b/index", ChangeReach::State},
        {"/main/.git/worktrees/b/index.lock", ChangeReach::None},
        {"/main/.git/refs/heads/side", ChangeReach::Head},
        {"/main/.git/packed-refs", ChangeReach::Head},
        // The main working tree's HEAD is another tree's: part of the history.
        {"/main/.git/HEAD", ChangeReach::State},
        {"/main/.git/index", ChangeReach::State},
        {"/main/.git/config", ChangeReach::State},
        {"/main/.git/logs/refs/heads/side", ChangeReach::None},
    };
    for (const ReachCase& c : cases) {
        EXPECT_EQ(change_reach(folders, c.path, std::string_view("refs/heads/side")), c.reach) << c.path;
    }
}

}  // namespace
}  // namespace tovik
