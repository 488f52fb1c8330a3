#pragma once
// What the toolbar shows and does, decided without drawing: the five
// buttons with their enabling, badges and hover texts (a disabled button's
// text says why), the upstream hint of the current branch, the sync-state
// label, and the reactions to clicks. Everything is recomputed each frame
// from the snapshot and the monitor.

#include <cstdint>
#include <optional>
#include <string>

#include "git/repo_types.hpp"
#include "sync/monitor_types.hpp"

namespace tovik {

struct App;

// Why pulling and pushing cannot be counted for the current branch.
struct UpstreamHint {
    std::string long_text;
    std::string short_text;
};

// None without a snapshot, on a detached HEAD, or when the branch's upstream
// has a known ahead/behind count.
std::optional<UpstreamHint> upstream_hint(const RepoSnapshot* snapshot);

enum class ToolbarIcon : uint8_t { Commit = 0, Pull = 1, Push = 2, Fetch = 3, Refresh = 4 };

struct ToolbarButton {
    std::string label;
    ToolbarIcon icon = ToolbarIcon::Commit;
    bool badge = false;  // a count badge is wanted (drawn only when count is not 0)
    uint32_t count = 0;
    bool enabled = false;
    std::string hover;
    bool spinning = false;
    float angle = 0.0f;  // radians
};

struct ToolbarModel {
    ToolbarButton commit;
    ToolbarButton pull;
    ToolbarButton push;
    ToolbarButton fetch;
    ToolbarButton refresh;
};

ToolbarModel toolbar_model(const App& app, Instant now);

// Pull, push and fetch: a snapshot, no operation, and no fetch of the open
// repository (the monitor's or a background one).
bool sync_actions_enabled(const App& app);

// The badge's text: the count below 1000, "999+" from 1000 on.
std::string toolbar_badge_text(uint32_t count);

// The refresh icon's angle: whole turns of 0.8 s since the spin started.
float refresh_spin_angle(Instant start, Instant now);

// The label under the automatic-fetch row.
struct SyncStateLabel {
    std::string text;
    bool attention = false;  // a monitor failure or an upstream hint: warning colour, clickable
    std::string hover;
    std::string explanation;
};
SyncStateLabel sync_state_label(const App& app);

// The clicks. Each does what its button asks for; the button only reports a
// click while enabled.
void toolbar_commit_click(App& app);
void toolbar_pull_click(App& app);
void toolbar_push_click(App& app);
void toolbar_fetch_click(App& app, Instant now);
// True when the refresh started, so the icon turns from now on.
bool toolbar_refresh_click(App& app, Instant now);
// Reports the explanation of a failure or a hint in the result window.
void sync_state_label_click(App& app);

}  // namespace tovik
