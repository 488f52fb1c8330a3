// Clones of local bare repositories over file:// through the clone run: the
// progress it reports, the folder it makes, branch and shallow choices, and
// what a failed clone says.
#include "clone/clone_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Everything under `folder` ('/'-separated, sorted), links not followed;
// empty when the folder is gone.
std::vector<std::string> entries_under(const fs::path& folder) {
    std::vector<std::string> left;
    if (!fs::exists(fs::symlink_status(folder))) return left;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        left.push_back(entry.path().lexically_relative(folder).generic_string());
    std::sort(left.begin(), left.end());
    return left;
}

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

        const std::vector<std::string> left = entries_under(target);
        if (row.user_files) {
            EXPECT_EQ(left, (std::vector<std::string>{"dir", "dir/mine.txt", "notes.txt"}));
        } else {
            EXPECT_TRUE(left.empty());
        }
        EXPECT_EQ(fs::exists(target), row.existing_folder || row.user_files);
        fs::remove_all(target);
    }
}

// A file of the clone's that the user saved over, or put a link in place
// of, while the clone ran is the user's: the clean-up keeps it and names it,
// and still removes the clone's own files, a link of the clone's and one
// written with other line ends than its blob's among them. git had not
// written its index yet, as in a checkout that was stopped.
TEST_F(LocalClone, TheCleanUpKeepsWhatTheUserPutInPlaceOfTheClonesFilesAndNamesIt) {
    const fs::path work = dir_ / "work";
    test::write_file(work / ".gitattributes", "*.crlf text eol=crlf\n");
    test::write_file(work / "notes.crlf", "one\ntwo\n");
    test::write_file(work / "dir" / "b.txt", "b\n");
#ifndef _WIN32
    fs::create_symlink("../README", work / "dir" / "readme-link");
#endif
    test::commit_all(work, "third");
    test::git(work, {"push", "-q", (dir_ / "origin" / "repo.git").string(), "main"});
    const fs::path outside = dir_ / "outside.txt";
    test::write_file(outside, "outside\n");
    struct Row {
        const char* what;
        const char* path;      // the clone's file the user changes
        bool link;             // replaced by a link to a file outside; else saved over
        const char* git_says;  // plain git's status of it
        std::vector<std::string> left;
    };
    const std::vector<Row> rows = {
        {"a file saved over", "README", false, " M", {"README"}},
        {"a file in a folder saved over", "dir/b.txt", false, " M", {"dir", "dir/b.txt"}},
#ifndef _WIN32
        {"a file replaced by a link to a file outside", "dir/b.txt", true, " T", {"dir", "dir/b.txt"}},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path target = dir_ / "target";
        test::git(dir_.path(), {"clone", "-q", url_, target.string()});
        ASSERT_EQ(test::read_file(target / "notes.crlf"), "one\r\ntwo\r\n");
        if (row.link) {
            fs::remove(target / row.path);
            fs::create_symlink(outside, target / row.path);
        } else {
            test::write_file(target / row.path, "mine\n");
        }
        ASSERT_EQ(test::git(target, {"status", "--porcelain"}), std::string(row.git_says) + " " + row.path + "\n");
        fs::remove(target / ".git" / "index");

        const CloneLeftovers left = remove_clone_leftovers(target.string(), std::nullopt);

        EXPECT_EQ(left.kept, std::vector<std::string>{row.path});
        EXPECT_FALSE(left.unchecked);
        EXPECT_EQ(entries_under(target), row.left);
        if (row.link) {
            ASSERT_TRUE(fs::is_symlink(target / row.path));
            EXPECT_EQ(fs::read_symlink(target / row.path), outside);
            EXPECT_EQ(test::read_file(outside), "outside\n");
        } else {
            EXPECT_EQ(test::read_file(target / row.path), "mine\n");
        }
        EXPECT_EQ(with_leftovers_note(kGitStoppedText, left, target.string()),
                  std::string(kGitStoppedText) + "\n\n" + std::string(kCloneKeptFilesText) + "\n  · " + row.path);
        fs::remove_all(target);
    }
}

