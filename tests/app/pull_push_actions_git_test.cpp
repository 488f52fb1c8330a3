// The toolbar's pull and the push after binding origin, from the click to
// what the user is shown, on real repositories with a bare remote.
#include "app/sync_actions.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/jobs.hpp"
#include "support/operation_wait.hpp"
#include "support/test_support.hpp"
#include "sync/pull_push.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The ASSERT ends only this helper on failure, so callers carry on; the failure is still recorded
// for the test.
void wait_for_result(App& app) { ASSERT_TRUE(test::wait_for_operation(app)); }

void open_in(App& app, const fs::path& folder) {
    // Opening runs as a background operation, so the snapshot exists only after waiting; if it is
    // missing, the assertion message carries the result message.
    start_open_repository(app, folder.string());
    wait_for_result(app);
    ASSERT_TRUE(app.repo.snapshot) << app.status.result_message.value_or("");
}

std::string rev(const fs::path& repo, const std::string& what) {
    // git prints the hash with a trailing newline; trimming lets two revisions compare equal as
    // strings.
    return std::string(trim(test::git(repo, {"rev-parse", what})));
}

// Every pull in these tests passes the rebase flag, and the given text is what the status shows
// while the job runs.
void pull(App& app) { start_pull_push(app, "正在拉取…", {"pull", "--rebase"}); }

// A working copy that tracks main of a bare remote, and a second clone that
// pushes from outside.
struct Tracked {
    TempDir dir{"tovik-sync-actions"};
    fs::path bare = dir / "remote.git";
    fs::path work = dir / "work";
    fs::path other = dir / "other";

    // The bare remote starts on main. The push with -u makes work's main track origin/main, so
    // ahead and behind start at 0. The second clone gets its own committer so it can commit
    // without a global identity.
    Tracked() {
        test::git(dir.path(), {"init", "-q", "--bare", "-b", "main", bare.string()});
        test::init_repo(work);
        test::write_file(work / "a.txt", "one\ntwo\n");
        test::commit_all(work, "first");
        test::git(work, {"remote", "add", "origin", "file://" + bare.string()});
        test::git(work, {"push", "-q", "-u", "origin", "main"});
        test::git(dir.path(), {"clone", "-q", "file://" + bare.string(), other.string()});
        test::git(other, {"config", "user.name", "Outside"});
        test::git(other, {"config", "user.email", "outside@example.com"});
    }
    // The closing fetch moves work's origin/main past its HEAD, so the snapshot opened afterwards
    // already shows work as behind by one.
    void commit_outside(const std::string& file, const std::string& content) {
        test::write_file(other / file, content);
        test::commit_all(other, "outside " + file);
        test::git(other, {"push", "-q", "origin", "main"});
        test::git(work, {"fetch", "-q", "origin"});
    }
};

// A single profile that is also the active one. bind_origin_and_push with push set refuses when no
// profile is active (see the cases in BindOrigin).
void activate_identity(App& app) {
    IdentityProfile profile;
    profile.id = "id-1";
    profile.label = "工作";
    profile.name = "Worker";
    profile.email = "worker@example.com";
    app.identity.identity_store.profiles = {profile};
    app.identity.identity_store.active_id = profile.id;
}

TEST(PullAction, APullRunsInTheBackgroundAndInstallsTheNewState) {
    Tracked t;
    t.commit_outside("b.txt", "b\n");
    App app;
    open_in(app, t.work);
    pull(app);
    // The window keeps drawing: the click only starts the job.
    EXPECT_TRUE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "正在拉取…");
    wait_for_result(app);
    // The streamed result message explains a failure. Equal hashes and behind 0 show that the pull
    // changed the repository and that the snapshot was read again afterwards.
    EXPECT_EQ(app.status.status_text, "仓库状态已更新") << app.status.result_message.value_or("");
    EXPECT_EQ(rev(t.work, "HEAD"), rev(t.bare, "main"));
    EXPECT_EQ(app.repo.snapshot->behind, 0u);
}

