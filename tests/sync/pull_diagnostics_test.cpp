// How a failed or refused pull is explained, and what of git's text is shown
// under the explanation.
#include "sync/pull_diagnostics.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tovik {
namespace {

constexpr std::string_view kRebaseTitle = "变基进行中 · 先完成或取消";
constexpr std::string_view kConflictTitle = "拉取暂停 · 解决变基冲突";
constexpr std::string_view kAutostashTitle = "拉取暂停 · 自动暂存恢复冲突";
constexpr std::string_view kRebaseSigningTitle = "拉取暂停 · 提交签名失败";
constexpr std::string_view kMergeSigningTitle = "拉取暂停 · 合并提交签名失败";
constexpr std::string_view kRightsTitle = "拉取失败 · 检查账号与仓库权限";
constexpr std::string_view kAuthTitle = "拉取失败 · 远程认证未通过";
constexpr std::string_view kNotFoundTitle = "拉取失败 · 找不到远程仓库";
constexpr std::string_view kNoBranchTitle = "拉取失败 · 当前未在本地分支";
constexpr std::string_view kUpstreamTitle = "拉取失败 · 上游分支不存在";
constexpr std::string_view kNetworkTitle = "拉取失败 · 无法连接远程服务器";
constexpr std::string_view kFallbackTitle = "拉取失败 · 查看 Git 错误";

// What git prints when the rebase of a pull cannot sign the commit it makes.
constexpr std::string_view kSignFailedRebase =
    "Rebasing (1/1)error: gpg failed to sign the data\nerror: failed to write commit object\n"
    "hint: Could not execute the todo command\nhint:     git rebase --continue\nCould not apply e1ffae6... 3";

TEST(PullFailureCategory, EachTextFindsTheRowThatExplainsIt) {
    struct Case {
        std::string_view text;
        bool rebasing;
        std::string_view title;
    };
    const Case cases[] = {
        // Mid-rebase only the autostash, conflict and rebase rows answer.
        {"仓库已有未完成的变基。", true, kRebaseTitle},
        {"fatal: Could not resolve host: example.invalid", true, kRebaseTitle},
        {"fatal: could not resolve host: h\nCONFLICT (content): Merge conflict in a.txt", true, kConflictTitle},
        {"error: could not apply autostash\nCONFLICT (content): Merge conflict in a.txt", true, kAutostashTitle},
        {"Applying autostash resulted in conflicts.", false, kAutostashTitle},
        // A commit that could not be signed: the rebase that made it anew
        // also says it "could not apply" it, though nothing conflicts.
        {kSignFailedRebase, true, kRebaseSigningTitle},
        {"Rebasing (1/1)fatal: either user.signingkey or gpg.ssh.defaultKeyCommand needs to be configured", true,
         kRebaseSigningTitle},
        {"Rebasing (1/1)error: Couldn't load public key /k: No such file or directory?\n\n"
         "error: failed to write commit object\nCould not apply e1ffae6... 3",
         true, kRebaseSigningTitle},
        {"error: gpg failed to sign the data\nfatal: failed to write commit object", false, kMergeSigningTitle},
        {"CONFLICT (content): Merge conflict in a.txt\nerror: could not apply 1a2b3c4... change", false,
         kConflictTitle},
        {"fatal: It seems that there is already a rebase-merge directory", false, kRebaseTitle},
        {"You have not concluded your merge (MERGE_HEAD exists).", false, "合并尚未完成 · 先处理当前操作"},
        {"error: Pulling is not possible because you have unmerged files.", false, "拉取受阻 · 先解决已有冲突"},
        {"error: The following untracked working tree files would be overwritten by merge:\n\tnew.txt", false,
         "拉取受阻 · 未跟踪文件会被覆盖"},
        // Row 7's wording is longer than row 8's and comes first.
        {"error: Your local changes to the following files would be overwritten by merge:\n\ta.txt", false,
         "拉取受阻 · 远程更新与本地修改重叠"},
        {"error: cannot pull with rebase: You have unstaged changes.", false, "拉取受阻 · 先处理本地修改"},
        {"当前身份尚未保存访问令牌。", false, "拉取失败 · 当前身份缺少令牌"},
        {"HTTPS 认证地址与仓库远程地址不匹配", false, "拉取失败 · 认证地址不匹配"},
        {"Git 操作超过 120 秒，已停止以避免界面一直等待。", false, "拉取超时 · 先检查仓库状态"},
        {"fatal: unable to access 'x': SSL certificate problem: self-signed certificate", false,
         "拉取失败 · TLS 证书验证异常"},
        {"remote: The token username invalid", false, "拉取失败 · 令牌账号不匹配"},
        // "403" alone chooses the rights wording once an authentication marker is there.
        {"fatal: unable to access 'x': The Requested URL Returned Error: 403", false, kRightsTitle},
        {"remote: Repository access denied.", false, kRightsTitle},
        {"fatal: could not read Username for 'https://h': terminal prompts disabled", false, kAuthTitle},
        {"git@h: Permission denied (publickey).", false, kAuthTitle},
        {"remote: HTTP Basic: Access denied", false, kRightsTitle},
        {"fatal: Authentication failed for 'https://h/r.git/'", false, kAuthTitle},
        {"remote: Repository not found.", false, kNotFoundTitle},
        {"fatal: repository 'https://h/r.git/' not found", false, kNotFoundTitle},
        {"fatal: 'origin' does not appear to be a git repository", false, kNotFoundTitle},
        {"当前没有可同步的本地分支，请先切换到本地分支。", false, kNoBranchTitle},
        {"You are not currently on a branch.", false, kNoBranchTitle},
        {"当前本地分支没有有效的上游分支，请先设置跟踪关系。", false, kUpstreamTitle},
        {"上游分支不存在：本地分支“main”仍跟踪“origin/gone”。请先获取远程变更；若该分支已删除或改名，在左侧右击本地"
         "分支并选择“跟踪远程分支”。",
         false, kUpstreamTitle},
        {"fatal: couldn't find remote ref gone", false, kUpstreamTitle},
        {"fatal: refusing to merge unrelated histories", false, "拉取失败 · 本地与远程历史无关联"},
        {"fatal: Not possible to fast-forward, aborting.", false, "拉取失败 · 分支历史发生分歧"},
        {"fatal: unable to access 'x': Failed to connect to h port 443: Connection refused", false, kNetworkTitle},
        {"The requested URL returned error: 429", false, "拉取失败 · 远程请求受限"},
        {"error: RPC failed; HTTP 502 curl 22", false, "拉取失败 · 远程服务异常"},
        {"上游分支名称无效，请检查仓库配置。", false, kFallbackTitle},
        {"", false, kFallbackTitle},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pull_failure_category(c.text, c.rebasing).title, c.title) << c.text;
    }
}

