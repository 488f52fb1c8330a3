/*
 * Turns App's recent list, bindings, identities and sync counts into a row model without drawing,
 * and carries out what the side panel asks. build_recent_list makes the rows and may split them
 * into two groups. The drag helpers turn label rectangles and the pointer into a DropTarget, keep
 * it inside the dragged row's group, and save the new order before memory takes it. Removal and
 * the folder-delete check both pass recent_request_allowed first.
 */
#include "app/recent_list.hpp"

#include "util/not_provided.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "folder_delete/folder_delete.hpp"
#include "settings/recent_repos.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "ui/painted_widget_rules.hpp"
#include "util/text.hpp"
#include "app/binding_panel.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {

namespace {

// On Windows both slash kinds split a path. Elsewhere only '/' does, so a backslash stays part of
// a name.
bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The size test comes first, so strings that cannot match are never lowered.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// Returns the unbound label when there is no binding, when the index is past the stored bindings,
// or when no profile has the bound id. The first profile whose id matches gives the label.
std::string identity_label_of(const App& app, const std::string& path) {
    const std::optional<size_t> index = binding_of(app, path);
    if (!index || *index >= app.settings.binding_store.bindings.size()) return std::string(kUnboundIdentityLabel);
    const std::string& id = app.settings.binding_store.bindings[*index].identity_id;
    for (const IdentityProfile& profile : app.identity.identity_profiles) {
        if (profile.id == id) return profile.label;
    }
    return std::string(kUnboundIdentityLabel);
}

// A path that is not in the map counts as 0, and a count of 0 shows no badge.
uint32_t count_of(const PathMap<uint32_t>& counts, const std::string& path) {
    const auto found = counts.find(path);
    return found == counts.end() ? 0 : found->second;
}

}  // namespace

// Each badge has its own fill colour, text colour and hover sentence with the count. Three zero
// counts give an empty vector.
std::vector<CountBadge> recent_row_badges(uint32_t uncommitted, uint32_t behind, uint32_t ahead) {
    std::vector<CountBadge> badges;
    if (uncommitted != 0) {
        badges.push_back({uncommitted, {39, 119, 210}, kWhite,
                          fmt::format("{} 个未提交文件（包括已暂存、未暂存和未跟踪文件）", uncommitted)});
    }
    if (behind != 0) {
        badges.push_back({behind, {255, 231, 187}, {155, 77, 9}, fmt::format("当前分支落后上游 {} 个提交", behind)});
    }
    if (ahead != 0) {
        badges.push_back({ahead, {205, 52, 61}, kWhite, fmt::format("当前分支有 {} 个提交尚未推送", ahead)});
    }
    return badges;
}

// Returning 0 for no count lets recent_label_width subtract this for every count without checking
// first.
float recent_badge_width(uint32_t count) { return count == 0 ? 0.0f : count_badge_width(count); }

// Trailing separators are skipped first, then the code walks back to the start of the last
// component. For example, "/home/u/proj/" gives "proj". An empty name (such as "/"), ".", ".." or
// bytes that are not valid UTF-8 fall back to the whole path, decoded lossily.
std::string recent_display_name(std::string_view path) {
    size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1])) --end;
    size_t start = end;
    while (start > 0 && !is_separator(path[start - 1])) --start;
    const std::string_view name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return decode_utf8_lossy(path);
#ifdef _WIN32
    // "C:" alone is a drive, not a folder name.
    if (start == 0 && name.size() == 2 && name[1] == ':') return std::string(path);
#endif
    return std::string(name);
}

