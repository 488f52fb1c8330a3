/*
 * Runs the push dialog's background work and applies its answers. start_push_plan_build launches a
 * worker that builds a PushPlan from the shared snapshot; poll_push_dialog_work takes that plan,
 * and later the range check of the checked commits, into App each frame. settle_push_dialog
 * receives the plan the dialog edited together with its action: it keeps the plan, closes the
 * dialog, or starts one of three operations, each given its own copy of the active identity.
 */
#include "app/selective_push_actions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "app/app_state.hpp"
#include "app/jobs.hpp"
#include "app/modal_guard.hpp"
#include "sync/push_plan.hpp"
#include "sync/selective_push.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {

namespace {

// Shown when the build or range worker ended without sending a result.
constexpr const char* kBuildVanishedText = "推送准备意外结束，没有返回结果。请刷新仓库后重新打开推送。";

// A copy, so the worker owns its identity whatever happens to the store.
std::optional<IdentityProfile> active_identity_copy(const App& app) {
    if (const IdentityProfile* active = active_profile(app.identity.identity_store)) return *active;
    return std::nullopt;
}

bool refuse_while_updating(App& app, const char* refusal) {
    // Returns true, after setting the status line, while an operation runs or the open repository
    // is being fetched.
    if (!app.op.busy && !fetch_running_for_open_repository(app)) return false;
    set_status(app, refusal);
    return true;
}

// The history menu's take-back: the commit must still be a pre-push commit
// on a straight line up to HEAD.
void open_on_take_back(App& app, PushPlan plan, const std::string& target) {
    const std::vector<PrepushCommit>& rows = plan.prepush_commits;
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const PrepushCommit& c) { return c.id == target; });
    if (found == rows.end()) {
        set_status(app, "该提交已不在当前分支的预推送列表中，请刷新后重试。");
        return;
    }
    // The index is taken from the found row; a commit followed by merges or forks is refused.
    if (!can_undo_prepush_commit(rows, static_cast<size_t>(found - rows.begin()))) {
        set_status(app, "此提交之后的历史包含合并或分叉，无法安全地只撤销这一项。");
        return;
    }
    // The plan opens with the take-back already asked for.
    plan.pending_undo = target;
    app.sync.push_plan = std::move(plan);
}

void take_plan_build(App& app) {
    if (!app.sync.push_plan_build) return;
    Received<Result<PushPlan>> got = app.sync.push_plan_build->receiver.try_recv();
    if (got.empty()) return;
    // The build is taken out and cleared before the checks, so an answer that is dropped still
    // ends it.
    PushPlanBuild build = std::move(*app.sync.push_plan_build);
    app.sync.push_plan_build.reset();
    // A plan of a repository that is no longer open is of no use.
    if (build.repo_path != app.repo.repo_path) return;
    if (got.disconnected()) {
        set_status(app, kBuildVanishedText);
        return;
    }
    Result<PushPlan>& plan = *got.value;
    if (!plan) {
        set_status(app, plan.take_error());
        return;
    }
    // A build started from the history menu opens on the take-back of its commit.
    if (build.undo_target) {
        open_on_take_back(app, std::move(plan).value(), *build.undo_target);
        return;
    }
    app.sync.push_plan = std::move(plan).value();
}

void take_range_check(App& app) {
    if (!app.sync.selective_range_rx) return;
    Received<Result<SelectiveRangeState>> got = app.sync.selective_range_rx->try_recv();
    if (got.empty()) return;
    // The receiver is cleared on any answer, so one that is ignored below does not stay waiting.
    app.sync.selective_range_rx.reset();
    // The receiver is dropped with the plan and at every change of the check
    // marks, so an answer that arrives belongs to the plan on screen.
    if (!app.sync.push_plan || !app.sync.push_plan->selective) return;
    if (got.disconnected()) {
        set_status(app, kBuildVanishedText);
        return;
    }
    Result<SelectiveRangeState>& range = *got.value;
    if (!range) {
        set_status(app, range.take_error());
        return;
    }
    app.sync.push_plan->selective->range = std::move(range).value();
}

}  // namespace

void start_push_plan_build(App& app, std::optional<std::string> undo_target) {
    std::shared_ptr<const RepoSnapshot> snapshot = app.repo.snapshot;
    // Without a snapshot nothing is built and the current plan stays.
    if (!snapshot) return;
    // The old plan and its range check are dropped so an answer cannot reach the new dialog.
    app.sync.push_plan.reset();
    app.sync.selective_range_rx.reset();
    auto [sender, receiver] = make_channel<Result<PushPlan>>();
    app.sync.push_plan_build = PushPlanBuild{std::move(receiver), app.repo.repo_path, std::move(undo_target)};
    // Building only reads: at exit it may be cut off anywhere. Without a
    // thread the sender is gone and the poll reports it.
    (void)worker_launcher().launch(
        [sender = std::move(sender), snapshot = std::move(snapshot)](std::stop_token stop) mutable {
            StopScope scope(std::move(stop));
            // The shared pointer keeps the snapshot alive for the worker even if App replaces its
            // own.
            sender.send(build_push_plan(snapshot.get()));
        });
}

