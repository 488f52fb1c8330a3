// A repository whose folder name begins or ends with white space is opened,
// counted and fetched like any other: git names such a folder with the
// white space, and it is part of the name.

#include <gtest/gtest.h>

#include "git/count_job.hpp"
#include "git/repo_open.hpp"
#include "git/repository_layout.hpp"
#include "support/canonical.hpp"
#include "support/test_support.hpp"
#include "sync/pull_push.hpp"
#include "sync/sync_types.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = test::fs;

template <typename Answer, typename Job, typename... Args>
Answer only_answer(Job job, Args... args) {
    auto [sender, receiver] = make_channel<Answer>();
    job(std::move(sender), std::move(args)...);
    Received<Answer> got = receiver.try_recv();
    if (!got.has_value()) return Answer(Failure{"(no answer)"});
    return std::move(*got.value);
}

TEST(FolderNameWithBlanks, IsOpenedCountedAndFetchedAsItsOwnRepository) {
    struct Row {
        const char* name;
        bool on_windows;  // Windows takes blanks at the end of a name off
    };
    const Row rows[] = {
        {" blank ", false},  {" leading", true},    {"trailing ", false},      {"tab\t", false},
        {"\tboth\t", false}, {"文档\u3000", false}, {"no-break\u00a0", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(row.name)));
#ifdef _WIN32
        if (!row.on_windows) continue;
#endif
        TempDir top("tovik-blank-name");
        const fs::path repo = top / row.name;
        const fs::path origin = top / "origin.git";
        const fs::path other = top / "other";
        test::git(top.path(), {"init", "-q", "--bare", "-b", "main", test::utf8_text(origin)});
        test::init_repo(repo);
        test::write_file(repo / "a.txt", "a\n");
        test::commit_all(repo, "one");
        test::git(repo, {"remote", "add", "origin", test::utf8_text(origin)});
        test::git(repo, {"push", "-q", "-u", "origin", "main"});
        test::git(top.path(), {"clone", "-q", test::utf8_text(origin), test::utf8_text(other)});
        test::init_repo(other);
        test::write_file(other / "b.txt", "b\n");
        test::commit_all(other, "two");
        test::git(other, {"push", "-q", "origin", "main"});
        test::write_file(repo / "new.txt", "new\n");

        // git names the folder with its white space.
        const std::string path = test::utf8_text(repo);
        ASSERT_EQ(test::git(repo, {"rev-parse", "--show-toplevel"}), path + "\n");

        Result<RepoSnapshot> opened = open_repository(path);
        EXPECT_TRUE(opened) << opened.error();
        if (opened) {
            EXPECT_EQ(opened->path, test::canonical(repo));
        }
        Status own = check_repository_of_its_own(path);
        EXPECT_TRUE(own) << own.error();

        UncommittedCount counted = only_answer<UncommittedCount>(count_uncommitted_job, path);
        EXPECT_TRUE(counted) << counted.error();
        if (counted) {
            EXPECT_EQ(counted.value(), 1u);
        }

        FetchRemoteResult fetched =
            only_answer<FetchRemoteResult>(fetch_remote_state, path, std::optional<IdentityProfile>());
        EXPECT_TRUE(fetched) << fetched.error();
        if (!fetched) continue;
        ASSERT_TRUE(fetched->has_value());
        EXPECT_EQ((*fetched)->ahead, 0u);
        EXPECT_EQ((*fetched)->behind, 1u);
    }
}

// A `.git` file names its git folder as the rest of its line, blanks
// included, as a submodule's "gitdir: ../.git/modules/{name}" does.
TEST(FolderNameWithBlanks, AGitFolderNamedByAGitfileIsFoundWithItsBlanks) {
    TOVIK_SKIP_ON_WINDOWS("Windows takes blanks at the end of a name off");
    for (const char* store : {" store ", "store\t", "\tstore"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(store)));
        TempDir top("tovik-blank-gitfile");
        const fs::path work = top / "work";
        test::git(top.path(), {"init", "-q", "-b", "main", "--separate-git-dir", test::utf8_text(top / store),
                               test::utf8_text(work)});
        test::write_file(work / ".git", std::string("gitdir: ../") + store + "\n");
        const std::string git_dir = test::canonical(top / store);
        ASSERT_EQ(test::git(work, {"rev-parse", "--absolute-git-dir"}), test::utf8_text(top / store) + "\n");
        // A folder named like the store without its blanks is not it.
        fs::create_directories(top / std::string(trim(store)) / "rebase-merge");

        const std::string root = test::canonical(work);
        std::optional<RepositoryFolders> folders = find_repository_folders(root);
        ASSERT_TRUE(folders.has_value());
        EXPECT_EQ(folders->git_dir, git_dir);
        EXPECT_FALSE(rebase_folder_present(root));
        EXPECT_FALSE(rebase_in_progress(root));
        fs::create_directories(top / store / "rebase-merge");
        EXPECT_TRUE(rebase_folder_present(root));
        EXPECT_TRUE(rebase_in_progress(root));
    }
}

}  // namespace
}  // namespace tovik
