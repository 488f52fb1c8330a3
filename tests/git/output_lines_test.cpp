// The readers of git's line output: lines taken as printed, and the two
// lookups in an ls-remote listing.

#include "git/output_lines.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovik {
namespace {

TEST(OutputLines, ReadersTakeGitsLinesAsPrinted) {
    EXPECT_EQ(collect_output_lines("  https://a/x \r\n\n\thttps://b\n"),
              (std::vector<std::string>{"https://a/x", "https://b"}));
    EXPECT_EQ(symref_head_target("abc\tHEAD\nref: refs/heads/trunk\tHEAD\n"),
              std::optional<std::string>("refs/heads/trunk"));
    EXPECT_FALSE(symref_head_target("abc\tHEAD\n"));
    EXPECT_EQ(ls_remote_ref_id("no tab\nid1\trefs/heads/a\nid2\trefs/heads/b\n", "refs/heads/b"),
              std::optional<std::string>("id2"));
    // The id is compared as printed: surrounding blanks make it another id.
    EXPECT_EQ(ls_remote_ref_id(" id1\trefs/heads/a\n", "refs/heads/a"), std::optional<std::string>(" id1"));
    EXPECT_FALSE(ls_remote_ref_id("id1\trefs/heads/ab\n", "refs/heads/a"));
}

}  // namespace
}  // namespace tovik