// Management mode lists every stored entry; otherwise only the visible entries are listed. The
// split happens only when a toggle is on and an identity is active.
RecentListModel build_recent_list(const App& app) {
    RecentListModel model;
    std::vector<std::string> paths =
        app.recent.manage_recent_repositories ? app.recent.recent_repos : visible_recent_repositories(app);
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    const bool toggled = app.recent.manage_recent_repositories || app.recent.show_all_repositories;
    if (toggled && active) {
        // stable_partition keeps the user's order inside each group. For example, [A(other), B,
        // C(other), D] becomes [B, D, A, C] with split_point 2.
        auto second = std::stable_partition(paths.begin(), paths.end(),
                                            [&](const std::string& p) { return !bound_to_other_identity(app, p); });
        model.split = true;
        model.split_point = static_cast<size_t>(second - paths.begin());
    }
    for (std::string& path : paths) {
        RecentRow row;
        row.display_name = recent_display_name(path);
        row.identity_label = identity_label_of(app, path);
        auto [label, hover] = recent_item_binding_texts(app, path);
        row.status_label = std::move(label);
        row.binding_hover = std::move(hover);
        // A row counts as public only when its label text equals kPublicStatusLabel exactly.
        row.is_public = row.status_label == kPublicStatusLabel;
        row.uncommitted = count_of(app.sync.repo_uncommitted_counts, path);
        row.behind = count_of(app.sync.repo_behind_counts, path);
        row.ahead = count_of(app.sync.repo_ahead_counts, path);
        // The path is moved into the row only after every lookup that needs it has run.
        row.path = std::move(path);
        model.rows.push_back(std::move(row));
    }
    // Without a split, the point sits one past the last row, so no row index reaches it and the
    // view draws no group heading.
    if (!model.split) model.split_point = model.rows.size();
    // The identity-specific hint appears only when an identity is active and both toggles are off,
    // that is, when the list is the filtered visible one.
    model.empty_text = (!active || toggled) ? "暂无最近仓库" : "此身份暂无已关联且令牌可访问的仓库；查看全部可了解原因";
    return model;
}

std::string recent_row_hover(const RecentRow& row) {
    return fmt::format("{}\n关联身份：{}\n{}\n长按并拖动调整顺序", row.path, row.identity_label, row.binding_hover);
}

bool recent_row_note_shown(const App& app, const RecentRow& row) {
    // There is no note in the plain view or for an empty label, and the other-identity and
    // token-access labels never get one.
    if (!app.recent.manage_recent_repositories && !app.recent.show_all_repositories) return false;
    if (row.status_label.empty()) return false;
    return row.status_label != kOtherIdentityLabel && row.status_label != kTokenAccessLabel;
}

// Starts from the available width minus 8. Each present badge takes its width plus spacing, the
// public mark takes 40, and management takes 48 plus spacing for the remove button. Example:
// available 300, spacing 8, one badge 20 wide, management on: 300-8-28-56 = 208.
float recent_label_width(float available, const RecentRow& row, float spacing, bool management) {
    const uint32_t counts[] = {row.uncommitted, row.behind, row.ahead};
    float width = available - 8.0f;
    for (uint32_t count : counts) {
        width -= recent_badge_width(count);
        if (count != 0) width -= spacing;
    }
    if (row.is_public) width -= 40.0f;
    if (management) width -= 48.0f + spacing;
    return std::max(width, 48.0f);
}

bool is_current_repository_row(std::string_view row_path, std::string_view repo_path) {
    if (row_path == repo_path) return true;
    constexpr std::string_view kVerbatim = "\\\\?\\";
    // The size test makes sure the text after the four-character prefix is exactly as long as the
    // row path before the two are compared without case.
    return repo_path.size() == row_path.size() + kVerbatim.size() && starts_with(repo_path, kVerbatim) &&
           equal_ignoring_ascii_case(repo_path.substr(kVerbatim.size()), row_path);
}

bool bound_to_other_identity(const App& app, std::string_view path) {
    const std::optional<size_t> index = binding_of(app, std::string(path));
    // Unbound paths and stale indices are not counted as other. A bound path counts as other when
    // no identity is active or when its binding names a different id.
    if (!index || *index >= app.settings.binding_store.bindings.size()) return false;
    const std::optional<std::string>& active = app.identity.identity_store.active_id;
    return !active || app.settings.binding_store.bindings[*index].identity_id != *active;
}

