/*
 * Drives the rollback feature through the states of RollbackTask held in App. start_rollback_check
 * launches a read-only worker and enters the checking state; advance_rollback_task polls the
 * worker's receiver each frame and moves to confirmation, to running's outcome, or to a finished
 * message. settle_rollback_window takes the dialog's buttons after its frame, either ending the
 * task or launching the execution worker. Status text is set at each step.
 */
#include "app/rollback_actions.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/frame.hpp"
#include "app/history_actions.hpp"
#include "history/rollback_dialog_rules.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {

namespace {

// No task at all counts as idle; any other state, even finished, blocks a new check.
bool rollback_idle(const App& app) { return std::holds_alternative<std::monostate>(app.history.rollback_task); }

// A message, nothing yet, or the text of a worker that ended without one.
template <typename T>
std::optional<Result<T>> poll(Receiver<Result<T>>& receiver) {
    // Three cases: nothing sent yet gives nullopt, a worker gone without sending gives the
    // interrupted text as a failure, else the sent result.
    Received<Result<T>> got = receiver.try_recv();
    if (got.empty()) return std::nullopt;
    if (got.disconnected()) return Result<T>(Failure{std::string(kRollbackInterrupted)});
    return std::move(*got.value);
}

}  // namespace

void start_rollback_check(App& app, const std::string& target, Instant now) {
    // Nothing starts while another operation or rollback exists or no repository is open.
    if (app.op.busy || !rollback_idle(app) || app.repo.repo_path.empty()) return;
    auto [sender, receiver] = make_channel<Result<RollbackPlan>>();
    Result<std::stop_source> started = worker_launcher().launch(
        [request = PrepareRollbackRequest{std::move(sender), app.repo.repo_path, target}](std::stop_token stop) mutable {
            // Only reads: a stop at exit may cut its git runs short.
            StopScope scope(stop);
            prepare_rollback_job(std::move(request));
        });
    if (!started) {
        // Nothing runs, so nothing may look as if it did.
        set_status(app, fmt::format("无法启动回退检查：{}", started.error()));
        return;
    }
    // busy and the checking state are set only after the launch succeeded.
    app.op.busy = true;
    app.sync.monitor.note_local_change(now);
    app.worktree.commit_box_open = false;
    app.clone.clone_panel_open = false;
    app.status.status_text = "正在检查本地回退条件（尚未修改仓库）…";
    app.history.rollback_task = RollbackChecking{std::move(receiver)};
}

void start_rollback_check(App& app, const std::string& target) {
    start_rollback_check(app, target, std::chrono::steady_clock::now());
}

std::string complete_rollback(App& app, RollbackOutcome outcome, Instant now) {
    // A failed snapshot read still counts as success; its error is appended so the user knows to
    // refresh.
    std::string message = rollback_success_message(outcome);
    reset_history_selection(app);
    app.sync.monitor.note_local_change(now);
    if (outcome.refreshed_snapshot) {
        apply_repository_snapshot(app, std::move(*outcome.refreshed_snapshot), false);
    } else {
        message += fmt::format("\n\n回退成功，但界面刷新失败，请点击刷新核实：{}", outcome.refreshed_snapshot.error());
    }
    app.status.status_text = outcome.backup_branch ? fmt::format("本地回退完成；原提交备份：{}", *outcome.backup_branch)
                                                   : std::string("本地回退完成；未创建备份分支");
    return message;
}

void advance_rollback_task(App& app, FrameContext& frame) {
    RollbackTask& task = app.history.rollback_task;
    // Checking moves to confirmation on a plan or to a failed finish; running moves to a finished
    // message; other states wait for the dialog.
    if (auto* checking = std::get_if<RollbackChecking>(&task)) {
        std::optional<Result<RollbackPlan>> got = poll(checking->receiver);
        if (!got) return;
        if (!*got) {
            app.status.status_text = "就绪";
            // The false marks a failure; busy stays set until the dialog is closed.
            task = RollbackFinished{got->take_error(), false};
            return;
        }
        app.status.status_text = "请完成三步确认；确认前不会修改仓库。";
        RollbackConfirmation confirmation;
        confirmation.plan = std::move(**got);
        task = std::move(confirmation);
    } else if (auto* running = std::get_if<RollbackRunning>(&task)) {
        std::optional<Result<RollbackOutcome>> got = poll(running->receiver);
        if (!got) return;
        if (!*got) {
            app.sync.monitor.note_local_change(frame.now);
            app.status.status_text = "就绪";
            task = RollbackFinished{got->take_error(), false};
            return;
        }
        RollbackOutcome outcome = std::move(**got);
        std::string message = complete_rollback(app, std::move(outcome), frame.now);
        app.history.rollback_task = RollbackFinished{std::move(message), true};
    }
}

void settle_rollback_window(App& app, RollbackTask task, bool close, bool confirm, Instant now) {
    if (std::holds_alternative<std::monostate>(task)) return;
    // Closing is accepted in checking, confirmation and finished, and ignored while the rollback
    // runs.
    if (!std::holds_alternative<RollbackRunning>(task) && close) {
        app.op.busy = false;
        app.sync.monitor.note_local_change(now);
        // A finished task keeps the status text its result set.
        if (std::holds_alternative<RollbackChecking>(task) || std::holds_alternative<RollbackConfirmation>(task))
            app.status.status_text = "已取消回退，仓库未修改。";
        // A check still running finds its receiver gone; its answer is dropped.
        app.history.rollback_task = std::monostate{};
        return;
    }
    auto* confirming = std::get_if<RollbackConfirmation>(&task);
    // The execution starts only from the confirmation state with every confirmation step done.
    if (confirm && confirming && rollback_confirmed(*confirming)) {
        auto [sender, receiver] = make_channel<Result<RollbackOutcome>>();
        // A write: it runs to its end even when the program is closing.
        Result<std::stop_source> started = worker_launcher().launch(
            [request = ExecuteRollbackRequest{std::move(sender), confirming->plan, confirming->create_backup}](
                std::stop_token) mutable { execute_rollback_job(std::move(request)); });
        if (!started) {
            app.status.status_text = "就绪";
            // A failed launch is shown as a finished failure, with the repository left untouched.
            task = RollbackFinished{fmt::format("无法启动回退：{}；仓库未修改。", started.error()), false};
        } else {
            app.status.status_text = "正在执行已确认的本地回退…";
            task = RollbackRunning{std::move(receiver)};
        }
    }
    // The task, changed or not, goes back into App.
    app.history.rollback_task = std::move(task);
}

}  // namespace tovik
