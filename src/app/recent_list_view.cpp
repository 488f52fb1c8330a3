/*
 * Draws the recent-repository section with ImGui from the model built by build_recent_list, and
 * turns clicks, drags and menu choices into App changes or RecentRequests. show_recent_section
 * draws the header and then, for each row, the name label, the badges, the remove button in
 * management mode, the note and the context menu. It collects each label rectangle in row order.
 * After the loop those rectangles give the drop target, and on mouse release the dragged path held
 * in App is dropped there. Removal and deletion are only recorded in the requests for the caller
 * to carry out.
 */
#include "app/recent_list_view.hpp"

#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/jobs.hpp"
#include "ui/layout.hpp"
#include "ui/painted_widgets.hpp"
#include "ui/palette.hpp"

namespace tovik::ui {

namespace {

constexpr ImU32 to_u32(RgbColour c) { return rgb(c.r, c.g, c.b); }

void weak_wrapped(const std::string& text) {
    // Shows the text wrapped and in the disabled colour. The push and the pop must stay paired.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

// Text drawn twice, a fraction of a point apart, reads as bold.
void strong_label(const char* text) {
    // The position is read before drawing because TextUnformatted moves the cursor. The second
    // copy is drawn 0.6 points to the right.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::PushStyleColor(ImGuiCol_Text, kStrongText);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::GetWindowDrawList()->AddText(ImVec2(pos.x + 0.6f, pos.y), kStrongText, text);
}

void hover_text(const std::string& text, ImGuiHoveredFlags flags = 0) {
    // Empty text shows no tooltip. The flags let disabled buttons still show their hint.
    if (!text.empty() && ImGui::IsItemHovered(flags)) ImGui::SetTooltip("%s", text.c_str());
}

bool toggle_button(const char* label, bool on) {
    // A toggle that is on borrows the active button colour. The push happens only when it is on,
    // so the pop follows the same condition.
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    const bool clicked = ImGui::Button(label);
    if (on) ImGui::PopStyleColor();
    return clicked;
}

// The name label: a selectable of the given size whose text (the folder's
// name, which may hold anything a file name can) is drawn as data, cut
// with an ellipsis at the label's edge.
RecentRowResponse name_label(const RecentRow& row, float label_width, std::string_view repo_path) {
    RecentRowResponse response;
    // The label is drawn as selected when this row is the open repository, including the
    // verbatim-prefix form of its path.
    const bool selected = is_current_repository_row(row.path, repo_path);
    // The selectable carries only a ## id and no visible text, so the name can be drawn separately
    // and clipped.
    response.clicked = ImGui::Selectable("##recent-name", selected, 0, ImVec2(label_width, kInteractHeight));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    response.label = RectF{{min.x, min.y}, {max.x, max.y}};
    response.active = ImGui::IsItemActive();
    // Dragging counts only while the label is held and the left mouse button is dragging.
    response.dragging = response.active && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    const bool hovered = ImGui::IsItemHovered();
    // A right-button release over the label opens this row's menu later in the loop.
    response.right_clicked = hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    const float text_height = ImGui::GetFontSize();
    // Centres the text vertically. For example, a rect from 100 to 124 with a 16-point font gives
    // y 104.
    const float y = (min.y + max.y - text_height) * 0.5f;
    const char* begin = row.display_name.c_str();
    const char* end = begin + row.display_name.size();
    // The name is clipped with an ellipsis 2 points inside the right edge. It is passed as a byte
    // range, so it is never read as a format string.
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(min.x + 2.0f, y), ImVec2(max.x - 2.0f, y + text_height),
                              max.x - 2.0f, max.x - 2.0f, begin, end, nullptr);
    if (hovered) ImGui::SetTooltip("%s", recent_row_hover(row).c_str());
    return response;
}

void public_mark_and_badges(const RecentRow& row) {
    if (row.is_public) {
        // The public mark goes on the name's line, before the badges, which follow in the order
        // recent_row_badges gives.
        ImGui::SameLine();
        // Centred on the row like the name.
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, to_u32(kPublicLabelColour));
        ImGui::TextUnformatted("公开");
        ImGui::PopStyleColor();
    }
    for (const CountBadge& badge : recent_row_badges(row.uncommitted, row.behind, row.ahead)) {
        ImGui::SameLine();
        paint_count_badge(badge.count, to_u32(badge.fill), to_u32(badge.text), badge.hover.c_str());
    }
}

// The context menu's frame: the menu style around the entries, one below
// the other.
bool recent_row_menu_frame(bool idle, bool idle_ignoring_folder_delete, const std::string& path,
                           RecentRequests& requests) {
    // The tighter spacing applies only to the menu and is popped right after, so it does not reach
    // the row.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 4.0f));
    const bool chosen = recent_row_menu(idle, idle_ignoring_folder_delete, path, requests);
    ImGui::PopStyleVar();
    return chosen;
}

}  // namespace

