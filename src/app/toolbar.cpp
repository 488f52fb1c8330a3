/*
 * Works out what the toolbar shows and what its clicks do, without drawing anything. toolbar_model
 * rebuilds the five buttons each frame from the current snapshot, the operation state and the
 * remote monitor. upstream_hint is shared by the pull and push hover texts and by the sync-state
 * label. The click handlers only start operations or set flags that other code reads.
 */
#include "app/toolbar.hpp"

#include <cmath>
#include <numbers>
#include <variant>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/history_actions.hpp"
#include "app/jobs.hpp"
#include "app/modal_guard.hpp"
#include "app/selective_push_actions.hpp"
#include "app/sync_actions.hpp"
#include "history/history_scope.hpp"
#include "sync/remote_monitor.hpp"
#include "sync/sync_types.hpp"
#include "ui/dialog_rules.hpp"

namespace tovik {

namespace {

// Seconds per full turn of the refresh icon.
constexpr double kTurnSeconds = 0.8;

bool monitor_failed(const RemoteMonitor& monitor) {
    // A failed remote check or a local error both count as a monitor failure.
    return std::holds_alternative<remote_check::Failed>(monitor.remote_state) || monitor.local_error.has_value();
}

}  // namespace

std::optional<UpstreamHint> upstream_hint(const RepoSnapshot* s) {
    if (!s || s->head.empty() || s->head == "(detached)") return std::nullopt;
    // The branch tracks nothing.
    if (!s->upstream) {
        return UpstreamHint{
            fmt::format("本地分支“{0}”尚未跟踪任何远程分支，无法计算待拉取或待推送的提交。\n"
                        "先点击“获取变更”，再在左侧右击本地分支“{0}”→“跟踪远程分支”，选择实际存在的远程分支。",
                        s->head),
            "本地分支未设置上游"};
    }
    // The branch tracks an upstream, but no ahead/behind count could be worked out.
    if (!s->has_ahead_behind) {
        return UpstreamHint{
            fmt::format("本地分支“{0}”仍跟踪“{1}”，但该上游当前不存在或尚未获取，因此无法计算待拉取或待推送的提交。\n"
                        "先点击“获取变更”核对远程分支；如果“{1}”已被删除或改名，在左侧右击本地分支“{0}”→“跟踪远程分支”，"
                        "选择现存的远程分支，然后再拉取。",
                        s->head, *s->upstream),
            "本地分支的上游不可用"};
    }
    return std::nullopt;
}

bool sync_actions_enabled(const App& app) {
    return app.repo.snapshot && !app.op.busy && !fetch_running_for_open_repository(app);
}

// 999 gives "999"; 1000 and above give "999+".
std::string toolbar_badge_text(uint32_t count) { return count >= 1000 ? "999+" : std::to_string(count); }

float refresh_spin_angle(Instant start, Instant now) {
    const double seconds = std::chrono::duration<double>(now - start).count();
    const double turns = seconds / kTurnSeconds;
    // Keeps the fractional turn, so the angle stays within one turn. For example, 1.0 s is 1.25
    // turns, giving 0.25 of 2π, which is π/2 radians.
    return static_cast<float>(2.0 * std::numbers::pi * (turns - std::floor(turns)));
}

ToolbarModel toolbar_model(const App& app, Instant now) {
    const RepoSnapshot* s = app.current_snapshot();
    const bool ahead_behind = s && s->has_ahead_behind;
    const std::optional<UpstreamHint> hint = upstream_hint(s);
    const bool sync = sync_actions_enabled(app);
    ToolbarModel m;

    // One entry can be both staged and unstaged, so staged plus unstaged may exceed the file
    // count. The badge shows the count of entries.
    size_t staged = 0;
    size_t unstaged = 0;
    if (s) {
        for (const StatusEntry& e : s->entries) {
            staged += e.staged ? 1 : 0;
            unstaged += e.unstaged ? 1 : 0;
        }
    }
    const size_t files = s ? s->entries.size() : 0;
    m.commit.label = "提交";
    m.commit.icon = ToolbarIcon::Commit;
    m.commit.badge = true;
    // The count is clamped to what uint32_t holds.
    m.commit.count = static_cast<uint32_t>(std::min<size_t>(files, UINT32_MAX));
    m.commit.enabled = s != nullptr;
    m.commit.hover = fmt::format(
        "{} 个未提交文件：{} 个已暂存，{} 个未暂存。\n打开工作区并填写提交信息；同一文件的已暂存与未暂存修改独立显示，总数不重复计算。",
        files, staged, unstaged);

    m.pull.label = "拉取";
    m.pull.icon = ToolbarIcon::Pull;
    m.pull.badge = ahead_behind;
    m.pull.count = ahead_behind ? s->behind : 0;
    // Pull needs known counts. Push is enabled with sync alone, so a branch without an upstream
    // can still start its first push.
    m.pull.enabled = sync && ahead_behind;
    if (ahead_behind) {
        m.pull.hover = fmt::format(
            "当前分支有 {} 个上游提交尚未拉取。可快进时会保留不冲突的本地修改；分支已有不同提交时才会变基。如发生冲突，请先处理冲突再重试。",
            s->behind);
    } else if (hint) {
        m.pull.hover = hint->long_text;
    } else {
        m.pull.hover = "请先打开本地仓库并切换到需要拉取的分支。";
    }

    m.push.label = "推送";
    m.push.icon = ToolbarIcon::Push;
    m.push.badge = ahead_behind;
    m.push.count = ahead_behind ? s->ahead : 0;
    m.push.enabled = sync;
    if (ahead_behind) {
        m.push.hover = s->ahead > 0 ? fmt::format("当前分支有 {} 个本地提交尚未推送。", s->ahead)
                                    : std::string("当前分支没有待推送的本地提交；点击可查看下一步。");
    } else if (hint) {
        m.push.hover = hint->long_text;
    } else {
        m.push.hover = "当前没有可比较的上游分支；首次推送可设置上游。";
    }

    m.fetch.label = app.sync.monitor.fetch_running() ? "获取中" : "获取变更";
    m.fetch.icon = ToolbarIcon::Fetch;
    m.fetch.enabled = sync;
    m.fetch.hover = "获取变更：立即获取远程引用并更新待拉取/待推送数量；不会合并或修改工作区。";

    m.refresh.label = "刷新";
    m.refresh.icon = ToolbarIcon::Refresh;
    // Refresh does not wait for a fetch; it needs only a snapshot and no busy operation.
    m.refresh.enabled = s != nullptr && !app.op.busy;
    m.refresh.hover = "只刷新本地文件和提交记录，不联网";
    if (app.op.refresh_spin_start) {
        m.refresh.spinning = true;
        m.refresh.angle = refresh_spin_angle(*app.op.refresh_spin_start, now);
    }
    return m;
}

SyncStateLabel sync_state_label(const App& app) {
    const bool failure = monitor_failed(app.sync.monitor);
    const std::optional<UpstreamHint> hint = upstream_hint(app.current_snapshot());
    const std::string monitor_text = remote_monitor_label(app.sync.monitor);
    const std::string tooltip = remote_monitor_tooltip(app.sync.monitor);
    SyncStateLabel label;
    // A hint alone replaces the label's text with the hint. With a monitor failure the monitor's
    // text stays, and any hint is added to the explanation.
    label.attention = failure || hint.has_value();
    if (!failure && hint) {
        label.text = fmt::format("{} · 点击查看修复方法", hint->short_text);
        label.explanation = fmt::format("{}\n\n{}", hint->long_text, tooltip);
    } else {
        label.text = monitor_text;
        label.explanation = tooltip;
        if (failure && hint) label.explanation += "\n\n" + hint->long_text;
    }
    label.hover = label.attention ? fmt::format("点击查看原因\n{}", label.explanation) : label.explanation;
    return label;
}

void sync_state_label_click(App& app) {
    const SyncStateLabel label = sync_state_label(app);
    if (!label.attention) return;
    // A hint without a failure is reported with kUpstreamHintPrefix in front; a failure is
    // reported as its explanation alone.
    if (!monitor_failed(app.sync.monitor)) {
        set_status(app, std::string(kUpstreamHintPrefix) + label.explanation);
    } else {
        set_status(app, label.explanation);
    }
}

void toolbar_commit_click(App& app) {
    // Resets the history selection first, then opens the History tab with the commit box shown.
    reset_history_selection(app);
    app.repo.selected_tab = WorkspaceTab::History;
    app.worktree.commit_box_open = true;
}

void toolbar_pull_click(App& app) { start_pull_push(app, "正在拉取…", {"pull", "--rebase"}); }

void toolbar_push_click(App& app) {
    if (!sync_actions_enabled(app)) return;
    const RepoSnapshot* s = app.current_snapshot();
    // With any origin, upstream or known remote branch, a push plan is built. Otherwise an empty
    // address entry is opened, but only when none is open, so text already typed is kept.
    if (s->origin_url || s->upstream || !s->remote_branch_oids.empty()) {
        start_push_plan_build(app, std::nullopt);
    } else if (!app.sync.add_origin_url) {
        app.sync.add_origin_url = std::string();
    }
}

void toolbar_fetch_click(App& app, Instant now) {
    // Ignored while the monitor fetches or has no context. Otherwise the fetch is requested and
    // made due now.
    if (app.sync.monitor.fetch_running() || !app.sync.monitor.context) return;
    app.sync.monitor.fetch_requested = true;
    app.sync.monitor.next_fetch_at = now;
}

bool toolbar_refresh_click(App& app, Instant now) {
    if (app.op.busy) return false;
    const std::string folder = app.repo.repo_path;
    start_open_repository(app, folder, now);
    // An open started only if the operation became busy; only then does the spin start.
    if (!app.op.busy) return false;
    app.op.refresh_spin_start = now;
    return true;
}

}  // namespace tovik