// The paths an index of HEAD without sizes or times (what git's own index
// would be without the checkout's) has git call changed: git then compares
// each file's cleaned content with its blob.
std::vector<std::string> changed_against_a_bare_index(const fs::path& target) {
    const fs::path index = target / ".git" / "bare-index";
    const test::ScopedEnv index_file("GIT_INDEX_FILE", test::utf8_text(index));
    test::git(target, {"read-tree", "HEAD"});
    test::git(target, {"update-index", "-q", "--refresh"});
    const std::string listed = test::git(target, {"diff-files", "--name-only", "-z"});
    std::vector<std::string> changed;
    for (std::string_view path : split(listed, '\0')) {
        if (!path.empty()) changed.emplace_back(path);
    }
    fs::remove(index);
    return changed;
}

// A file goes only when it holds exactly the bytes the checkout writes for
// its path: the blob through the conversions of the clone's attributes,
// or for a link the link. Each row's clone has a file as git wrote it,
// which goes, and one the user changed (as plain git's status, which knows
// the checkout's sizes, shows), which stays and is named; a few changes
// hide from a check of cleaned contents, and a smudging filter makes that
// check take every file for changed.
TEST_F(LocalClone, TheCleanUpRemovesExactlyTheFilesThatHoldTheCheckoutsBytes) {
    std::string big;
    for (int i = 0; big.size() < (8u << 20); ++i) big += fmt::format("line {} of a file bigger than a pipe\n", i);
    const fs::path outside = dir_ / "outside.txt";
    test::write_file(outside, "outside\n");
    // What the user does in place of the file the clone wrote.
    enum class Put { Bytes, Link };
    struct Row {
        const char* what;
        std::string attributes;                                     // HEAD's .gitattributes; none when empty
        std::vector<std::pair<std::string, std::string>> settings;  // the user's global ones
        std::vector<std::string> clone_options;
        std::vector<std::pair<std::string, std::string>> files;  // committed; "->x" a link to x
        std::string user_path;
        Put put;
        std::string user_bytes;  // the bytes, or the link's target
        // Plain git's status after the user's change; none where it
        // cannot judge the clone's files (a smudging filter makes them all
        // look changed while their times are those of the index), and then
        // the bytes the checkout wrote for the clone's own file.
        std::optional<std::string> git_says;
        std::vector<std::string> bare_index_says;
        std::pair<std::string, std::string> written = {};
    };
    std::vector<Row> rows = {
        {"ident: the user's own $Id$ line",
         "*.c ident\n",
         {},
         {},
         {{"own.c", "$Id$\nint own;\n"}, {"user.c", "$Id$\nint user;\n"}},
         "user.c",
         Put::Bytes,
         "$Id: reviewed, keep $\nint user;\n",
         " M user.c\n",
         {}},
        {"line ends: the file saved again with LF",
         "* text=auto eol=crlf\n",
         {{"core.autocrlf", "true"}},
         {},
         {{"own.txt", "one\ntwo\n"}, {"user.txt", "three\nfour\n"}},
         "user.txt",
         Put::Bytes,
         "three\nfour\n",
         " M user.txt\n",
         {}},
        {"half written: a prefix of the checkout's bytes",
         "",
         {},
         {},
         {{"own.bin", big}, {"user.bin", big}},
         "user.bin",
         Put::Bytes,
         big.substr(0, 3u << 20),
         " M user.bin\n",
         {"user.bin"}},
#ifndef _WIN32
        {"a clean filter blanking a secret: the user's value",
         "*.env filter=blank\n",
         {{"filter.blank.clean", "sed 's/^SECRET=.*/SECRET=/'"}},
         {},
         {{"own.env", "SECRET=\n"}, {"user.env", "SECRET=\n"}},
         "user.env",
         Put::Bytes,
         "SECRET=hunter2\n",
         " M user.env\n",
         {}},
        {"a smudge-only filter: the checkout's smudged files",
         "*.s filter=swap\n",
         {{"filter.swap.smudge", "sed s/a/b/"}},
         {},
         {{"own.s", "aaa\n"}, {"user.s", "aaa\n"}},
         "user.s",
         Put::Bytes,
         "mine\n",
         std::nullopt,
         {"own.s", "user.s"},
         {"own.s", "baa\n"}},
        {"links: one pointed elsewhere",
         "",
         {},
         {},
         {{"own.txt", "own\n"}, {"own-link", "->own.txt"}, {"user-link", "->own.txt"}},
         "user-link",
         Put::Link,
         test::utf8_text(outside),
         " M user-link\n",
         {"user-link"}},
        {"links: one replaced by a file holding its target",
         "",
         {},
         {},
         {{"own.txt", "own\n"}, {"own-link", "->own.txt"}, {"user-link", "->own.txt"}},
         "user-link",
         Put::Bytes,
         "own.txt",
         " T user-link\n",
         {"user-link"}},
        {"links written as files: one saved over",
         "",
         {},
         {"-c", "core.symlinks=false"},
         {{"own.txt", "own\n"}, {"own-link", "->own.txt"}, {"user-link", "->own.txt"}},
         "user-link",
         Put::Bytes,
         "elsewhere",
         " M user-link\n",
         {"user-link"}},
#endif
    };
    for (size_t n = 0; n < rows.size(); ++n) {
        const Row& row = rows[n];
        SCOPED_TRACE(row.what);
        std::vector<std::unique_ptr<test::GlobalSetting>> settings;
        for (const auto& [key, value] : row.settings)
            settings.push_back(std::make_unique<test::GlobalSetting>(key, value));
        const fs::path source = dir_ / fmt::format("source-{}", n);
        test::init_repo(source);
        if (!row.attributes.empty()) test::write_file(source / ".gitattributes", row.attributes);
        for (const auto& [path, bytes] : row.files) {
            if (starts_with(bytes, "->")) {
                fs::create_symlink(bytes.substr(2), source / path);
            } else {
                test::write_file(source / path, bytes);
            }
        }
        test::commit_all(source, "files");
        const fs::path target = dir_ / "target";
        std::vector<std::string> clone = {"clone", "-q"};
        clone.insert(clone.end(), row.clone_options.begin(), row.clone_options.end());
        clone.insert(clone.end(), {test::utf8_text(source), test::utf8_text(target)});
        test::git(dir_.path(), clone);
        if (row.git_says) {
            ASSERT_EQ(test::git(target, {"status", "--porcelain"}), "");
        } else {
            ASSERT_EQ(test::read_file(target / row.written.first), row.written.second);
        }
        fs::remove(target / row.user_path);
        if (row.put == Put::Link) {
            fs::create_symlink(row.user_bytes, target / row.user_path);
        } else {
            test::write_file(target / row.user_path, row.user_bytes);
        }
        if (row.git_says) {
            ASSERT_EQ(test::git(target, {"status", "--porcelain"}), *row.git_says);
        }
        EXPECT_EQ(changed_against_a_bare_index(target), row.bare_index_says);
        fs::remove(target / ".git" / "index");

        const CloneLeftovers left = remove_clone_leftovers(target.string(), std::nullopt);

        EXPECT_FALSE(left.unchecked);
        EXPECT_EQ(left.kept, std::vector<std::string>{row.user_path});
        EXPECT_EQ(entries_under(target), std::vector<std::string>{row.user_path});
        if (row.put == Put::Link) {
            EXPECT_EQ(test::utf8_text(fs::read_symlink(target / row.user_path)), row.user_bytes);
            EXPECT_EQ(test::read_file(outside), "outside\n");
        } else {
            EXPECT_EQ(test::read_file(target / row.user_path), row.user_bytes);
        }
        EXPECT_EQ(with_leftovers_note(kGitStoppedText, left, target.string()),
                  std::string(kGitStoppedText) +
                      "\n\n以下文件与克隆写入的内容不同（克隆开始后被改动过，或 Git 停止时尚未写完），已保留：\n  · " +
                      row.user_path);
        fs::remove_all(target);
    }
}

