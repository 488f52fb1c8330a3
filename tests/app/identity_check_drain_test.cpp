// The frame's intake of remote-access check results.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/app.hpp"
#include "app/frame.hpp"
#include "app/identity_check_drain.hpp"
#include "settings/repo_bindings.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The open repository path. A check task records this path, and every answer is compared against
// it.
constexpr std::string_view kRepo = "/work/repos/demo";
// Appended after the failure text in every failure message, as the expected strings below build
// it.
constexpr std::string_view kAdviceTail = "\n\n请检查网络连接，以及当前身份的 HTTPS 地址、认证用户名和令牌。";

IdentityProfile profile(const std::string& id) {
    IdentityProfile p;
    p.id = id;
    p.label = "Label " + id;
    p.name = "Name " + id;
    p.email = id + "@example.com";
    p.auth_entries = {{"https://git.example.com", "user-" + id, false}};
    return p;
}

class IdentityCheckDrain : public ::testing::Test {
protected:
    // The App is built from start, alice is active and both profiles are listed. The status text
    // is the one shown while a check runs, which lets expect_dropped_silently tell whether it was
    // touched. frame.now sits 5s after start, so recorded times differ from start.
    IdentityCheckDrain() : app(start) {
        app.identity.identity_store.profiles = {profile("alice"), profile("bob")};
        app.identity.identity_store.active_id = "alice";
        app.identity.identity_profiles = app.identity.identity_store.profiles;
        app.repo.repo_path = std::string(kRepo);
        app.status.status_text = "正在验证当前身份能否连接此仓库的远程…";
        frame.now = start + 5s;
    }

    // A running check for the open repository and alice; its sender.
    Sender<Result<RemoteAccessResult>> start_task() {
        // Installs a task for kRepo and alice carrying alice's current auth entries. The sender is
        // returned so the test plays the worker: sending gives an answer, and destroying it
        // without sending means the worker is gone.
        auto [sender, receiver] = make_channel<Result<RemoteAccessResult>>();
        app.identity.identity_check_task =
            IdentityCheckTask{std::move(receiver), std::string(kRepo), "alice", profile("alice").auth_entries};
        return std::move(sender);
    }

    // Nothing but the task changed.
    void expect_dropped_silently() {
        // A dropped answer removes the task and must leave every result, time, user-checked mark,
        // message and status exactly as the fixture set them.
        EXPECT_FALSE(app.identity.identity_check_task);
        EXPECT_FALSE(app.status.result_message);
        EXPECT_EQ(app.status.status_text, "正在验证当前身份能否连接此仓库的远程…");
        EXPECT_TRUE(app.identity.remote_check_results.empty());
        EXPECT_TRUE(app.identity.remote_check_times.empty());
        EXPECT_TRUE(app.identity.user_checked_repos.empty());
    }

    // start is declared before app, and members initialise in declaration order, so start already
    // holds its value when the constructor passes it to app.
    Instant start = Instant{} + 1000s;
    App app;
    FrameContext frame;
};

TEST_F(IdentityCheckDrain, WaitsWhileTheWorkerRuns) {
    drain_identity_check(app, frame);  // no task: nothing to do
    expect_dropped_silently();

    // The sender stays alive with nothing sent, so the drain must keep the task and post no
    // message.
    Sender<Result<RemoteAccessResult>> sender = start_task();
    drain_identity_check(app, frame);
    EXPECT_TRUE(app.identity.identity_check_task);
    EXPECT_FALSE(app.status.result_message);
}

TEST_F(IdentityCheckDrain, FailureIsRecordedAndReported) {
    Sender<Result<RemoteAccessResult>> sender = start_task();
    sender.send(Failure{"远程仓库不存在。"});
    drain_identity_check(app, frame);

    EXPECT_FALSE(app.identity.identity_check_task);
    ASSERT_EQ(app.identity.remote_check_results.count(std::string(kRepo)), 1u);
    const auto* failed = std::get_if<remote_outcome::Failed>(&app.identity.remote_check_results.at(std::string(kRepo)));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, "远程仓库不存在。");
    // The check time is frame.now, which is start + 5s, not the moment the task began.
    EXPECT_EQ(app.identity.remote_check_times.at(std::string(kRepo)), frame.now);
    EXPECT_TRUE(app.identity.user_checked_repos.count(std::string(kRepo)));
    // The message is the fixed prefix, then the worker's text, then kAdviceTail. The status text
    // then returns to 就绪.
    EXPECT_EQ(app.status.result_message, "此仓库未关联到当前身份：远程仓库不存在。" + std::string(kAdviceTail));
    EXPECT_EQ(app.status.status_text, "就绪");
}

