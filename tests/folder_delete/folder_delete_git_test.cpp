// The check and the quarantine deletion on real folders and repositories:
// every refusal leaves the disk as it was, a change after the check stops
// the deletion, and the removal never reaches outside the folder.
#include "folder_delete/folder_delete.hpp"
#include "folder_delete/folder_delete_check.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <optional>

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/fs.hpp"
#include "support/canonical.hpp"
#include "support/status_programs.hpp"
#include "support/test_support.hpp"
#ifndef _WIN32
#include "support/bind_mount.hpp"
#endif

namespace tovik {
namespace {

using test::TempDir;
namespace fs = test::fs;

std::string error_of(const Result<FolderDeletePlan>& result) {
    return result ? std::string("(passed)") : result.error();
}

// A repository with nested folders, one commit and an untracked file.
class FolderDeleteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        repo = dir.path() / "repo";
        test::init_repo(repo);
        test::write_file(repo / "src" / "deep" / "a.txt", "a");
        test::write_file(repo / "README", "readme");
        test::commit_all(repo, "first");
        outside = dir.path() / "outside";
        test::write_file(outside / "keep.txt", "keep");
    }
    std::string path() const { return repo.string(); }
    // What is in the parent folder, names only.
    std::vector<std::string> parent_listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir{"tovik-fdelete"};
    fs::path repo;
    fs::path outside;
};

TEST_F(FolderDeleteFixture, ARepositoryWithNestedFoldersIsDeleted) {
    Result<FolderDeletePlan> plan = check_folder_deletable(path());
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->folder_name, "repo");
    EXPECT_EQ(plan->canonical_path, test::canonical(repo));
    ASSERT_TRUE(plan->git);
    EXPECT_EQ(plan->git->status, "");
    EXPECT_EQ(plan->git->branch, "refs/heads/main");
    EXPECT_EQ(plan->git->head, test::git(repo, {"rev-parse", "HEAD"}).substr(0, 40));
    EXPECT_EQ(plan->file_count, 2u + static_cast<uint64_t>(std::count_if(
                                         fs::recursive_directory_iterator(repo / ".git"),
                                         fs::recursive_directory_iterator(),
                                         [](const fs::directory_entry& e) { return !e.is_directory(); })));
    // Two checks of an unchanged repository give the same plan (git status
    // leaves the index alone).
    Result<FolderDeletePlan> again = check_folder_deletable(path());
    ASSERT_TRUE(again);
    EXPECT_EQ(*plan, *again);

    Result<FolderDeletePlan> deleted = delete_folder(*plan);
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(*deleted, *plan);
    EXPECT_FALSE(fs::exists(fs::symlink_status(repo)));
    EXPECT_EQ(parent_listing(), (std::vector<std::string>{"outside"}));
}

TEST_F(FolderDeleteFixture, GitFactsOfAnUnbornOrDetachedOrDirtyRepository) {
    test::write_file(repo / "new.txt", "untracked");
    Result<FolderDeletePlan> plan = check_folder_deletable(path());
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->git->status, std::string("?? new.txt") + '\0');

    test::git(repo, {"checkout", "--detach"});
    plan = check_folder_deletable(path());
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_FALSE(plan->git->branch);
    EXPECT_TRUE(plan->git->head);

    const fs::path unborn = dir.path() / "unborn";
    test::init_repo(unborn);
    plan = check_folder_deletable(unborn.string());
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_FALSE(plan->git->head);
    EXPECT_EQ(plan->git->branch, "refs/heads/main");

    // A plain folder outside every repository passes without git facts.
    const fs::path plain = dir.path() / "plain";
    test::write_file(plain / "x.txt", "x");
    plan = check_folder_deletable(plain.string());
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_FALSE(plan->git);
}

TEST_F(FolderDeleteFixture, ALinkToAnOutsideFolderIsRefusedAndNothingMoves) {
    TOVIK_SKIP_ON_WINDOWS(test::kNoSymbolicLinks);
    fs::create_directory_symlink(outside, repo / "src" / "link");
    const auto before = parent_listing();
    EXPECT_EQ(error_of(check_folder_deletable(path())),
              "文件夹包含链接、重解析点或特殊文件 " + (fs::canonical(repo) / "src" / "link").string() + "，已拒绝删除。");
    EXPECT_EQ(parent_listing(), before);
    EXPECT_TRUE(fs::exists(repo / "src" / "deep" / "a.txt"));
    EXPECT_EQ(test::read_file(outside / "keep.txt"), "keep");
}