// When git cannot make the checkout's bytes (a required filter that
// fails), nothing of the clone's is removed, and the text says so.
TEST_F(LocalClone, ACleanUpThatGitCannotFinishRemovesNothing) {
    const fs::path work = dir_ / "work";
    test::write_file(work / ".gitattributes", "*.r filter=strict\n");
    test::write_file(work / "a.r", "a\n");
    test::commit_all(work, "filtered");
    test::git(work, {"push", "-q", (dir_ / "origin" / "repo.git").string(), "main"});
    const fs::path target = dir_ / "target";
    test::git(dir_.path(), {"clone", "-q", url_, target.string()});
    fs::remove(target / ".git" / "index");
    test::git(target, {"config", "filter.strict.smudge", "false"});
    test::git(target, {"config", "filter.strict.required", "true"});

    const CloneLeftovers left = remove_clone_leftovers(target.string(), std::nullopt);

    EXPECT_TRUE(left.unchecked);
    EXPECT_TRUE(left.kept.empty());
    // `.git` stays with them: without it nothing tells the clone's files
    // from the user's any more.
    std::vector<std::string> left_there = entries_under(target);
    std::erase_if(left_there, [](const std::string& path) { return starts_with(path, ".git/"); });
    EXPECT_EQ(left_there, (std::vector<std::string>{".git", ".gitattributes", "README", "a.r"}));
    EXPECT_EQ(test::git(target, {"log", "--format=%s", "-1"}), "filtered\n");
    EXPECT_EQ(with_leftovers_note(kGitStoppedText, left, target.string()),
              std::string(kGitStoppedText) +
                  "\n\n无法核对克隆已写入的文件，为免删除改动过的内容，它们连同 .git 文件夹都已保留在 " +
                  target.string() + "，请核对后自行删除。");
}