bool recent_rows_idle_ignoring_folder_delete(const App& app) {
    // A monostate rollback_task means no rollback is in progress.
    return !app.op.busy && !app.sync.monitor.fetch_job && !app.branches.checkout_remote_dialog && !app.worktree.hunk_rollback_request &&
           std::holds_alternative<std::monostate>(app.history.rollback_task);
}

bool recent_rows_idle(const App& app) {
    // Adding the folder-delete task here means a running deletion blocks removal, while the
    // deletion menu entry uses the looser guard.
    return recent_rows_idle_ignoring_folder_delete(app) &&
           std::holds_alternative<std::monostate>(app.folder_delete.folder_delete_task);
}

std::optional<DropTarget> recent_drop_target(const std::vector<RectF>& labels, std::optional<Vec2f> pointer,
                                             const RectF& visible) {
    if (!pointer || labels.empty() || !visible.contains(*pointer)) return std::nullopt;
    if (pointer->y < labels.front().min.y - 4.0f || pointer->y > labels.back().max.y + 4.0f) return std::nullopt;
    // The first label whose vertical centre lies below the pointer becomes the target, and the row
    // goes before it. For example, with centres at 10 and 30, a pointer at y 25 gives row 1,
    // before.
    for (size_t i = 0; i < labels.size(); ++i) {
        const float centre = (labels[i].min.y + labels[i].max.y) * 0.5f;
        if (centre > pointer->y) return DropTarget{i, false};
    }
    // A pointer below every centre, but still within the 4-point margin, lands after the last row.
    return DropTarget{labels.size() - 1, true};
}

std::optional<DropTarget> restrict_drop_to_group(std::optional<DropTarget> target, const RecentListModel& model,
                                                 bool dragged_in_other_group) {
    if (!target || !model.split) return target;
    // A row's group comes from comparing its index with split_point.
    const bool target_in_other_group = target->row >= model.split_point;
    if (target_in_other_group != dragged_in_other_group) return std::nullopt;
    return target;
}

std::pair<Vec2f, Vec2f> drop_indicator_line(const RectF& label, bool after) {
    const float y = after ? label.max.y + 2.0f : label.min.y - 2.0f;
    return {{label.min.x, y}, {label.max.x, y}};
}

std::optional<std::vector<std::string>> reorder_recent(const std::vector<std::string>& recent, std::string_view dragged,
                                                       std::string_view target, bool after) {
    // The work is done on a copy. The dragged entry is taken out first, then the target is
    // searched for again in the shorter list, so the insert position is right whether the target
    // was above or below the dragged entry.
    std::vector<std::string> list = recent;
    auto from = std::find(list.begin(), list.end(), dragged);
    if (from == list.end()) return std::nullopt;
    if (dragged == target) return std::nullopt;
    if (std::find(list.begin(), list.end(), target) == list.end()) return std::nullopt;
    std::string moved = std::move(*from);
    list.erase(from);
    auto at = std::find(list.begin(), list.end(), target);
    if (at == list.end()) return std::nullopt;
    if (after) ++at;
    list.insert(at, std::move(moved));
    // A move that changes nothing returns none. For example, with [A, B], dropping A before B
    // gives [A, B] again.
    if (list == recent) return std::nullopt;
    return list;
}

void drop_recent_repository(App& app, std::string_view dragged, std::string_view target, bool after) {
    std::optional<std::vector<std::string>> reordered = reorder_recent(app.recent.recent_repos, dragged, target, after);
    if (!reordered) return;
    // On failure, the old order stays in memory and the error is reported.
    const Status saved = save_recent_list(app, *reordered);
    if (!saved) {
        set_status(app, fmt::format("保存最近仓库顺序失败：{}", saved.error()));
        return;
    }
    app.recent.recent_repos = std::move(*reordered);
}

bool recent_request_allowed(const App& app, std::string_view path) {
    // Requests are refused while anything runs, when the list is empty, or when the path is no
    // longer listed.
    if (!recent_rows_idle(app) || app.recent.recent_repos.empty()) return false;
    return std::find(app.recent.recent_repos.begin(), app.recent.recent_repos.end(), path) != app.recent.recent_repos.end();
}

