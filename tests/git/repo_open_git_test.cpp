#include "git/repo_open.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/os_error.hpp"
#include "support/canonical.hpp"
#include "support/test_support.hpp"
#include "support/unprivileged.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::TempDir;

TEST(ResolveRepoRoot, SubfolderWithBlanksGivesTheCanonicalRoot) {
    TempDir dir;
    test::init_repo(dir / "repo");
    std::filesystem::create_directories(dir / "repo" / "sub dir");
    // Through a link where the test can make one (wine cannot).
#ifdef _WIN32
    const test::fs::path via = dir / "repo";
#else
    std::filesystem::create_directory_symlink(dir / "repo", dir / "link");
    const test::fs::path via = dir / "link";
#endif
    auto root = resolve_repo_root("  " + (via / "sub dir").string() + " \n");
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ(root.value(), test::canonical(dir / "repo"));
    auto snapshot = open_repository((dir / "repo" / "sub dir").string());
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(snapshot->path, test::canonical(dir / "repo"));
}

TEST(ResolveRepoRoot, FailureTexts) {
    TempDir dir;
    test::write_file(dir / "file.txt", "x");
    std::filesystem::create_directory(dir / "plain");

    auto file = resolve_repo_root((dir / "file.txt").string());
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "仓库路径不是目录。");

    auto missing = resolve_repo_root((dir / "gone").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "无法打开仓库目录：" + (dir / "gone").string() + " (" + platform::os_error_message(2) + ")");

    auto plain = resolve_repo_root_detailed(" " + (dir / "plain").string());
    ASSERT_FALSE(plain);
    const std::string folder = test::canonical(dir / "plain");
    EXPECT_EQ(plain.error(),
              "所选文件夹不是 Git 仓库：" + folder +
                  "\n\nGit 在此目录及其上级未找到仓库元数据。请选择仓库目录或其子目录；如果这是本地项目文件夹，"
                  "可点击“初始化 Git 仓库”创建本地仓库，或点击“克隆远程仓库”获取已有仓库。");
    EXPECT_EQ(plain.failure().not_a_repository_folder, folder);
}

TEST(ResolveRepoRoot, ADamagedRepositoryIsReportedAndNeverOfferedForInitialisation) {
    TempDir dir;
    test::init_repo(dir / "garbage");
    test::write_file(dir / "garbage" / ".git" / "HEAD", "garbage\n");
    std::filesystem::create_directory(dir / "garbage" / "sub");
    test::write_file(dir / "pointer" / ".git", "gitdir: " + (dir / "nowhere").string() + "\n");
    struct Case {
        test::fs::path folder;
        test::fs::path dot_git;
    };
    const Case cases[] = {
        {dir / "garbage", dir / "garbage" / ".git"},
        {dir / "garbage" / "sub", dir / "garbage" / ".git"},
        {dir / "pointer", dir / "pointer" / ".git"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        for (const bool init : {false, true}) {
            OpenResult<RepoSnapshot> opened =
                init ? open_or_init_repository(c.folder.string()) : open_repository_detailed(c.folder.string());
            ASSERT_FALSE(opened);
            const std::string& text = opened.error();
            EXPECT_FALSE(starts_with(text, kNotARepositoryPrefix)) << text;
            EXPECT_FALSE(opened.failure().not_a_repository_folder.has_value());
            EXPECT_TRUE(starts_with(text, "Git 仓库已损坏，无法读取：" + c.dot_git.string() + "\n\n")) << text;
            // git's own words are there.
            EXPECT_NE(text.find("Git 命令失败：fatal: not a git repository"), std::string::npos) << text;
        }
    }
    // Nothing was initialised or repaired.
    EXPECT_EQ(test::read_file(dir / "garbage" / ".git" / "HEAD"), "garbage\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "garbage" / "sub" / ".git"));
    EXPECT_EQ(test::read_file(dir / "pointer" / ".git"), "gitdir: " + (dir / "nowhere").string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
}

TEST(ResolveRepoRoot, AFolderThisUserCannotListOrEnterIsNamedAsSuch) {
    TOVIK_RUN_UNPRIVILEGED();
#ifndef _WIN32
    TempDir dir;
    test::init_repo(dir / "r");
    const std::string folder = (dir / "r").string();
    const test::RestoreMode restore(dir / "r");
    // No rights, no listing, no entering: git could not even start there.
    for (const mode_t mode : {0000, 0300, 0600}) {
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
        for (const bool init : {false, true}) {
            OpenResult<RepoSnapshot> opened = init ? open_or_init_repository(folder) : open_repository_detailed(folder);
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error(), "无法打开仓库目录：" + folder + " (Permission denied (os error 13))") << mode;
        }
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_TRUE(resolve_repo_root(folder)) << "the fixture itself opens";
#endif
}

TEST(OpenOrInit, InitialisesAPlainFolderOnMain) {
    TempDir dir;
    std::filesystem::create_directory(dir / "new");
    auto opened = open_or_init_repository((dir / "new").string());
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened.value().head, "main");
    EXPECT_EQ(trim(test::git(dir / "new", {"symbolic-ref", "HEAD"})), "refs/heads/main");
}

TEST(OpenOrInit, NeverNestsARepository) {
    TempDir dir;
    test::init_repo(dir / "outer");
    std::filesystem::create_directory(dir / "outer" / "inner");
    auto opened = open_or_init_repository((dir / "outer" / "inner").string());
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened.value().path, (dir / "outer").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "outer" / "inner" / ".git"));

    // git refuses a repository owned by someone else; that refusal is
    // reported, not answered with a nested repository.
#ifndef _WIN32
    if (::geteuid() == 0) {
        TempDir other;
        test::init_repo(other / "r");
        std::filesystem::create_directory(other / "r" / "sub");
        ASSERT_EQ(::chown((other / "r").c_str(), 12345, 12345), 0);
        ASSERT_EQ(::chown((other / "r" / ".git").c_str(), 12345, 12345), 0);
        auto refused = open_or_init_repository((other / "r" / "sub").string());
        ASSERT_FALSE(refused);
        EXPECT_TRUE(starts_with(refused.error(), "Git 命令失败：")) << refused.error();
        EXPECT_FALSE(std::filesystem::exists(other / "r" / "sub" / ".git"));
    }
#endif
}

