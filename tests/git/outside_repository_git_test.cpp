// Runs meant to happen outside every repository, from a temporary folder that
// lies inside one.
#include "git/outside_repository.hpp"

#include <gtest/gtest.h>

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
    };
    for (const Row& row : {Row{"in a working tree", false, "sub/tmp"}, Row{"the working tree's root", false, ""},
                           Row{"a bare repository", true, ""}}) {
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

        std::string folder;
        {
            Result<OutsideRepository> outside = OutsideRepository::make();
            ASSERT_TRUE(outside) << outside.error();
            folder = outside->folder();
            ASSERT_TRUE(fs::equivalent(test::utf8_path(*platform::parent_path(folder)), temp)) << folder;
            // The set-up: git, left to search, finds the repository.
            Result<GitOutput> found = run_git_process(folder, {"rev-parse", "--absolute-git-dir"}, {}, 60);
            ASSERT_TRUE(found) << found.error();
            ASSERT_EQ(found->exit_code, 0) << found->stderr_bytes;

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
