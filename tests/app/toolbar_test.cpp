/*
 * Unit tests of the toolbar built from hand-made snapshots, with no git involved, covering which
 * buttons are enabled, their hover texts and badges, the sync state label with its upstream hint
 * and monitor failures, the refresh icon's angle, and the push, commit and fetch clicks.
 * snapshot_on and app_with put a snapshot into an App as a shared const RepoSnapshot. Because
 * toolbar_model and refresh_spin_angle take the current instant as an argument, the spin can be
 * checked at exact times.
 */
#include "app/toolbar.hpp"

#include <cmath>
#include <chrono>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/selective_push_actions.hpp"
#include "sync/push_plan.hpp"
#include "sync/remote_monitor.hpp"
#include "ui/dialog_rules.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;

// The long no-upstream hint for a branch named main; the branch name comes from the snapshot's
// head.
constexpr char kNoUpstreamLong[] =
    "本地分支“main”尚未跟踪任何远程分支，无法计算待拉取或待推送的提交。\n"
    "先点击“获取变更”，再在左侧右击本地分支“main”→“跟踪远程分支”，选择实际存在的远程分支。";
// The long hint for an upstream that is set but gives no ahead/behind counts; it names both the
// branch and the upstream.
constexpr char kGoneUpstreamLong[] =
    "本地分支“main”仍跟踪“origin/old”，但该上游当前不存在或尚未获取，因此无法计算待拉取或待推送的提交。\n"
    "先点击“获取变更”核对远程分支；如果“origin/old”已被删除或改名，在左侧右击本地分支“main”→“跟踪远程分支”，"
    "选择现存的远程分支，然后再拉取。";

// The path is fixed at "/repo", which is the same path as the background fetch job in the fetch
// test, so that job counts as one of the open repository.
RepoSnapshot snapshot_on(std::string head, std::optional<std::string> upstream, bool ahead_behind) {
    RepoSnapshot s;
    s.path = "/repo";
    s.head = std::move(head);
    s.upstream = std::move(upstream);
    s.has_ahead_behind = ahead_behind;
    return s;
}

// repo_path is copied before s is moved into the shared snapshot; swapping the two lines would
// read a moved-from path.
App app_with(RepoSnapshot s) {
    App app;
    app.repo.repo_path = s.path;
    app.repo.snapshot = std::make_shared<const RepoSnapshot>(std::move(s));
    return app;
}

// The commit hover still reports zero counts, so a hover is never empty even with nothing open.
TEST(Toolbar, WithNoRepositoryEveryButtonIsDisabledAndSaysWhy) {
    App app;
    const ToolbarModel m = toolbar_model(app, std::chrono::steady_clock::now());
    for (const ToolbarButton* b : {&m.commit, &m.pull, &m.push, &m.fetch, &m.refresh}) {
        EXPECT_FALSE(b->enabled) << b->label;
        EXPECT_FALSE(b->hover.empty()) << b->label;
    }
    EXPECT_EQ(m.pull.hover, "请先打开本地仓库并切换到需要拉取的分支。");
    EXPECT_EQ(m.push.hover, "当前没有可比较的上游分支；首次推送可设置上游。");
    EXPECT_EQ(m.commit.hover,
              "0 个未提交文件：0 个已暂存，0 个未暂存。\n打开工作区并填写提交信息；同一文件的已暂存与未暂存修改独立显示，总数不重复计算。");
    EXPECT_EQ(m.refresh.hover, "只刷新本地文件和提交记录，不联网");
    EXPECT_EQ(m.fetch.label, "获取变更");
    EXPECT_FALSE(m.refresh.spinning);
    EXPECT_FALSE(sync_state_label(app).attention);
}

