#pragma once
// The recent-repository list as the side panel shows it, without drawing:
// which rows appear and in which groups, what each row says, how wide its
// name label may be, where a dragged row lands and how the new order is
// saved, and the removal of an entry and the start of a folder deletion that
// the rows and their menu ask for.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/repo_bindings.hpp"
#include "ui/window_port.hpp"
#include "sync/monitor_types.hpp"

namespace tovik {

struct App;

// Status labels of the bindings that change how a row is drawn.
inline constexpr std::string_view kPublicStatusLabel = "公开仓库可匿名读取";
inline constexpr std::string_view kOtherIdentityLabel = "其他身份";
inline constexpr std::string_view kTokenAccessLabel = "当前身份令牌可访问";
inline constexpr std::string_view kUnboundIdentityLabel = "未绑定";

struct RgbColour {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const RgbColour&) const = default;
};

inline constexpr RgbColour kWhite{255, 255, 255};
inline constexpr RgbColour kPublicLabelColour{35, 125, 65};
inline constexpr RgbColour kDropIndicatorColour{40, 119, 210};

// One count pill of a row.
struct CountBadge {
    uint32_t count = 0;
    RgbColour fill;
    RgbColour text;
    std::string hover;
    bool operator==(const CountBadge&) const = default;
};

// The badges of a row, left to right: uncommitted, behind, ahead, each only
// when its count is not 0.
std::vector<CountBadge> recent_row_badges(uint32_t uncommitted, uint32_t behind, uint32_t ahead);

// The width a badge takes in a row: 0 for no count, else the pill's width.
float recent_badge_width(uint32_t count);

struct RecentRow {
    std::string path;
    std::string display_name;
    std::string identity_label;  // the bound identity's label, or "未绑定"
    std::string status_label;    // from the bindings, for the active identity
    std::string binding_hover;
    bool is_public = false;
    uint32_t uncommitted = 0;
    uint32_t behind = 0;
    uint32_t ahead = 0;
};

struct RecentListModel {
    std::vector<RecentRow> rows;
    // Whether the rows were split into the active identity's (and unbound)
    // repositories followed by those of other identities, and where the
    // second group begins.
    bool split = false;
    size_t split_point = 0;
    // Shown instead of rows when there are none.
    std::string empty_text;
};

// The rows of this frame: every entry in management mode, otherwise the
// visible entries; split by identity when a toggle is on and an identity is
// active.
RecentListModel build_recent_list(const App& app);

// The folder's last path component, or the whole path when that is not
// valid text or there is no such component.
std::string recent_display_name(std::string_view path);

// "{path}\n关联身份：{identity}\n{binding hover}\n长按并拖动调整顺序".
std::string recent_row_hover(const RecentRow& row);

// The row's status label follows it (weak) only while a toggle is on, and
// not for the two labels that need no note.
bool recent_row_note_shown(const App& app, const RecentRow& row);

// The name label's width for `available` points of row, with item spacing
// `spacing`; at least 48 points.
float recent_label_width(float available, const RecentRow& row, float spacing, bool management);

// The row of the open repository: the same text, or the open path is the
// row's path behind a "\\?\" prefix, equal ignoring ASCII case.
bool is_current_repository_row(std::string_view row_path, std::string_view repo_path);

// Whether the path belongs to the group of other identities: it is bound to
// an identity other than the active one.
bool bound_to_other_identity(const App& app, std::string_view path);

// No operation can interfere with a removal: nothing runs, no rollback or
// folder-deletion task, no hunk rollback waiting, the check-out dialog
// closed, and no fetch of the monitor.
bool recent_rows_idle(const App& app);
// The same without the folder-deletion task: the menu's deletion entry.
bool recent_rows_idle_ignoring_folder_delete(const App& app);

// ---- Dragging ----

// Where a dragged row goes: before row `row`, or after it (the last row).
struct DropTarget {
    size_t row = 0;
    bool after = false;
    bool operator==(const DropTarget&) const = default;
};

// The target for the pointer among the recorded name labels (in list
// order): none unless the pointer is known, inside `visible` and within 4
// points above the first label and below the last one.
std::optional<DropTarget> recent_drop_target(const std::vector<RectF>& labels, std::optional<Vec2f> pointer,
                                             const RectF& visible);

// Drops a target in the other group than the dragged repository's.
std::optional<DropTarget> restrict_drop_to_group(std::optional<DropTarget> target, const RecentListModel& model,
                                                 bool dragged_in_other_group);

// The line drawn for a target: across the label, 2 points above (before) or
// below (after) it.
std::pair<Vec2f, Vec2f> drop_indicator_line(const RectF& label, bool after);

// The list with `dragged` moved before `target` (or after it), or none when
// nothing would change or either entry is no longer listed.
std::optional<std::vector<std::string>> reorder_recent(const std::vector<std::string>& recent, std::string_view dragged,
                                                       std::string_view target, bool after);

// Carries out a drop: saves the new order and takes it over only when the
// save succeeded; a failure reports "保存最近仓库顺序失败：{}".
void drop_recent_repository(App& app, std::string_view dragged, std::string_view target, bool after);

// ---- Removal and folder deletion ----

// The requests the rows and the menu leave for one frame.
struct RecentRequests {
    std::optional<std::string> removal;
    std::optional<std::string> folder_delete;
};

// The side panel acts on a request only when idle, the list is not empty
// and the path is still one of its entries.
bool recent_request_allowed(const App& app, std::string_view path);

using BindingRemover =
    std::function<std::optional<StoreError>(BindingStore&, std::string_view, const std::vector<std::string>&)>;

// Removes every entry equal to `path`: its bindings first, then the list is
// saved; memory follows only what was saved. Removing the open repository
// closes it. The folder on disk is never touched.
void remove_recent_repository(App& app, const std::string& path);
void remove_recent_repository(App& app, const std::string& path, const BindingRemover& unbind);

// Starts the read-only check of a folder deletion on a worker of its own.
void start_folder_delete_check(App& app, const std::string& path, Instant now);

// The removal, then the deletion, each under its own check of the guard.
void carry_out_recent_requests(App& app, RecentRequests requests, Instant now);

// ---- The picker bar ----

// "{name}   /   {branch}", "加载中" or "未选择仓库".
std::string picker_repository_line(const App& app);

}  // namespace tovik