TEST(PullFailureCategory, MarkersAreLookedForBeforeTheAddressesAreHidden) {
    // The "403" lies only inside the address that the detail hides.
    const std::string text = "fatal: Authentication failed for 'https://h/403/r.git/'";
    EXPECT_EQ(pull_failure_category(text, false).title, kRightsTitle);
    EXPECT_EQ(pull_failure_detail(text), "fatal: Authentication failed for '[远程地址已隐藏]'");
}

TEST(PullFailureCategory, TheTableHasOneFallbackAndNoTwoRowsAlike) {
    const std::vector<PullFailureCategory>& table = pull_failure_categories();
    ASSERT_EQ(table.size(), 26u);
    std::set<std::string_view> titles;
    for (const PullFailureCategory& row : table) titles.insert(row.title);
    EXPECT_EQ(titles.size(), table.size());
    EXPECT_TRUE(table.back().markers.empty());
    EXPECT_EQ(table.back().title, kFallbackTitle);
}

TEST(ClassifyPullFailure, TheMessageIsLaidOutAroundTheRedactedDetail) {
    const std::string message = classify_pull_failure(
        "fatal: unable to access 'https://alice:s3cret@example.invalid/r.git/': Could not resolve host: "
        "example.invalid\n",
        false);
    EXPECT_EQ(message,
              "拉取失败：拉取失败 · 无法连接远程服务器\n\n"
              "原因：Git 无法解析服务器地址或建立网络连接。\n"
              "建议：检查网络、VPN、代理和仓库远程地址；恢复连接后重试。\n\n"
              "Git 错误（已隐藏凭据）：\n"
              "fatal: unable to access '[远程地址已隐藏]': Could not resolve host: example.invalid");
    EXPECT_EQ(message.find("s3cret"), std::string::npos);
}

TEST(ClassifyPullFailure, NothingFromGitGivesTheFallbackWithItsPlaceholder) {
    for (std::string_view text : {std::string_view(""), std::string_view("  \n \r\n\t")}) {
        const std::string message = classify_pull_failure(text, false);
        EXPECT_TRUE(message.starts_with("拉取失败：拉取失败 · 查看 Git 错误\n\n")) << message;
        EXPECT_TRUE(message.ends_with("Git 错误（已隐藏凭据）：\n（Git 未返回错误详情）")) << message;
    }
}

TEST(PullFailureDetail, AddressesAreHiddenUpToTheirEnd) {
    struct Case {
        std::string_view text;
        std::string_view detail;
    };
    const Case cases[] = {
        {"'https://u:p@h/path'", "'[远程地址已隐藏]'"},
        {"to \"git+ssh://git@h:22/r\" now", "to \"[远程地址已隐藏]\" now"},
        {"<file:///srv/r.git>`x`", "<[远程地址已隐藏]>`x`"},
        // An ideographic space ends an address like a blank.
        {"见 https://h/a\u3000之后", "见 [远程地址已隐藏]\u3000之后"},
        {"a https://h/1 b http://h/2", "a [远程地址已隐藏] b [远程地址已隐藏]"},
        // Without a scheme character before it "://" is no address.
        {"://h/x", "://h/x"},
        {"see ://h/x", "see ://h/x"},
        {"line one\r\nline two\n", "line one\nline two"},
        {"\n\n  fatal: x  \n\n", "fatal: x"},
    };
    for (const Case& c : cases) EXPECT_EQ(pull_failure_detail(c.text), c.detail) << c.text;
}

TEST(RedactDiagnosticLines, TheLineIsCutAtItsEarliestCredentialMarker) {
    struct Case {
        std::string_view line;
        std::string_view redacted;
    };
    const Case cases[] = {
        {"> Authorization: Basic YWxpY2U6czNjcmV0", "> [凭据已隐藏]"},
        {"http.extraHeader=Authorization: Basic x", "http.[凭据已隐藏]"},
        // The later marker "token=" stands before "password:".
        {"url?token=abc&password:xyz", "url?[凭据已隐藏]"},
        {"use Bearer abc", "use [凭据已隐藏]"},
        {"PRIVATE-TOKEN: abc", "[凭据已隐藏]"},
        {"api_key=1 secret:2", "[凭据已隐藏]"},
        {"fatal: no credentials here", "fatal: no credentials here"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(redact_diagnostic_lines(c.line), c.redacted) << c.line;
}

}  // namespace
}  // namespace tovik
