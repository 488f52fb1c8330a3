// Clones of local bare repositories over file:// through the clone run: the
// progress it reports, the folder it makes, branch and shallow choices, and
// what a failed clone says.
#include "clone/clone_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

class LocalClone : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path work = dir_ / "work";
        test::init_repo(work);
        test::write_file(work / "README", "one");
        test::commit_all(work, "first");
        test::write_file(work / "README", "two");
        test::commit_all(work, "second");
        test::git(work, {"branch", "feature/x"});
        test::git(dir_.path(), {"init", "-q", "--bare", "-b", "main", (dir_ / "origin" / "repo.git").string()});
        test::git(work, {"push", "-q", (dir_ / "origin" / "repo.git").string(), "main", "feature/x"});
        url_ = "file://" + test::utf8_text(dir_ / "origin" / "repo.git");
    }

    std::vector<std::string> progress_texts() {
        std::vector<std::string> texts;
        for (Received<CloneProgress> got = rx_.try_recv(); got.has_value(); got = rx_.try_recv())
            texts.push_back(got.value->text);
        return texts;
    }

    TempDir dir_{"tovik-clone"};
    std::string url_;
    Sender<CloneProgress> tx_;
    Receiver<CloneProgress> rx_;
    void SetUpChannel() {
        auto [tx, rx] = make_channel<CloneProgress>();
        tx_ = std::move(tx);
        rx_ = std::move(rx);
    }
};

TEST_F(LocalClone, ReportsItsPhasesAndOpensTheNewRepository) {
    SetUpChannel();
    const std::string parent = test::utf8_text(dir_ / "clones" / "deeper");
    Result<RepoSnapshot> run = run_clone_unchecked(url_, "  " + parent + "  ", std::nullopt, std::nullopt, false, tx_);
    ASSERT_TRUE(run.ok()) << run.error();
    // The program's canonical form of the folder, which on Windows is the
    // extended-length one.
    EXPECT_EQ(run->path, platform::canonical_path(test::utf8_text(dir_ / "clones" / "deeper" / "repo")).value());
    EXPECT_EQ(run->head, "main");
    EXPECT_EQ(test::read_file(dir_ / "clones" / "deeper" / "repo" / "README"), "two");
    const std::vector<std::string> texts = progress_texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "连接远程");
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return starts_with(t, "接收对象"); }))
        << join(texts, " | ");
}

TEST_F(LocalClone, ABranchNamesTheFolderAndShallowTakesOneCommit) {
    SetUpChannel();
    Result<RepoSnapshot> run =
        run_clone_unchecked(url_, dir_.str(), std::nullopt, std::string("feature/x"), true, tx_);
    ASSERT_TRUE(run.ok()) << run.error();
    const fs::path target = dir_ / "repo_feature_x";
    EXPECT_EQ(run->head, "feature/x");
    EXPECT_EQ(trim(test::git(target, {"rev-list", "--count", "HEAD"})), "1");
    // Only the chosen branch was fetched.
    EXPECT_EQ(trim(test::git(target, {"for-each-ref", "--format=%(refname)", "refs/remotes"})),
              "refs/remotes/origin/feature/x");
}

TEST_F(LocalClone, AFolderNamedLikeTheRepositoryOrAnEmptyOneIsUsedItself) {
    SetUpChannel();
    fs::create_directories(dir_ / "here" / "repo");
    Result<RepoSnapshot> run =
        run_clone_unchecked(url_, test::utf8_text(dir_ / "here" / "repo"), std::nullopt, std::nullopt, false, tx_);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_TRUE(fs::exists(dir_ / "here" / "repo" / "README"));
    EXPECT_FALSE(fs::exists(dir_ / "here" / "repo" / "repo"));

    // Now it is not empty: a second clone into it is refused before git runs.
    Result<RepoSnapshot> again =
        run_clone_unchecked(url_, test::utf8_text(dir_ / "here"), std::nullopt, std::nullopt, false, tx_);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "目标文件夹已存在且不为空：" + test::utf8_text(dir_ / "here" / "repo"));
}

TEST_F(LocalClone, AFailedCloneSaysWhatGitSaidWithoutARetry) {
    SetUpChannel();
    const std::string missing = "file://" + test::utf8_text(dir_ / "origin" / "missing.git");
    Result<RepoSnapshot> run = run_clone_unchecked(missing, dir_.str(), std::nullopt, std::nullopt, false, tx_);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error().rfind("Git 命令失败：", 0), 0u) << run.error();
    for (const std::string& text : progress_texts()) {
        EXPECT_NE(text, kCloneAuthRetryNotice);
        EXPECT_NE(text, kCloneHttp11RetryNotice);
    }
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(LocalClone, TheJobClosesTheProgressChannelBeforeItsResult) {
    SetUpChannel();
    CloneRequest request;
    request.progress_tx = std::move(tx_);
    request.remote_url = "https://user:TOKEN@example.com/r.git";
    request.clone_folder = dir_.str();
    OperationResult result = clone_job(std::move(request));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.outcome.error(), kCloneAddressUserInfoText);
    EXPECT_TRUE(rx_.try_recv().disconnected());
}

// What a clone stopped during its checkout leaves is removed, and only
// that: a file the user saved into the target, beside git's files or in one
// of their folders, stays, and so does a folder that was there before.
TEST_F(LocalClone, LeftoversOfAStoppedCloneAreOnlyWhatItMade) {
    const fs::path work = dir_ / "work";
    test::write_file(work / "dir" / "b.txt", "b");
    test::write_file(work / "dir" / "sub" / "c.txt", "c");
    test::commit_all(work, "third");
    test::git(work, {"push", "-q", (dir_ / "origin" / "repo.git").string(), "main"});
    struct Row {
        const char* name;
        bool existing_folder;
        bool user_files;
    };
    for (const Row& row : {Row{"an empty folder made before, with the user's files", true, true},
                           Row{"a folder git made, with the user's files", false, true},
                           Row{"a folder git made, nothing of the user's", false, false},
                           Row{"an empty folder made before, nothing of the user's", true, false}}) {
        SCOPED_TRACE(row.name);
        const fs::path target = dir_ / "target";
        std::optional<platform::FileIdentity> kept;
        if (row.existing_folder) {
            fs::create_directory(target);
            Result<platform::FileIdentity> identity = platform::file_identity(target.string());
            ASSERT_TRUE(identity) << identity.error();
            kept = *identity;
        }
        test::git(dir_.path(), {"clone", "-q", url_, target.string()});
        ASSERT_EQ(test::git(target, {"ls-files"}), "README\ndir/b.txt\ndir/sub/c.txt\n");
        if (row.user_files) {
            test::write_file(target / "notes.txt", "mine");
            test::write_file(target / "dir" / "mine.txt", "mine");
        }

        remove_clone_leftovers(target.string(), kept);

        std::vector<std::string> left;
        if (fs::exists(target)) {
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(target))
                left.push_back(fs::relative(entry.path(), target).generic_string());
        }
        std::sort(left.begin(), left.end());
        if (row.user_files) {
            EXPECT_EQ(left, (std::vector<std::string>{"dir", "dir/mine.txt", "notes.txt"}));
        } else {
            EXPECT_TRUE(left.empty());
        }
        EXPECT_EQ(fs::exists(target), row.existing_folder || row.user_files);
        fs::remove_all(target);
    }
}

}  // namespace
}  // namespace tovik