// A bind mount of an outside folder of the same file system: the same
// device number, another mount.
TEST_F(FolderDeleteFixture, ABindMountedOutsideFolderIsRefusedAndNeverEmptied) {
    TOVIK_SKIP_ON_WINDOWS("bind mounts are a Linux feature");
#ifndef _WIN32
    test::write_file(outside / "sub" / "deep.txt", "deep");
    fs::create_directories(repo / "src" / "mnt");
    const auto before = parent_listing();
    {
        test::BindMount mount(outside.string(), (repo / "src" / "mnt").string());
        if (!mount.mounted()) GTEST_SKIP() << mount.skip_reason();
        EXPECT_EQ(error_of(check_folder_deletable(path())),
                  "文件夹包含挂载点 " + (fs::canonical(repo) / "src" / "mnt").string() + "，已拒绝删除。");
        EXPECT_EQ(parent_listing(), before);
        EXPECT_EQ(test::read_file(repo / "src" / "deep" / "a.txt"), "a");
        EXPECT_EQ(test::read_file(repo / "README"), "readme");
        EXPECT_EQ(test::read_file(repo / "src" / "mnt" / "keep.txt"), "keep");
    }
    EXPECT_EQ(test::read_file(outside / "keep.txt"), "keep");
    EXPECT_EQ(test::read_file(outside / "sub" / "deep.txt"), "deep");

    // Mounted after the quarantine was verified: the removal stops at the
    // mount point whatever the check said.
    Result<FolderDeletePlan> plan = check_folder_deletable(path());
    ASSERT_TRUE(plan) << plan.error();
    std::optional<test::BindMount> late;
    DeleteHooks hooks;
    hooks.before_remove = [&](const std::string& q) {
        late.emplace(outside.string(), (fs::path(q) / "src" / "mnt").string());
    };
    Result<FolderDeletePlan> deleted = delete_folder(*plan, hooks);
    ASSERT_TRUE(late);
    ASSERT_TRUE(late->mounted()) << late->skip_reason();
    ASSERT_FALSE(deleted);
    EXPECT_TRUE(deleted.error().starts_with("删除已隔离文件夹失败：")) << deleted.error();
    late.reset();
    EXPECT_EQ(test::read_file(outside / "keep.txt"), "keep");
    EXPECT_EQ(test::read_file(outside / "sub" / "deep.txt"), "deep");
#endif
}

// A file of the folder bind-mounted over by an outside file: the removal
// would stop at it half-way (EBUSY), with part of the repository gone.
TEST_F(FolderDeleteFixture, ABindMountedFileIsRefusedAndNothingIsRemoved) {
    TOVIK_SKIP_ON_WINDOWS("bind mounts are a Linux feature");
#ifndef _WIN32
    const fs::path mounted = repo / "src" / "deep" / "a.txt";
    const auto before = parent_listing();
    {
        test::BindMount mount((outside / "keep.txt").string(), mounted.string());
        if (!mount.mounted()) GTEST_SKIP() << mount.skip_reason();
        EXPECT_EQ(error_of(check_folder_deletable(path())),
                  "文件夹包含挂载点 " + (fs::canonical(repo) / "src" / "deep" / "a.txt").string() + "，已拒绝删除。");
        EXPECT_EQ(parent_listing(), before);
        EXPECT_EQ(test::read_file(mounted), "keep");
        EXPECT_EQ(test::read_file(repo / "README"), "readme");
    }
    EXPECT_EQ(test::read_file(mounted), "a");

    // Mounted after the move into quarantine: its check finds the mount and
    // the folder goes back whole.
    Result<FolderDeletePlan> plan = check_folder_deletable(path());
    ASSERT_TRUE(plan) << plan.error();
    std::optional<test::BindMount> late;
    DeleteHooks hooks;
    hooks.after_move = [&](const std::string& q) {
        late.emplace((outside / "keep.txt").string(), (fs::path(q) / "src" / "deep" / "a.txt").string());
    };
    Result<FolderDeletePlan> deleted = delete_folder(*plan, hooks);
    ASSERT_TRUE(late);
    ASSERT_TRUE(late->mounted()) << late->skip_reason();
    EXPECT_TRUE(error_of(deleted).starts_with("文件夹包含挂载点 ")) << error_of(deleted);
    EXPECT_TRUE(error_of(deleted).ends_with("已恢复原路径；未删除任何文件。")) << error_of(deleted);
    EXPECT_EQ(parent_listing(), before);
    late.reset();
    EXPECT_EQ(test::read_file(mounted), "a");
    EXPECT_EQ(test::read_file(repo / "README"), "readme");
    EXPECT_EQ(test::read_file(outside / "keep.txt"), "keep");
#endif
}

