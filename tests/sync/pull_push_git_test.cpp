// Pull and push jobs and the binding of origin against a bare remote over
// file://, with a second clone that pushes from outside.
#include "sync/pull_push.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "git/commit_identity.hpp"
#include "git/git_commands.hpp"
#include "git/repo_open.hpp"
#include "git/snapshot.hpp"
#include "support/canonical.hpp"
#include "support/other_committers.hpp"
#include "support/test_support.hpp"
#include "sync/pull_diagnostics.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

constexpr std::string_view kRebaseTitle = "拉取失败：变基进行中 · 先完成或取消\n";
constexpr std::string_view kConflictTitle = "拉取失败：拉取暂停 · 解决变基冲突\n";

struct Remote {
    TempDir dir{"tovik-pull-push"};
    fs::path bare = dir / "remote.git";
    fs::path work = dir / "work";
    fs::path other = dir / "other";

    Remote() {
        test::git(dir.path(), {"init", "-q", "--bare", "-b", "main", bare.string()});
        test::init_repo(work);
        test::write_file(work / "a.txt", "one\ntwo\nthree\n");
        test::commit_all(work, "first");
        test::git(work, {"remote", "add", "origin", url()});
        test::git(work, {"push", "-q", "-u", "origin", "main"});
        test::git(dir.path(), {"clone", "-q", url(), other.string()});
        test::git(other, {"config", "user.name", "Outside"});
        test::git(other, {"config", "user.email", "outside@example.com"});
    }
    std::string url() const { return "file://" + bare.string(); }

    void commit_outside(const std::string& file, const std::string& content) {
        test::write_file(other / file, content);
        test::commit_all(other, "outside " + file);
        test::git(other, {"push", "-q", "origin", "main"});
    }
    std::string commit_here(const std::string& file, const std::string& content) {
        test::write_file(work / file, content);
        return test::commit_all(work, "here " + file);
    }
    // The final argument list for the working copy's branch, as the app layer
    // builds it from a snapshot after a fetch.
    std::vector<std::string> final_args(std::vector<std::string> args) {
        test::git(work, {"fetch", "-q", "origin"});
        Result<RepoSnapshot> snapshot = read_repo_snapshot(work.string());
        if (!snapshot) throw std::runtime_error(snapshot.error());
        Result<PullPushPlan> plan = plan_pull_push(*snapshot, args);
        if (!plan) throw std::runtime_error(plan.error());
        return plan->args;
    }
    OperationResult run(std::vector<std::string> args) {
        return run_pull_push(PullPushJob{work.string(), final_args(std::move(args)), std::nullopt});
    }
    std::string rev(const fs::path& repo, const std::string& what) const {
        return std::string(trim(test::git(repo, {"rev-parse", what})));
    }
};

std::string failure_of(OperationResult& result) {
    if (result.ok()) return "(no failure)";
    return result.outcome.error();
}

TEST(PullJob, APullFastForwardsToTheUpstream) {
    Remote r;
    r.commit_outside("b.txt", "b\n");
    OperationResult result = r.run({"pull", "--rebase"});
    ASSERT_TRUE(result.ok()) << failure_of(result);
    EXPECT_EQ(r.rev(r.work, "HEAD"), r.rev(r.bare, "main"));
    EXPECT_EQ(result.outcome->behind, 0u);
    EXPECT_EQ(result.outcome->ahead, 0u);
}

TEST(PullJob, ADivergedBranchIsRebasedOntoTheUpstream) {
    Remote r;
    r.commit_outside("b.txt", "b\n");
    r.commit_here("c.txt", "c\n");
    OperationResult result = r.run({"pull", "--rebase"});
    ASSERT_TRUE(result.ok()) << failure_of(result);
    // The local commit now sits on top of the outside one: no merge commit.
    EXPECT_EQ(r.rev(r.work, "HEAD^"), r.rev(r.bare, "main"));
    EXPECT_EQ(test::git(r.work, {"rev-list", "--merges", "--count", "HEAD"}), "0\n");
    EXPECT_EQ(result.outcome->ahead, 1u);
    EXPECT_EQ(result.outcome->behind, 0u);
    EXPECT_FALSE(rebase_in_progress(r.work.string()));
}

