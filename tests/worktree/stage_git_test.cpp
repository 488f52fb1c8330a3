#include "worktree/stage.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::git;
using test::TempDir;
using test::write_file;

std::set<std::string> nul_list(const std::string& output) {
    std::set<std::string> names;
    for (std::string_view piece : split(output, '\0'))
        if (!piece.empty()) names.emplace(piece);
    return names;
}

std::set<std::string> staged_names(const TempDir& repo) {
    return nul_list(git(repo.path(), {"diff", "--cached", "--name-only", "-z"}));
}

// Names that a pathspec would read as an option, a glob or a character class.
const std::vector<std::string> kTrickyNames = {"-n.txt", "[ab].txt", "*.txt"};
const std::vector<std::string> kBystanders = {"a.txt", "b.txt", "n.txt", "x y.txt"};

void write_all_names(const TempDir& repo, const std::string& content) {
    for (const auto& name : kTrickyNames) write_file(repo / name, content);
    for (const auto& name : kBystanders) write_file(repo / name, content);
}

TEST(StagePaths, StagesExactlyTheNamedPathsTakenLiterally) {
    TempDir repo;
    test::init_repo(repo.path());
    write_all_names(repo, "one\n");
    test::commit_all(repo.path(), "base");
    // Every name changes. Git matches an existing file by its exact name
    // before it tries a glob, so the glob-like names are deleted ones.
    write_all_names(repo, "two\n");
    test::fs::remove(repo / "*.txt");
    test::fs::remove(repo / "[ab].txt");

    Status staged = stage_paths({repo.str(), kTrickyNames, true});
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(git(repo.path(), {"status", "--porcelain"}),
              "D  *.txt\nM  -n.txt\nD  [ab].txt\n M a.txt\n M b.txt\n M n.txt\n M \"x y.txt\"\n");
}

TEST(StagePaths, UnstagesExactlyTheNamedPathsBackToHead) {
    TempDir repo;
    test::init_repo(repo.path());
    write_all_names(repo, "one\n");
    test::commit_all(repo.path(), "base");
    write_all_names(repo, "two\n");
    git(repo.path(), {"add", "-A"});

    Status unstaged = stage_paths({repo.str(), kTrickyNames, false});
    ASSERT_TRUE(unstaged) << unstaged.error();
    EXPECT_EQ(staged_names(repo), std::set<std::string>(kBystanders.begin(), kBystanders.end()));
    // The working tree keeps the edits.
    EXPECT_EQ(test::read_file(repo / "*.txt"), "two\n");
}

TEST(StagePaths, UnstagingOnUnbornBranchLeavesFilesUntracked) {
    TempDir repo;
    test::init_repo(repo.path());
    write_file(repo / "new.txt", "content\n");
    write_file(repo / "keep.txt", "kept\n");
    git(repo.path(), {"add", "--", "new.txt", "keep.txt"});
    // Edited after staging: a plain "rm --cached" would refuse this file.
    write_file(repo / "new.txt", "edited\n");

    Status unstaged = stage_paths({repo.str(), {"new.txt"}, false});
    ASSERT_TRUE(unstaged) << unstaged.error();
    EXPECT_EQ(git(repo.path(), {"status", "--porcelain"}), "A  keep.txt\n?? new.txt\n");
    EXPECT_EQ(test::read_file(repo / "new.txt"), "edited\n");
}

TEST(StagePaths, OneFailingPathFailsTheWholeRunWithGitsText) {
    TempDir repo;
    test::init_repo(repo.path());
    write_file(repo / "real.txt", "x\n");

    Status staged = stage_paths({repo.str(), {"real.txt", "missing.txt"}, true});
    ASSERT_FALSE(staged);
    EXPECT_TRUE(starts_with(staged.error(), "Git 命令失败：")) << staged.error();
    EXPECT_NE(staged.error().find("missing.txt"), std::string::npos) << staged.error();
    EXPECT_TRUE(staged_names(repo).empty());
}

}  // namespace
}  // namespace tovik