void remove_recent_repository(App& app, const std::string& path) {
    // The default remover passes the path and the remaining entries to unbind_repositories.
    remove_recent_repository(app, path, [](BindingStore& store, std::string_view folder,
                                           const std::vector<std::string>& remaining) {
        return unbind_repositories(store, folder, remaining);
    });
}

void remove_recent_repository(App& app, const std::string& path, const BindingRemover& unbind) {
    if (!recent_request_allowed(app, path)) return;
    std::vector<std::string> remaining;
    // Every entry equal to path is left out, including duplicates.
    for (const std::string& entry : app.recent.recent_repos) {
        if (entry != path) remaining.push_back(entry);
    }
    // Bindings are cleared before the list is saved, and memory changes only after both steps
    // succeed. Each failure says what was kept so that the user can retry.
    if (std::optional<StoreError> error = unbind(app.settings.binding_store, path, remaining)) {
        set_status(app, fmt::format("无法清理仓库身份关联，最近仓库记录仍保留，可重试：{}", error->text()));
        return;
    }
    const Status saved = save_recent_list(app, remaining);
    if (!saved) {
        set_status(app, fmt::format("{}；身份关联已解除，但最近仓库记录仍保留，可重试移除。", saved.error()));
        return;
    }
    app.recent.recent_repos = std::move(remaining);
    app.identity.remote_check_results.erase(path);
    // Removing the open repository also clears its state, path and name, and returns the view to
    // the worktree tab.
    if (path == app.repo.repo_path) {
        reset_repository_state(app);
        app.repo.repo_path.clear();
        app.repo.repo_name.clear();
        app.repo.selected_tab = WorkspaceTab::Worktree;
    }
    app.status.status_text = "已从最近仓库移除；磁盘文件未修改";
}

void start_folder_delete_check(App& app, const std::string& path, Instant now) {
    if (!recent_request_allowed(app, path)) return;
    auto [sender, receiver] = make_channel<FolderDeleteMessage>();
    Result<std::stop_source> started = worker_launcher().launch(
        [sender = std::move(sender), path](std::stop_token) { check_folder_delete_job(sender, path); });
    if (!started) {
        // Nothing runs, so nothing may look as if it did.
        set_status(app, fmt::format("无法启动删除检查：{}", started.error()));
        return;
    }
    // Only a successful launch marks the app busy, notes a local change to the monitor, and closes
    // the commit box and the clone panel.
    app.op.busy = true;
    app.sync.monitor.note_local_change(now);
    app.worktree.commit_box_open = false;
    app.clone.clone_panel_open = false;
    app.status.status_text = "正在核对待删除的本地文件夹（尚未删除）…";
    app.folder_delete.folder_delete_task = folder_delete::Checking{std::move(receiver)};
}

void carry_out_recent_requests(App& app, RecentRequests requests, Instant now) {
    // The removal runs first, and the deletion then passes its own guard, so a deletion of a path
    // that was just removed is refused.
    if (requests.removal) remove_recent_repository(app, *requests.removal);
    if (!requests.folder_delete) return;
    // Until this build carries out deletions, a started check would hold the
    // operation slot with nothing to take its answer in.
    if (!folder_deletion_available()) {
        set_status(app, std::string(kNotYetProvided));
        return;
    }
    start_folder_delete_check(app, *requests.folder_delete, now);
}

std::string picker_repository_line(const App& app) {
    // A loaded snapshot that is not being reopened shows the name and head. Loading is also shown
    // when nothing is open, there is no path, show-all is off and a remote-check receiver exists.
    if (app.repo.snapshot && !app.repo.opening_repository) return fmt::format("{}   /   {}", app.repo.repo_name, app.repo.snapshot->head);
    if (app.repo.opening_repository) return "加载中";
    if (!app.repo.snapshot && app.repo.repo_path.empty() && !app.recent.show_all_repositories && app.identity.remote_check_rx) return "加载中";
    return "未选择仓库";
}

}  // namespace tovik
