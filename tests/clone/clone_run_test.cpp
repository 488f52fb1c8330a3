// The clone's rules that need no git: the address check, the folder name and
// target, the arguments, the failure classes and texts, and the checks that
// end a clone before git starts.
#include "clone/clone_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::TempDir;

TEST(CloneAddress, OnlyTheFourFormsWithoutUserInformationOrAnOptionForAHost) {
    struct Case {
        const char* address;
        std::optional<std::string_view> refusal;
    };
    const std::vector<Case> cases = {
        {"https://example.com/group/repo.git", std::nullopt},
        {"http://example.com/repo", std::nullopt},
        {"ssh://git@example.com:2222/group/repo.git", std::nullopt},
        {"git@example.com:group/repo.git", std::nullopt},
        {"https://example.com/a@b/repo.git", std::nullopt},  // an at sign in the path is no user
        {"HTTPS://example.com/repo.git", kCloneAddressFormText},
        {"", kCloneAddressFormText},
        {"/srv/git/repo.git", kCloneAddressFormText},
        {"file:///srv/git/repo.git", kCloneAddressFormText},
        {"ftp://example.com/repo.git", kCloneAddressFormText},
        {"https://user:TOKEN@example.com/repo.git", kCloneAddressUserInfoText},
        {"http://user@example.com/repo.git", kCloneAddressUserInfoText},
        {"https://TOKEN@example.com?x=1", kCloneAddressUserInfoText},
        // git's transport skips a third slash and still sends the user.
        {"https:///user:TOKEN@example.com/repo.git", kCloneAddressUserInfoText},
        {"http:///user@example.com/repo.git", kCloneAddressUserInfoText},
        {"https:////user:TOKEN@example.com/repo.git", kCloneAddressUserInfoText},
        {"https://\\user:TOKEN@example.com/repo.git", kCloneAddressUserInfoText},
        {"https:///example.com/a@b/repo.git", std::nullopt},
        {"ssh://-oProxyCommand=touch%20x/repo.git", kCloneAddressInvalidText},
        {"ssh://git@-oProxyCommand=x/repo.git", kCloneAddressInvalidText},
        {"git@-oProxyCommand=x:repo.git", kCloneAddressInvalidText},
        {"ssh://[-oProxyCommand=x]/repo.git", kCloneAddressInvalidText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::optional<std::string> refusal = check_clone_address(c.address);
        ASSERT_EQ(refusal.has_value(), c.refusal.has_value());
        if (refusal) {
            EXPECT_EQ(*refusal, *c.refusal);
        }
    }
}

TEST(CloneFolderName, TheLastPieceOfTheAddressWithTheBranch) {
    struct Case {
        const char* address;
        std::optional<std::string> branch;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases = {
        {"https://example.com/group/repo.git", std::nullopt, "repo"},
        {"  https://example.com/group/repo.git  ", std::nullopt, "repo"},
        {"https://example.com/group/repo.git", "feature/x", "repo_feature_x"},
        {"user@host:group/repo.git/", std::nullopt, "repo"},
        {"git@host:repo.git", std::nullopt, "repo"},
        {"https://example.com/", std::nullopt, "example.com"},
        {"https://example.com/.dotfiles.git", std::nullopt, "dotfiles"},
        {"https://example.com/repo.GIT", std::nullopt, "repo.GIT"},
        {"https://example.com/repo.git.git", std::nullopt, "repo.git"},
        {".git", std::nullopt, std::nullopt},
        {"///", std::nullopt, std::nullopt},
        {"https://example.com/...", std::nullopt, std::nullopt},
        {"https://example.com/repo", "...", std::nullopt},
#ifdef _WIN32
        {"C:\\work\\repo.git", std::nullopt, "repo"},
        {"file://C:\\work\\team\\app.git\\", std::nullopt, "app"},
        {"\\\\server\\share\\repo", "main", "repo_main"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(clone_folder_name(c.address, c.branch), c.name);
    }
}

TEST(CloneTarget, AFolderAlreadyNamedLikeTheRepositoryIsTheTarget) {
    const std::string sep(1, platform::preferred_separator());
    const std::string base = test::utf8_text(test::test_home());
    EXPECT_EQ(clone_target_path(base + sep + "repo", "repo"), base + sep + "repo");
    EXPECT_EQ(clone_target_path(base + sep + "repo" + sep, "repo"), base + sep + "repo" + sep);
    EXPECT_EQ(clone_target_path(base + sep + "Repo", "repo"), base + sep + "Repo" + sep + "repo");
    EXPECT_EQ(clone_target_path(base + sep + "work", "repo"), base + sep + "work" + sep + "repo");
    EXPECT_EQ(clone_target_path(base + sep + "repo", "repo_main"), base + sep + "repo" + sep + "repo_main");
}

TEST(CloneArguments, OptionsInTheirPlacesAndTheAddressAfterTheSeparator) {
    const std::string url = "https://example.com/r.git";
    EXPECT_EQ(clone_arguments(false, url, std::nullopt, false, "r"),
              (std::vector<std::string>{"clone", "--progress", "--", url, "r"}));
    EXPECT_EQ(clone_arguments(true, url, std::string("dev"), true, "r_dev"),
              (std::vector<std::string>{"-c", "http.version=HTTP/1.1", "clone", "--progress", "--branch", "dev",
                                        "--single-branch", "--depth", "1", "--", url, "r_dev"}));
    EXPECT_EQ(clone_arguments(false, url, std::nullopt, true, "r"),
              (std::vector<std::string>{"clone", "--progress", "--depth", "1", "--", url, "r"}));
    EXPECT_EQ(clone_arguments(false, url, std::string("dev"), false, "r_dev"),
              (std::vector<std::string>{"clone", "--progress", "--branch", "dev", "--", url, "r_dev"}));
}

TEST(CloneFailureText, AdviceFollowsTheKindOfFailure) {
    const std::vector<std::string> args = {"clone", "--progress", "--", "https://example.com/r.git", "r"};
    GitOutput broken;
    broken.exit_code = 128;
    broken.stderr_bytes = "error: RPC failed; curl 18 transfer closed\nfatal: Authentication failed\n";
    const std::string transport = transport_retry_advice(args, broken);
    EXPECT_EQ(transport.rfind("Git 命令失败：error: RPC failed", 0), 0u) << transport;
    EXPECT_NE(transport.find("已自动改用 HTTP/1.1 重试一次仍失败"), std::string::npos);
    EXPECT_NE(transport.find("git@gitee.com:用户/仓库.git"), std::string::npos);
    EXPECT_EQ(transport.find("公开仓库可以直接匿名克隆"), std::string::npos);

    GitOutput refused;
    refused.exit_code = 128;
    refused.stderr_bytes = "fatal: could not read Username for 'https://example.com': terminal prompts disabled\n";
    const std::string auth = transport_retry_advice(args, refused);
    EXPECT_NE(auth.find("公开仓库可以直接匿名克隆"), std::string::npos) << auth;

    GitOutput other;
    other.exit_code = 128;
    other.stderr_bytes = "fatal: destination path 'r' already exists\n";
    EXPECT_EQ(transport_retry_advice(args, other), "Git 命令失败：fatal: destination path 'r' already exists");

    EXPECT_TRUE(is_clone_auth_failure("remote: HTTP 401 Unauthorized"));
    EXPECT_TRUE(is_clone_auth_failure("ERROR: Repository Not Found."));
    EXPECT_FALSE(is_clone_auth_failure("fatal: early EOF"));
    EXPECT_TRUE(has_transport_break("fatal: Early EOF"));
    EXPECT_FALSE(has_transport_break("fatal: Authentication failed"));
    EXPECT_EQ(clone_refresh_failed_message("坏了"), "操作已完成，但仓库状态刷新失败：坏了\n请打开克隆目录核对结果。");
}

TEST(RunClone, ChecksEndTheRunBeforeGitStarts) {
    TempDir dir;
    test::write_file(dir / "taken" / "repo" / "file", "x");
    test::write_file(dir / "file-parent" / "repo", "x");
    const std::string base = dir.str();
    const std::string sep(1, platform::preferred_separator());
    struct Case {
        const char* url;
        std::string folder;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"HTTPS://example.com/repo.git", base, std::string(kCloneAddressFormText)},
        {"https://u:t@example.com/repo.git", base, std::string(kCloneAddressUserInfoText)},
        {"https://example.com/repo.git", "   ", "请输入克隆目录。"},
        {"https://example.com/...", base, "无法从远程地址推断仓库名称，请检查地址。"},
        {"https://example.com/repo.git", base + sep + "taken",
         "目标文件夹已存在且不为空：" + base + sep + "taken" + sep + "repo"},
        {"https://example.com/repo.git", base + sep + "file-parent",
         "目标文件夹已存在且不为空：" + base + sep + "file-parent" + sep + "repo"},
    };
    auto [tx, rx] = make_channel<CloneProgress>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Result<RepoSnapshot> run = run_clone(c.url, c.folder, std::nullopt, std::nullopt, false, tx);
        ASSERT_FALSE(run.ok());
        EXPECT_EQ(run.error(), c.text);
    }
    EXPECT_TRUE(rx.try_recv().empty());
    // Nothing was made for the refused runs.
    EXPECT_FALSE(std::filesystem::exists(dir / "repo"));
}

}  // namespace
}  // namespace tovik
