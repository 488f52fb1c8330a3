#include "worktree/gitignore.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::fs::path;
using test::git;
using test::read_file;
using test::TempDir;
using test::write_file;

struct Repo {
    TempDir dir;
    Repo() { test::init_repo(dir.path()); }
    path operator/(const std::string& name) const { return dir / name; }
    std::string str() const { return dir.str(); }
};

TEST(AddToGitignore, AppendsInTheFilesOwnLineEndingStyle) {
    struct Case {
        std::optional<std::string> before;  // none: no .gitignore yet
        std::vector<std::string> paths;
        std::string after;
    };
    const Case cases[] = {
        {"a\r\nb", {"docs/a b.txt", "#x"}, "a\r\nb\r\n/docs/a\\ b.txt\r\n/\\#x\r\n"},
        {std::nullopt, {"x"}, "/x\n"},
        {"", {"x"}, "/x\n"},
        {"a\n", {"x", "sub/.gitignore"}, "a\n/x\n/sub/.gitignore\n"},
        {"a", {"x"}, "a\n/x\n"},
        {"a\r\nb\n", {"x"}, "a\r\nb\n/x\r\n"},
        {"中文\n", {"名 字"}, "中文\n/名\\ 字\n"},
    };
    for (const Case& c : cases) {
        Repo repo;
        if (c.before) write_file(repo / ".gitignore", *c.before);
        for (const std::string& p : c.paths) write_file(repo / p, "data\n");

        Status added = add_to_gitignore({repo.str(), c.paths});
        ASSERT_TRUE(added) << added.error();
        EXPECT_EQ(read_file(repo / ".gitignore"), c.after);
        // Git now ignores exactly those files.
        for (const std::string& p : c.paths) {
            const std::vector<std::string> list = {"--literal-pathspecs", "ls-files", "--others",
                                                   "--exclude-standard", "--", p};
            EXPECT_EQ(git(repo.dir.path(), list), "") << p;
        }
    }
}

TEST(AddToGitignore, RefusesPathsGitNoLongerListsAsUntracked) {
    Repo repo;
    write_file(repo / ".gitignore", "*.log\n");
    write_file(repo / "already.log", "x\n");
    write_file(repo / "tracked.txt", "x\n");
    write_file(repo / "fresh.txt", "x\n");
    git(repo.dir.path(), {"add", "tracked.txt"});

    const std::vector<std::string> stale[] = {{"already.log"}, {"fresh.txt", "tracked.txt"}, {"gone.txt"}};
    for (const auto& paths : stale) {
        Status added = add_to_gitignore({repo.str(), paths});
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error(), "所选文件已被跟踪、忽略或删除，请刷新列表后重试。");
        EXPECT_EQ(read_file(repo / ".gitignore"), "*.log\n");
    }
}

TEST(AddToGitignore, OneRefusedPathWritesNothing) {
    Repo repo;
    write_file(repo / "x", "x\n");
    write_file(repo / "a/b", "x\n");
    Status added = add_to_gitignore({repo.str(), {"x", "a//b"}});
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), "不能安全地将此路径加入 .gitignore：a//b");
    EXPECT_FALSE(test::fs::exists(repo / ".gitignore"));

    Status empty = add_to_gitignore({repo.str(), {}});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "请选择未跟踪文件。");
}

TEST(AddToGitignore, RefusesAGitignoreThatIsNotARegularFile) {
    const std::string refusal = "仓库根目录的 .gitignore 不是普通文件，已拒绝写入。";
    TempDir outside;
    write_file(outside / "target", "outside\n");

    Repo linked;
    write_file(linked / "x", "x\n");
    test::fs::create_symlink(outside / "target", linked / ".gitignore");
    Status through_link = add_to_gitignore({linked.str(), {"x"}});
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error(), refusal);
    EXPECT_EQ(read_file(outside / "target"), "outside\n");

    Repo folder;
    write_file(folder / "x", "x\n");
    test::fs::create_directory(folder / ".gitignore");
    Status into_folder = add_to_gitignore({folder.str(), {"x"}});
    ASSERT_FALSE(into_folder);
    EXPECT_EQ(into_folder.error(), refusal);
}

TEST(AddToGitignore, RefusesContentThatIsNotUtf8) {
    Repo repo;
    const std::string latin1 = "caf\xe9\n";
    write_file(repo / ".gitignore", latin1);
    write_file(repo / "x", "x\n");
    Status added = add_to_gitignore({repo.str(), {"x"}});
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), ".gitignore 不是 UTF-8 文件，已拒绝写入以免损坏内容。");
    EXPECT_EQ(read_file(repo / ".gitignore"), latin1);
}

}  // namespace
}  // namespace tovik
