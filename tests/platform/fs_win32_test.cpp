#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace tovik::platform {
namespace {

TEST(FsWin32Paths, AbsoluteFormsAndComponents) {
    for (const char* p : {"C:\\x", "c:/x", "\\\\server\\share\\x", "\\\\?\\C:\\x"}) EXPECT_TRUE(is_absolute_path(p)) << p;
    for (const char* p : {"C:x", "\\x", "x\\y", ""}) EXPECT_FALSE(is_absolute_path(p)) << p;
    EXPECT_EQ(final_component("C:\\Work\\Repo\\"), std::optional<std::string>("Repo"));
    EXPECT_EQ(final_component("C:\\"), std::nullopt);
    EXPECT_EQ(final_component("C:\\Work\\.."), std::nullopt);
    EXPECT_EQ(parent_path("C:\\Work\\Repo"), std::optional<std::string>("C:\\Work"));
    EXPECT_EQ(parent_path("C:\\Work"), std::optional<std::string>("C:\\"));
    EXPECT_EQ(parent_path("C:\\"), std::nullopt);
}

TEST(FsWin32Paths, SamePathIgnoresAsciiCaseAndTheLongPrefix) {
    EXPECT_TRUE(same_path("\\\\?\\C:\\Work\\Repo", "c:\\work\\repo"));
    EXPECT_TRUE(same_path("C:\\Src\\App", "c:\\src\\app"));
    EXPECT_FALSE(same_path("C:\\Work\\Repo2", "C:\\Work\\Repo"));
    EXPECT_FALSE(same_path("C:\\Work/Repo", "C:\\Work\\Repo"));
}

TEST(FsWin32Queries, CanonicalFormAndReplace) {
    test::TempDir dir;
    Result<std::string> canonical = canonical_path(dir.str());
    ASSERT_TRUE(canonical.ok()) << canonical.error();
    EXPECT_EQ(canonical->rfind("\\\\?\\", 0), 0u) << *canonical;
    EXPECT_TRUE(same_existing_path(dir.str(), *canonical));

    const std::string target = join_path(dir.str(), "data.json");
    const std::string temp = join_path(dir.str(), ".data.json.tmp.1.0");
    EXPECT_FALSE(replace_file_atomically(target, temp, "one").has_value());
    EXPECT_FALSE(replace_file_atomically(target, temp, "two").has_value());
    EXPECT_EQ(test::read_file(target), "two");
    test::write_file(temp, "x");
    ASSERT_TRUE(replace_file_atomically(target, temp, "three").has_value());
    EXPECT_EQ(test::read_file(target), "two");
    Result<LinkStatus> st = status_no_follow(target);
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(st->kind, FileKind::File);
    EXPECT_EQ(st->size, 3u);
}

}  // namespace
}  // namespace tovik::platform
