/*
 * Tests the recent-repositories list: where its file lives, how JSON text becomes entries, when a
 * file on disk counts as damaged and is moved aside, and how saving writes exact bytes through a
 * temporary sibling. It also tests how folders are matched when appended or restored from
 * bindings. Each test works inside its own TempDir; the path test swaps in a scoped home and sets
 * APPDATA.
 */
#include "settings/recent_repos.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "app/scoped_home.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::TempDir;

// Builds a JSON string literal by escaping only backslash and double quote, so C:\r becomes
// "C:\\r"; the save test compares the written file against this form byte for byte.
std::string quoted(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

TEST(RecentRepos, PathIsInHomeConfigWhenAppDataIsUnset) {
    test::ScopedHome home;
    // With only the scoped home in effect, the expected file is
    // home/.config/tovik/repositories.json.
    EXPECT_EQ(recent_repos_path(),
              platform::join_path(platform::join_path(platform::join_path(home.path().string(), ".config"), "tovik"),
                                  "repositories.json"));
    test::put_env("APPDATA", std::string());  // empty counts as unset
    // Once APPDATA is set, even to an empty string, the expected file moves to the scoped home's
    // data directory.
    EXPECT_EQ(recent_repos_path(), (home.data_dir() / "repositories.json").string());
}

TEST(RecentRepos, LoadKeepsOnlyAbsoluteNamedEntriesOrNothing) {
    TempDir dir;
    const std::string repo = (dir / "repo").string();
#ifdef _WIN32
    const std::string root = "C:\\";
#else
    const std::string root = "/";
#endif
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    // Blank, relative and root entries (the root has no last name) are dropped one by one. A
    // non-string element empties the whole result, duplicates stay twice, a path ending in ".." is
    // dropped, and a leading BOM, an object, empty text or bytes that are not UTF-8 all give
    // nothing.
    const Case cases[] = {
        {fmt::format("[{}, \"  \", \"rel\", {}]", quoted(repo), quoted(root)), {repo}},
        {fmt::format("[{}, 5]", quoted(repo)), {}},
        {fmt::format(" [ {} , {} ]\n", quoted(repo), quoted(repo)), {repo, repo}},
        {fmt::format("[{}]", quoted(platform::join_path(repo, ".."))), {}},
        {"\xEF\xBB\xBF[]", {}},
        {"{}", {}},
        {"", {}},
        {"[\"\xff\"]", {}},
    };
    // Streaming the text names the failing case.
    for (const Case& c : cases) EXPECT_EQ(parse_recent_repositories(c.text), c.expected) << c.text;
    // A missing file loads as an empty list rather than an error.
    EXPECT_TRUE(load_recent_repositories((dir / "missing.json").string()).entries.empty());
}

TEST(RecentRepos, OnlyAFileThatIsNoListCountsAsDamaged) {
    TempDir dir;
    const std::string file = (dir / "repositories.json").string();
    EXPECT_FALSE(load_recent_repositories(file).damaged);  // missing
    // A valid list whose entries are all dropped is not damaged. A BOM before "[]" is damaged
    // here, although parsing it only gives an empty list. Truncated text, invalid UTF-8 inside a
    // string, a non-string element or a second list after the first also count as damaged.
    const std::pair<std::string, bool> cases[] = {
        {"[]", false}, {"[\"rel\", \"  \"]", false}, {"", true}, {"[\"/a\"", true},
        {"[\"/\xc3\"]", true}, {"[1]", true}, {"\xEF\xBB\xBF[]", true}, {"[] []", true},
    };
    for (const auto& [text, damaged] : cases) {
        test::write_file(file, text);
        RecentReposLoad load = load_recent_repositories(file);
        EXPECT_EQ(load.damaged, damaged) << text;
        // Every case here yields no entries: the undamaged ones hold only entries that get
        // dropped.
        EXPECT_TRUE(load.entries.empty()) << text;
    }
}

TEST(RecentRepos, ADamagedFileGoesToTheFirstFreeNameBesideIt) {
    TempDir dir;
    const std::string file = (dir / "repositories.json").string();
    test::write_file(file, "[\"/a");
    test::write_file(file + ".damaged-1", "one");
    test::write_file(file + ".damaged-3", "three");
    // Suffixes are tried as .damaged-1, .damaged-2 and so on; with 1 and 3 taken the file moves to
    // 2, and neither existing file is touched.
    Result<std::optional<std::string>> aside = set_aside_damaged_recent_file(file);
    ASSERT_TRUE(aside.ok()) << aside.error();
    EXPECT_EQ(aside.value(), std::optional<std::string>(file + ".damaged-2"));
    EXPECT_EQ(test::read_file(file + ".damaged-1"), "one");
    EXPECT_EQ(test::read_file(file + ".damaged-2"), "[\"/a");
    EXPECT_EQ(test::read_file(file + ".damaged-3"), "three");
    EXPECT_FALSE(platform::exists_no_follow(file));

    // Gone meanwhile: nothing to keep.
    aside = set_aside_damaged_recent_file(file);
    ASSERT_TRUE(aside.ok()) << aside.error();
    // The second call finds no file and still succeeds, returning nullopt instead of a name.
    EXPECT_EQ(aside.value(), std::nullopt);
}

TEST(RecentRepos, SaveWritesExactBytesThroughATemporarySibling) {
    TempDir dir;
    const std::string file = (dir / "sub" / "repositories.json").string();
    const std::string a = (dir / "a").string();
    const std::string b = (dir / "中 b").string();
    // The missing "sub" folder is created first.
    ASSERT_TRUE(save_recent_repositories(file, {a, b}).ok());
    // The layout is an array with two-space indent, one entry per line and no trailing newline; an
    // empty list is written as "[]".
    EXPECT_EQ(test::read_file(file), "[\n  " + quoted(a) + ",\n  " + quoted(b) + "\n]");
    ASSERT_TRUE(save_recent_repositories(file, {}).ok());
    EXPECT_EQ(test::read_file(file), "[]");
    size_t others = 0;
    // Any other name left in "sub" would be a stray temporary file.
    for (const auto& entry : test::fs::directory_iterator(dir / "sub")) others += entry.path().filename() != "repositories.json";
    EXPECT_EQ(others, 0u);
}

TEST(RecentRepos, SaveRefusesAnExistingTemporaryNameAndKeepsTheFile) {
    TempDir dir;
    const std::string file = (dir / "repositories.json").string();
    test::write_file(file, "[\"kept\"]");
    // Occupy every temporary name this process can pick next.
    for (int n = 0; n < 400; ++n) {
        // Names follow .repositories.json.tmp.<pid>.<n> for n from 0 to 399.
        test::write_file(dir / fmt::format(".repositories.json.tmp.{}.{}", platform::current_process_id(), n), "x");
    }
    Status saved = save_recent_repositories(file, {(dir / "r").string()});
    ASSERT_FALSE(saved.ok());
    // rfind from position 0 returning 0 checks that the message starts with this prefix.
    EXPECT_EQ(saved.error().rfind("无法保存最近仓库列表：", 0), 0u) << saved.error();
    EXPECT_NE(saved.error().find("(os error "), std::string::npos);
    // A failed save leaves the existing file's bytes unchanged.
    EXPECT_EQ(test::read_file(file), "[\"kept\"]");
}

TEST(RecentRepos, SaveReportsAFolderThatCannotBeMade) {
    TempDir dir;
    test::write_file(dir / "blocker", "file");
    // "blocker" is a regular file, so the folder beneath it cannot be created.
    Status saved = save_recent_repositories((dir / "blocker" / "repositories.json").string(), {});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().rfind("无法创建最近仓库配置目录：", 0), 0u) << saved.error();
}