TEST_F(FolderDeleteFixture, AFifoIsRefusedAtOnce) {
    TOVIK_SKIP_ON_WINDOWS("a FIFO is a POSIX file type");
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((repo / "src" / "pipe").c_str(), 0600), 0);
    const std::string error = error_of(check_folder_deletable(path()));
    EXPECT_TRUE(error.starts_with("文件夹包含链接、重解析点或特殊文件 ")) << error;
#endif
}

TEST_F(FolderDeleteFixture, NeitherTheCheckNorTheDeletionStartsAProgramTheRepositoryNames) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    // One program outside the folder stands for a file-system monitor and
    // for every hook, in the repository's hook folder and in one that its
    // configuration names; each run leaves a line in the marker file.
    const fs::path marker = dir.path() / "marker";
    const fs::path program = dir.path() / "tools" / "mark.sh";
    test::write_file(program, fmt::format("#!/bin/sh\necho \"$0 $*\" >> '{}'\n", marker.string()));
    fs::permissions(program, fs::perms::owner_all);
    const fs::path named_hooks = dir.path() / "tools" / "hooks";
    for (const fs::path& hooks : {repo / ".git" / "hooks", named_hooks}) {
        fs::create_directories(hooks);
        for (const char* hook : {"post-index-change", "reference-transaction", "post-checkout", "pre-auto-gc",
                                 "fsmonitor-watchman", "post-rewrite", "pre-commit"})
            fs::copy_file(program, hooks / hook, fs::copy_options::overwrite_existing);
    }
    test::git(repo, {"config", "core.fsmonitor", program.string()});
    test::git(repo, {"config", "core.untrackedCache", "true"});
    test::write_file(repo / "untracked.txt", "u");
    // The set-up is sound: an ordinary status runs the monitor.
    test::git(repo, {"status", "--porcelain"});
    ASSERT_TRUE(fs::exists(marker));
    fs::remove(marker);

    Result<FolderDeletePlan> plan = check_folder_deletable(path());
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->git->status, std::string("?? untracked.txt") + '\0');
    EXPECT_FALSE(fs::exists(marker)) << test::read_file(marker);

    test::git(repo, {"config", "core.hooksPath", named_hooks.string()});
    plan = check_folder_deletable(path());
    ASSERT_TRUE(plan) << plan.error();
    Result<FolderDeletePlan> deleted = delete_folder(*plan);
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_FALSE(fs::exists(repo));
    EXPECT_FALSE(fs::exists(marker)) << test::read_file(marker);
}

// The check's status starts none of the programs that a plain status runs
// for the repository's own configuration.
TEST(FolderDeleteStatus, RunsNoProgramTheRepositoryNames) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    for (const test::StatusProgramRow& row : test::status_program_rows()) {
        SCOPED_TRACE(row.name);
        TempDir dir("tovik-fdelete");
        test::StatusProgramRepository made;
        ASSERT_NO_FATAL_FAILURE(test::make_status_program_repository(row, dir.path(), made));

        Result<FolderDeletePlan> plan = check_folder_deletable(made.repo.string());
        if (row.nested_repository) {
            EXPECT_TRUE(error_of(plan).starts_with("文件夹内还有独立的 Git 仓库 ")) << error_of(plan);
        } else if (row.missing_object) {
            EXPECT_TRUE(error_of(plan).starts_with("Git 命令失败：")) << error_of(plan);
        } else {
            ASSERT_TRUE(plan) << plan.error();
            EXPECT_EQ(plan->git->status, "");
        }
        EXPECT_FALSE(fs::exists(made.marker)) << test::read_file(made.marker);
    }
}

// The user's filters keep running; without the repository's, a file they
// would call unchanged shows as changed: the check may warn of more than
// there is, never call unsaved work clean.
TEST(FolderDeleteStatus, TheUsersFiltersRunAndTheRepositorysLeaveTheFileChanged) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    for (const test::FilterScopeRow& row : test::filter_scope_rows()) {
        SCOPED_TRACE(row.name);
        TempDir dir("tovik-fdelete");
        test::FilterScopeRepository made;
        ASSERT_NO_FATAL_FAILURE(test::make_filter_scope_repository(row, dir.path(), made));

        Result<FolderDeletePlan> plan = check_folder_deletable(made.repo.string());
        ASSERT_TRUE(plan) << plan.error();
        EXPECT_EQ(plan->git->status, row.file_changed ? std::string(" M a.txt") + '\0' : std::string());
        EXPECT_EQ(fs::exists(made.user_marker), row.user_filter_runs);
        EXPECT_FALSE(fs::exists(made.repository_marker));
    }
}

