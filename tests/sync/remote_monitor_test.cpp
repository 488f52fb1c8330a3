// The monitor's rules that need no git: failure labels, the status texts,
// the interval, the parked fetch and the poll of a vanished worker.
#include <gtest/gtest.h>

#include <chrono>

#include "sync/monitor_workers.hpp"
#include "sync/remote_monitor.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;

// A fixed start instant; every expected time below is t0 plus an exact offset, so comparisons need
// no tolerance.
const Instant t0 = std::chrono::steady_clock::time_point(1000s);

// One row of the failure table: the raw git text, whether the current identity has entries, the
// label expected, and the prefix the detail must start with.
struct FailureCase {
    const char* text;
    bool identity_has_entries;
    const char* label;
    const char* explanation_start;
};

TEST(FetchFailure, TheFirstMatchingRowGivesLabelAndExplanation) {
    // The 403 text appears twice with identity_has_entries flipped: the label stays the same while
    // the explanation is chosen by that flag.
    const FailureCase cases[] = {
        {"remote: [session-1] the token username invalid\nfatal: Authentication failed", false,
         "远程认证失败 · 令牌账号不匹配", "Gitee 拒绝了"},
        {"fatal: unable to access 'https://h/r/': The requested URL returned error: 403", false,
         "远程 403 · 检查账号权限", "Git 正在使用系统凭据或匿名访问。"},
        {"fatal: unable to access 'https://h/r/': The requested URL returned error: 403", true,
         "远程 403 · 检查账号权限", "请检查当前 tovik 身份的访问令牌"},
        {"HTTP 403 Forbidden", false, "远程 403 · 检查账号权限", "Git 正在使用系统凭据"},
        {"remote: Access denied", true, "远程访问被拒绝 · 检查权限", "请检查当前 tovik 身份"},
        {"error: RPC failed; HTTP 401 curl 22", false, "远程认证失败 · 检查凭据", "Git 无法用当前 HTTPS 凭据"},
        {"git@h: Permission denied (publickey).", false, "远程认证失败 · 检查凭据", "Git 无法用当前 HTTPS 凭据"},
        {"fatal: unable to access: Could not resolve host: h", false, "远程连接失败 · 检查网络", "Git 未能连接"},
        {"SSL certificate problem: self signed certificate", false, "远程连接失败 · 检查网络", "Git 未能连接"},
        {"fatal: '/nowhere' does not appear to be a git repository", false, "远程检测失败 · 查看原因",
         "请查看下方 Git 错误"},
        {"当前身份尚未保存访问令牌", false, "远程认证未配置 · 保存令牌", "当前身份有 HTTPS 认证地址"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.text);
        const remote_check::Failed failed = classify_fetch_failure(c.text, c.identity_has_entries);
        EXPECT_EQ(failed.label, c.label);
        // rfind with start position 0 only tries a match at the very beginning, so this is a
        // starts-with check.
        EXPECT_EQ(failed.detail.rfind(c.explanation_start, 0), 0u) << failed.detail;
        // After the explanation, every detail also quotes git's own text behind a fixed separator,
        // for all rows alike.
        EXPECT_NE(failed.detail.find(std::string("\n\nGit 返回：") + c.text), std::string::npos) << failed.detail;
    }
}

TEST(FetchFailure, TheDetailNeverShowsCredentialsOfAnAddress) {
    // The address carries user:secret, so here the quoted git text cannot appear verbatim; only
    // the absence of the password part is checked.
    const remote_check::Failed failed =
        classify_fetch_failure("fatal: unable to access 'https://user:secret@h/r/': returned error: 403", false);
    EXPECT_EQ(failed.detail.find("secret"), std::string::npos) << failed.detail;
}

// Later steps override earlier ones: a running fetch outranks any remote state, and a local error
// outranks the running fetch. Seconds are truncated (3900 ms gives 3), and a check stamped after
// now (t0 - 5s) reads 0 rather than a negative count.
TEST(MonitorLabel, FollowsTheStateInItsOrder) {
    RemoteMonitor m(t0);
    EXPECT_EQ(remote_monitor_label(m, t0), "远程尚未检测");
    m.remote_state = remote_check::Reachable{t0, false};
    EXPECT_EQ(remote_monitor_label(m, t0 + 3900ms), "远程可连接 · 当前身份未认证 · 3 秒前");
    m.remote_state = remote_check::Reachable{t0, true};
    EXPECT_EQ(remote_monitor_label(m, t0 - 5s), "远程可连接 · 当前身份凭据匹配 · 0 秒前");
    m.remote_state = remote_check::NoNetworkRemote{};
    EXPECT_EQ(remote_monitor_label(m, t0), "无网络远程可获取");
    m.remote_state = remote_check::Failed{"远程 403 · 检查账号权限", "detail"};
    EXPECT_EQ(remote_monitor_label(m, t0), "远程 403 · 检查账号权限");
    auto [sender, receiver] = make_channel<FetchOutcome>();
    // The sender stays alive in this scope, so the job counts as still running and the label shows
    // the fetch in progress.
    m.fetch_job = MonitorJob<FetchOutcome>{std::move(receiver), 0, 0};
    EXPECT_EQ(remote_monitor_label(m, t0), "正在后台获取…");
    m.local_error = "boom";
    EXPECT_EQ(remote_monitor_label(m, t0), "本地刷新失败 · 文件数量可能过期");
}