void recent_list_header(App& app) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("最近仓库");
    // The identity controls appear only while an identity is active. In management mode a plain
    // label replaces the show-all toggle and the re-verify button.
    if (active_profile(app.identity.identity_store)) {
        ImGui::SameLine();
        if (app.recent.manage_recent_repositories) {
            ImGui::TextDisabled("全部记录");
        } else {
            if (toggle_button(app.recent.show_all_repositories ? "仅当前身份" : "查看全部", app.recent.show_all_repositories)) {
                app.recent.show_all_repositories = !app.recent.show_all_repositories;
            }
            ImGui::SameLine();
            // Re-verifying here only calls reset_repo_view_caches.
            if (ImGui::Button("重新验证")) reset_repo_view_caches(app);
            hover_text("使用当前身份保存的 HTTPS 凭据重新检测远程访问");
        }
    }
    ImGui::SameLine();
    // The manage toggle is drawn whether or not an identity is active.
    if (toggle_button(app.recent.manage_recent_repositories ? "完成" : "管理", app.recent.manage_recent_repositories)) {
        app.recent.manage_recent_repositories = !app.recent.manage_recent_repositories;
    }
    hover_text("管理最近仓库记录；移除记录会保留磁盘文件");
}

RecentRowResponse recent_repository_item(const RecentRow& row, float label_width, std::string_view repo_path,
                                         bool idle, std::optional<std::string>& removal) {
    const RecentRowResponse response = name_label(row, label_width, repo_path);
    public_mark_and_badges(row);
    ImGui::SameLine();
    // When not idle the button is disabled rather than hidden. Clicking it only records the
    // removal request.
    ImGui::BeginDisabled(!idle);
    if (ImGui::Button("移除", ImVec2(48.0f, kInteractHeight))) removal = row.path;
    ImGui::EndDisabled();
    hover_text("从最近仓库移除记录与身份关联，保留磁盘文件", ImGuiHoveredFlags_AllowWhenDisabled);
    return response;
}

RecentRowResponse recent_repository_item_compact(const RecentRow& row, float label_width,
                                                 std::string_view repo_path) {
    // The compact row has no remove button, matching recent_label_width when management is false.
    const RecentRowResponse response = name_label(row, label_width, repo_path);
    public_mark_and_badges(row);
    return response;
}

