// Replace refs make git show one commit in place of another, or other
// parents for a commit. The history, its graph, a commit's files and diff,
// the pre-push list and the rollback all describe the repository's own
// commits, the ones a rollback or a push acts on, and a replace ref adds no
// row of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "git/snapshot.hpp"
#include "history/commit_files.hpp"
#include "history/rollback_plan.hpp"
#include "support/test_support.hpp"
#include "sync/push_plan.hpp"
#include "util/text.hpp"
#include "worktree/diff_load.hpp"

namespace tovik {
namespace {

using test::commit_all;
using test::git;
using test::write_file;

std::string rev(const test::fs::path& dir, const std::string& what) {
    return std::string(trim(git(dir, {"rev-parse", what})));
}

std::vector<std::string> ids_of(const CommitList& commits) {
    std::vector<std::string> ids;
    for (CommitRef c : commits) ids.push_back(c.hash());
    return ids;
}

// main: first, second, third (which adds b.txt), fourth. Then a stand-in for
// third, and a graft that gives fourth a parent off the branch.
struct ReplacedHistory {
    test::TempDir dir{"tovik-replace"};
    test::fs::path repo = dir / "repo";
    std::string first, second, third, fourth, stand_in, side;
    RepoSnapshot own;  // read before any replace ref existed

    ReplacedHistory() {
        test::init_repo(repo);
        write_file(repo / "a.txt", "one\n");
        first = commit_all(repo, "first");
        write_file(repo / "a.txt", "two\n");
        second = commit_all(repo, "second");
        write_file(repo / "b.txt", "b\n");
        third = commit_all(repo, "third");
        write_file(repo / "a.txt", "four\n");
        fourth = commit_all(repo, "fourth");
        Result<RepoSnapshot> read = read_repo_snapshot_in_full(repo.string());
        if (!read) throw std::runtime_error(read.error());
        own = std::move(read).value();

        const std::string tree = rev(repo, first + "^{tree}");
        stand_in = std::string(trim(git(repo, {"commit-tree", tree, "-p", first, "-m", "stand-in"})));
        side = std::string(trim(git(repo, {"commit-tree", tree, "-p", first, "-m", "grafted side"})));
        git(repo, {"replace", third, stand_in});
        git(repo, {"replace", "--graft", fourth, side});
    }
};

TEST(ReplacedCommits, EveryViewDescribesTheRepositorysOwnCommits) {
    ReplacedHistory h;
    const std::string root = h.repo.string();
    // Plain git shows the stand-in's subject under third's id, the grafted
    // parent as an ancestor, and the stand-in once more from its ref.
    ASSERT_EQ(git(h.repo, {"log", "-1", "--format=%s", h.third}), "stand-in\n");
    ASSERT_EQ(git(h.repo, {"log", "-1", "--format=%P", h.fourth}), h.side + "\n");
    ASSERT_NE(git(h.repo, {"log", "--all", "--format=%H"}).find(h.stand_in), std::string::npos);

    Result<RepoSnapshot> snap = read_repo_snapshot_in_full(root);
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_EQ(ids_of(snap->commits), (std::vector<std::string>{h.fourth, h.third, h.second, h.first}));
    EXPECT_EQ(snap->commits, h.own.commits);
    const std::optional<size_t> third_row = snap->commits.find(h.third);
    ASSERT_TRUE(third_row);
    EXPECT_EQ(snap->commits[*third_row].subject(), "third");
    EXPECT_EQ(snap->commits[*third_row].parents(), std::vector<std::string>{h.second});
    EXPECT_EQ(snap->commits[0].parents(), std::vector<std::string>{h.third});
    const std::optional<CommitList> page = read_first_page(root);
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, snap->commits);

    // Third's own change: b.txt added, not the stand-in's empty one.
    Result<std::vector<CommitFileEntry>> files = commit_file_stats(root, h.third);
    ASSERT_TRUE(files) << files.error();
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ((*files)[0].path, "b.txt");
    EXPECT_EQ((*files)[0].status, "A");
    Result<DiffLoad> diff = commit_diff_in_root(root, h.third, std::nullopt, 1);
    ASSERT_TRUE(diff) << diff.error();
    EXPECT_NE(diff->text.find("+++ b/b.txt"), std::string::npos) << diff->text;
    // Fourth against its own parent: a.txt from two to four, nothing else.
    Result<std::vector<CommitFileEntry>> fourth_files = commit_file_stats(root, h.fourth);
    ASSERT_TRUE(fourth_files) << fourth_files.error();
    ASSERT_EQ(fourth_files->size(), 1u);
    EXPECT_EQ((*fourth_files)[0].path, "a.txt");
    EXPECT_EQ((*fourth_files)[0].additions, 1u);

    // The pre-push list reads the same commits.
    Result<std::vector<PrepushCommit>> prepush = list_prepush_commits(root, h.first, h.fourth);
    ASSERT_TRUE(prepush) << prepush.error();
    ASSERT_EQ(prepush->size(), 3u);
    EXPECT_EQ((*prepush)[1].id, h.third);
    EXPECT_EQ((*prepush)[1].subject, "third");
    EXPECT_EQ((*prepush)[2].parents, std::vector<std::string>{h.third});

    // The rollback's dialog names the commit the row shows; the grafted
    // parent, which no row shows, is no ancestor of the branch.
    Result<RollbackPlan> plan = prepare_rollback_plan(root, h.third);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->target_subject, snap->commits[*third_row].subject());
    EXPECT_EQ(plan->commit_count, 1u);
    EXPECT_FALSE(snap->commits.find(h.side));
    Result<RollbackPlan> to_side = prepare_rollback_plan(root, h.side);
    ASSERT_FALSE(to_side);
    EXPECT_EQ(to_side.error(), "只能回退到当前本地分支的祖先提交，不能回退到未拉取或其他分叉上的提交。");
}

}  // namespace
}  // namespace tovik
