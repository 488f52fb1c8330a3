// After a verification: what it verified must still hold, in a real repository.

#include <gtest/gtest.h>

#include "settings/repo_bindings.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

TEST(ReverifyLostRemote, NamesWhatChangedWhileTheCheckRan) {
    test::TempDir dir;
    test::init_repo(dir.path());
    const std::string url = "https://example.com/team/repo.git";
    test::git(dir.path(), {"remote", "add", "origin", url});

    IdentityProfile profile;
    profile.id = "me";
    profile.auth_entries = {AuthEntry{"https://example.com/team/", "alice", false}};
    // The snapshot stands for the auth entries as they were when the check began.
    const std::vector<AuthEntry> snapshot = profile.auth_entries;
    const std::string repo = dir.str();

    // With the remote and the entries unchanged, there is nothing to report.
    EXPECT_EQ(reverify_lost_remote_message(repo, url, snapshot, profile), std::nullopt);

    // The identity's entries changed: count, login name or legacy flag.
    for (const AuthEntry& changed : {AuthEntry{"https://example.com/team/", "bob", false},
                                     AuthEntry{"https://example.com/team/", "alice", true}}) {
        IdentityProfile edited = profile;
        edited.auth_entries = {changed};
        // Changing one entry's login name or its third field gives the identity-changed message.
        EXPECT_EQ(reverify_lost_remote_message(repo, url, snapshot, edited),
                  "验证期间身份的仓库认证已变更，请重新验证关联。");
    }
    IdentityProfile grown = profile;
    grown.auth_entries.push_back(AuthEntry{"https://example.org/", "alice", false});
    // One extra entry changes the count and gives the same message.
    EXPECT_EQ(reverify_lost_remote_message(repo, url, snapshot, grown), "验证期间身份的仓库认证已变更，请重新验证关联。");

    // The remote changed under the check.
    test::git(dir.path(), {"remote", "set-url", "origin", "https://example.com/team/other.git"});
    // A different HTTPS URL on origin gives the remote-changed message.
    EXPECT_EQ(reverify_lost_remote_message(repo, url, snapshot, profile),
              "验证期间当前仓库的远程地址已变更，请重新验证关联。");
    // An scp-style SSH remote cannot be read as HTTPS, so the message carries a fixed opening and
    // closing around the reason.
    test::git(dir.path(), {"remote", "set-url", "origin", "git@example.com:team/repo.git"});
    const std::optional<std::string> unreadable = reverify_lost_remote_message(repo, url, snapshot, profile);
    ASSERT_TRUE(unreadable);
    EXPECT_TRUE(unreadable->starts_with("验证期间无法再读取当前仓库的 HTTPS 远程：")) << *unreadable;
    EXPECT_TRUE(unreadable->ends_with(" 请重新验证关联。")) << *unreadable;
}

}  // namespace
}  // namespace tovik