bool recent_row_menu(bool idle, bool idle_ignoring_folder_delete, const std::string& path, RecentRequests& requests) {
    bool chosen = false;
    // Removal needs the full idle guard. The delete entry uses the guard that ignores the
    // folder-delete task. Either choice returns true so that the caller closes the popup.
    ImGui::BeginDisabled(!idle);
    if (ImGui::Button("从最近仓库移除（保留文件）")) {
        requests.removal = path;
        chosen = true;
    }
    ImGui::EndDisabled();
    hover_text("只移除 tovik 的最近仓库记录和身份关联，不删除磁盘文件", ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::BeginDisabled(!idle_ignoring_folder_delete);
    if (ImGui::Button("永久删除本地文件夹…")) {
        requests.folder_delete = path;
        chosen = true;
    }
    ImGui::EndDisabled();
    return chosen;
}

std::vector<RectF> show_recent_section(App& app, RecentRequests& requests) {
    recent_list_header(app);
    const RecentListModel model = build_recent_list(app);
    if (model.rows.empty()) weak_wrapped(model.empty_text);

    const bool management = app.recent.manage_recent_repositories;
    const bool idle = recent_rows_idle(app);
    const bool idle_for_menu = recent_rows_idle_ignoring_folder_delete(app);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    std::vector<RectF> labels;
    // labels is filled in row order, so its indices match model.rows for the drop target and for
    // the path used on release.
    labels.reserve(model.rows.size());

    for (size_t i = 0; i < model.rows.size(); ++i) {
        const RecentRow& row = model.rows[i];
        // The heading comes just before the row at split_point. Without a split, split_point
        // equals the row count, so the heading never appears.
        if (model.split && i == model.split_point) {
            gap(8.0f);
            strong_label("其他身份");
        }
        const float width = recent_label_width(ImGui::GetContentRegionAvail().x, row, spacing, management);
        // Using the row index as the ID keeps the shared ## widget id and the popup id separate
        // for each row.
        ImGui::PushID(static_cast<int>(i));
        const RecentRowResponse response =
            management ? recent_repository_item(row, width, app.repo.repo_path, idle, requests.removal)
                       : recent_repository_item_compact(row, width, app.repo.repo_path);
        labels.push_back(response.label);

        // The dragged path is recorded once dragging starts. Comparing first avoids writing it
        // again every frame.
        if (response.dragging && ImGui::IsMouseDown(ImGuiMouseButton_Left) && app.recent.dragged_recent_repo != row.path) {
            app.recent.dragged_recent_repo = row.path;
        }
        if (response.dragging) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

        if (recent_row_note_shown(app, row)) {
            weak_wrapped("  " + row.status_label);
            hover_text(row.binding_hover);
        }

        if (response.right_clicked) ImGui::OpenPopup("##recent-row-menu");
        if (ImGui::BeginPopup("##recent-row-menu")) {
            if (recent_row_menu_frame(idle, idle_for_menu, row.path, requests)) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }

        // A click is ignored while a drag is recorded, so releasing the button after a drag does
        // not open the repository.
        if (response.clicked && !app.recent.dragged_recent_repo) open_recent_repository(app, row.path);
        ImGui::PopID();
    }

    // Where the dragged row would land.
    std::optional<DropTarget> target;
    if (app.recent.dragged_recent_repo) {
        // The visible area is the window's inner clip rect. An invalid mouse position leaves
        // pointer empty, which gives no target.
        const ImRect clip = ImGui::GetCurrentWindow()->InnerClipRect;
        const RectF visible{{clip.Min.x, clip.Min.y}, {clip.Max.x, clip.Max.y}};
        std::optional<Vec2f> pointer;
        if (ImGui::IsMousePosValid()) pointer = Vec2f{ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y};
        target = restrict_drop_to_group(recent_drop_target(labels, pointer, visible), model,
                                        bound_to_other_identity(app, *app.recent.dragged_recent_repo));
        if (target) {
            const auto [from, to] = drop_indicator_line(labels[target->row], target->after);
            ImGui::GetWindowDrawList()->AddLine(to_im(from), to_im(to), to_u32(kDropIndicatorColour), 2.0f);
        }
    }

    // On release, the dragged path is moved out and reset, so the drag always ends. The drop uses
    // this frame's target and the path of that row.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        std::optional<std::string> dragged = std::move(app.recent.dragged_recent_repo);
        app.recent.dragged_recent_repo.reset();
        if (dragged && target) {
            drop_recent_repository(app, *dragged, model.rows[target->row].path, target->after);
        }
    } else if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        // A button that is up without a release this frame clears any drag that is left over.
        app.recent.dragged_recent_repo.reset();
    }
    return labels;
}

}  // namespace tovik::ui