// With a failure and a local error, the detail and the error take the place of the request and
// interval lines; the local cadence line stays last in both cases.
TEST(MonitorTooltip, NamesTheStateThenTheIntervalOrTheLocalError) {
    RemoteMonitor m(t0);
    EXPECT_EQ(remote_monitor_tooltip(m),
              "点击“获取变更”读取远程提交。未设置上游的分支无法计算待拉取/推送数量。\n"
              "远程自动获取间隔约 30 秒；正在执行 Git 操作时顺延。\n本地提交每秒检测；文件状态每 5 秒刷新一次。");
    m.remote_state = remote_check::Failed{"label", "the detail"};
    m.local_error = "本地读取失败";
    EXPECT_EQ(remote_monitor_tooltip(m), "the detail\n本地读取失败\n本地提交每秒检测；文件状态每 5 秒刷新一次。");
}

// Intervals are clamped to 5..3600 seconds: 0 and 2 become 5, 100000 becomes 3600. The next fetch
// lands at the given now plus the stored value, e.g. t0 + 7s + 45s.
TEST(FetchInterval, IsClampedAndMovesTheNextFetchOnlyWhenNothingIsPending) {
    struct Case {
        uint64_t secs;
        long long stored;
    };
    for (const Case c : {Case{0, 5}, Case{2, 5}, Case{45, 45}, Case{3600, 3600}, Case{100000, 3600}}) {
        RemoteMonitor m(t0);
        set_fetch_interval(m, c.secs, t0 + 7s);
        EXPECT_EQ(m.fetch_interval_secs.count(), c.stored) << c.secs;
        EXPECT_EQ(m.next_fetch_at, t0 + 7s + std::chrono::seconds(c.stored)) << c.secs;
    }
    RemoteMonitor m(t0);
    // 30 seconds is the interval already held, so nothing changes and next_fetch_at keeps the t0
    // the constructor gave it.
    set_fetch_interval(m, 30, t0 + 7s);  // unchanged: nothing moves
    EXPECT_EQ(m.next_fetch_at, t0);
    // With a fetch requested, the new interval is stored but the due time is left alone; a running
    // fetch (below) does the same.
    m.fetch_requested = true;
    set_fetch_interval(m, 600, t0 + 7s);
    EXPECT_EQ(m.fetch_interval_secs, 600s);
    EXPECT_EQ(m.next_fetch_at, t0);
    m.fetch_requested = false;
    auto [sender, receiver] = make_channel<FetchOutcome>();
    m.fetch_job = MonitorJob<FetchOutcome>{std::move(receiver), 0, 0};
    set_fetch_interval(m, 60, t0 + 7s);
    EXPECT_EQ(m.next_fetch_at, t0);
}

// Reset bumps both the generation and the op counter, so answers stamped before it can be told
// apart, and moves every due time to the reset instant so the new context is checked at once.
TEST(MonitorReset, ParksTheRunningFetchAndForgetsTheState) {
    RemoteMonitor m(t0);
    m.context = MonitorContext{"/r", "main", std::nullopt};
    m.remote_state = remote_check::NoNetworkRemote{};
    m.local_error = "x";
    m.fetch_requested = true;
    auto [first_sender, first] = make_channel<FetchOutcome>();
    m.fetch_job = MonitorJob<FetchOutcome>{std::move(first), m.context_generation, m.op_counter};
    const uint64_t generation = m.context_generation;
    const uint64_t counter = m.op_counter;
    reset_remote_monitor(m, t0 + 9s);
    EXPECT_FALSE(m.context);
    EXPECT_EQ(m.context_generation, generation + 1);
    EXPECT_EQ(m.op_counter, counter + 1);
    EXPECT_EQ(m.next_fetch_at, t0 + 9s);
    EXPECT_EQ(m.next_head_check_at, t0 + 9s);
    EXPECT_EQ(m.op_changed_at, t0 + 9s);
    EXPECT_TRUE(std::holds_alternative<remote_check::NotChecked>(m.remote_state));
    EXPECT_FALSE(m.local_error || m.fetch_requested || m.fetch_job);
    // The running fetch is parked in stale_fetch_job instead of being dropped.
    ASSERT_TRUE(m.stale_fetch_job);

    // With the parking place taken, a second running fetch stays where it is
    // and is later dropped by its old stamp.
    auto [second_sender, second] = make_channel<FetchOutcome>();
    m.fetch_job = MonitorJob<FetchOutcome>{std::move(second), m.context_generation, m.op_counter};
    // The parking slot is already taken, so this fetch stays in fetch_job with stamps older than
    // the new generation.
    reset_remote_monitor(m, t0 + 10s);
    EXPECT_TRUE(m.fetch_job);
    EXPECT_TRUE(m.stale_fetch_job);
}

TEST(MonitorPoll, AWorkerGoneWithoutAnswerIsReportedOnceAsInterrupted) {
    std::optional<MonitorJob<HeadCheckAnswer>> slot;
    // An empty slot polls as nothing.
    EXPECT_FALSE(poll_monitor_job(slot));
    {
        auto [sender, receiver] = make_channel<HeadCheckAnswer>();
        slot = MonitorJob<HeadCheckAnswer>{std::move(receiver), 4, 7};
        EXPECT_FALSE(poll_monitor_job(slot));  // still running
        EXPECT_TRUE(slot);
    }  // the sender goes without sending
    // Once the sender is destroyed without sending, the poll yields one completion carrying the
    // job's stamps (4 and 7) and the vanished-worker error, then empties the slot so a later poll
    // returns nothing.
    auto done = poll_monitor_job(slot);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->context_generation, 4u);
    EXPECT_EQ(done->op_counter, 7u);
    ASSERT_FALSE(done->answer);
    EXPECT_EQ(done->answer.error(), kMonitorWorkerVanishedText);
    EXPECT_FALSE(slot);
    EXPECT_FALSE(poll_monitor_job(slot));
}

}  // namespace
}  // namespace tovik
