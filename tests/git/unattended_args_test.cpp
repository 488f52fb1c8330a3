// Which remote addresses git reaches over SSH, as git reads them.
#include "git/unattended_args.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

#ifdef _WIN32
constexpr bool kOnLinux = false;
#else
constexpr bool kOnLinux = true;
#endif

TEST(SshUrl, SchemesAndTheShortFormAreSshPathsAndOtherSchemesAreNot) {
    struct Case {
        const char* url;
        bool ssh;
    };
    const Case cases[] = {
        {"ssh://git@host/repo.git", true},
        {"git+ssh://host/repo.git", true},
        {"ssh+git://host/repo.git", true},
        {"git@host.example:team/repo.git", true},
        {"host:repo", true},
        {"[::1]:repo", kOnLinux},  // "[" is a drive on Windows
        {"https://host/repo.git", false},
        {"file:///srv/repo.git", false},
        {"git://host/repo.git", false},
        {"SSH://host/repo.git", false},  // compared case-sensitively, as git does
        {"ssh::host/repo.git", false},   // a remote helper, whatever its name
        {"ext::ssh host", false},
        {"/srv/repo.git", false},
        {"../repo", false},
        {"dir/sub:x", false},  // a "/" before the colon makes it a path
        // A host of one character, which Windows reads as a drive.
        {"x:repo", kOnLinux},
        {"1:repo", kOnLinux},
        {"\xc3\xa4:repo", kOnLinux},
        {"C:/repos/project", kOnLinux},
        {"C:\\repos\\project", kOnLinux},
        // Only "/" ends a host, on Windows too.
        {"dir\\sub:x", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_ssh_url(c.url), c.ssh) << c.url;
}

}  // namespace
}  // namespace tovik