// No identity of the user's own in git (and no guessing): the rebase needs a
// committer for the commits it makes anew. The active identity is it; with
// none active git's own configuration stands, and the rebase stops half-way
// with the diagnosis of a rebase underway.
TEST(PullJob, ARebasingPullCommitsAsTheActiveIdentity) {
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active);
        Remote r;
        r.commit_outside("b.txt", "b\n");
        r.commit_here("c.txt", "c\n");
        const std::string author = test::git(r.work, {"log", "-1", "--format=%an <%ae>"});
        test::git(r.work, {"config", "--unset", "user.name"});
        test::git(r.work, {"config", "--unset", "user.email"});
        test::git(r.work, {"config", "user.useConfigOnly", "true"});
        std::optional<IdentityProfile> identity;
        if (active) identity = IdentityProfile{"id-1", "工作", "Active Person", "active@example.com", "", "", {}, {}};
        OperationResult result =
            run_pull_push(PullPushJob{r.work.string(), r.final_args({"pull", "--rebase"}), identity});
        if (active) {
            ASSERT_TRUE(result.ok()) << failure_of(result);
            EXPECT_EQ(r.rev(r.work, "HEAD^"), r.rev(r.bare, "main"));
            EXPECT_EQ(test::git(r.work, {"log", "-1", "--format=%cn <%ce>"}), "Active Person <active@example.com>\n");
            EXPECT_EQ(test::git(r.work, {"log", "-1", "--format=%an <%ae>"}), author);
            EXPECT_FALSE(rebase_in_progress(r.work.string()));
        } else {
            const std::string text = failure_of(result);
            EXPECT_TRUE(text.starts_with(kRebaseTitle)) << text;
            EXPECT_NE(text.find("Committer identity unknown"), std::string::npos) << text;
            EXPECT_TRUE(rebase_in_progress(r.work.string()));
        }
    }
}

// The user's own configuration or the program's environment names other
// people for commits: the commits the rebase makes anew still name the active
// identity as their committer, and each keeps its author.
TEST(PullJob, ARebasingPullCommitsAsTheActiveIdentityWhateverElseNamesSomebody) {
    for (const test::OtherPeopleSource source : test::kOtherPeopleSources) {
        SCOPED_TRACE(test::other_people_source_name(source));
        Remote r;
        r.commit_outside("b.txt", "b\n");
        r.commit_here("c.txt", "c\n");
        const std::string author = std::string(trim(test::git(r.work, {"log", "-1", "--format=%an <%ae>"})));
        const std::vector<std::string> args = r.final_args({"pull", "--rebase"});
        const test::OtherCommitPeople others(r.work, source);
        const IdentityProfile identity{"id-1", "工作", "Active Person", "active@example.com", "", "", {}, {}};

        OperationResult result = run_pull_push(PullPushJob{r.work.string(), args, identity});
        ASSERT_TRUE(result.ok()) << failure_of(result);
        EXPECT_EQ(r.rev(r.work, "HEAD^"), r.rev(r.bare, "main"));
        EXPECT_EQ(test::commit_people(r.work, "HEAD"),
                  test::people_lines(author, "Active Person <active@example.com>"));
    }
}

