// The changed files of a commit read from real repositories: a root commit,
// renames with their old path, binary files, names with tabs and CJK
// characters, a merge against its first parent, an empty commit and an
// unknown id; and the loader's one message with its generation.
#include "history/commit_files.hpp"

#include <gtest/gtest.h>

#include "history/history_table_rules.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using namespace std::literals;
using test::commit_all;
using test::write_file;

struct Files {
    test::TempDir dir;
    test::fs::path repo = dir / "repo";
    Files() { test::init_repo(repo); }
    std::string git(const std::vector<std::string>& args) { return test::git(repo, args); }
    std::vector<CommitFileEntry> stats(const std::string& commit) {
        Result<std::vector<CommitFileEntry>> files = commit_file_stats(test::utf8_text(repo), commit);
        if (!files) throw std::runtime_error(files.error());
        return std::move(files).value();
    }
};

CommitFileEntry entry(std::string path, std::string status, std::optional<uint32_t> add, std::optional<uint32_t> del,
                      std::optional<std::string> old = std::nullopt) {
    return {std::move(path), std::move(old), std::move(status), add, del, !add};
}

TEST(CommitFiles, RootCommitRenameBinaryAndOddNames) {
    Files f;
    write_file(f.repo / "a.txt", "one\ntwo\nthree\nfour\nfive\n");
    write_file(f.repo / "bin.dat", std::string("\0\1\2\3", 4));
    write_file(f.repo / "tab\tname.txt", "t\n");
    write_file(f.repo / "目录/名字.txt", "名\n");
    const std::string root = commit_all(f.repo, "root");
    EXPECT_EQ(f.stats(root), (std::vector<CommitFileEntry>{
                                 entry("a.txt", "A", 5, 0),
                                 entry("bin.dat", "A", std::nullopt, std::nullopt),
                                 entry("tab\tname.txt", "A", 1, 0),
                                 entry("目录/名字.txt", "A", 1, 0),
                             }));

    f.git({"mv", "a.txt", "b.txt"});
    write_file(f.repo / "b.txt", "one\ntwo\nthree\nfour\nfive\nsix\n");
    write_file(f.repo / "bin.dat", std::string("\0\1\2\4", 4));
    write_file(f.repo / "目录/名字.txt", "名字\n");
    const std::string second = commit_all(f.repo, "rename and edits");
    const std::vector<CommitFileEntry> files = f.stats(second);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].path, "b.txt");
    EXPECT_EQ(files[0].old_path, std::optional<std::string>("a.txt"));
    EXPECT_EQ(files[0].status.substr(0, 1), "R");
    EXPECT_EQ(files[0].additions, std::optional<uint32_t>(1));
    EXPECT_EQ(files[0].deletions, std::optional<uint32_t>(0));
    EXPECT_EQ(files[1], entry("bin.dat", "M", std::nullopt, std::nullopt));
    EXPECT_EQ(files[2], entry("目录/名字.txt", "M", 1, 1));
    EXPECT_EQ(commit_files_summary(files), "3 个文件    +2  -1");
    EXPECT_EQ(commit_file_hover(files[0]), "重命名：b.txt\n+1  -0\n原路径：a.txt");
    EXPECT_EQ(commit_file_count_text(files[1]), "二进制");
}

TEST(CommitFiles, MergeAgainstItsFirstParentEmptyCommitAndUnknownId) {
    Files f;
    write_file(f.repo / "base.txt", "b\n");
    commit_all(f.repo, "base");
    f.git({"switch", "-q", "-c", "side"});
    write_file(f.repo / "side.txt", "s\n");
    commit_all(f.repo, "side");
    f.git({"switch", "-q", "main"});
    write_file(f.repo / "main.txt", "m\n");
    commit_all(f.repo, "main");
    f.git({"merge", "-q", "--no-ff", "-m", "merge", "side"});
    const std::string merge = f.git({"rev-parse", "HEAD"}).substr(0, 40);
    EXPECT_EQ(f.stats(merge), (std::vector<CommitFileEntry>{entry("side.txt", "A", 1, 0)}));

    f.git({"commit", "-q", "--allow-empty", "-m", "empty"});
    const std::string empty = f.git({"rev-parse", "HEAD"}).substr(0, 40);
    EXPECT_TRUE(f.stats(empty).empty());
    EXPECT_EQ(commit_files_summary({}), "0 个文件    +0  -0");

    Result<std::vector<CommitFileEntry>> unknown = commit_file_stats(test::utf8_text(f.repo), std::string(40, 'e'));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().rfind("Git 命令失败：", 0), 0u) << unknown.error();
}

TEST(CommitFiles, TheLoaderSendsOneListWithItsGeneration) {
    Files f;
    write_file(f.repo / "a.txt", "a\n");
    const std::string id = commit_all(f.repo, "a");
    auto [tx, rx] = make_channel<Result<CommitFileList>>();
    load_commit_files_job({std::move(tx), test::utf8_text(f.repo), id, 7});
    Received<Result<CommitFileList>> got = rx.try_recv();
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(*got.value);
    EXPECT_EQ((*got.value)->generation, 7u);
    EXPECT_EQ((*got.value)->commit_id, id);
    EXPECT_EQ((*got.value)->files, (std::vector<CommitFileEntry>{entry("a.txt", "A", 1, 0)}));
}

TEST(CommitFiles, ListingsWithoutNulSeparatorsAndKinds) {
    // The tab forms git writes without -z read the same.
    const std::vector<CommitFileEntry> files =
        merge_commit_file_listings("M\tx.txt\0R087\told.txt\tnew.txt\0T\tlink\0"sv, "3\t1\tx.txt\0-\t-\tnew.txt\0"sv);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[1], entry("new.txt", "R087", std::nullopt, std::nullopt, "old.txt"));
    EXPECT_EQ(files[2].binary, false);  // no numstat entry: no counts, not binary
    EXPECT_STREQ(commit_file_kind("T").label, "修改");
    EXPECT_STREQ(commit_file_kind("R087").label, "重命名");
    EXPECT_STREQ(commit_file_kind("").label, "修改");
}

}  // namespace
}  // namespace tovik