TEST(IsGitRepositoryDir, AnyDotGitEntryCounts) {
    TempDir dir;
    std::filesystem::create_directories(dir / "a" / ".git");
    test::write_file(dir / "b" / ".git", "gitdir: elsewhere\n");
    std::filesystem::create_directory(dir / "c");
    test::write_file(dir / "d", "");
    EXPECT_TRUE(is_git_repository_dir((dir / "a").string()));
    EXPECT_TRUE(is_git_repository_dir((dir / "b").string()));
    EXPECT_FALSE(is_git_repository_dir((dir / "c").string()));
    EXPECT_FALSE(is_git_repository_dir((dir / "d").string()));
    EXPECT_FALSE(is_git_repository_dir((dir / "missing").string()));
}

// The folder as the program holds it: canonical, so on Windows with the
// extended-length root, under which git's "/" separates nothing.
TEST(RebaseInProgress, StoppedInteractiveAndApplyRebases) {
    for (const bool apply : {false, true}) {
        TempDir dir;
        const std::string root = test::canonical(dir.path());
        test::init_repo(dir.path());
        test::write_file(dir / "f", "base\n");
        test::commit_all(dir.path(), "base");
        test::git(dir.path(), {"checkout", "-q", "-b", "topic"});
        test::write_file(dir / "f", "topic\n");
        test::commit_all(dir.path(), "topic");
        test::git(dir.path(), {"checkout", "-q", "main"});
        test::write_file(dir / "f", "main\n");
        test::commit_all(dir.path(), "main");
        test::git(dir.path(), {"checkout", "-q", "topic"});
        EXPECT_FALSE(rebase_in_progress(root));
        std::vector<std::string> args = {"rebase"};
        args.push_back(apply ? "--apply" : "--merge");
        args.push_back("main");
        EXPECT_THROW(test::git(dir.path(), args), std::runtime_error);  // stops on the conflict
        EXPECT_TRUE(rebase_in_progress(root)) << (apply ? "apply" : "merge");
    }
}

TEST(RefreshAfterOperation, FailureCarriesThePrefix) {
    TempDir dir;
    auto refreshed = refresh_after_operation(dir.str());
    ASSERT_FALSE(refreshed);
    EXPECT_TRUE(starts_with(refreshed.error(), "操作已完成，但仓库状态刷新失败：Git 命令失败：")) << refreshed.error();
    EXPECT_TRUE(ends_with(refreshed.error(), "\n请点击刷新核对最新状态，避免重复执行操作。"));
}

}  // namespace
}  // namespace tovik