// An active identity stored with a name git would record otherwise: a pull
// that has to rebase is refused with what git would record, before the
// rebase starts; a pull that only fast-forwards records nobody and goes
// ahead. Plain git, pulling the same way with that name, rebases and
// records the changed name as the committer.
TEST(PullJob, ARebaseAsAnIdentityGitWouldRecordOtherwiseIsRefusedBeforeItStarts) {
    const std::string name = "Eve <boss> Smith";
    const IdentityProfile identity{"id-1", "工作", name, "eve@example.com", "", "", {}, {}};
    for (const bool diverged : {true, false}) {
        SCOPED_TRACE(diverged);
        Remote r;
        r.commit_outside("b.txt", "b\n");
        const std::string here = diverged ? r.commit_here("c.txt", "c\n") : r.rev(r.work, "HEAD");
        const std::vector<std::string> args = r.final_args({"pull", "--rebase"});

        OperationResult result = run_pull_push(PullPushJob{r.work.string(), args, identity});
        if (!diverged) {
            ASSERT_TRUE(result.ok()) << failure_of(result);
            EXPECT_EQ(r.rev(r.work, "HEAD"), r.rev(r.bare, "main"));
            continue;
        }
        EXPECT_EQ(failure_of(result), ident_recording_refusal(identity.name, identity.email));
        EXPECT_EQ(r.rev(r.work, "HEAD"), here);
        EXPECT_FALSE(rebase_in_progress(r.work.string()));
        EXPECT_EQ(test::git(r.work, {"status", "--porcelain"}), "");

        test::git(r.work, {"-c", "user.name=" + name, "-c", "user.email=eve@example.com", "pull", "-q", "--rebase",
                           "origin", "main"});
        EXPECT_EQ(r.rev(r.work, "HEAD^"), r.rev(r.bare, "main"));
        EXPECT_EQ(test::git(r.work, {"log", "-1", "--format=%cn <%ce>"}), "Eve boss Smith <eve@example.com>\n");
    }
}

TEST(PullJob, AConflictingRebaseStopsWithTheConflictDiagnosis) {
    Remote r;
    r.commit_outside("a.txt", "one\nTWO outside\nthree\n");
    r.commit_here("a.txt", "one\nTWO here\nthree\n");
    OperationResult result = r.run({"pull", "--rebase"});
    const std::string text = failure_of(result);
    EXPECT_TRUE(text.starts_with(kConflictTitle)) << text;
    EXPECT_NE(text.find("a.txt"), std::string::npos) << text;
    EXPECT_TRUE(rebase_in_progress(r.work.string()));
}

// The user signs every commit, but signing fails: a stand-in gpg that
// refuses, or a gpg program that is not there. Any commit git makes for a
// pull stops there, as in a terminal: a diverged pull's rebase waits on its
// first commit, a merging pull leaves its merge unfinished.
struct Signer {
    std::string name;
    std::string program;
};

#ifndef _WIN32
// A stand-in for gpg: a shell script with `body`. It first reads all that
// git writes to it, as gpg does: git's write fails when the program ends
// before reading, and git then reports a failed signature for a signer
// that worked.
std::string signer_script(const fs::path& dir, const std::string& name, const std::string& body) {
    const fs::path script = dir / name;
    test::write_file(script, "#!/bin/sh\ncat >/dev/null\n" + body);
    fs::permissions(script, fs::perms::owner_all);
    return script.string();
}
#endif

std::vector<Signer> failing_signers(const fs::path& dir) {
    std::vector<Signer> signers;
#ifndef _WIN32
    signers.push_back({"a gpg that refuses",
                       signer_script(dir, "refusing-gpg", "echo 'gpg: signing failed: No secret key' >&2\nexit 2\n")});
#endif
    signers.push_back({"no gpg program", (dir / "no-such-gpg").string()});
    return signers;
}