TEST_F(FolderDeleteFixture, AFileChangedAfterTheCheckStopsTheDeletionWithEverythingInPlace) {
    Result<FolderDeletePlan> plan = check_folder_deletable(path());
    ASSERT_TRUE(plan) << plan.error();
    // Same size, new content and time.
    test::write_file(repo / "src" / "deep" / "a.txt", "b");
    fs::last_write_time(repo / "src" / "deep" / "a.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
    const auto before = parent_listing();
    EXPECT_EQ(error_of(delete_folder(*plan)), "确认期间仓库路径或文件状态已变化，请重新发起删除。");
    EXPECT_EQ(parent_listing(), before);
    EXPECT_EQ(test::read_file(repo / "src" / "deep" / "a.txt"), "b");
}

TEST_F(FolderDeleteFixture, AChangeInsideTheQuarantineMovesTheFolderBack) {
    Result<FolderDeletePlan> plan = check_folder_deletable(path());
    ASSERT_TRUE(plan) << plan.error();
    DeleteHooks hooks;
    std::string quarantine;
    hooks.after_move = [&](const std::string& q) {
        quarantine = q;
        test::write_file(fs::path(q) / "README", "changed");
    };
    EXPECT_EQ(error_of(delete_folder(*plan, hooks)), "隔离后检测到目录身份或内容已变化。 已恢复原路径；未删除任何文件。");
    EXPECT_TRUE(quarantine.starts_with(platform::join_path(test::canonical(dir.path()), ".tovik-delete-")))
        << quarantine;
    EXPECT_FALSE(fs::exists(quarantine));
    EXPECT_EQ(test::read_file(repo / "README"), "changed");
    EXPECT_EQ(test::read_file(repo / "src" / "deep" / "a.txt"), "a");
}

TEST_F(FolderDeleteFixture, ALinkSwappedInAfterTheScanNeverLeadsTheRemovalOutside) {
    TOVIK_SKIP_ON_WINDOWS(test::kNoSymbolicLinks);
    test::write_file(outside / "sub" / "deep.txt", "deep");
    Result<FolderDeletePlan> plan = check_folder_deletable(path());
    ASSERT_TRUE(plan) << plan.error();
    DeleteHooks hooks;
    hooks.before_remove = [&](const std::string& q) {
        // The verified sub-folder gives way to a link to a folder outside.
        fs::remove_all(fs::path(q) / "src");
        fs::create_directory_symlink(outside, fs::path(q) / "src");
    };
    Result<FolderDeletePlan> deleted = delete_folder(*plan, hooks);
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_FALSE(fs::exists(fs::symlink_status(repo)));
    EXPECT_EQ(test::read_file(outside / "keep.txt"), "keep");
    EXPECT_EQ(test::read_file(outside / "sub" / "deep.txt"), "deep");
    EXPECT_EQ(parent_listing(), (std::vector<std::string>{"outside"}));
}

TEST_F(FolderDeleteFixture, ThirtyTwoTakenQuarantineNamesCancelTheDeletion) {
    Result<FolderDeletePlan> plan = check_folder_deletable(path());
    ASSERT_TRUE(plan) << plan.error();
    const uint64_t first = next_quarantine_number();
    for (uint64_t n = first; n < first + 32; ++n) {
        fs::create_directory(dir.path() / fmt::format(".tovik-delete-{}-{}", platform::current_process_id(), n));
    }
    EXPECT_EQ(error_of(delete_folder(*plan)), "无法分配临时隔离路径，已取消删除。");
    EXPECT_TRUE(fs::exists(repo / "src" / "deep" / "a.txt"));
    // The next attempt takes the next free name and succeeds.
    EXPECT_TRUE(delete_folder(*plan));
    EXPECT_FALSE(fs::exists(repo));
}

TEST_F(FolderDeleteFixture, RepositoryShapesThatAreRefused) {
    // A sub-folder of a repository without a .git of its own.
    EXPECT_EQ(error_of(check_folder_deletable((repo / "src").string())),
              fmt::format("此文件夹虽没有 .git，但它位于其他 Git 仓库 {} 内，已拒绝整夹删除。", test::canonical(repo)));
    // A linked worktree has a .git file; the main repository then has two.
    const fs::path linked = dir.path() / "linked";
    test::git(repo, {"worktree", "add", "-q", linked.string()});
    EXPECT_EQ(error_of(check_folder_deletable(linked.string())), "只允许删除独立的普通仓库；链接工作区或 .git 链接已拒绝。");
    EXPECT_EQ(error_of(check_folder_deletable(path())), "此仓库还关联其他工作区；请先在 Git 中移除关联工作区。");
}

TEST_F(FolderDeleteFixture, PathFormsAndEnvironmentOverrides) {
    const std::string gone = (dir.path() / "gone").string();
    EXPECT_EQ(error_of(check_folder_deletable(gone)),
              "仓库文件夹已不存在。请切换到“全部仓库”，右击该记录选择“从最近仓库移除（保留文件）”。");
    for (const std::string& bad : {std::string("repo"), path() + "/../repo", std::string("/")}) {
        EXPECT_EQ(error_of(check_folder_deletable(bad)), "仓库路径必须是完整的普通文件夹路径。") << bad;
    }
    test::write_file(dir.path() / "file", "x");
    EXPECT_EQ(error_of(check_folder_deletable((dir.path() / "file").string())), "仓库路径不是普通文件夹，已拒绝删除。");
    for (const char* variable : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR"}) {
        test::set_env(variable, "");
        // Refused before the path is looked at.
        EXPECT_EQ(error_of(check_folder_deletable(gone)),
                  fmt::format("检测到 {} 环境覆盖，已拒绝删除仓库。", variable));
        test::unset_env(variable);
    }

    TOVIK_SKIP_ON_WINDOWS(test::kNoSymbolicLinks);
    fs::create_directory_symlink(dir.path(), dir.path() / "via");
    EXPECT_EQ(error_of(check_folder_deletable((dir.path() / "via" / "repo").string())),
              "仓库路径经过链接或重解析目录，已拒绝删除。");
    fs::create_directory_symlink(repo, dir.path() / "repo-link");
    EXPECT_EQ(error_of(check_folder_deletable((dir.path() / "repo-link").string())),
              "仓库路径不是普通文件夹，已拒绝删除。");
}

TEST_F(FolderDeleteFixture, TheProgramsOwnAndProtectedFoldersAreRefused) {
    // The temporary folder inside the folder to delete.
    {
        test::ScopedEnv tmp(test::kTempFolderVariable, (repo / "src").string());
        EXPECT_EQ(error_of(check_folder_deletable(path())), "当前程序或其工作目录位于该仓库内，已拒绝删除。");
    }
    TOVIK_SKIP_ON_WINDOWS("the protected folders checked below are the POSIX ones");
    // A home folder: itself, a folder holding its Desktop, its data folder.
    const fs::path home = dir.path() / "home";
    test::write_file(home / "Desktop" / "x", "x");
    test::write_file(home / "proj" / "x", "x");
    {
        test::ScopedEnv h("HOME", home.string());
        test::ScopedEnv xdg("XDG_CONFIG_HOME", (dir.path() / "nowhere").string());
        EXPECT_EQ(error_of(check_folder_deletable(home.string())),
                  "待删除目录包含受保护的 Desktop 文件夹，已拒绝删除。请选择具体项目子文件夹。");
        fs::remove_all(home / "Desktop");
        EXPECT_EQ(error_of(check_folder_deletable(home.string())), "仓库目录包含系统用户目录 HOME，已拒绝删除。");
        EXPECT_EQ(error_of(check_folder_deletable((home / "proj").string())), "(passed)");
        fs::create_directories(home / ".config" / "tovik");
        const std::string data = (home / ".config" / "tovik").string();
        EXPECT_EQ(error_of(check_folder_deletable((home / ".config").string())),
                  fmt::format("仓库目录包含系统用户目录 {}，已拒绝删除。", data));
    }
    // A user dir named in user-dirs.dirs.
    test::write_file(home / "cfg" / "user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"$HOME/proj\"\n");
    {
        test::ScopedEnv h("HOME", home.string());
        test::ScopedEnv xdg("XDG_CONFIG_HOME", (home / "cfg").string());
        EXPECT_EQ(error_of(check_folder_deletable((home / "proj").string())),
                  "待删除目录包含受保护的 Music 文件夹，已拒绝删除。请选择具体项目子文件夹。");
    }
    // The top folders of the system, and what lies inside some of them.
    EXPECT_EQ(error_of(check_folder_deletable("/usr")), "仓库目录包含系统用户目录 /usr，已拒绝删除。");
    EXPECT_EQ(error_of(check_folder_deletable("/usr/share")), "仓库目录位于受保护的系统目录 /usr 内，已拒绝删除。");
    EXPECT_EQ(error_of(check_folder_deletable("/home")), "仓库目录包含系统用户目录 /home，已拒绝删除。");
}

}  // namespace
}  // namespace tovik
