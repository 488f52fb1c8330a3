// Which remote addresses a fetch reaches over SSH.
#include "sync/fetch_args.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(SshUrl, SchemesAndTheShortFormAreSshPathsAndOtherSchemesAreNot) {
    struct Case {
        const char* url;
        bool ssh;
    };
    const Case cases[] = {
        {"ssh://git@host/repo.git", true},
        {"git+ssh://host/repo.git", true},
        {"git@host.example:team/repo.git", true},
        {"host:repo", true},
        {"https://host/repo.git", false},
        {"file:///srv/repo.git", false},
        {"SSH://host/repo.git", false},  // compared case-sensitively, as git does
        {"C:\\repos\\project", false},   // a drive letter is not a host
        {"C:/repos/project", false},
        {"/srv/repo.git", false},
        {"../repo", false},
        {"dir/sub:x", false},  // a "/" before the colon makes it a path
        {"dir\\sub:x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_ssh_url(c.url), c.ssh) << c.url;
}

}  // namespace
}  // namespace tovik