TEST(PullJob, ARebaseThatCannotSignItsCommitsSaysSoAndThatItWaits) {
    TempDir programs("tovik-signers");
    for (const Signer& signer : failing_signers(programs.path())) {
        SCOPED_TRACE(signer.name);
        Remote r;
        r.commit_outside("b.txt", "b\n");
        const std::string local = r.commit_here("c.txt", "c\n");
        test::git(r.work, {"config", "--unset", "commit.gpgSign"});
        test::GlobalSetting sign("commit.gpgSign", "true");
        auto program = std::make_unique<test::GlobalSetting>("gpg.program", signer.program);
        // Plain git stops half-way through the rebase.
        EXPECT_THROW(test::git(r.work, {"pull", "--rebase", "origin", "main"}), std::runtime_error);
        ASSERT_TRUE(rebase_in_progress(r.work.string()));
        test::git(r.work, {"rebase", "--abort"});
        ASSERT_EQ(r.rev(r.work, "HEAD"), local);

        OperationResult result = r.run({"pull", "--rebase"});
        const std::string text = failure_of(result);
        EXPECT_TRUE(text.starts_with("拉取失败：拉取暂停 · 提交签名失败\n")) << text;
        EXPECT_NE(text.find("变基已暂停，仍在进行中"), std::string::npos) << text;
        EXPECT_NE(text.find("gpg failed to sign the data"), std::string::npos) << text;
        ASSERT_TRUE(rebase_in_progress(r.work.string()));

#ifndef _WIN32
        // Once signing works the rebase goes on where it stopped, and signs.
        program.reset();
        program = std::make_unique<test::GlobalSetting>(
            "gpg.program",
            signer_script(programs.path(), "signing-gpg",
                          "echo '[GNUPG:] SIG_CREATED D 1 8 00 0 0' >&2\n"
                          "printf -- '-----BEGIN PGP SIGNATURE-----\\nx\\n-----END PGP SIGNATURE-----\\n'\n"));
        test::git(r.work, {"-c", "core.editor=true", "rebase", "--continue"});
        EXPECT_EQ(r.rev(r.work, "HEAD^"), r.rev(r.bare, "main"));
        EXPECT_NE(test::git(r.work, {"cat-file", "commit", "HEAD"}).find("\ngpgsig "), std::string::npos);
#else
        test::git(r.work, {"rebase", "--abort"});
        EXPECT_EQ(r.rev(r.work, "HEAD"), local);
#endif
        EXPECT_FALSE(rebase_in_progress(r.work.string()));
    }
}

// The program's pull never merges, but the same diagnosis reads git's text
// of a merging pull (a user's own) without a word about a rebase.
TEST(PullJob, AMergeThatCannotBeSignedGetsTheMergeWording) {
    Remote r;
    r.commit_outside("b.txt", "b\n");
    r.commit_here("c.txt", "c\n");
    test::git(r.work, {"config", "--unset", "commit.gpgSign"});
    test::GlobalSetting sign("commit.gpgSign", "true");
    test::GlobalSetting program("gpg.program", (r.dir / "no-such-gpg").string());
    const std::string root = test::canonical(r.work);
    Result<std::string> merged = run_git(root, {"pull", "--no-rebase", "origin", "main"});
    ASSERT_FALSE(merged);
    EXPECT_TRUE(fs::exists(r.work / ".git" / "MERGE_HEAD"));
    const std::string text = classify_pull_failure(merged.error(), rebase_in_progress(root));
    EXPECT_TRUE(text.starts_with("拉取失败：拉取暂停 · 合并提交签名失败\n")) << text;
    EXPECT_NE(text.find("git merge --abort"), std::string::npos) << text;
    EXPECT_EQ(text.find("rebase"), std::string::npos) << text;
}

TEST(PullJob, LocalChangesInTheWayGetTheirDiagnosis) {
    struct Case {
        bool diverged;
        std::string_view title;
    };
    // Fast-forward: git refuses to overwrite the changed file. Diverged: the
    // rebase refuses to start over unstaged changes.
    const Case cases[] = {
        {false, "拉取失败：拉取受阻 · 远程更新与本地修改重叠\n"},
        {true, "拉取失败：拉取受阻 · 先处理本地修改\n"},
    };
    for (const Case& c : cases) {
        Remote r;
        r.commit_outside("a.txt", "one\ntwo\nthree outside\n");
        if (c.diverged) r.commit_here("c.txt", "c\n");
        test::write_file(r.work / "a.txt", "one\ntwo\nthree here\n");
        const std::string before = r.rev(r.work, "HEAD");
        OperationResult result = r.run({"pull", "--rebase"});
        const std::string text = failure_of(result);
        EXPECT_TRUE(text.starts_with(c.title)) << text;
        EXPECT_EQ(r.rev(r.work, "HEAD"), before);
        EXPECT_EQ(test::read_file(r.work / "a.txt"), "one\ntwo\nthree here\n");
    }
}