void poll_push_dialog_work(App& app) {
    take_plan_build(app);
    take_range_check(app);
}

void start_selective_range_check(App& app, PushPlan& plan) {
    if (!plan.selective) return;
    // The checked marks of the selective part are copied from the plan's pre-push commits by id.
    const std::vector<std::string> ids = checked_commit_ids(plan.prepush_commits);
    for (PrepushCommit& commit : plan.selective->commits) {
        commit.checked = std::find(ids.begin(), ids.end(), commit.id) != ids.end();
    }
    // The range reads unchecked until the worker's answer arrives.
    plan.selective->range = selective_range::Unchecked{};
    auto [sender, receiver] = make_channel<Result<SelectiveRangeState>>();
    app.sync.selective_range_rx = std::move(receiver);
    (void)worker_launcher().launch(
        [sender = std::move(sender), part = *plan.selective](std::stop_token stop) mutable {
            StopScope scope(std::move(stop));
            sender.send(selected_commit_range(part));
        });
}

void selection_changed(App& app, PushPlan& plan) {
    // Any pending check belongs to the old selection, so it is dropped with its result.
    app.sync.selective_range_rx.reset();
    if (plan.selective) plan.selective->range = selective_range::Unchecked{};
}

bool push_plan_building(const App& app) { return app.sync.push_plan_build.has_value(); }

bool selective_range_checking(const App& app) { return app.sync.selective_range_rx.has_value(); }

void close_push_dialog(App& app) {
    app.sync.push_plan.reset();
    app.sync.push_plan_build.reset();
    app.sync.selective_range_rx.reset();
}

void settle_push_dialog(App& app, PushPlan plan, SelectivePushAction action) {
    using namespace selective_push_action;
    // No action: the plan goes back so the dialog shows it next frame.
    if (std::holds_alternative<None>(action)) {
        app.sync.push_plan = std::move(plan);
        return;
    }
    if (std::holds_alternative<Close>(action)) {
        close_push_dialog(app);
        return;
    }
    const bool undo = std::holds_alternative<TakeBack>(action);
    // While the repository is updating, the plan goes back and the action is refused.
    if (refuse_while_updating(app, undo ? "正在更新仓库状态，请稍后再撤销提交。" : "正在更新仓库状态，请稍后再确认推送。")) {
        app.sync.push_plan = std::move(plan);
        return;
    }
    app.sync.selective_range_rx.reset();
    std::optional<IdentityProfile> identity = active_identity_copy(app);
    if (std::holds_alternative<PushToSelectedBranches>(action)) {
        start_operation(app, "正在推送到所选分支…",
                        [plan = std::move(plan), identity = std::move(identity)](OperationGuard& guard) mutable {
                            guard.send(OperationResult(push_to_selected_branches(std::move(plan), std::move(identity))));
                        });
        return;
    }
    if (std::holds_alternative<PushCheckedCommits>(action)) {
        if (!plan.selective) return;
        SelectivePushPlan part = std::move(*plan.selective);
        const size_t n = checked_commit_ids(part).size();
        // The hint is stored now and shown after the push; with 3 checked commits a direct range
        // reads that 3 commits were pushed, otherwise that their changes were copied.
        app.status.pending_push_hint =
            std::holds_alternative<selective_range::Direct>(part.range)
                ? fmt::format("已推送 {} 个所选提交，其余本地提交仍未推送。", n)
                : fmt::format("已将 {} 个所选提交的改动复制到目标远程分支。当前本地分支未改动，后续同步前请检查是否出现分叉。", n);
        start_operation(app, "正在选择性推送…",
                        [part = std::move(part), identity = std::move(identity)](OperationGuard& guard) mutable {
                            guard.send(OperationResult(push_selected_commits(std::move(part), std::move(identity))));
                        });
        return;
    }
    // The three other actions have returned, so what is left is TakeBack.
    std::string commit_id = std::get<TakeBack>(action).commit_id;
    start_operation(app, "正在撤销本地提交…",
                    [plan = std::move(plan), commit_id = std::move(commit_id),
                     identity = std::move(identity)](OperationGuard& guard) mutable {
                        guard.send(OperationResult(
                            undo_prepush_commit(std::move(plan), std::move(commit_id), std::move(identity))));
                    });
}

}  // namespace tovik
