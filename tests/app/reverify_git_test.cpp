// The background re-verification of bound recent repositories on real
// repository folders: which repositories a batch takes and in which worker,
// the staleness and pacing on a clock the test moves, a batch abandoned by a
// binding change, and the caches that follow a changed login name.

#include <gtest/gtest.h>

#include <chrono>

#include "app/app.hpp"
#include "app/frame.hpp"
#include "app/identity_check_drain.hpp"
#include "app/reverify_actions.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
using Groups = std::vector<std::vector<std::string>>;

// Two profiles, alice (active) and bob, with the same login entries for two hosts, and a binding
// store kept in the temp folder. Every test builds its repositories on disk through repo().
class Reverify : public ::testing::Test {
protected:
    // App is built with t0 as its clock start. This works because t0 is declared above app, and
    // members are initialised in declaration order.
    Reverify() : app(t0) {
        IdentityProfile alice;
        alice.id = "alice";
        alice.label = "Alice";
        alice.name = "Alice";
        alice.email = "alice@example.com";
        // One login entry per host, both with the username alice; a repository is covered by an
        // entry when its origin is on that entry's host.
        alice.auth_entries = {{"https://h.example", "alice", false}, {"https://other.example", "alice", false}};
        IdentityProfile bob = alice;
        bob.id = "bob";
        bob.label = "Bob";
        app.identity.identity_store.profiles = {alice, bob};
        app.identity.identity_store.active_id = "alice";
        app.identity.identity_profiles = app.identity.identity_store.profiles;
        // Bindings are saved to a file in the temp folder, not to a user location.
        app.settings.binding_store.path = (dir / "repository-identities.json").string();
    }

    // A repository whose origin is `url`, in the recent list; bound to
    // `identity` (none: unbound).
    std::string repo(const std::string& name, const std::string& url, std::optional<std::string> identity = "alice",
                     bool is_public = false) {
        // Creates and initialises the folder, adds origin, appends the path to the recent list in
        // call order, and binds it unless identity is empty. The binding must report nothing back.
        const std::filesystem::path folder = dir / name;
        test::init_repo(folder);
        test::git(folder, {"remote", "add", "origin", url});
        const std::string path = folder.string();
        app.recent.recent_repos.push_back(path);
        if (identity) {
            EXPECT_FALSE(bind_repository(app.settings.binding_store, path, *identity, is_public));
        }
        return path;
    }

    // n repositories named r0 … rn-1 on h.example, all bound to alice, in recent-list order.
    std::vector<std::string> repos(size_t n) {
        std::vector<std::string> out;
        for (size_t i = 0; i < n; ++i) {
            out.push_back(repo("r" + std::to_string(i), "https://h.example/team/r" + std::to_string(i) + ".git"));
        }
        return out;
    }

    // Answers every repository of the batch with success and lets its
    // senders go, then drains at `now`.
    void answer(ReverifyBatch batch, Instant now) {
        // Every path gets a successful result.
        for (const auto& group : batch.groups) {
            for (const std::string& path : group) batch.sender.send(RecheckResult{path, Result<bool>(false)});
        }
        // Replacing the batch drops its sender, so after the results the channel closes, and the
        // drain is expected to clear remote_check_rx.
        batch = ReverifyBatch{};
        FrameContext frame;
        frame.now = now;
        drain_recheck_results(app, frame);
        EXPECT_FALSE(app.identity.remote_check_rx);
    }

    // True only when the path has a result and that result is Pending.
    bool pending(const std::string& path) {
        auto it = app.identity.remote_check_results.find(path);
        return it != app.identity.remote_check_results.end() &&
               std::holds_alternative<remote_outcome::Pending>(it->second);
    }

    // A fixed instant after the clock's zero; tests move time by adding to it.
    Instant t0 = Instant{} + 10000s;
    TempDir dir{"tovik-reverify"};
    App app;
};