TEST(PullJob, AMidRebaseRepositoryGetsTheRebaseRowOnEveryPull) {
    Remote r;
    r.commit_outside("a.txt", "one\nTWO outside\nthree\n");
    r.commit_here("a.txt", "one\nTWO here\nthree\n");
    const std::vector<std::string> args = r.final_args({"pull", "--rebase"});
    OperationResult first = run_pull_push(PullPushJob{r.work.string(), args, std::nullopt});
    ASSERT_TRUE(failure_of(first).starts_with(kConflictTitle)) << failure_of(first);
    ASSERT_TRUE(rebase_in_progress(r.work.string()));
    // git reports a detached HEAD now; both later pulls name the rebase.
    for (int attempt = 0; attempt < 2; ++attempt) {
        OperationResult again = run_pull_push(PullPushJob{r.work.string(), args, std::nullopt});
        const std::string text = failure_of(again);
        EXPECT_TRUE(text.starts_with(kRebaseTitle)) << text;
        EXPECT_NE(text.find("仓库已有未完成的变基。"), std::string::npos) << text;
    }
    EXPECT_TRUE(rebase_folder_present(r.work.string()));
    test::git(r.work, {"rebase", "--abort"});
    EXPECT_FALSE(rebase_folder_present(r.work.string()));
}

// Behind a gitfile: a linked worktree's (an absolute path) and a
// separated git folder's written relative, as submodules have it
// ("../.git/modules/x"). The folders are canonical as the program holds
// them: on Windows under the extended-length root, where neither git's "/"
// nor ".." means anything by itself.
TEST(PullJob, ARebaseFolderIsFoundBehindAGitfileToo) {
    Remote r;
    const fs::path linked = r.dir / "linked";
    test::git(r.work, {"worktree", "add", "-q", "-b", "side", linked.string()});
    const fs::path separated = r.dir / "separated";
    test::git(r.dir.path(),
              {"init", "-q", "-b", "main", "--separate-git-dir", (r.dir / "store.git").string(), separated.string()});
    test::write_file(separated / ".git", "gitdir: ../store.git\n");
    for (const fs::path& folder : {linked, separated}) {
        SCOPED_TRACE(folder.string());
        const std::string root = test::canonical(folder);
        EXPECT_FALSE(rebase_folder_present(root));
        EXPECT_FALSE(rebase_in_progress(root));
        const std::string git_dir(trim(test::git(folder, {"rev-parse", "--absolute-git-dir"})));
        fs::create_directories(fs::path(git_dir) / "rebase-merge");
        EXPECT_TRUE(rebase_folder_present(root));
        EXPECT_TRUE(rebase_in_progress(root));
        fs::remove(fs::path(git_dir) / "rebase-merge");
    }
    EXPECT_FALSE(rebase_folder_present(test::canonical(r.work)));
}

TEST(PushJob, APushSendsTheLocalCommitsToTheUpstream) {
    Remote r;
    r.commit_here("c.txt", "c\n");
    OperationResult result = r.run({"push"});
    ASSERT_TRUE(result.ok()) << failure_of(result);
    EXPECT_EQ(r.rev(r.bare, "main"), r.rev(r.work, "HEAD"));
    EXPECT_EQ(result.outcome->ahead, 0u);
}

TEST(PushJob, ARejectedPushExplainsThatTheRemoteMovedOn) {
    Remote r;
    r.commit_here("c.txt", "c\n");
    const std::vector<std::string> args = r.final_args({"push"});
    // Someone pushes between the user's look at the counts and the push.
    r.commit_outside("b.txt", "b\n");
    const std::string remote_before = r.rev(r.bare, "main");
    OperationResult result = run_pull_push(PullPushJob{r.work.string(), args, std::nullopt});
    const std::string text = failure_of(result);
    EXPECT_TRUE(text.starts_with("推送被拒绝：")) << text;
    EXPECT_NE(text.find("[rejected]"), std::string::npos) << text;
    EXPECT_EQ(r.rev(r.bare, "main"), remote_before);
}