TEST(RecentRepos, AppendComparesFoldersByThePlatformRule) {
    TempDir dir;
    const std::string upper = (dir / "App").string();
    const std::string lower = (dir / "app").string();
    ASSERT_TRUE(platform::create_directories(upper).ok());
    std::vector<std::string> list = {upper};
    // Returns true only when it added an entry; the same text already listed is refused.
    EXPECT_FALSE(append_recent_folder(list, upper));
    // A path that resolves to the same folder is the same entry.
    EXPECT_FALSE(append_recent_folder(list, platform::join_path(upper, ".")));
#ifdef _WIN32
    EXPECT_FALSE(append_recent_folder(list, lower));
    EXPECT_FALSE(append_recent_folder(list, "\\\\?\\" + upper));
#else
    // File names differ by case here: two repositories.
    EXPECT_TRUE(append_recent_folder(list, lower));
#endif
    // A folder that no longer exists still matches by its text.
    const std::string gone = (dir / "gone").string();
    list.push_back(gone);
    // "gone" was never created, so only its text can match.
    EXPECT_FALSE(append_recent_folder(list, gone));
    EXPECT_EQ(list.back(), gone);
}

TEST(RecentRepos, RestoreAppendsBoundRepositoriesMissingFromTheList) {
    TempDir dir;
    const std::string listed = (dir / "listed").string();
    const std::string bound = (dir / "bound").string();
    const std::string plain = (dir / "plain").string();
    for (const std::string& p : {listed, bound, plain}) ASSERT_TRUE(platform::create_directories(p).ok());
    std::vector<std::string> list = {listed};
    std::vector<Binding> bindings = {
        {platform::join_path(listed, "."), "id", true, false, {}},
        {bound, "id", true, false, {}},
        {plain, "id", true, false, {}},
        {(dir / "missing").string(), "id", true, false, {}},
    };
    // The "." binding resolves to the listed folder, and the predicate rejects plain. The missing
    // folder passes the predicate but does not exist and is not added, so only bound is appended
    // and added is 1.
    const size_t added = restore_recent_from_bindings(list, bindings, [&](const std::string& p) { return p != plain; });
    EXPECT_EQ(added, 1u);
    EXPECT_EQ(list, (std::vector<std::string>{listed, bound}));
}

}  // namespace
}  // namespace tovik
