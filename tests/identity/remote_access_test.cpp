#include "identity/remote_access.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovik {
namespace {

constexpr std::string_view kAdviceTokenPairing =
    "Gitee 拒绝了令牌与认证用户名的配对。请将认证用户名填写为此令牌所属 Gitee 账号的 login（个人空间地址），"
    "确认令牌由该账号生成，然后保存并重新验证。";
constexpr std::string_view kAdviceRefused =
    "当前身份的令牌未通过远程认证，或令牌与账号没有此仓库读取权限。请检查认证用户名、令牌权限范围及仓库授权。";
constexpr std::string_view kAdviceNotFound =
    "远程仓库不存在，或服务端对无权限的私有仓库返回了 404。请检查远程地址和当前账号权限。";
constexpr std::string_view kAdviceNoConnection = "无法连接远程主机或验证 TLS 证书。请检查网络、代理与证书。";
constexpr std::string_view kAdviceOther = "当前身份无法读取此远程仓库。请检查远程地址及服务器返回的信息。";

std::string with_words(std::string_view advice, std::string_view words) {
    return std::string(advice) + "\n\nGit 返回：" + std::string(words);
}

TEST(RedactRemoteUrl, KeepsOnlySchemeAndSimpleHost) {
    const std::string hidden = "[地址已隐藏]";
    struct Case {
        std::string url;
        std::string expected;
    };
    const std::string host253 = std::string(249, 'a') + ".com";
    const std::string host254 = std::string(250, 'a') + ".com";
    for (const Case& c : std::vector<Case>{
             {"https://user:tok@Example.com:8443/a/b?x=1", "https://Example.com/…（路径和参数已隐藏）"},
             {"  HTTPS://git.example-1.org/x more words", "https://git.example-1.org/…（路径和参数已隐藏）"},
             {"https://host\x01rest", "https://host/…（路径和参数已隐藏）"},
             {"https://host#frag", "https://host/…（路径和参数已隐藏）"},
             {"https://a@b@host?q", "https://host/…（路径和参数已隐藏）"},
             {"https://" + host253 + "/x", "https://" + host253 + "/…（路径和参数已隐藏）"},
             {"https://" + host254 + "/x", hidden},
             {"http://host/x", hidden},
             {"httpss://host/x", hidden},
             {"ssh://host/x", hidden},
             {"git@host:org/repo.git", hidden},
             {"https://[::1]:8443/x", hidden},
             {"https://ho_st/x", hidden},
             {"https://", hidden},
             {"https://user@/x", hidden},
             {"", hidden},
         }) {
        EXPECT_EQ(redact_remote_url(c.url), c.expected) << c.url;
    }
}

TEST(IsAuthFailure, FindsEachMarkerInAnyCase) {
    for (const char* text : {"fatal: Authentication failed for 'x'", "could not read Username for 'x'",
                             "Could Not Read Password", "terminal prompts disabled", "ACCESS DENIED",
                             "HTTP 401", "http 403", "The requested URL returned error: 401",
                             "the requested url returned error: 403"}) {
        EXPECT_TRUE(is_auth_failure(text)) << text;
    }
    for (const char* text : {"", "returned error: 404", "permission denied", "Could not resolve host: x",
                             "Git 操作超过 20 秒，已停止以避免界面一直等待。"}) {
        EXPECT_FALSE(is_auth_failure(text)) << text;
    }
}

TEST(ClassifyProbeFailure, ChoosesTheFirstMatchingAdviceRow) {
    struct Case {
        std::string raw;
        std::string_view advice;
    };
    for (const Case& c : std::vector<Case>{
             {"remote: The token username invalid", kAdviceTokenPairing},
             {"fatal: unable to access 'x': The requested URL returned error: 403", kAdviceRefused},
             {"HTTP 401 Unauthorized", kAdviceRefused},
             {"Permission denied (publickey)", kAdviceRefused},
             // Rows are tested in order: the refusal wins over the connection.
             {"Could not resolve host: x; access denied", kAdviceRefused},
             {"The requested URL returned error: 404", kAdviceNotFound},
             {"remote: Repository not found.", kAdviceNotFound},
             {"fatal: unable to access 'x': Failed to connect to h port 1", kAdviceNoConnection},
             {"SSL certificate problem: self-signed certificate", kAdviceNoConnection},
             {"server certificate verification failed. CAfile: none; certificate verify failed", kAdviceNoConnection},
             {"Git 操作超过 20 秒，已停止以避免界面一直等待。", kAdviceOther},
             {"fatal: something else", kAdviceOther},
         }) {
        EXPECT_EQ(classify_probe_failure(c.raw, "", ""), with_words(c.advice, c.raw)) << c.raw;
    }
}

TEST(ClassifyProbeFailure, NothingFromGitGivesTheAdviceAlone) {
    EXPECT_EQ(classify_probe_failure("", "", ""), kAdviceOther);
    EXPECT_EQ(classify_probe_failure(" \n\t ", "tok", "Y3JlZA=="), kAdviceOther);
}

TEST(ClassifyProbeFailure, HidesBothSecretsThenSanitisesAndTrims) {
    const std::string raw =
        "\n  fatal: remote error: access denied for s3cret-token (Basic YWxpY2U6czNjcmV0LXRva2Vu) "
        "at https://alice:pw@host/r.git\nauthorization: Basic leaked\n";
    const std::string shown = classify_probe_failure(raw, "s3cret-token", "YWxpY2U6czNjcmV0LXRva2Vu");
    EXPECT_EQ(shown, with_words(kAdviceRefused,
                                "fatal: remote error: access denied for [凭据已隐藏] (Basic [凭据已隐藏]) "
                                "at https://host/r.git\nauthorization:[凭据已隐藏]"));
    EXPECT_EQ(shown.find("s3cret"), std::string::npos);
    EXPECT_EQ(shown.find("YWxpY2U6"), std::string::npos);
    EXPECT_EQ(shown.find("leaked"), std::string::npos);
}

TEST(ClassifyProbeFailure, AdviceIsChosenOnTheRedactedWords) {
    // A token that happens to read like a marker cannot choose the advice.
    EXPECT_EQ(classify_probe_failure("fatal: http 401", "http 401", ""),
              with_words(kAdviceOther, "fatal: [凭据已隐藏]"));
}

}  // namespace
}  // namespace tovik
