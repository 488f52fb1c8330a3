// Reading an `ls-remote --symref` answer: the branches in byte order and the
// remote's default branch.
#include "clone/remote_branches.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovik {
namespace {

constexpr const char* kA = "1111111111111111111111111111111111111111";
constexpr const char* kB = "2222222222222222222222222222222222222222";

std::string ref(const char* id, const std::string& name) { return std::string(id) + "\t" + name + "\n"; }

TEST(RemoteBranchListing, BranchesAndTheDefaultBranch) {
    struct Case {
        const char* name;
        std::string output;
        std::vector<std::string> branches;
        std::optional<std::string> default_branch;
    };
    const std::vector<Case> cases = {
        {"HEAD names develop although main is on the same commit",
         "ref: refs/heads/develop\tHEAD\n" + ref(kA, "HEAD") + ref(kA, "refs/heads/main") +
             ref(kA, "refs/heads/develop"),
         {"develop", "main"},
         "develop"},
        {"main wins over master by the HEAD id",
         ref(kA, "HEAD") + ref(kA, "refs/heads/master") + ref(kA, "refs/heads/main") + ref(kB, "refs/heads/dev"),
         {"dev", "main", "master"},
         "main"},
        {"the first branch in byte order otherwise",
         ref(kA, "HEAD") + ref(kA, "refs/heads/release") + ref(kA, "refs/heads/dev") + ref(kB, "refs/heads/main"),
         {"dev", "main", "release"},
         "dev"},
        {"a HEAD id on no branch", ref(kA, "HEAD") + ref(kB, "refs/heads/main"), {"main"}, std::nullopt},
        {"an empty repository", "ref: refs/heads/main\tHEAD\n", {}, "main"},
        {"byte order puts capitals first; tags, pulls and repeats are skipped; CRLF and blanks are fine",
         ref(kA, "refs/heads/zeta") + ref(kA, "refs/heads/Alpha") + ref(kB, "refs/heads/zeta") +
             ref(kA, "refs/tags/v1") + ref(kA, "refs/pull/1/head") + std::string(kA) + "\trefs/heads/\n" +
             std::string(kA) + "\t refs/heads/beta \r\n" + "no tab here\n\n",
         {"Alpha", "beta", "zeta"},
         std::nullopt},
        {"a symbolic reference outside the branches is no default",
         "ref: refs/remotes/origin/main\tHEAD\n" + ref(kA, "HEAD") + ref(kA, "refs/heads/main"),
         {"main"},
         "main"},
        {"HEAD's id is the first word before the tab, trimmed", "  " + ref(kA, "HEAD") + ref(kA, "refs/heads/x"),
         {"x"},
         "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RemoteBranchListing listing = parse_remote_branch_listing(c.output);
        EXPECT_EQ(listing.branches, c.branches);
        EXPECT_EQ(listing.default_branch, c.default_branch);
    }
}

TEST(RemoteBranchListing, NamesThatAreNotUtf8AreListedApart) {
    const RemoteBranchListing listing = parse_remote_branch_listing(
        "ref: refs/heads/x\xff\tHEAD\n" + ref(kA, "HEAD") + ref(kA, "refs/heads/main") + ref(kA, "refs/heads/x\xff") +
        ref(kB, "refs/heads/x\xfe") + ref(kB, "refs/heads/\xe6\xba\xa2\xe5\x87\xba"));
    EXPECT_EQ(listing.branches, (std::vector<std::string>{"main", "溢出"}));
    EXPECT_EQ(listing.unusable_branches, (std::vector<std::string>{"x\uFFFD", "x\uFFFD"}));
    EXPECT_EQ(listing.default_branch, std::nullopt);
}

TEST(RemoteBranchListing, ARefusedAddressStartsNothing) {
    Result<RemoteBranchListing> listing = list_remote_branches("https://user:TOKEN@example.com/r.git", std::nullopt);
    ASSERT_FALSE(listing.ok());
    EXPECT_EQ(listing.error(), "请不要在地址中包含用户名或密码；HTTPS 认证请在克隆面板选择保存了该站点令牌的身份。");
    EXPECT_FALSE(list_remote_branches("  /srv/repo.git", std::nullopt).ok());
}

}  // namespace
}  // namespace tovik