TEST(PullAction, AFailedPullShowsItsDiagnosis) {
    Tracked t;
    // Both sides change the second line of a.txt, so the rebase cannot apply the local commit and
    // stops on a conflict.
    t.commit_outside("a.txt", "one\nTWO outside\n");
    test::write_file(t.work / "a.txt", "one\nTWO here\n");
    test::commit_all(t.work, "here");
    App app;
    open_in(app, t.work);
    pull(app);
    wait_for_result(app);
    EXPECT_EQ(app.status.status_text, "拉取失败 · 查看原因");
    ASSERT_TRUE(app.status.result_message);
    // The message begins with a one-line diagnosis and a newline; the rest of the text is not
    // checked.
    EXPECT_TRUE(app.status.result_message->starts_with("拉取失败：拉取暂停 · 解决变基冲突\n"))
        << *app.status.result_message;
}

TEST(PullAction, AMidRebaseRepositoryIsToldSoOnEveryPull) {
    Tracked t;
    t.commit_outside("a.txt", "one\nTWO outside\n");
    test::write_file(t.work / "a.txt", "one\nTWO here\n");
    test::commit_all(t.work, "here");
    // With pull.rebase set, this plain pull stops on the conflict and leaves the repository in the
    // middle of a rebase. That is why the snapshot reports a detached HEAD.
    test::git(t.work, {"config", "pull.rebase", "true"});
    EXPECT_THROW(test::git(t.work, {"pull", "-q"}), std::runtime_error);
    App app;
    open_in(app, t.work);
    ASSERT_EQ(app.repo.snapshot->head, "(detached)");
    // Two rounds show that the refusal comes on every click and is not a one-time notice. busy
    // stays false because no job starts.
    for (int attempt = 0; attempt < 2; ++attempt) {
        pull(app);
        EXPECT_FALSE(app.op.busy);
        EXPECT_EQ(app.status.status_text, "就绪");
        ASSERT_TRUE(app.status.result_message);
        EXPECT_TRUE(app.status.result_message->starts_with("拉取失败：变基进行中 · 先完成或取消\n"))
            << *app.status.result_message;
        // Cleared so that the second round must produce its own message.
        app.status.result_message.reset();
    }
}

TEST(PullAction, RefusalsOnTheClickChangeNothing) {
    Tracked t;
    App app;
    open_in(app, t.work);
    const std::string head = rev(t.work, "HEAD");

    // The monitor's fetch, or a background fetch of this repository, holds
    // both back.
    for (bool monitor : {true, false}) {
        // Both channels are made each round, but only one receiver is stored, so each round tests
        // one source of the refusal.
        auto [fetch_sender, fetch_receiver] = make_channel<FetchOutcome>();
        auto [sender, receiver] = make_channel<FetchRemoteResult>();
        if (monitor) {
            app.sync.monitor.fetch_job = MonitorJob<FetchOutcome>{std::move(fetch_receiver)};
        } else {
            app.sync.fetch_jobs.push_back(BackgroundFetchJob{std::move(receiver), app.repo.repo_path, 0});
        }
        for (const char* kind : {"pull", "push"}) {
            app.status.result_message.reset();
            // Both pull and push are refused at once with kFetchRunningText, and no job starts.
            start_pull_push(app, "…", {kind});
            EXPECT_FALSE(app.op.busy) << kind << monitor;
            EXPECT_EQ(app.status.status_text, "就绪") << kind << monitor;
            EXPECT_EQ(app.status.result_message, std::optional<std::string>(kFetchRunningText)) << kind << monitor;
        }
        // Both sources are cleared so that the next round, and the push check below, see no fetch.
        app.sync.monitor.fetch_job.reset();
        app.sync.fetch_jobs.clear();
    }
    app.status.result_message.reset();

    // In step with the remote and nothing changed: a hint, no push.
    start_pull_push(app, "正在推送到远程…", {"push"});
    EXPECT_FALSE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "推送提示 · 查看说明");
    EXPECT_EQ(app.status.push_hint,
              std::optional<std::string>("当前分支没有待推送的本地提交。当前分支已与远程同步，无需推送。"));

    // The upstream is gone (as after a fetch that pruned it): the pull is
    // refused, explained.
    test::git(t.work, {"update-ref", "-d", "refs/remotes/origin/main"});
    open_in(app, t.work);
    pull(app);
    EXPECT_FALSE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "就绪");
    ASSERT_TRUE(app.status.result_message);
    EXPECT_TRUE(app.status.result_message->starts_with("拉取失败：拉取失败 · 上游分支不存在\n"))
        << *app.status.result_message;
    // An unchanged HEAD shows that the refused pull did nothing.
    EXPECT_EQ(rev(t.work, "HEAD"), head);
}

