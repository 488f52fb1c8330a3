// The read-only checks of a rollback and the plan they build, on real
// repositories: every refusal gives its text and leaves the refs and the
// working tree's status exactly as they were.
#include "history/rollback_checks.hpp"
#include "history/rollback_plan.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "history/rollback_repo.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::RollbackRepo;
using Repo = RollbackRepo;
namespace fs = test::fs;

// Gives "(passed)" in place of an error, so a plan that unexpectedly succeeds fails the text
// comparison with a readable value instead of reading error() from a success.
std::string error_of(const Result<RollbackPlan>& plan) { return plan ? std::string("(passed)") : plan.error(); }

TEST(RollbackPlanTest, ThePlanOfACleanBranch) {
    Repo r;
    // Written in capitals, the target comes back as git names it.
    Result<RollbackPlan> plan = prepare_rollback_plan(r.path(), test::upper_hex(r.first));
    ASSERT_TRUE(plan) << plan.error();
    // Both paths are canonical, so the plan holds the resolved folder, not the spelling it was
    // asked with.
    EXPECT_EQ(plan->root, fs::canonical(r.repo).string());
    EXPECT_EQ(plan->git_dir, fs::canonical(r.repo / ".git").string());
    EXPECT_EQ(plan->branch, "main");
    EXPECT_EQ(plan->head_id, r.head);
    EXPECT_EQ(plan->target_id, r.first);
    EXPECT_EQ(plan->target_subject, "first");
    // Two commits lie between the target and HEAD in this fixture, and both are counted.
    EXPECT_EQ(plan->commit_count, 2u);
    // The backup name starts with a fixed prefix and ends with a hyphen and the first eight hex
    // digits of HEAD.
    EXPECT_TRUE(plan->backup_branch.starts_with("tovik-backup/rollback-")) << plan->backup_branch;
    EXPECT_TRUE(plan->backup_branch.ends_with("-" + r.head.substr(0, 8))) << plan->backup_branch;
    // Every confirmed_* field starts out equal to the field it mirrors.
    EXPECT_EQ(plan->confirmed_root, plan->root);
    EXPECT_EQ(plan->confirmed_branch, plan->branch);
    EXPECT_EQ(plan->confirmed_head_id, plan->head_id);
    EXPECT_EQ(plan->confirmed_target_id, plan->target_id);
    EXPECT_EQ(plan->confirmed_subject, plan->target_subject);
    EXPECT_EQ(plan->confirmed_backup_branch, plan->backup_branch);
    EXPECT_EQ(plan->confirmed_commit_count, plan->commit_count);
}

TEST(RollbackPlanTest, TwoPreparationsInTheSameClockTickGetDifferentNames) {
    Repo r;
    // Both calls read the same instant, so only something other than the time can set the two
    // names apart.
    const auto frozen = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); };
    Result<RollbackPlan> a = prepare_rollback_plan(r.path(), r.first, frozen);
    Result<RollbackPlan> b = prepare_rollback_plan(r.path(), r.first, frozen);
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    EXPECT_NE(a->backup_branch, b->backup_branch);
    // The stamp is in nanoseconds: 1700000000 seconds times 10^9 gives 1700000000000000000,
    // followed by a hyphen and the part that differs between the two names.
    EXPECT_TRUE(a->backup_branch.starts_with("tovik-backup/rollback-1700000000000000000-")) << a->backup_branch;
    // The name is built from the stamp, the second number and HEAD's first eight digits, each
    // joined by a hyphen: 12300 and 7 give "rollback-12300-7-" followed by those digits.
    EXPECT_EQ(rollback_backup_name(12300, 7, r.head), "tovik-backup/rollback-12300-7-" + r.head.substr(0, 8));
}

TEST(RollbackPlanTest, AClockBefore1970StopsThePreparationAfterTheChecks) {
    Repo r;
    // Five seconds before the epoch, a negative stamp that the name cannot be built from.
    const auto before = [] { return std::chrono::system_clock::time_point(-std::chrono::seconds(5)); };
    // The checks all pass for this target, so only the clock stops the preparation.
    EXPECT_EQ(error_of(prepare_rollback_plan(r.path(), r.first, before)), "系统时间异常，无法创建备份分支名称。");
    // A check's refusal still comes first.
    EXPECT_EQ(error_of(prepare_rollback_plan(r.path(), r.head, before)), "该版本已经是当前本地分支版本，无需回退。");
}

