// The remotes' fetch refspecs as git's configuration holds them: every
// value of every remote, names with "/" and "." in them, and none at all.

#include <gtest/gtest.h>

#include "git/remote_refspecs.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::git;

TEST(ReadRemoteFetchRefspecs, EveryValueOfEveryRemote) {
    test::TempDir dir;
    const test::fs::path repo = dir / "repo";
    test::init_repo(repo);
    Result<std::vector<RemoteFetchRefspecs>> none = read_remote_fetch_refspecs(repo.string());
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());

    git(repo, {"remote", "add", "a", "file:///nowhere/a"});
    git(repo, {"config", "--add", "remote.a.fetch", "^refs/heads/b/*"});
    git(repo, {"remote", "add", "a/b", "file:///nowhere/b"});
    git(repo, {"remote", "add", "x.Y", "file:///nowhere/x"});
    git(repo, {"config", "remote.url-only.url", "file:///nowhere/u"});
    ASSERT_EQ(git(repo, {"config", "--get-all", "remote.a.fetch"}),
              "+refs/heads/*:refs/remotes/a/*\n^refs/heads/b/*\n");

    Result<std::vector<RemoteFetchRefspecs>> read = read_remote_fetch_refspecs(repo.string());
    ASSERT_TRUE(read) << read.error();
    const std::vector<RemoteFetchRefspecs> expected = {
        {"a", {"+refs/heads/*:refs/remotes/a/*", "^refs/heads/b/*"}},
        {"a/b", {"+refs/heads/*:refs/remotes/a/b/*"}},
        {"x.Y", {"+refs/heads/*:refs/remotes/x.Y/*"}},
    };
    EXPECT_EQ(read.value(), expected);
}

}  // namespace
}  // namespace tovik
