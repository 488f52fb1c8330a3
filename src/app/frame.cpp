/*
 * Defines the fixed per-frame steps and runs them in list order. Each step gets the App and a
 * FrameContext that carries the clock, the close request and the steps' outputs. The list is built
 * once and kept static. Worker results are taken in before the tasks advance.
 * refuse_close_during_task runs after the task steps, so it sees this frame's running state.
 * request_next_frame comes last and reads the final spin state.
 */
#include "app/frame.hpp"
#include "app/identity_check_drain.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/binding_panel.hpp"
#include "app/identity_actions.hpp"
#include "app/jobs.hpp"
#include "app/reverify_actions.hpp"
#include "identity/identity_types.hpp"
#include "settings/repo_bindings.hpp"
#include "sync/remote_monitor.hpp"

namespace tovik {

void end_refresh_spin(App& app, Instant now) {
    // The spin keeps going while busy; otherwise it ends once now reaches the recorded end. With
    // no end set, nothing changes.
    if (app.op.busy) return;
    if (app.op.refresh_spin_end && now >= *app.op.refresh_spin_end) {
        app.op.refresh_spin_start.reset();
        app.op.refresh_spin_end.reset();
    }
}

void tick_monitor(App& app, Instant now) {
    std::optional<IdentityProfile> identity;
    // The active identity is copied; with none active, the monitor gets nullopt.
    if (const IdentityProfile* active = active_profile(app.identity.identity_store)) identity = *active;
    std::optional<RepoSnapshot> fresh =
        tick_remote_monitor(app.sync.monitor, now, app.current_snapshot(), app.op.busy, std::move(identity));
    // The final false is the form that leaves the recent list alone.
    if (fresh) apply_repository_snapshot(app, std::move(*fresh), false);
}

void open_first_visible_repository(App& app, Instant now) {
    // Skipped while the list is being managed or shows all, when a repository is open, or while
    // busy. The string copy hands open_recent_repository a path of its own.
    if (app.recent.manage_recent_repositories || app.recent.show_all_repositories || !app.repo.repo_path.empty() || app.op.busy) return;
    const std::vector<std::string> visible = visible_recent_repositories(app);
    if (!visible.empty()) open_recent_repository(app, std::string(visible.front()), now);
}

std::chrono::milliseconds request_next_frame(const App& app) {
    return app.op.refresh_spin_start ? std::chrono::milliseconds(16) : std::chrono::milliseconds(100);
}

const std::vector<FrameStep>& frame_steps() {
    static const std::vector<FrameStep> steps = {
        {"poll_operation_results", [](App& app, FrameContext& f) { poll_operation_results(app, f.now); }},
        {"end_refresh_spin", [](App& app, FrameContext& f) { end_refresh_spin(app, f.now); }},
        {"refresh_folder_facts", [](App& app, FrameContext& f) { refresh_folder_facts(app, f.now); }},
        {"advance_rollback_task", advance_rollback_task},
        {"advance_folder_delete_task", advance_folder_delete_task},
        {"drain_identity_check", drain_identity_check},
        {"refuse_close_during_task", refuse_close_during_task},
        {"tick_monitor", [](App& app, FrameContext& f) { tick_monitor(app, f.now); }},
        {"reverify_bound_repositories", [](App& app, FrameContext& f) { reverify_bound_repositories(app, f.now); }},
        {"drain_recheck_results", drain_recheck_results},
        {"open_first_visible_repository", [](App& app, FrameContext& f) { open_first_visible_repository(app, f.now); }},
        {"recent_background_work", run_recent_background_work},
        {"request_next_frame", [](App& app, FrameContext& f) { f.next_frame = request_next_frame(app); }},
    };
    return steps;
}

void run_frame_steps(App& app, FrameContext& frame, const std::vector<FrameStep>& steps) {
    for (const FrameStep& step : steps) step.run(app, frame);
}

}  // namespace tovik
