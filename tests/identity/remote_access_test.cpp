#include "identity/remote_access.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tovik {
namespace {

// The advice texts are the code's own constants: the rows test which one
// each of git's words chooses.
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
             // The host git reaches past a third slash.
             {"https:///user:tok@host/a", "https://host/…（路径和参数已隐藏）"},
             // A token with a blank before its "@" is no host.
             {"https://tok3n @host/a", "https://host/…（路径和参数已隐藏）"},
             {"https://user:tok3n\t@host/a", "https://host/…（路径和参数已隐藏）"},
             {"https://\\/tok3n@host/a", "https://host/…（路径和参数已隐藏）"},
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
    // Five different texts, or a row could pass with the wrong one.
    const std::set<std::string_view> advices{kAdviceTokenPairing, kAdviceRefused, kAdviceNotFound, kAdviceNoConnection,
                                             kAdviceOther};
    ASSERT_EQ(advices.size(), 5u);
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
