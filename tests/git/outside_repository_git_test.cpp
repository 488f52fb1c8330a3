// Runs meant to happen outside every repository, from a temporary folder that
// lies inside one, or while the program's own environment names one.
#include "git/outside_repository.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "git/git_commands.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

TEST(OutsideRepository, GitFindsNoRepositoryAroundTheTemporaryFolder) {
    struct Row {
        const char* what;
        bool bare;          // the temporary folder is a bare repository itself
        const char* below;  // where in the repository it lies
        // git's search, stopped at the parent of the private folder, still
        // finds the repository: the stop names other folders, or the
        // environment names the repository
        bool found_past_the_stop;
        bool named_in_environment;  // GIT_DIR, GIT_WORK_TREE and GIT_COMMON_DIR name it
    };
    const std::string separated = std::string("sub/") + test::kNameWithListSeparator;
    for (const Row& row :
         {Row{"in a working tree", false, "sub/tmp", false, false},
          Row{"the working tree's root", false, "", false, false}, Row{"a bare repository", true, "", false, false},
          Row{"a folder whose name holds the list separator", false, separated.c_str(), true, false},
          Row{"the program's environment names the repository", false, "sub/tmp", true, true}}) {
        SCOPED_TRACE(row.what);
        TempDir here;
        const fs::path repo = here / "repo";
        if (row.bare) {
            test::git(here.path(), {"init", "-q", "--bare", "-b", "main", "repo"});
        } else {
            test::init_repo(repo);
        }
        const fs::path temp = *row.below ? repo / row.below : repo;
        fs::create_directories(temp);
        test::ScopedEnv temp_folder(test::kTempFolderVariable, temp.string());
        std::optional<test::ScopedEnv> git_dir;
        std::optional<test::ScopedEnv> work_tree;
        std::optional<test::ScopedEnv> common_dir;
        if (row.named_in_environment) {
            git_dir.emplace("GIT_DIR", (repo / ".git").string());
            work_tree.emplace("GIT_WORK_TREE", repo.string());
            common_dir.emplace("GIT_COMMON_DIR", (repo / ".git").string());
        }

        std::string folder;
        {
            Result<OutsideRepository> outside = OutsideRepository::make();
            ASSERT_TRUE(outside) << outside.error();
            folder = outside->folder();
            ASSERT_TRUE(fs::equivalent(test::utf8_path(*platform::parent_path(folder)), temp)) << folder;
            // The set-up: git, left to search, finds the repository; stopped
            // at the folder's parent, it finds it in the rows that say so.
            Result<GitOutput> found = run_git_process(folder, {"rev-parse", "--absolute-git-dir"}, {}, 60);
            ASSERT_TRUE(found) << found.error();
            ASSERT_EQ(found->exit_code, 0) << found->stderr_bytes;
            Result<GitOutput> past_stop = run_git_process(
                folder, {"rev-parse", "--absolute-git-dir"},
                {{"GIT_CEILING_DIRECTORIES", test::utf8_path(*platform::parent_path(folder)).generic_string()}}, 60);
            ASSERT_TRUE(past_stop) << past_stop.error();
            ASSERT_EQ(past_stop->exit_code == 0, row.found_past_the_stop) << past_stop->stderr_bytes;

            Result<GitOutput> stopped =
                run_git_process(folder, {"rev-parse", "--absolute-git-dir"}, outside->env(), 60);
            ASSERT_TRUE(stopped) << stopped.error();
            EXPECT_NE(stopped->exit_code, 0) << stopped->stdout_bytes;
            EXPECT_NE(stopped->stderr_bytes.find("not a git repository"), std::string::npos) << stopped->stderr_bytes;
        }
        EXPECT_FALSE(fs::exists(test::utf8_path(folder)));
    }
}

}  // namespace
}  // namespace tovik