// A name git cannot be asked about (one that starts with a blank) is kept
// and named as not checked, not as changed; the rest of the clone goes.
TEST_F(LocalClone, AFileGitCannotBeAskedAboutIsNamedAsNotChecked) {
    const fs::path work = dir_ / "work";
    test::write_file(work / " lead.txt", "lead\n");
    test::commit_all(work, "a name with a blank first");
    test::git(work, {"push", "-q", (dir_ / "origin" / "repo.git").string(), "main"});
    const fs::path target = dir_ / "target";
    test::git(dir_.path(), {"clone", "-q", url_, target.string()});
    ASSERT_EQ(test::git(target, {"status", "--porcelain"}), "");
    ASSERT_EQ(test::read_file(target / " lead.txt"), "lead\n");
    fs::remove(target / ".git" / "index");

    const CloneLeftovers left = remove_clone_leftovers(target.string(), std::nullopt);

    EXPECT_FALSE(left.unchecked);
    EXPECT_TRUE(left.kept.empty());
    EXPECT_EQ(left.not_checked, std::vector<std::string>{" lead.txt"});
    EXPECT_EQ(entries_under(target), std::vector<std::string>{" lead.txt"});
    EXPECT_EQ(with_leftovers_note(kGitStoppedText, left, target.string()),
              std::string(kGitStoppedText) + "\n\n以下文件的名称无法交给 Git 核对，未作检查，已保留：\n  ·  lead.txt");
}

