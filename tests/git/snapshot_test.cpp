#include "git/snapshot.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(OriginAddress, UserInformationAndParametersNeverShow) {
    struct Case {
        std::string address;
        std::string shown;
    };
    const Case cases[] = {
        {"https://user:tok3n@example.com/team/r.git", "https://example.com/team/r.git"},
        {"ssh://git@example.com:22/team/r.git", "ssh://example.com:22/team/r.git"},
        // Only the authority holds user information: an "@" in the path stays,
        // and the host is never taken from the path.
        {"https://example.com/team/@scope/r.git", "https://example.com/team/@scope/r.git"},
        {"https://u@x:p@example.com/r.git", "https://example.com/r.git"},
        {"https://example.com/r.git?access_token=abc", "https://example.com/r.git[参数已隐藏]"},
        {"https://u:p@example.com/r.git#frag", "https://example.com/r.git[参数已隐藏]"},
        {"git@example.com:team/r.git", "example.com:team/r.git"},
        {"/srv/git/r.git", "/srv/git/r.git"},
        {"file:///srv/git/r.git", "file:///srv/git/r.git"},
    };
    for (const Case& c : cases) EXPECT_EQ(origin_address_without_user(c.address), c.shown) << c.address;
}

}  // namespace
}  // namespace tovik