TEST_F(IdentityCheckDrain, WorkerGoneWithoutAnswerIsAnInterruptedCheck) {
    { Sender<Result<RemoteAccessResult>> sender = start_task(); }
    drain_identity_check(app, frame);

    EXPECT_FALSE(app.identity.identity_check_task);
    const auto* failed = std::get_if<remote_outcome::Failed>(&app.identity.remote_check_results.at(std::string(kRepo)));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, "远程身份验证已中断，请重试。");
    EXPECT_EQ(app.status.result_message, "此仓库未关联到当前身份：远程身份验证已中断，请重试。" + std::string(kAdviceTail));
}

TEST_F(IdentityCheckDrain, AnswerForAnotherIdentityOrRepositoryIsDropped) {
    struct Case {
        const char* name;
        void (*change)(App&);
    };
    // Each case changes the app after the task started, so the answer no longer fits the active
    // identity or the open repository. The answer is dropped for both a success and a failure.
    for (const Case& c : {
             Case{"switched identity", [](App& a) { a.identity.identity_store.active_id = "bob"; }},
             Case{"no active identity", [](App& a) { a.identity.identity_store.active_id.reset(); }},
             Case{"closed repository", [](App& a) { a.repo.repo_path.clear(); }},
             Case{"other repository", [](App& a) { a.repo.repo_path = "/work/repos/other"; }},
         }) {
        for (bool success : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (success ? " / success" : " / failure"));
            // The previous case's change is still in place, so the identity and repository are
            // reset before each new task.
            app.identity.identity_store.active_id = "alice";
            app.repo.repo_path = std::string(kRepo);
            Sender<Result<RemoteAccessResult>> sender = start_task();
            c.change(app);
            if (success) {
                sender.send(RemoteAccessResult{"https://git.example.com/demo.git", true});
            } else {
                sender.send(Failure{"x"});
            }
            drain_identity_check(app, frame);
            expect_dropped_silently();
        }
    }
}

TEST_F(IdentityCheckDrain, SuccessWithoutTheActiveProfileIsDropped) {
    Sender<Result<RemoteAccessResult>> sender = start_task();
    // active_id still names alice, but her profile is gone, so a success has no profile to bind
    // to.
    app.identity.identity_store.profiles = {profile("bob")};  // alice was deleted meanwhile
    sender.send(RemoteAccessResult{"https://git.example.com/demo.git", false});
    drain_identity_check(app, frame);
    expect_dropped_silently();
    EXPECT_TRUE(app.settings.binding_store.bindings.empty());
}

TEST_F(IdentityCheckDrain, SuccessThatNoLongerHoldsBindsNothing) {
    Sender<Result<RemoteAccessResult>> sender = start_task();
    // The identity's addresses changed while the check ran.
    app.identity.identity_store.profiles[0].auth_entries = {{"https://other.example.com", "someone", false}};
    // The profile is copied after its entries changed. The expected message is built from the
    // entries the check used against this current profile.
    const IdentityProfile current = app.identity.identity_store.profiles[0];
    sender.send(RemoteAccessResult{"https://git.example.com/demo.git", false});
    drain_identity_check(app, frame);

    const std::optional<std::string> reason = reverify_lost_remote_message(
        kRepo, "https://git.example.com/demo.git", profile("alice").auth_entries, current);
    ASSERT_TRUE(reason);
    EXPECT_FALSE(app.identity.identity_check_task);
    EXPECT_EQ(app.status.result_message, *reason);
    EXPECT_EQ(app.status.status_text, "就绪");
    // Nothing is recorded as checked and no binding is written, even though the worker reported
    // success.
    EXPECT_TRUE(app.identity.remote_check_results.empty());
    EXPECT_TRUE(app.identity.user_checked_repos.empty());
    EXPECT_TRUE(app.settings.binding_store.bindings.empty());
}

// ---- Batch re-verification ------------------------------------------------