TEST(Toolbar, UpstreamHintsByBranchState) {
    struct Case {
        RepoSnapshot snapshot;
        std::optional<std::string> short_text;
        std::string long_text;
    };
    // A hint appears only for a named branch without usable counts: no upstream gives one text,
    // and an upstream without has_ahead_behind gives the other. "(detached)", an empty head and a
    // null snapshot give no hint.
    const Case cases[] = {
        {snapshot_on("main", std::nullopt, false), "本地分支未设置上游", kNoUpstreamLong},
        {snapshot_on("main", "origin/old", false), "本地分支的上游不可用", kGoneUpstreamLong},
        {snapshot_on("main", "origin/main", true), std::nullopt, ""},
        {snapshot_on("(detached)", std::nullopt, false), std::nullopt, ""},
        {snapshot_on("", std::nullopt, false), std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const std::optional<UpstreamHint> hint = upstream_hint(&c.snapshot);
        ASSERT_EQ(hint.has_value(), c.short_text.has_value()) << c.snapshot.head;
        if (!hint) continue;
        EXPECT_EQ(hint->short_text, *c.short_text);
        EXPECT_EQ(hint->long_text, c.long_text);
    }
    EXPECT_FALSE(upstream_hint(nullptr));
}

TEST(Toolbar, ABranchWithoutUpstreamDisablesPullAndExplainsOnTheLabel) {
    App app = app_with(snapshot_on("main", std::nullopt, false));
    const ToolbarModel m = toolbar_model(app, std::chrono::steady_clock::now());
    EXPECT_TRUE(m.commit.enabled);
    // Pull needs an upstream, but push stays enabled; both hovers carry the same long hint, and
    // neither shows a badge.
    EXPECT_FALSE(m.pull.enabled);
    EXPECT_EQ(m.pull.hover, kNoUpstreamLong);
    EXPECT_TRUE(m.push.enabled);
    EXPECT_EQ(m.push.hover, kNoUpstreamLong);
    EXPECT_FALSE(m.pull.badge);
    EXPECT_FALSE(m.push.badge);

    const SyncStateLabel label = sync_state_label(app);
    EXPECT_EQ(label.text, "本地分支未设置上游 · 点击查看修复方法");
    EXPECT_TRUE(label.attention);
    const std::string tooltip = remote_monitor_tooltip(app.sync.monitor);
    // The explanation is the hint, a blank line, then the monitor tooltip; the hover puts one line
    // in front of it.
    EXPECT_EQ(label.explanation, std::string(kNoUpstreamLong) + "\n\n" + tooltip);
    EXPECT_EQ(label.hover, "点击查看原因\n" + label.explanation);

    sync_state_label_click(app);
    ASSERT_TRUE(app.status.result_message);
    // The click reports the explanation behind a prefix, and the error dialog maps that prefix to
    // its own heading while the body drops it.
    EXPECT_EQ(*app.status.result_message, "分支上游提示：" + label.explanation);
    const ErrorDialogInputs dialog = error_dialog_inputs(*app.status.result_message, false);
    EXPECT_EQ(error_dialog_heading(dialog), "检查本地分支的上游");
    EXPECT_EQ(error_dialog_body(dialog), label.explanation);
}

// When the monitor has failed, its label wins and the order is reversed: tooltip first, then the
// hint. The click reports the explanation with no prefix.
TEST(Toolbar, AMonitorFailureComesFirstAndIsReportedWithoutThePrefix) {
    App app = app_with(snapshot_on("main", std::nullopt, false));
    app.sync.monitor.remote_state = remote_check::Failed{"远程不可达", "详情"};
    const SyncStateLabel label = sync_state_label(app);
    EXPECT_EQ(label.text, remote_monitor_label(app.sync.monitor));
    EXPECT_TRUE(label.attention);
    EXPECT_EQ(label.explanation, remote_monitor_tooltip(app.sync.monitor) + "\n\n" + kNoUpstreamLong);
    sync_state_label_click(app);
    EXPECT_EQ(app.status.result_message, label.explanation);

    // Neither failure nor hint: the monitor's own texts, and a click does nothing.
    App quiet = app_with(snapshot_on("main", "origin/main", true));
    const SyncStateLabel plain = sync_state_label(quiet);
    EXPECT_FALSE(plain.attention);
    EXPECT_EQ(plain.hover, remote_monitor_tooltip(quiet.sync.monitor));
    sync_state_label_click(quiet);
    EXPECT_FALSE(quiet.status.result_message);

    // A local-refresh error is a failure too.
    App local = app_with(snapshot_on("main", "origin/main", true));
    local.sync.monitor.local_error = "读取失败";
    EXPECT_TRUE(sync_state_label(local).attention);
}

TEST(Toolbar, CountsBadgesAndHoverTextsWithAnUpstream) {
    RepoSnapshot s = snapshot_on("main", "origin/main", true);
    s.ahead = 2;
    s.behind = 3;
    // Entry a has both flags set, so it counts once in the total of 3 but on both sides, giving 2
    // and 2.
    s.entries = {{"a", ChangeKind::Modified, true, true, {}}, {"b", ChangeKind::Added, false, true, {}}, {"c", ChangeKind::Modified, true, false, {}}};
    App app = app_with(s);
    ToolbarModel m = toolbar_model(app, std::chrono::steady_clock::now());
    EXPECT_EQ(m.commit.count, 3u);
    EXPECT_EQ(m.commit.hover,
              "3 个未提交文件：2 个已暂存，2 个未暂存。\n打开工作区并填写提交信息；同一文件的已暂存与未暂存修改独立显示，总数不重复计算。");
    EXPECT_TRUE(m.pull.enabled);
    EXPECT_TRUE(m.pull.badge);
    // The pull count is behind (3) and the push count is ahead (2).
    EXPECT_EQ(m.pull.count, 3u);
    EXPECT_EQ(m.pull.hover,
              "当前分支有 3 个上游提交尚未拉取。可快进时会保留不冲突的本地修改；分支已有不同提交时才会变基。如发生冲突，请先处理冲突再重试。");
    EXPECT_EQ(m.push.count, 2u);
    EXPECT_EQ(m.push.hover, "当前分支有 2 个本地提交尚未推送。");

    // With ahead at 0 the push hover changes text while push stays clickable.
    s.ahead = 0;
    app = app_with(s);
    m = toolbar_model(app, std::chrono::steady_clock::now());
    EXPECT_EQ(m.push.hover, "当前分支没有待推送的本地提交；点击可查看下一步。");

    // Badges cap at three digits: 999 shows as is, and 1000 or more shows "999+".
    EXPECT_EQ(toolbar_badge_text(1234), "999+");
    EXPECT_EQ(toolbar_badge_text(1000), "999+");
    EXPECT_EQ(toolbar_badge_text(999), "999");
    EXPECT_EQ(toolbar_badge_text(7), "7");
    // 1234 entries make a commit count of 1234, which the badge caps.
    s.entries.assign(1234, StatusEntry{"f", ChangeKind::Modified, false, true, {}});
    app = app_with(s);
    m = toolbar_model(app, std::chrono::steady_clock::now());
    EXPECT_EQ(toolbar_badge_text(m.commit.count), "999+");
}

TEST(Toolbar, FetchesOfTheOpenRepositoryDisableSyncButNotRefresh) {
    App monitor_fetch = app_with(snapshot_on("main", "origin/main", true));
    // Three kinds of activity: the monitor's own fetch job, a background fetch on "/repo", and a
    // busy operation. All three disable pull, push and fetch and leave commit enabled. Only busy
    // disables refresh, and only the monitor's fetch changes the fetch label.
    monitor_fetch.sync.monitor.fetch_job.emplace(MonitorJob<FetchOutcome>{make_channel<FetchOutcome>().second, 0, 0});
    App background = app_with(snapshot_on("main", "origin/main", true));
    background.sync.fetch_jobs.push_back(BackgroundFetchJob{make_channel<FetchRemoteResult>().second, "/repo", 0});
    App busy = app_with(snapshot_on("main", "origin/main", true));
    busy.op.busy = true;
    struct Case {
        App* app;
        const char* fetch_label;
        bool refresh;
    };
    for (const Case& c : {Case{&monitor_fetch, "获取中", true}, Case{&background, "获取变更", true},
                          Case{&busy, "获取变更", false}}) {
        const ToolbarModel m = toolbar_model(*c.app, std::chrono::steady_clock::now());
        EXPECT_FALSE(m.pull.enabled);
        EXPECT_FALSE(m.push.enabled);
        EXPECT_FALSE(m.fetch.enabled);
        EXPECT_EQ(m.fetch.label, c.fetch_label);
        EXPECT_EQ(m.refresh.enabled, c.refresh);
        EXPECT_TRUE(m.commit.enabled);
    }
}

TEST(Toolbar, TheRefreshIconTurnsOnceEvery800Milliseconds) {
    const Instant t0 = std::chrono::steady_clock::now();
    const float quarter = static_cast<float>(std::numbers::pi / 2);
    EXPECT_NEAR(refresh_spin_angle(t0, t0), 0.0f, 1e-5f);
    EXPECT_NEAR(refresh_spin_angle(t0, t0 + 200ms), quarter, 1e-4f);
    EXPECT_NEAR(refresh_spin_angle(t0, t0 + 1000ms), quarter, 1e-4f);
    EXPECT_NEAR(refresh_spin_angle(t0, t0 + 1600ms + 1us), 0.0f, 1e-4f);

    App app = app_with(snapshot_on("main", std::nullopt, false));
    app.op.refresh_spin_start = t0;
    // 600 ms after the start is 0.75 of a turn, which is three quarters.
    const ToolbarModel m = toolbar_model(app, t0 + 600ms);
    EXPECT_TRUE(m.refresh.spinning);
    EXPECT_NEAR(m.refresh.angle, 3 * quarter, 1e-4f);
}

TEST(Toolbar, PushWithoutAnyRemoteOpensTheBindRemoteDialog) {
    App app = app_with(snapshot_on("main", std::nullopt, false));
    // Without an origin URL, the click opens the bind-remote dialog by setting add_origin_url to
    // empty; a second click keeps whatever the user has typed.
    toolbar_push_click(app);
    EXPECT_EQ(app.sync.add_origin_url, "");
    // An address being typed stays.
    app.sync.add_origin_url = "https://example.com/r.git";
    toolbar_push_click(app);
    EXPECT_EQ(app.sync.add_origin_url, "https://example.com/r.git");
    EXPECT_FALSE(app.sync.push_plan);

    // With a remote the plan is built instead, off the UI thread; the
    // snapshot has no commit, so the build's answer is its refusal, which
    // the status reports.
    RepoSnapshot with_origin = snapshot_on("main", std::nullopt, false);
    with_origin.origin_url = "https://example.com/r.git";
    // Built directly first, so the test knows the refusal that the background build must report.
    const Result<PushPlan> expected = build_push_plan(&with_origin);
    ASSERT_FALSE(expected);
    App remote = app_with(with_origin);
    toolbar_push_click(remote);
    EXPECT_FALSE(remote.sync.add_origin_url);
    EXPECT_TRUE(push_plan_building(remote));
    // Polls every 5 ms for up to 60 s; poll_push_dialog_work collects the result, and
    // push_plan_building turns false once it has.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (push_plan_building(remote) && std::chrono::steady_clock::now() < deadline) {
        poll_push_dialog_work(remote);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(push_plan_building(remote));
    EXPECT_FALSE(remote.sync.push_plan);
    EXPECT_EQ(remote.status.result_message, expected.error());

    // Checked again at the click: nothing while an operation runs.
    App busy = app_with(snapshot_on("main", std::nullopt, false));
    busy.op.busy = true;
    toolbar_push_click(busy);
    EXPECT_FALSE(busy.sync.add_origin_url);
}

TEST(Toolbar, CommitAndFetchClicks) {
    App app = app_with(snapshot_on("main", "origin/main", true));
    app.repo.selected_tab = WorkspaceTab::Worktree;
    app.history.selected_commit = "abc";
    // The commit click switches to History, opens the commit box and clears the selected commit.
    toolbar_commit_click(app);
    EXPECT_EQ(app.repo.selected_tab, WorkspaceTab::History);
    EXPECT_TRUE(app.worktree.commit_box_open);
    EXPECT_FALSE(app.history.selected_commit);

    const Instant now = std::chrono::steady_clock::now() + 5s;
    toolbar_fetch_click(app, now);
    // Without a MonitorContext the fetch click requests nothing; with one, it schedules the next
    // fetch at the click's instant.
    EXPECT_FALSE(app.sync.monitor.fetch_requested);  // the monitor watches nothing yet
    app.sync.monitor.context = MonitorContext{"/repo", "main", "origin/main"};
    toolbar_fetch_click(app, now);
    EXPECT_TRUE(app.sync.monitor.fetch_requested);
    EXPECT_EQ(app.sync.monitor.next_fetch_at, now);
}

}  // namespace
}  // namespace tovik