TEST(PushJob, AFirstPushOfABranchSetsItsUpstream) {
    Remote r;
    test::git(r.work, {"switch", "-q", "-c", "feature/x"});
    r.commit_here("f.txt", "f\n");
    const std::vector<std::string> args = r.final_args({"push"});
    EXPECT_EQ(args, (std::vector<std::string>{"push", "-u", "origin", "HEAD:refs/heads/feature/x"}));
    OperationResult result = run_pull_push(PullPushJob{r.work.string(), args, std::nullopt});
    ASSERT_TRUE(result.ok()) << failure_of(result);
    EXPECT_EQ(r.rev(r.bare, "feature/x"), r.rev(r.work, "HEAD"));
    EXPECT_EQ(test::git(r.work, {"rev-parse", "--abbrev-ref", "feature/x@{u}"}), "origin/feature/x\n");
    EXPECT_EQ(result.outcome->upstream, std::optional<std::string>("origin/feature/x"));
}

TEST(PullPushJob, FailuresBeforeTheNetworkAreReportedAsSuch) {
    Remote r;
    struct Case {
        std::vector<std::string> args;
        std::string_view begins;
    };
    const Case cases[] = {
        {{}, "远程操作缺少仓库名称"},
        // A remote that does not exist fails while reading its address.
        {{"pull", "--rebase", "gone", "main"}, "拉取失败：拉取失败 · 查看 Git 错误\n"},
        {{"push", "gone", "HEAD:refs/heads/main"}, "Git 命令失败："},
    };
    for (const Case& c : cases) {
        OperationResult result = run_pull_push(PullPushJob{r.work.string(), c.args, std::nullopt});
        const std::string text = failure_of(result);
        EXPECT_TRUE(text.starts_with(c.begins)) << text;
    }
    const std::string missing = (r.dir / "missing").string();
    OperationResult outside = run_pull_push(PullPushJob{missing, {"pull", "--rebase", "origin", "main"}, std::nullopt});
    EXPECT_FALSE(failure_of(outside).starts_with("拉取失败：")) << failure_of(outside);
}

TEST(AddOriginJob, AFreshRepositoryGetsOriginAndAnExistingOneIsLeftAlone) {
    TempDir dir("tovik-add-origin");
    const fs::path repo = dir / "fresh";
    test::init_repo(repo);
    test::write_file(repo / "a.txt", "a\n");
    test::commit_all(repo, "first");
    const std::string address = "https://example.invalid/team/r.git";

    OperationResult bound = add_origin_job(AddOriginJob{repo.string(), "  " + address + " "});
    ASSERT_TRUE(bound.ok()) << failure_of(bound);
    EXPECT_EQ(bound.outcome->origin_url, std::optional<std::string>(address));
    EXPECT_EQ(test::git(repo, {"remote", "get-url", "origin"}), address + "\n");

    OperationResult again = add_origin_job(AddOriginJob{repo.string(), "https://example.invalid/other.git"});
    EXPECT_EQ(failure_of(again), kOriginExistsText);
    EXPECT_EQ(test::git(repo, {"remote", "get-url", "origin"}), address + "\n");
}