TEST(RollbackPlanTest, ACommitWithAnEmptySubjectStillGivesAPlan) {
    Repo r;
    // An empty commit with an empty message; "after" then puts one commit above it, so the count
    // below is 1.
    r.git({"commit", "-q", "--allow-empty", "--allow-empty-message", "-m", ""});
    const std::string empty = r.id("HEAD");
    r.git({"commit", "-q", "--allow-empty", "-m", "after"});
    Result<RollbackPlan> plan = prepare_rollback_plan(r.path(), empty);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->target_subject, "");
    EXPECT_EQ(plan->commit_count, 1u);
}

TEST(RollbackPlanTest, TheRootOfALinkedWorkTreePasses) {
    Repo r;
    const fs::path linked = r.dir.path() / "linked";
    // A second work tree on a new branch "side", placed beside the main repository.
    r.git({"worktree", "add", "-q", "-b", "side", linked.string()});
    Result<RollbackPlan> plan = prepare_rollback_plan(linked.string(), r.first);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->root, fs::canonical(linked).string());
    EXPECT_EQ(plan->branch, "side");
    // A folder inside the linked work tree is refused like any subfolder, even though its root
    // passes.
    EXPECT_EQ(error_of(prepare_rollback_plan((linked / "src").string(), r.first)),
              "必须从该仓库的根目录回退，不能使用子目录或其他工作区。");
}

TEST(RollbackPlanTest, AFolderReachedThroughALinkGivesTheSameRootInPreparationAndPreflight) {
    Repo r;
    const fs::path link = r.dir.path() / "link";
    fs::create_directory_symlink(r.repo, link);
    // The path goes through a symlink and ends with a slash; the plan's root is still the resolved
    // repository folder.
    Result<RollbackPlan> plan = prepare_rollback_plan(link.string() + "/", r.first);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->root, fs::canonical(r.repo).string());
    EXPECT_TRUE(rollback_preflight(*plan));
    // The link now leads to another repository: the plan's own root is
    // still checked, not the link.
    fs::remove(link);
    Repo other;
    fs::create_directory_symlink(other.repo, link);
    // Preflight passes again once the link points at a different repository, because it checks the
    // resolved root stored in the plan and not the link.
    EXPECT_TRUE(rollback_preflight(*plan));
}

// What one refusal case does to a fresh repository; it returns the target
// id to ask for.
using Setup = std::function<std::string(Repo&)>;

// One refusal: how to change a fresh repository, the exact text expected, and which folder to ask
// from.
struct RefusalCase {
    const char* name;
    Setup setup;
    std::string want;
    // The folder asked for, relative to the temporary folder; the
    // repository's root when empty.
    std::string folder = {};
};

// Each case gets its own repository, so no case's setup can affect another case.
void expect_refusals(const std::vector<RefusalCase>& cases) {
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Repo r;
        const std::string target = c.setup(r);
        // Taken after the setup and before the call, so the comparison below sees only what the
        // preparation itself changed.
        const std::string before = r.refs_and_status();
        const std::string folder = c.folder.empty() ? r.path() : (r.dir.path() / c.folder).string();
        EXPECT_EQ(error_of(prepare_rollback_plan(folder, target)), c.want);
        EXPECT_EQ(r.refs_and_status(), before);
    }
}

// Leaves the repository as built and aims at its first commit.
const Setup kNothing = [](Repo& r) { return r.first; };

TEST(RollbackChecksTest, TheRepositoryAndItsHead) {
    const std::string not_root = "必须从该仓库的根目录回退，不能使用子目录或其他工作区。";
    expect_refusals({
        {"subfolder", kNothing, not_root, "repo/src"},
        {"folder whose work tree is elsewhere",
         [](Repo& r) {
             // A repository whose core.worktree points at r's root; asking from its folder is
             // refused as not being the root.
             test::init_repo(r.dir.path() / "meta");
             test::git(r.dir.path() / "meta", {"config", "core.worktree", r.path()});
             return r.first;
         },
         not_root, "meta"},
        {"bare repository",
         [](Repo& r) {
             // A bare repository inside the temporary folder, next to r and separate from it.
             test::git(r.dir.path(), {"init", "-q", "--bare", "bare.git"});
             return r.first;
         },
         "裸仓库不能执行工作区回退。", "bare.git"},
        {"vanished folder", kNothing, "仓库目录已不存在。", "gone"},
        {"detached HEAD",
         [](Repo& r) {
             r.git({"checkout", "-q", "--detach", "HEAD"});
             return r.first;
         },
         "当前为游离 HEAD，不能回退本地分支。"},
        {"branch without commits",
         [](Repo& r) {
             // An orphan branch has no commit yet, so HEAD names a branch with nothing to roll
             // back.
             r.git({"checkout", "-q", "--orphan", "empty"});
             return r.first;
         },
         "当前分支还没有提交，不能回退。"},
    });
}