class RecheckDrain : public ::testing::Test {
protected:
    // Six repositories get a .git folder, and lost gets only its directory. All except fresh are
    // seeded with a Failed "old" outcome, then user is overwritten as Verified and marked
    // user-checked. That leaves six outcomes and none for fresh.
    RecheckDrain() : app(Instant{}) {
        frame.now = Instant{} + 42s;
        for (const char* name : {"kept", "public", "verified", "failed", "user", "fresh"}) {
            fs::create_directories(dir / name / ".git");
        }
        fs::create_directories(dir / "lost");  // its .git is gone
        for (const char* name : {"kept", "public", "verified", "failed", "user", "lost"}) {
            app.identity.remote_check_results[path(name)] = remote_outcome::Failed{"old"};
        }
        app.identity.remote_check_results[path("user")] = remote_outcome::Verified{};
        app.identity.user_checked_repos.insert(path("user"));
    }
    // Joins the name under the temporary directory, the key form used by the outcome and time
    // maps.
    std::string path(const char* name) const { return (dir / name).string(); }

    test::TempDir dir;
    App app;
    FrameContext frame;
};

TEST_F(RecheckDrain, TakesInEveryWaitingResultAndKeepsTheReceiverWhileTheWorkerRuns) {
    // remote_check_rx is empty, so the drain changes nothing and the six seeded outcomes remain.
    drain_recheck_results(app, frame);  // no worker: nothing happens
    EXPECT_EQ(app.identity.remote_check_results.size(), 6u);

    auto [sender, receiver] = make_channel<RecheckResult>();
    app.identity.remote_check_rx = std::move(receiver);
    sender.send(RecheckResult{path("public"), true});
    sender.send(RecheckResult{path("verified"), false});
    sender.send(RecheckResult{path("failed"), Failure{"令牌已过期"}});
    sender.send(RecheckResult{path("lost"), true});
    sender.send(RecheckResult{path("user"), Failure{"batch says no"}});
    sender.send(RecheckResult{path("fresh"), true});
    // A single drain takes all six queued results. The sender is still alive, so the receiver is
    // kept for later results.
    drain_recheck_results(app, frame);

    EXPECT_TRUE(app.identity.remote_check_rx);
    auto outcome = [&](const char* name) { return app.identity.remote_check_results.at(path(name)); };
    EXPECT_TRUE(std::holds_alternative<remote_outcome::Public>(outcome("public")));
    EXPECT_TRUE(std::holds_alternative<remote_outcome::Verified>(outcome("verified")));
    EXPECT_EQ(std::get<remote_outcome::Failed>(outcome("failed")).text, "令牌已过期");
    // The worker reported true for lost, but its directory has no .git, so the stored outcome is
    // the missing-repository failure instead.
    EXPECT_EQ(std::get<remote_outcome::Failed>(outcome("lost")).text,
              "最近仓库目录缺少 .git 或已不存在；请从“全部仓库”检查此记录。");
    // What the user settled stays; a path the list has no outcome for is not added.
    EXPECT_TRUE(std::holds_alternative<remote_outcome::Verified>(outcome("user")));
    EXPECT_EQ(app.identity.remote_check_results.count(path("fresh")), 0u);
    EXPECT_EQ(std::get<remote_outcome::Failed>(outcome("kept")).text, "old");

    // Only the four updated outcomes get a time. user was skipped, fresh was never listed, and
    // kept received no result.
    for (const char* name : {"public", "verified", "failed", "lost"}) {
        EXPECT_EQ(app.identity.remote_check_times.at(path(name)), frame.now) << name;
    }
    for (const char* name : {"user", "fresh", "kept"}) EXPECT_EQ(app.identity.remote_check_times.count(path(name)), 0u);
    // A batch result posts no result message, unlike the single check above.
    EXPECT_FALSE(app.status.result_message);
}

TEST_F(RecheckDrain, DropsTheReceiverOnceTheWorkerIsGoneAndDrained) {
    auto [sender, receiver] = make_channel<RecheckResult>();
    app.identity.remote_check_rx = std::move(receiver);
    sender.send(RecheckResult{path("verified"), false});
    { auto gone = std::move(sender); }
    drain_recheck_results(app, frame);
    EXPECT_FALSE(app.identity.remote_check_rx);
    // The queued result is still taken in before the receiver is dropped.
    EXPECT_TRUE(std::holds_alternative<remote_outcome::Verified>(app.identity.remote_check_results.at(path("verified"))));
}

}  // namespace
}  // namespace tovik