TEST(PushAction, APushedBranchSaysWhereItWent) {
    Tracked t;
    test::write_file(t.work / "c.txt", "c\n");
    test::commit_all(t.work, "here");
    App app;
    open_in(app, t.work);
    start_pull_push(app, "正在推送到远程…", {"push"});
    EXPECT_TRUE(app.op.busy);
    wait_for_result(app);
    EXPECT_EQ(rev(t.bare, "main"), rev(t.work, "HEAD"));
    EXPECT_EQ(app.status.status_text, "推送提示 · 查看说明");
    EXPECT_EQ(app.status.push_hint, std::optional<std::string>("已将本地分支“main”推送到“origin/main”。"));
}

TEST(BindOrigin, AddressesAndMissingPrerequisitesAreRefusedOnTheClick) {
    TempDir dir("tovik-bind-checks");
    test::init_repo(dir / "empty");
    App app;
    open_in(app, dir / "empty");
    struct Case {
        std::string address;
        bool push;
        bool identity;
        std::string message;
    };
    // The address checks apply even without a push (the first three cases). The fourth case has no
    // identity and the repository also has no commit, yet it gets the identity message, so the
    // identity is checked before the commit count.
    const Case cases[] = {
        {"  ", false, true, "请输入远程仓库地址。"},
        {"file:///srv/r.git", false, true, "远程地址必须以 HTTPS、HTTP、SSH 或 git@ 开头。"},
        {"https://bob:pw@h/r.git", false, true, "请不要在地址中包含用户名或密码；HTTPS 推送由当前身份保存的令牌认证。"},
        {"https://h/r.git", true, false, "请先在左侧选择身份，再使用当前身份推送。"},
        {"https://h/r.git", true, true, "当前仓库还没有提交。请先暂存并提交文件，然后再推送。"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty identity store and no message, so nothing carries over
        // from the case before.
        app.identity.identity_store = IdentityStore{};
        if (c.identity) activate_identity(app);
        app.status.result_message.reset();
        bind_origin_and_push(app, c.address, c.push);
        EXPECT_FALSE(app.op.busy) << c.address;
        EXPECT_FALSE(app.op.push_after_bind) << c.address;
        EXPECT_EQ(app.status.result_message, std::optional<std::string>(c.message)) << c.address;
    }
    // git remote get-url fails, so no refused case added origin.
    EXPECT_THROW(test::git(dir / "empty", {"remote", "get-url", "origin"}), std::runtime_error);
}

TEST(BindOrigin, BindAndPushOnAFreshRepositoryMakesMainTrackOriginMain) {
    TempDir dir("tovik-bind-push");
    const fs::path repo = dir / "fresh";
    const fs::path bare = dir / "remote.git";
    test::init_repo(repo);
    test::write_file(repo / "a.txt", "a\n");
    test::commit_all(repo, "first");
    test::git(dir.path(), {"init", "-q", "--bare", "-b", "main", bare.string()});
    // The window accepts network addresses only; a rewrite rule of the
    // user's own configuration sends this one to the bare folder.
    const std::string address = "https://example.invalid/team/r.git";
    // The rule is global and lasts as long as this object. git rewrites the https address to the
    // bare folder, while the app checks only the https form.
    const test::GlobalSetting rule("url.file://" + bare.string() + ".insteadOf", address);

    App app;
    open_in(app, repo);
    activate_identity(app);
    // Set as if the address dialog were open; starting the bind clears it.
    app.sync.add_origin_url = address;
    // The surrounding spaces are trimmed: the remote.origin.url checked below has none.
    bind_origin_and_push(app, " " + address + " ", true);
    EXPECT_TRUE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "正在绑定远程仓库…");
    EXPECT_FALSE(app.sync.add_origin_url);
    // While the bind job runs, this flag marks that a push must follow it; it is cleared once that
    // push has finished.
    EXPECT_TRUE(app.op.push_after_bind);
    wait_for_result(app);

    EXPECT_FALSE(app.op.push_after_bind);
    EXPECT_EQ(rev(bare, "main"), rev(repo, "HEAD")) << app.status.result_message.value_or("");
    // The push also set main's upstream to origin/main.
    EXPECT_EQ(test::git(repo, {"rev-parse", "--abbrev-ref", "main@{u}"}), "origin/main\n");
    EXPECT_EQ(test::git(repo, {"config", "remote.origin.url"}), address + "\n");
    EXPECT_EQ(app.repo.snapshot->upstream, std::optional<std::string>("origin/main"));
    EXPECT_EQ(app.status.push_hint,
              std::optional<std::string>(
                  "已将本地分支“main”推送到“origin/main”，并设为它的上游分支；之后的拉取和推送都以它为准。"));
}

