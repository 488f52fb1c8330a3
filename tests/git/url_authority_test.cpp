// The authority of an address as git's HTTP transport reads it, and the
// redaction that rests on it. The forms are those git 2.39 with curl 7.88
// was seen to take: after "://" curl skips a third slash (a fourth makes it
// refuse the address), a backslash inside the authority belongs to it, and an
// address with fewer slashes is no web address to git at all. A backslash
// right after "://" counts among the slashes, as readers that follow the
// browsers' rules take it.
#include "git/url_authority.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "git/redaction.hpp"

namespace tovik {
namespace {

TEST(UrlAuthority, ReadsPastExtraSlashesAndFindsEveryUserAsGitWouldSendIt) {
    struct Case {
        const char* address;
        std::optional<std::string_view> authority;  // none: no "://"
        bool extra_slashes;
        std::optional<std::string_view> user;
        const char* redacted;  // sanitize_git_text of the address
    };
    using std::nullopt;
    const Case cases[] = {
        {"https://alice:TOKEN@host:8443/r.git", "alice:TOKEN@host:8443", false, "alice:TOKEN",
         "https://host:8443/r.git"},
        // curl connects to host as alice with TOKEN, and git keeps the address.
        {"https:///alice:TOKEN@host/r.git", "alice:TOKEN@host", true, "alice:TOKEN", "https:///host/r.git"},
        {"http:///alice@host/r", "alice@host", true, "alice", "http:///host/r"},
        {"HTTPS:///alice:TOKEN@host/r", "alice:TOKEN@host", true, "alice:TOKEN", "HTTPS:///host/r"},
        // curl refuses this one; what it holds is hidden all the same.
        {"https:////alice:TOKEN@host/r", "alice:TOKEN@host", true, "alice:TOKEN", "https:////host/r"},
        {"https:///TOKEN@host?x=1", "TOKEN@host", true, "TOKEN", "https:///host[参数已隐藏]"},
        {"https:///a@b@host/r", "a@b@host", true, "a@b", "https:///host/r"},
        // Among the slashes after "://" a backslash counts as one.
        {"https://\\alice:TOKEN@host/r", "alice:TOKEN@host", true, "alice:TOKEN", "https://\\host/r"},
        {"http://\\/u:TOKEN@host/r", "u:TOKEN@host", true, "u:TOKEN", "http://\\/host/r"},
        {"http:///\\u:TOKEN@host/r", "u:TOKEN@host", true, "u:TOKEN", "http:///\\host/r"},
        // Further on it is no separator: the user runs up to the "@".
        {"https://host:1\\@evil/r", "host:1\\@evil", false, "host:1\\", "https://evil/r"},
        {"https://a\\b:TOKEN@host/r", "a\\b:TOKEN@host", false, "a\\b:TOKEN", "https://host/r"},
        // A blank or a tab before the "@" ends no user.
        {"http://u:TOKEN @host/r", "u:TOKEN @host", false, "u:TOKEN ", "http://host/r"},
        {"http://u:TOK\tEN@host/r", "u:TOK\tEN@host", false, "u:TOK\tEN", "http://host/r"},
        // An "@" after the authority is in the path.
        {"https:///host/team/@scope/r", "host", true, nullopt, "https:///host/team/@scope/r"},
        {"https:///", "", true, nullopt, "https:///"},
        {"https://", "", false, nullopt, "https://"},
        {"ssh://git@host/r", "git@host", false, "git", "ssh://host/r"},
        // Without "://" git takes no web address: "https" would be an ssh host.
        {"https:/alice:TOKEN@host/r", nullopt, false, nullopt, "https:/alice:TOKEN@host/r"},
        {"git@host:team/r.git", nullopt, false, nullopt, "git@host:team/r.git"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::optional<UrlAuthority> read = url_authority(c.address);
        ASSERT_EQ(read.has_value(), c.authority.has_value());
        EXPECT_EQ(has_user_information(c.address), c.user.has_value());
        EXPECT_EQ(sanitize_git_text(c.address), c.redacted);
        EXPECT_EQ(sanitize_url(c.address), c.redacted);
        if (!read) continue;
        EXPECT_EQ(read->text, *c.authority);
        EXPECT_EQ(std::string_view(c.address).substr(read->begin, read->text.size()), *c.authority);
        EXPECT_EQ(read->extra_slashes, c.extra_slashes);
        EXPECT_EQ(read->user_information(), c.user);
    }
}

}  // namespace
}  // namespace tovik