// What happens while the clean-up compares, held open in the middle of its
// comparison by a filter that waits: by then the files before the held one
// were compared, as git wrote more than a pipe holds after them. A file
// saved in place since (same size, even with its time put back) stays, and a
// folder moved out of the target and replaced by a link to where it went is
// never reached: nothing outside the target goes.
TEST_F(LocalClone, WhatChangesAfterTheComparisonIsNeverRemoved) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    const fs::path work = dir_ / "work";
    test::write_file(work / ".gitattributes", "*.slow filter=slow\n");
    test::write_file(work / "a.txt", "the clone's\n");
    test::write_file(work / "b.fill", std::string(4u << 20, 'f'));
    test::write_file(work / "docs" / "x.md", "x\n");
    test::write_file(work / "docs" / "y.md", "y\n");
    test::write_file(work / "zz.slow", "held\n");
    test::commit_all(work, "held by a filter");
    test::git(work, {"push", "-q", (dir_ / "origin" / "repo.git").string(), "main"});
    const fs::path armed = dir_ / "armed";
    const fs::path reached = dir_ / "reached";
    const fs::path go = dir_ / "go";
    const fs::path filter = dir_ / "slow-filter";
    test::write_file(filter, "#!/bin/sh\nif [ -e '" + armed.string() + "' ]; then\n  : > '" + reached.string() +
                                 "'\n  while [ ! -e '" + go.string() + "' ]; do sleep 0.02; done\nfi\nexec cat\n");
    fs::permissions(filter, fs::perms::owner_all, fs::perm_options::add);
    const test::GlobalSetting smudge("filter.slow.smudge", filter.string());
    const fs::path moved = dir_ / "moved";

    enum class Act { Nothing, Save, SaveKeepingItsTime, MoveFolderOutForALink };
    struct Row {
        const char* what;
        Act act;
        std::vector<std::string> kept;
        std::vector<std::string> left;
    };
    const std::vector<Row> rows = {
        {"nothing changes: the clone's files go", Act::Nothing, {}, {}},
        {"a file saved in place, same size", Act::Save, {"a.txt"}, {"a.txt"}},
        {"the same with its modification time put back", Act::SaveKeepingItsTime, {"a.txt"}, {"a.txt"}},
        {"a folder moved out, a link to it in its place", Act::MoveFolderOutForALink, {}, {"docs"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path target = dir_ / "target";
        test::git(dir_.path(), {"clone", "-q", url_, target.string()});
        ASSERT_EQ(test::git(target, {"status", "--porcelain"}), "");
        fs::remove(target / ".git" / "index");
        test::write_file(armed, "");

        CloneLeftovers left;
        std::thread cleanup([&] { left = remove_clone_leftovers(target.string(), std::nullopt); });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!fs::exists(reached) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool held = fs::exists(reached);
        switch (row.act) {
            case Act::Nothing: break;
            case Act::Save:
            case Act::SaveKeepingItsTime: {
                const fs::file_time_type before = fs::last_write_time(target / "a.txt");
                test::write_file(target / "a.txt", "the user's\n\n");
                if (row.act == Act::SaveKeepingItsTime) fs::last_write_time(target / "a.txt", before);
                break;
            }
            case Act::MoveFolderOutForALink:
                fs::rename(target / "docs", moved);
                fs::create_directory_symlink(moved, target / "docs");
                break;
        }
        test::write_file(go, "");
        cleanup.join();
        ASSERT_TRUE(held);

        EXPECT_FALSE(left.unchecked);
        EXPECT_EQ(left.kept, row.kept);
        EXPECT_EQ(entries_under(target), row.left);
        if (row.act == Act::Save || row.act == Act::SaveKeepingItsTime) {
            EXPECT_EQ(test::read_file(target / "a.txt"), "the user's\n\n");
        }
        if (row.act == Act::MoveFolderOutForALink) {
            EXPECT_EQ(test::read_file(moved / "x.md"), "x\n");
            EXPECT_EQ(test::read_file(moved / "y.md"), "y\n");
            EXPECT_EQ(fs::read_symlink(target / "docs"), moved);
            fs::remove_all(moved);
        }
        fs::remove(armed);
        fs::remove(reached);
        fs::remove(go);
        fs::remove_all(target);
    }
}

// A clone stopped while git still runs after its checkout (here a hook
// of the clone's template, which also plays the user saving a file): the
// run's text names the file the user changed, which stays, and nothing
// else of the clone is left.
TEST_F(LocalClone, AStopNamesTheFileTheUserChangedDuringTheCloneAndKeepsIt) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    SetUpChannel();
    const fs::path work = dir_ / "work";
    test::write_file(work / "dir" / "b.txt", "b\n");
    test::commit_all(work, "third");
    test::git(work, {"push", "-q", (dir_ / "origin" / "repo.git").string(), "main"});
    const fs::path marker = dir_ / "checked-out";
    const fs::path hook = dir_ / "templates" / "hooks" / "post-checkout";
    test::write_file(hook, "#!/bin/sh\necho mine > README\n: > '" + marker.string() + "'\nexec sleep 600\n");
    fs::permissions(hook, fs::perms::owner_all, fs::perm_options::add);
    const test::ScopedEnv count("GIT_CONFIG_COUNT", "1");
    const test::ScopedEnv key("GIT_CONFIG_KEY_0", "init.templateDir");
    const test::ScopedEnv value("GIT_CONFIG_VALUE_0", (dir_ / "templates").string());

    std::stop_source stop;
    std::thread stopper([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!fs::exists(marker) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    CloneRunOptions options;
    options.stop = stop.get_token();
    Result<RepoSnapshot> run = run_clone_unchecked(url_, dir_.str(), std::nullopt, std::nullopt, false, tx_, options);
    stopper.join();

    ASSERT_TRUE(fs::exists(marker));
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), std::string(kGitStoppedText) + "\n\n" + std::string(kCloneKeptFilesText) + "\n  · README");
    EXPECT_EQ(entries_under(dir_ / "repo"), std::vector<std::string>{"README"});
    EXPECT_EQ(test::read_file(dir_ / "repo" / "README"), "mine\n");
}