TEST(RollbackChecksTest, OperationsInProgressAndUncleanTrees) {
    const std::string dirty =
        "工作区不干净：请先自行提交或保存已暂存、未暂存及未跟踪文件，再重新发起回退。tovik 不会自动删除或暂存它们。";
    const std::string busy = "仓库正在合并、变基、拣选、二分或执行其他 Git 操作，请先完成或取消该操作。";
    const std::string flagged = "存在 assume-unchanged 或 skip-worktree 文件，请先取消这些标记。";
    expect_refusals({
        {"modified file",
         [](Repo& r) {
             test::write_file(r.repo / "a.txt", "changed\n");
             return r.first;
         },
         dirty},
        {"staged file",
         [](Repo& r) {
             test::write_file(r.repo / "a.txt", "staged\n");
             r.git({"add", "a.txt"});
             return r.first;
         },
         dirty},
        {"one untracked file",
         [](Repo& r) {
             // A single untracked file in a subfolder is enough to make the tree unclean.
             test::write_file(r.repo / "src" / "new.txt", "n");
             return r.first;
         },
         dirty},
        {"merge in progress",
         [](Repo& r) {
             r.git({"branch", "other", r.first});
             r.git({"checkout", "-q", "other"});
             test::write_file(r.repo / "c.txt", "c\n");
             test::commit_all(r.repo, "other");
             r.git({"checkout", "-q", "main"});
             // With --no-commit the merge stops before committing and keeps its merge state.
             r.git({"merge", "-q", "--no-commit", "--no-ff", "other"});
             return r.first;
         },
         busy},
        {"patch application stopped",
         [](Repo& r) {
             // The patch is made on a fork where a.txt differs from main, so applying it on main
             // fails.
             r.git({"checkout", "-q", "-b", "fork", r.first});
             test::write_file(r.repo / "a.txt", "fork\n");
             test::commit_all(r.repo, "fork");
             test::write_file(r.dir.path() / "fork.patch", r.git({"format-patch", "-1", "--stdout"}));
             r.git({"checkout", "-q", "main"});
             try {
                 r.git({"am", "-q", (r.dir.path() / "fork.patch").string()});
             } catch (const std::runtime_error&) {
                 // The patch does not apply: am stops with its state kept.
             }
             return r.first;
         },
         busy},
        {"rebase stopped",
         [](Repo& r) {
             try {
                 // The exec step fails right away, which leaves the rebase stopped.
                 r.git({"rebase", "-q", "--exec", "false", "HEAD~1"});
             } catch (const std::runtime_error&) {
                 // The failing step leaves the rebase stopped, which is the point.
             }
             return r.first;
         },
         // A stopped rebase has detached HEAD, which is checked first.
         "当前为游离 HEAD，不能回退本地分支。"},
        {"leftover index lock",
         [](Repo& r) {
             // An empty index.lock alone counts as an operation in progress.
             test::write_file(r.repo / ".git" / "index.lock", "");
             return r.first;
         },
         busy},
        {"bisect under way",
         [](Repo& r) {
             // Starting a bisect, with no good or bad commit marked, is already refused.
             r.git({"bisect", "start"});
             return r.first;
         },
         busy},
        {"sparse checkout",
         [](Repo& r) {
             // Setting this configuration flag alone is enough; no sparse patterns are written.
             r.git({"config", "core.sparseCheckout", "true"});
             return r.first;
         },
         "稀疏检出仓库暂不支持安全回退。"},
        {"skip-worktree entry",
         [](Repo& r) {
             r.git({"update-index", "--skip-worktree", "a.txt"});
             return r.first;
         },
         flagged},
        {"assume-unchanged entry",
         [](Repo& r) {
             r.git({"update-index", "--assume-unchanged", "a.txt"});
             return r.first;
         },
         flagged},
    });
}

