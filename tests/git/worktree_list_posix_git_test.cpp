// The working trees as `git worktree list --porcelain -z` gives them, read
// from a repository whose linked folders have names a line-by-line reader
// would take apart.
#include "git/worktree_list.hpp"

#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

TEST(WorktreeRecords, EachFolderAndBranchStaysWithItsOwnWorktree) {
    TempDir here;
    const fs::path repo = here / "repo";
    test::init_repo(repo);
    test::write_file(repo / "f.txt", "one\n");
    test::commit_all(repo, "one");
    test::git(repo, {"branch", "feature"});
    // A folder whose name reads, line by line, as a second record on
    // "feature", and one with a detached HEAD.
    const fs::path forged = here / "wt\nbranch refs/heads/feature\n\nworktree elsewhere";
    const fs::path detached = here / "detached";
    test::git(repo, {"worktree", "add", "-q", "-b", "other", forged.string()});
    test::git(repo, {"worktree", "add", "-q", "--detach", detached.string()});
    const std::string printed = test::git(repo, {"worktree", "list", "--porcelain"});
    ASSERT_NE(printed.find("\nbranch refs/heads/feature\n"), std::string::npos) << "git prints the name as it is";

    const std::vector<WorktreeRecord> records =
        parse_worktree_records(test::git(repo, {"worktree", "list", "--porcelain", "-z"}));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(platform::same_path(records[0].folder, fs::canonical(repo).string()));
    EXPECT_EQ(records[0].branch, "refs/heads/main");
    // git lists the linked ones in an order of its own.
    const bool forged_first = records[1].branch == "refs/heads/other";
    const WorktreeRecord& other = records[forged_first ? 1 : 2];
    EXPECT_EQ(other.folder, fs::canonical(forged).string());
    EXPECT_EQ(other.branch, "refs/heads/other");
    EXPECT_EQ(records[forged_first ? 2 : 1].folder, fs::canonical(detached).string());
    EXPECT_EQ(records[forged_first ? 2 : 1].branch, "");
    EXPECT_FALSE(worktree_uses_branch(records, "refs/heads/feature"));
    EXPECT_TRUE(worktree_uses_branch(records, "refs/heads/other"));

    Result<bool> listed = worktree_listed(repo.string(), forged.string());
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_TRUE(*listed);
    listed = worktree_listed(repo.string(), "elsewhere");
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_FALSE(*listed);
}

}  // namespace
}  // namespace tovik
