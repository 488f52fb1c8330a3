#pragma once
// Drawing of the recent-repository section of the side panel: its header
// row, one row per repository (compact, or with the remove button in
// management mode), the row's context menu, and the section itself with
// the open-on-click, the drag that reorders and the drop indicator.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/recent_list.hpp"
#include "ui/window_port.hpp"

namespace tovik {
struct App;
}

namespace tovik::ui {

// What the side panel needs to know about a row's name label.
struct RecentRowResponse {
    RectF label;
    bool clicked = false;        // released on the label after a press on it
    bool right_clicked = false;  // asks for the context menu
    bool active = false;         // held with the primary button
    bool dragging = false;       // held and moved past the drag threshold
};

// "最近仓库", the identity toggles and re-verification, "管理"/"完成".
void recent_list_header(App& app);

// One row: the name label (selected for the open repository) with its
// hover text, "公开", the count badges; in management mode also "移除",
// enabled when `idle`, which writes the path into `removal`.
RecentRowResponse recent_repository_item(const RecentRow& row, float label_width, std::string_view repo_path,
                                         bool idle, std::optional<std::string>& removal);
RecentRowResponse recent_repository_item_compact(const RecentRow& row, float label_width,
                                                 std::string_view repo_path);

// The content of a row's context menu. Returns whether an entry was chosen
// (the menu then closes).
bool recent_row_menu(bool idle, bool idle_ignoring_folder_delete, const std::string& path, RecentRequests& requests);

// The whole section: header, rows, the "其他身份" group, context menus,
// clicks, dragging and dropping. Requests are left in `requests`. Returns
// the rows' name labels as drawn, in list order.
std::vector<RectF> show_recent_section(App& app, RecentRequests& requests);

}  // namespace tovik::ui