TEST(BindOrigin, BindAndPushIsRefusedWhenTheRepositorySendsThePushElsewhere) {
    TempDir dir("tovik-bind-rewritten");
    const fs::path repo = dir / "fresh";
    const fs::path bare = dir / "remote.git";
    test::init_repo(repo);
    test::write_file(repo / "a.txt", "a\n");
    test::commit_all(repo, "first");
    test::git(dir.path(), {"init", "-q", "--bare", "-b", "main", bare.string()});
    const std::string address = "https://example.invalid/team/r.git";
    const std::string elsewhere = "file://" + bare.string();
    // Only pushes are rewritten, so origin's fetch address stays the https one while pushes would
    // go to the bare folder.
    test::git(repo, {"config", "url." + elsewhere + ".pushInsteadOf", address});
    test::git(repo, {"remote", "add", "probe", address});
    // The throwaway probe remote confirms that git itself resolves the push address to the bare
    // folder. It is removed so that the app starts with no remote.
    ASSERT_EQ(test::git(repo, {"remote", "get-url", "--push", "probe"}), elsewhere + "\n");
    test::git(repo, {"remote", "remove", "probe"});

    App app;
    open_in(app, repo);
    activate_identity(app);
    bind_origin_and_push(app, address, true);
    wait_for_result(app);

    EXPECT_EQ(app.status.result_message,
              std::optional<std::string>(fmt::format(kOriginRewrittenTemplate, address, elsewhere)));
    EXPECT_FALSE(app.op.push_after_bind);
    EXPECT_FALSE(app.op.busy);
    // No remote is left and the bare repository has no refs: the bind was undone and no push took
    // place.
    EXPECT_EQ(test::git(repo, {"remote"}), "");
    EXPECT_EQ(test::git(bare, {"for-each-ref"}), "");
}

TEST(BindOrigin, WhenTheBindingFailsNoPushFollows) {
    Tracked t;
    App app;
    open_in(app, t.work);
    activate_identity(app);
    test::write_file(t.work / "c.txt", "c\n");
    test::commit_all(t.work, "here");
    // Tracked already has an origin, so the bind fails with kOriginExistsText before any push.
    bind_origin_and_push(app, "https://example.invalid/other.git", true);
    wait_for_result(app);
    EXPECT_EQ(app.status.result_message, std::optional<std::string>(std::string(kOriginExistsText)));
    EXPECT_FALSE(app.op.push_after_bind);
    EXPECT_FALSE(app.op.busy);
    // The new local commit never reached the bare remote.
    EXPECT_NE(rev(t.bare, "main"), rev(t.work, "HEAD"));
}

}  // namespace
}  // namespace tovik