// A submodule's entry leaves git an empty folder: it goes with the rest,
// so a new clone into the same target works.
TEST_F(LocalClone, ASubmoduleEntrysFolderGoesAndTheNextCloneIntoTheTargetWorks) {
    const fs::path work = dir_ / "work";
    const std::string head(trim(test::git(work, {"rev-parse", "HEAD"})));
    test::git(work, {"update-index", "--add", "--cacheinfo", "160000," + head + ",ext/sub"});
    test::git(work, {"commit", "-q", "-m", "submodule entry"});
    test::git(work, {"push", "-q", (dir_ / "origin" / "repo.git").string(), "main"});
    SetUpChannel();
    for (const bool existing_folder : {false, true}) {
        SCOPED_TRACE(existing_folder ? "an empty folder made before" : "a folder git made");
        const fs::path parent = dir_ / "clones";
        const fs::path target = parent / "repo";
        fs::create_directories(parent);
        std::optional<platform::FileIdentity> kept;
        if (existing_folder) {
            fs::create_directory(target);
            Result<platform::FileIdentity> identity = platform::file_identity(target.string());
            ASSERT_TRUE(identity) << identity.error();
            kept = *identity;
        }
        test::git(parent, {"clone", "-q", url_, target.string()});
        ASSERT_EQ(test::git(target, {"ls-files", "-s", "ext/sub"}).substr(0, 7), "160000 ");
        ASSERT_TRUE(fs::is_directory(target / "ext" / "sub"));
        ASSERT_TRUE(fs::is_empty(target / "ext" / "sub"));

        const CloneLeftovers left = remove_clone_leftovers(target.string(), kept);

        EXPECT_TRUE(left.kept.empty());
        EXPECT_EQ(entries_under(target), std::vector<std::string>{});
        EXPECT_EQ(fs::exists(target), existing_folder);
        Result<RepoSnapshot> again =
            run_clone_unchecked(url_, test::utf8_text(parent), std::nullopt, std::nullopt, false, tx_);
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_TRUE(fs::is_directory(target / "ext" / "sub"));
        fs::remove_all(parent);
    }
}

// A big checkout stopped halfway: the clone's files go wherever they stand
// (thousands in one folder, folders nested deep, many small folders), and
// exactly what is the user's stays: files of the clone's saved over in
// several folders, a file of the user's in a folder the clone made, and one
// in a folder of the clone's tree that the checkout had not reached yet.
TEST_F(LocalClone, AStoppedBigCheckoutLeavesExactlyTheUsersFiles) {
    const fs::path work = dir_ / "work";
    for (int i = 0; i < 2000; ++i) test::write_file(work / "flat" / fmt::format("f{:04}", i), fmt::format("{}\n", i));
    for (int i = 0; i < 200; ++i)
        test::write_file(work / "deep" / "a" / "b" / "c" / "d" / "e" / fmt::format("g{}", i), fmt::format("{}\n", i));
    for (int d = 0; d < 100; ++d) {
        for (int i = 0; i < 10; ++i)
            test::write_file(work / fmt::format("s{:02}", d) / fmt::format("t{}", i), fmt::format("{} {}\n", d, i));
    }
    test::commit_all(work, "many files");
    test::git(work, {"push", "-q", (dir_ / "origin" / "repo.git").string(), "main"});
    const fs::path target = dir_ / "target";
    test::git(dir_.path(), {"clone", "-q", url_, target.string()});

    // git writes in the order it lists; the second half was not written yet.
    const std::string listing = test::git(target, {"ls-files", "-z"});
    std::vector<std::string> files;
    for (std::string_view name : split(listing, '\0')) {
        if (!name.empty()) files.emplace_back(name);
    }
    ASSERT_EQ(files.size(), 3201u);
    for (size_t i = files.size() / 2; i < files.size(); ++i) {
        const fs::path path = target / files[i];
        fs::remove(path);
        std::error_code not_empty;
        for (fs::path folder = path.parent_path(); folder != target; folder = folder.parent_path())
            fs::remove(folder, not_empty);
    }
    fs::remove(target / ".git" / "index");
    ASSERT_FALSE(fs::exists(target / "s50"));
    for (const char* saved : {"README", "deep/a/b/c/d/e/g7", "flat/f0100"}) test::write_file(target / saved, "mine\n");
    test::write_file(target / "flat" / "mine.txt", "mine\n");
    test::write_file(target / "s50" / "own.txt", "mine\n");

    const CloneLeftovers left = remove_clone_leftovers(target.string(), std::nullopt);

    EXPECT_EQ(left.kept, (std::vector<std::string>{"README", "deep/a/b/c/d/e/g7", "flat/f0100"}));
    EXPECT_EQ(entries_under(target),
              (std::vector<std::string>{"README", "deep", "deep/a", "deep/a/b", "deep/a/b/c", "deep/a/b/c/d",
                                        "deep/a/b/c/d/e", "deep/a/b/c/d/e/g7", "flat", "flat/f0100", "flat/mine.txt",
                                        "s50", "s50/own.txt"}));
}

}  // namespace
}  // namespace tovik