TEST_F(Reverify, ThreeCandidatesMakeThreeWorkersAndSevenMakeFour) {
    const std::vector<std::string> three = repos(3);
    std::optional<ReverifyBatch> batch = plan_reverify(app, t0);
    ASSERT_TRUE(batch);
    // Three candidates give three workers of one repository each, all marked Pending at once.
    EXPECT_EQ(batch->groups, (Groups{{three[0]}, {three[1]}, {three[2]}}));
    EXPECT_EQ(batch->profile.id, "alice");
    for (const std::string& path : three) EXPECT_TRUE(pending(path));
    // While the batch runs nothing else starts.
    EXPECT_FALSE(plan_reverify(app, t0 + 1s));
    // The answer comes 2 s later, and every path turns Verified.
    answer(std::move(*batch), t0 + 2s);
    for (const std::string& path : three) {
        EXPECT_TRUE(std::holds_alternative<remote_outcome::Verified>(app.identity.remote_check_results.at(path)));
    }

}

TEST_F(Reverify, SevenCandidatesAreDealtOutOverFourWorkers) {
    const std::vector<std::string> seven = repos(7);
    std::optional<ReverifyBatch> batch = plan_reverify(app, t0);
    ASSERT_TRUE(batch);
    // Dealt round-robin: candidate i goes to worker i mod 4, so 0 and 4, 1 and 5, 2 and 6, and
    // then 3 on its own.
    EXPECT_EQ(batch->groups, (Groups{{seven[0], seven[4]}, {seven[1], seven[5]}, {seven[2], seven[6]}, {seven[3]}}));
}

TEST_F(Reverify, TheOpenRepositoryGoesFirstAndPublicOrForeignOnesNever) {
    const std::string a = repo("a", "https://h.example/a.git");
    const std::string pub = repo("pub", "https://h.example/pub.git", "alice", true);
    const std::string foreign = repo("foreign", "https://h.example/foreign.git", "bob");
    const std::string unbound = repo("unbound", "https://h.example/unbound.git", std::nullopt);
    const std::string open = repo("open", "https://h.example/open.git");
    app.repo.repo_path = open;
    std::optional<ReverifyBatch> batch = plan_reverify(app, t0);
    ASSERT_TRUE(batch);
    // The open repository comes first and the other eligible one follows. Public, bob-bound and
    // unbound repositories get no worker and no result entry.
    EXPECT_EQ(batch->groups, (Groups{{open}, {a}}));
    EXPECT_FALSE(app.identity.remote_check_results.count(pub));
    EXPECT_FALSE(app.identity.remote_check_results.count(foreign));
    EXPECT_FALSE(app.identity.remote_check_results.count(unbound));
}

TEST_F(Reverify, StaleResultsAreRecheckedOneEveryThirtySeconds) {
    const std::vector<std::string> two = repos(2);
    answer(std::move(*plan_reverify(app, t0)), t0);
    // Results from t0 are not stale 299 s later; at 300 s they are.
    EXPECT_FALSE(plan_reverify(app, t0 + 299s));

    std::optional<ReverifyBatch> first = plan_reverify(app, t0 + 300s);
    ASSERT_TRUE(first);
    // A stale recheck takes only one repository, the first in recent order.
    EXPECT_EQ(first->groups, (Groups{{two[0]}}));
    // The older result stays visible until the new one arrives.
    EXPECT_TRUE(std::holds_alternative<remote_outcome::Verified>(app.identity.remote_check_results.at(two[0])));
    answer(std::move(*first), t0 + 301s);

    // The next stale one waits 30 s after the previous start (t0 + 300 s), so 329 s is refused and
    // 330 s is accepted.
    EXPECT_FALSE(plan_reverify(app, t0 + 329s));
    std::optional<ReverifyBatch> second = plan_reverify(app, t0 + 330s);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->groups, (Groups{{two[1]}}));
}