TEST(RollbackChecksTest, TheTarget) {
    // One text covers every target that is not a full hex commit id, including one with the wrong
    // length or a leading hyphen.
    const std::string bad_id = "必须选择有效的完整提交 ID，不能使用分支名、缩写或命令参数。";
    expect_refusals({
        {"abbreviated id", [](Repo& r) { return r.first.substr(0, 7); }, bad_id},
        {"branch name", [](Repo&) { return std::string("main"); }, bad_id},
        {"id starting with a hyphen", [](Repo& r) { return "-" + r.first.substr(1); }, bad_id},
        {"id of 41 digits", [](Repo& r) { return r.first + "0"; }, bad_id},
        {"annotated tag's id",
         [](Repo& r) {
             // The tag's own id is a tag object that points at a commit, so it is refused with a
             // different text.
             r.git({"tag", "-a", "-m", "release", "v1", r.first});
             return r.id("v1");
         },
         "目标必须是提交对象本身的完整 ID。"},
        {"HEAD itself", [](Repo& r) { return r.head; }, "该版本已经是当前本地分支版本，无需回退。"},
        {"commit of another branch",
         [](Repo& r) {
             // The fork's commit is not an ancestor of main.
             r.git({"checkout", "-q", "-b", "fork", r.first});
             test::write_file(r.repo / "fork.txt", "f\n");
             test::commit_all(r.repo, "fork");
             const std::string fork = r.id("HEAD");
             r.git({"checkout", "-q", "main"});
             return fork;
         },
         "只能回退到当前本地分支的祖先提交，不能回退到未拉取或其他分叉上的提交。"},
        {"ignored file whose name differs from a target file by case",
         [](Repo& r) {
             // The target has a file named build; an ignored Build is in its way.
             test::write_file(r.repo / "build", "made\n");
             // The target is the commit that adds "build"; later commits delete it and ignore
             // "Build".
             test::commit_all(r.repo, "add build");
             const std::string target = r.id("HEAD");
             r.git({"rm", "-q", "build"});
             test::write_file(r.repo / ".gitignore", "Build\n");
             test::commit_all(r.repo, "ignore Build");
             // Only the case of the name differs, and the refusal names the ignored file as it is
             // spelled on disk.
             test::write_file(r.repo / "Build", "local\n");
             return target;
         },
         "被忽略的文件与目标版本冲突：Build。请先自行备份并移开该文件，tovik 不会覆盖它。"},
        {"file name that is not UTF-8",
         [](Repo& r) {
             test::write_file(r.repo / ".gitignore", "*.log\n");
             test::commit_all(r.repo, "ignore logs");
             // The 0xff byte makes the name invalid UTF-8; the file is ignored by *.log and is
             // refused all the same.
             test::write_file(r.repo / std::string("bad\xff.log"), "x");
             return r.first;
         },
         "文件名包含无法安全识别的编码，已拒绝回退。"},
    });
}

TEST(RollbackChecksTest, AGitLocationOverrideInTheEnvironmentRefusesBeforeTheFolderIsLookedAt) {
    Repo r;
    for (const char* variable : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR"}) {
        // An empty value still counts as an override.
        test::set_env(variable, "");
        // A folder that does not exist: the environment is tested first.
        const std::string got = error_of(prepare_rollback_plan((r.dir.path() / "gone").string(), r.first));
        // Unset before the assertion, so the next variable and later tests start without it.
        test::unset_env(variable);
        EXPECT_EQ(got, std::string("检测到 ") + variable + " 环境覆盖，请从普通环境启动 tovik 后再回退。");
    }
}

TEST(RollbackChecksTest, IgnoredPathsCollideWithTheTargetTreeIgnoringCase) {
    struct Case {
        std::vector<std::string> ignored;
        std::vector<std::string> tree;
        std::optional<std::string> want;
    };
    // A collision is found when, ignoring case, an ignored path equals a tree path, lies inside a
    // tree path, or contains one.
    const std::vector<Case> cases = {
        {{"Build"}, {"build"}, "Build"},                            // the same file
        {{"out/x.log"}, {"out", "src/a.c"}, "out/x.log"},           // inside a tree file
        {{"cache"}, {"cache/one", "cache/two"}, "cache"},           // a tree folder
        {{"A/B/c.log"}, {"a/b"}, "A/B/c.log"},                      // a deeper tree file
        {{"ÄRGER.log"}, {"ärger.log"}, "ÄRGER.log"},                // beyond ASCII
        {{"keep.log", "src/a.c/x"}, {"src/a.c"}, "src/a.c/x"},      // the first that collides
        {{"cach"}, {"cache/one"}, std::nullopt},                    // a prefix of a name is not a folder
        {{"cache/one.log"}, {"cache/one"}, std::nullopt},           // beside a tree file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ignored.front());
        // No collision gives nullopt.
        EXPECT_EQ(first_ignored_collision(c.ignored, c.tree), c.want);
    }
}

TEST(RollbackChecksTest, AnIgnoredFileOutOfTheTargetsWayPasses) {
    Repo r;
    test::write_file(r.repo / ".gitignore", "*.log\n");
    test::commit_all(r.repo, "ignore logs");
    // run.log is ignored and no tree has a src/run.log, so it is not in the target's way.
    test::write_file(r.repo / "src" / "run.log", "x");
    Result<RollbackPlan> plan = prepare_rollback_plan(r.path(), r.first);
    ASSERT_TRUE(plan) << plan.error();
    // Three commits now lie above first: the fixture's two and the one that adds .gitignore.
    EXPECT_EQ(plan->commit_count, 3u);
}

}  // namespace
}  // namespace tovik