TEST(AddOriginJob, ARewriteRuleOfTheRepositoryThatSendsThePushElsewhereRefusesTheBinding) {
    const std::string address = "https://example.invalid/team/r.git";
    struct Rule {
        bool global;
        std::string key;
        std::string prefix;
    };
    struct Case {
        std::string name;
        std::vector<Rule> rules;
        // Where plain git pushes a remote with the typed address.
        std::string pushed_to;
        bool refused;
    };
    const Case cases[] = {
        {"a pushInsteadOf of the repository",
         {{false, "url.https://other.invalid/.pushInsteadOf", "https://example.invalid/"}},
         "https://other.invalid/team/r.git",
         true},
        {"an insteadOf of the repository",
         {{false, "url.ssh://other.invalid/.insteadOf", "https://example.invalid/team/"}},
         "ssh://other.invalid/r.git",
         true},
        {"the repository's pushInsteadOf before the user's insteadOf",
         {{true, "url.https://mirror.invalid/.insteadOf", "https://example.invalid/team/r.git"},
          {false, "url.https://other.invalid/.pushInsteadOf", "https://"}},
         "https://other.invalid/example.invalid/team/r.git",
         true},
        {"a pushInsteadOf of the user",
         {{true, "url.https://mirror.invalid/.pushInsteadOf", "https://example.invalid/"}},
         "https://mirror.invalid/team/r.git",
         false},
        {"the user's longer prefix over the repository's shorter one",
         {{false, "url.https://other.invalid/.pushInsteadOf", "https://example.invalid/"},
          {true, "url.https://mirror.invalid/.pushInsteadOf", "https://example.invalid/team/"}},
         "https://mirror.invalid/r.git",
         false},
        {"a rule of the repository that leaves the address as it is",
         {{false, "url.https://example.invalid/.pushInsteadOf", "https://example.invalid/"}},
         address,
         false},
        {"a repository rule for another address",
         {{false, "url.https://other.invalid/.pushInsteadOf", "https://elsewhere.invalid/"}},
         address,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("tovik-add-origin-rewrite");
        const fs::path repo = dir / "fresh";
        test::init_repo(repo);
        test::commit_all(repo, "first");
        std::vector<std::unique_ptr<test::GlobalSetting>> user_rules;
        for (const Rule& rule : c.rules) {
            if (rule.global) {
                user_rules.push_back(std::make_unique<test::GlobalSetting>(rule.key, rule.prefix));
            } else {
                test::git(repo, {"config", "--add", rule.key, rule.prefix});
            }
        }
        // What plain git makes of the address with these rules.
        test::git(repo, {"remote", "add", "probe", address});
        ASSERT_EQ(test::git(repo, {"remote", "get-url", "--push", "probe"}), c.pushed_to + "\n");
        test::git(repo, {"remote", "remove", "probe"});

        OperationResult bound = add_origin_job(AddOriginJob{repo.string(), address});
        if (c.refused) {
            EXPECT_EQ(failure_of(bound), fmt::format(kOriginRewrittenTemplate, address, c.pushed_to));
            EXPECT_EQ(test::git(repo, {"remote"}), "");
        } else {
            ASSERT_TRUE(bound.ok()) << failure_of(bound);
            EXPECT_EQ(test::git(repo, {"remote", "get-url", "origin"}), address + "\n");
            EXPECT_EQ(test::git(repo, {"remote", "get-url", "--push", "origin"}), c.pushed_to + "\n");
        }
    }
}

TEST(AddOriginJob, ARuleInAFileTheRepositoryIncludesIsTheRepositorysToo) {
    TempDir dir("tovik-add-origin-include");
    const fs::path repo = dir / "fresh";
    test::init_repo(repo);
    test::commit_all(repo, "first");
    test::write_file(repo / "rules.cfg",
                     "[url \"https://other.invalid/\"]\n\tpushInsteadOf = https://example.invalid/\n");
    test::git(repo, {"config", "include.path", (repo / "rules.cfg").string()});
    const std::string address = "https://example.invalid/team/r.git";
    test::git(repo, {"remote", "add", "probe", address});
    ASSERT_EQ(test::git(repo, {"remote", "get-url", "--push", "probe"}), "https://other.invalid/team/r.git\n");
    test::git(repo, {"remote", "remove", "probe"});

    OperationResult bound = add_origin_job(AddOriginJob{repo.string(), address});
    EXPECT_EQ(failure_of(bound), fmt::format(kOriginRewrittenTemplate, address, "https://other.invalid/team/r.git"));
    EXPECT_EQ(test::git(repo, {"remote"}), "");
}

}  // namespace
}  // namespace tovik
