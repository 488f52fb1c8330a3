#include "git/git_commands.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::TempDir;

TEST(RunGit, SuccessReturnsStdoutUntrimmed) {
    TempDir dir;
    test::init_repo(dir.path());
    auto out = run_git(dir.str(), {"rev-parse", "--is-inside-work-tree"});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out.value(), "true\n");
}

TEST(RunGit, RealGitFailureIsSanitisedStderr) {
    TempDir dir;
    test::init_repo(dir.path());
    auto out = run_git(dir.str(), {"fetch", "https://user:s3cret@127.0.0.1:1/r.git"});
    ASSERT_FALSE(out);
    EXPECT_TRUE(starts_with(out.error(), "Git 命令失败：")) << out.error();
    EXPECT_EQ(out.error().find("s3cret"), std::string::npos) << out.error();
    EXPECT_NE(out.error().find("https://127.0.0.1:1/r.git"), std::string::npos) << out.error();
}

TEST(RunGit, OutputIsDecodedLossily) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir.path() / "f", "bad \xff byte\n");
    test::commit_all(dir.path(), "c");
    auto out = run_git(dir.str(), {"cat-file", "blob", "HEAD:f"});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out.value(), "bad \xEF\xBF\xBD byte\n");
}

TEST(GitFailureText, PrefersStderrThenStdoutThenCommandLine) {
    const std::vector<std::string> args = {"push", "origin", "main"};
    struct Case {
        GitOutput output;
        std::string expected;
    };
    const Case cases[] = {
        {{" word \n", "", 1}, "Git 命令失败：word"},
        {{"", "", 1}, "Git 命令失败：git push origin main"},
        {{"out", " \n err \n", 1}, "Git 命令失败：err"},
        {{"", "fatal: https://u:p@h/x?y=1\r\nmore", 128}, "Git 命令失败：fatal: https://h/x[参数已隐藏]\nmore"},
        {{"", "bad \xff", 1}, "Git 命令失败：bad \xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(git_failure_text(args, c.output), c.expected);
}

TEST(GitConfigLocalValue, MissingBlankAndGlobalOnlyGiveNone) {
    TempDir dir;
    test::init_repo(dir.path());
    test::git(dir.path(), {"config", "tovik.blank", "   "});
    test::git(dir.path(), {"config", "tovik.set", " value "});
    test::git(dir.path(), {"config", "--global", "tovik.globalonly", "g"});
    EXPECT_EQ(git_config_local_value(dir.str(), "tovik.set"), "value");
    EXPECT_EQ(git_config_local_value(dir.str(), "tovik.blank"), std::nullopt);
    EXPECT_EQ(git_config_local_value(dir.str(), "tovik.missing"), std::nullopt);
    EXPECT_EQ(git_config_local_value(dir.str(), "tovik.globalonly"), std::nullopt);
    TempDir plain;
    EXPECT_EQ(git_config_local_value(plain.str(), "user.name"), std::nullopt);
}

TEST(GitProgram, OnlyAbsolutePathEntriesAreSearched) {
    TOVIK_SKIP_ON_WINDOWS("PATH written the POSIX way, with ':' and executable bits");
#ifndef _WIN32
    TempDir dir;
    // A "git" in the working folder and under a relative entry must never be found.
    for (const auto& rel : {std::string("git"), std::string("rel/bin/git")}) {
        test::write_file(dir.path() / rel, "#!/bin/sh\necho planted\n");
        ::chmod((dir.path() / rel).c_str(), 0755);
    }
    auto found = platform::find_program_in_path("git", ":.:rel/bin:" + (dir.path() / "nothing").string());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "No such file or directory (os error 2)");

    auto run = run_program_process(found, dir.str(), {"--version"}, {}, 5);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "无法启动 Git：No such file or directory (os error 2)");

    auto absolute = platform::find_program_in_path("git", "rel/bin:" + (dir.path() / "rel/bin").string());
    ASSERT_TRUE(absolute);
    EXPECT_EQ(absolute.value(), (dir.path() / "rel/bin/git").string());
#endif
}

TEST(GitProgram, ResolvedToAnAbsolutePath) {
    const auto& git = platform::git_program();
    ASSERT_TRUE(git) << git.error();
    EXPECT_TRUE(platform::is_absolute_path(*git)) << *git;
}

}  // namespace
}  // namespace tovik
