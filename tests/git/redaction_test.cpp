#include "git/redaction.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

struct Case {
    const char* input;
    const char* expected;
};

TEST(SanitizeGitText, RewritesAddressesAndCutsSecretLines) {
    const Case cases[] = {
        {"fatal: unable to access 'https://user:tok3n@host.example/team/r.git/': error",
         "fatal: unable to access 'https://host.example/team/r.git/': error"},
        // Only the authority is searched for user information.
        {"https://host.example/team/@scope/r.git", "https://host.example/team/@scope/r.git"},
        {"https://a@b@host.example/r.git", "https://host.example/r.git"},
        // git's transport reads the authority past extra slashes.
        {"fatal: unable to access 'https:///alice:tok3n@127.0.0.1:1/none.git/': Failed to connect",
         "fatal: unable to access 'https:///127.0.0.1:1/none.git/': Failed to connect"},
        {"see https://host.example/r.git?access_token=abc done", "see https://host.example/r.git[参数已隐藏] done"},
        {"https://host.example/r.git#frag", "https://host.example/r.git[参数已隐藏]"},
        {"https://u:p@h1/x and ssh://git@h2:22/y", "https://h1/x and ssh://h2:22/y"},
        {"<https://u@h/x>`", "<https://h/x>`"},
        {"git@host.example:team/r.git", "git@host.example:team/r.git"},
        {"plain text", "plain text"},
        {"Authorization: Bearer abc", "Authorization:[凭据已隐藏]"},
        {"user PASSWORD=Secret rest", "user PASSWORD=[凭据已隐藏]"},
        {"a token: x then password=y", "a token:[凭据已隐藏]"},
        {"x-access-token=abc", "x-access-token=[凭据已隐藏]"},
        {"", ""},
        {"\n", ""},
        {"line one\r\nline two\n", "line one\nline two"},
        {"一\n\n二", "一\n\n二"},
        // An address ends at full-width white space too.
        {"https://u@h/x\u3000后", "https://h/x\u3000后"},
        // A user part holding blanks ends at its "@" all the same.
        {"fatal: unable to access 'http://u:TOKEN @host/r/': bad", "fatal: unable to access 'http://host/r/': bad"},
        {"see http://u:TOK\tEN @host/r done", "see http://host/r done"},
        {"http://u:TOKEN\u3000@host/r", "http://host/r"},
        // It ends at the path, a quote or the line's end: an "@" past them is not in it.
        {"http://host/x and me@example.com", "http://host/x and me@example.com"},
        {"'http://host' me@example.com", "'http://host' me@example.com"},
        {"http://host\nme@example.com", "http://host\nme@example.com"},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_git_text(c.input), c.expected) << c.input;
}

TEST(SanitizeGitText, SecretInQueryAndUserInfoNeverSurvive) {
    const std::string text = "remote: https://oauth2:SECRET@git.example/r?token=SECRET2";
    const std::string out = sanitize_git_text(text);
    EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
}

TEST(RedactKnownSecret, ReplacesEveryCopyWithoutOverlap) {
    EXPECT_EQ(redact_known_secret("aaaa", "aa"), "[凭据已隐藏][凭据已隐藏]");
    EXPECT_EQ(redact_known_secret("x tok y tok", "tok"), "x [凭据已隐藏] y [凭据已隐藏]");
    EXPECT_EQ(redact_known_secret("unchanged", ""), "unchanged");
}

}  // namespace
}  // namespace tovik