TEST_F(Reverify, ABindingChangeAbandonsTheBatchAndTheNextStartsAtOnce) {
    const std::vector<std::string> three = repos(3);
    std::optional<ReverifyBatch> batch = plan_reverify(app, t0);
    ASSERT_TRUE(batch);
    const uint64_t generation = app.sync.repo_cache_generation;
    app.sync.repo_behind_counts[three[0]] = 4;

    // Adding a bound repository changes the bindings, which abandons the running batch even though
    // its workers have not answered.
    const std::string added = repo("added", "https://h.example/added.git");
    std::optional<ReverifyBatch> next = plan_reverify(app, t0 + 1s);
    ASSERT_TRUE(next);
    // The new batch includes the repositories that were still pending, plus the added one as a
    // fourth worker.
    EXPECT_EQ(next->groups, (Groups{{three[0]}, {three[1]}, {three[2]}, {added}}));
    EXPECT_EQ(app.sync.repo_cache_generation, generation + 1);
    EXPECT_EQ(app.sync.repo_behind_counts.count(three[0]), 1u);  // its binding did not change
    // The abandoned workers find nobody listening.
    EXPECT_FALSE(batch->sender.send(RecheckResult{three[0], Result<bool>(false)}));
}

TEST_F(Reverify, AChangedLoginInvalidatesExactlyTheCoveredRepositories) {
    const std::vector<std::string> site = repos(2);
    const std::string other = repo("other", "https://other.example/x/other.git");
    answer(std::move(*plan_reverify(app, t0)), t0);
    // Ahead counts are seeded for all three, so the test can see which ones are invalidated.
    for (const std::string& path : site) app.sync.repo_ahead_counts[path] = 1;
    app.sync.repo_ahead_counts[other] = 1;
    const uint64_t generation = app.sync.repo_cache_generation;

    // Only the h.example login changes, so the other.example repository is not covered.
    app.identity.identity_store.profiles[0].auth_entries[0].username = "alice-2";
    std::optional<ReverifyBatch> batch = plan_reverify(app, t0 + 5s);
    ASSERT_TRUE(batch);
    // Only the covered repositories are rechecked, and the cache generation goes up by one.
    EXPECT_EQ(batch->groups, (Groups{{site[0]}, {site[1]}}));
    EXPECT_TRUE(pending(site[0]) && pending(site[1]));
    EXPECT_TRUE(std::holds_alternative<remote_outcome::Verified>(app.identity.remote_check_results.at(other)));
    EXPECT_FALSE(app.sync.repo_ahead_counts.count(site[0]));
    EXPECT_TRUE(app.sync.repo_ahead_counts.count(other));
    EXPECT_EQ(app.sync.repo_cache_generation, generation + 1);
}

TEST_F(Reverify, AnotherIdentityEmptiesTheCacheAndDropsTheBatch) {
    const std::vector<std::string> one = repos(1);
    std::optional<ReverifyBatch> batch = plan_reverify(app, t0);
    ASSERT_TRUE(batch);
    // A path outside the recent list, to show that the set is cleared as a whole.
    app.identity.user_checked_repos.insert("/elsewhere");
    // Switching to bob, who has nothing bound.
    app.identity.identity_store.active_id = "bob";
    EXPECT_FALSE(plan_reverify(app, t0 + 1s));  // nothing of bob's is bound
    EXPECT_TRUE(app.identity.remote_check_results.empty());
    EXPECT_TRUE(app.identity.user_checked_repos.empty());
    // The dropped batch's sender finds no receiver.
    EXPECT_FALSE(batch->sender.send(RecheckResult{one[0], Result<bool>(false)}));
}

TEST_F(Reverify, WithoutAnIdentityTheCachesAreResetOnlyOnTheWayThere) {
    repos(1);
    answer(std::move(*plan_reverify(app, t0)), t0);
    // No active identity at all.
    app.identity.identity_store.active_id.reset();
    // A count seeded before the switch, to show the reset clears it.
    app.sync.repo_behind_counts["x"] = 1;
    EXPECT_FALSE(plan_reverify(app, t0 + 1s));
    EXPECT_TRUE(app.identity.remote_check_results.empty());
    // Moving to no identity empties the check results and the behind counts.
    EXPECT_TRUE(app.sync.repo_behind_counts.empty());
    // Counts the background fetch fills afterwards stay.
    app.sync.repo_behind_counts["x"] = 2;
    // A second plan still without an identity is not a change, so the later count is kept.
    EXPECT_FALSE(plan_reverify(app, t0 + 2s));
    EXPECT_EQ(app.sync.repo_behind_counts.at("x"), 2u);
}

}  // namespace
}  // namespace tovik
