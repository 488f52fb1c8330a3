#pragma once
// The work of one frame before anything is drawn, in its fixed order: take
// in what workers sent, end the refresh spin, advance the tasks, tick the
// monitor, keep the recent list's background work going, and choose when
// the next frame runs. It runs without a window, on an injected clock.

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "sync/monitor_types.hpp"

namespace tovik {

struct App;

struct FrameContext {
    Instant now;
    bool close_requested = false;                   // the window was asked to close this frame
    bool refuse_close = false;                      // set by a step that keeps the window open
    std::chrono::milliseconds next_frame{100};      // set by request_next_frame
};

using FrameStepFn = std::function<void(App&, FrameContext&)>;
struct FrameStep {
    std::string_view name;
    FrameStepFn run;
};

// The steps in their order; tests may wrap them to watch the order.
const std::vector<FrameStep>& frame_steps();

void run_frame_steps(App& app, FrameContext& frame, const std::vector<FrameStep>& steps);
inline void tick_frame(App& app, FrameContext& frame) { run_frame_steps(app, frame, frame_steps()); }

// The spin of the refresh icon ends once its last whole turn is over.
void end_refresh_spin(App& app, Instant now);

// Installs a snapshot the remote monitor read, without touching the recent list.
void tick_monitor(App& app, Instant now);

// Opens the first repository the side panel lists when nothing is open,
// nothing runs and the list is in its normal mode.
void open_first_visible_repository(App& app, Instant now);

// 100 ms, or 16 ms while the refresh icon turns.
std::chrono::milliseconds request_next_frame(const App& app);

// The steps of the tasks and workers; each does nothing while its task or
// worker is absent.
void advance_rollback_task(App& app, FrameContext& frame);
void advance_folder_delete_task(App& app, FrameContext& frame);
void refuse_close_during_task(App& app, FrameContext& frame);
void run_recent_background_work(App& app, FrameContext& frame);

}  // namespace tovik
