// Which remote's refspecs map a local ref, and where they map a remote ref:
// globs, negative refspecs, the order of several refspecs, and those git
// refuses.

#include <gtest/gtest.h>

#include "git/remote_refspecs.hpp"

namespace tovik {
namespace {

TEST(RemoteRefspecs, MappingBothWays) {
    struct Case {
        const char* what;
        std::vector<std::string> refspecs;
        const char* local_ref;
        std::optional<std::string> source;
    };
    const std::string usual = "+refs/heads/*:refs/remotes/o/*";
    const Case cases[] = {
        {"usual", {usual}, "refs/remotes/o/feature/x", "refs/heads/feature/x"},
        {"another remote's", {usual}, "refs/remotes/other/x", std::nullopt},
        {"the prefix alone", {usual}, "refs/remotes/o/", "refs/heads/"},
        {"without force", {"refs/heads/*:refs/remotes/o/*"}, "refs/remotes/o/x", "refs/heads/x"},
        {"star inside a name",
         {"+refs/heads/rel-*-fix:refs/remotes/o/r/*"},
         "refs/remotes/o/r/1.2",
         "refs/heads/rel-1.2-fix"},
        {"one branch", {"+refs/heads/main:refs/remotes/o/trunk"}, "refs/remotes/o/trunk", "refs/heads/main"},
        {"one branch, another name", {"+refs/heads/main:refs/remotes/o/trunk"}, "refs/remotes/o/main", std::nullopt},
        {"first refspec answers",
         {"+refs/heads/*:refs/remotes/o/*", "+refs/tags/*:refs/remotes/o/*"},
         "refs/remotes/o/v1",
         "refs/heads/v1"},
        {"excluded source", {usual, "^refs/heads/secret"}, "refs/remotes/o/secret", std::nullopt},
        {"excluded by a glob", {usual, "^refs/heads/tmp/*"}, "refs/remotes/o/tmp/a", std::nullopt},
        {"exclusion of another source", {usual, "^refs/heads/tmp/*"}, "refs/remotes/o/tmpx", "refs/heads/tmpx"},
        // git excludes the ref when any source that maps to it is excluded.
        {"a later source excluded",
         {"+refs/heads/*:refs/remotes/o/*", "+refs/tags/*:refs/remotes/o/*", "^refs/tags/v1"},
         "refs/remotes/o/v1",
         std::nullopt},
        {"no destination", {"refs/heads/*"}, "refs/heads/x", std::nullopt},
        {"empty destination", {"refs/heads/*:"}, "refs/heads/x", std::nullopt},
        {"glob to one name, refused", {"refs/heads/*:refs/remotes/o/x"}, "refs/remotes/o/x", std::nullopt},
        {"two stars, refused", {"refs/*/*:refs/remotes/o/*/*"}, "refs/remotes/o/a/b", std::nullopt},
        {"negative with a destination, refused and not excluding",
         {usual, "^refs/heads/x:refs/y"},
         "refs/remotes/o/x",
         "refs/heads/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fetch_source_of(c.refspecs, c.local_ref), c.source);
        if (c.source) {
            EXPECT_EQ(fetch_destination_of(c.refspecs, *c.source), std::string(c.local_ref));
        }
    }
    EXPECT_EQ(fetch_destination_of({usual, "^refs/heads/secret"}, "refs/heads/secret"), std::nullopt);
    EXPECT_EQ(fetch_destination_of({usual}, "refs/tags/v1"), std::nullopt);
}

TEST(RemoteRefspecs, OwnersAndTheConfigListing) {
    using namespace std::string_literals;
    const std::vector<RemoteFetchRefspecs> remotes = remote_fetch_refspecs_of(
        parse_scoped_settings("local\0remote.a.fetch\n+refs/heads/*:refs/remotes/a/*\0"
                              "global\0remote.a/b.fetch\n+refs/heads/*:refs/remotes/a/b/*\0"
                              "local\0remote.x.y.fetch\n+refs/heads/main:refs/remotes/x.y/main\0"
                              "local\0remote.a.fetch\n^refs/heads/b/c\0"
                              "local\0remote.novalue.fetch\0"
                              "local\0remote.fetch\nrefs/heads/*:refs/remotes/z/*\0"s));
    const std::vector<RemoteFetchRefspecs> expected = {
        {"a", {"+refs/heads/*:refs/remotes/a/*", "^refs/heads/b/c"}},
        {"a/b", {"+refs/heads/*:refs/remotes/a/b/*"}},
        {"x.y", {"+refs/heads/main:refs/remotes/x.y/main"}},
    };
    EXPECT_EQ(remotes, expected);
    // a excludes its b/c, so a/b alone keeps refs/remotes/a/b/c.
    EXPECT_EQ(tracking_ref_owners(remotes, "refs/remotes/a/b/c"),
              (std::vector<TrackingRefOwner>{{"a/b", "refs/heads/c"}}));
    EXPECT_EQ(tracking_ref_owners(remotes, "refs/remotes/a/b/d"),
              (std::vector<TrackingRefOwner>{{"a", "refs/heads/b/d"}, {"a/b", "refs/heads/d"}}));
    EXPECT_TRUE(tracking_ref_owners(remotes, "refs/remotes/x.y/dev").empty());
}

}  // namespace
}  // namespace tovik
