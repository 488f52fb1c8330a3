/*
 * Draws the two branch lists of the side panel and their context menus with Dear ImGui.
 * rows_in_view lays out only the visible rows through a list clipper. branch_row draws each row as
 * an empty-labelled selectable, with its name and marker painted on the draw list. The show_
 * functions add the hover text, the right-click menu and the click handling. Every row and menu
 * item writes at most one action into the shared `slot`, and a later write in the same frame
 * replaces an earlier one, so the caller reads the slot only after both lists are drawn.
 */
#include "branches/branch_list_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "branches/branch_list_rules.hpp"
#include "ui/palette.hpp"

namespace tovik::ui {

namespace {

// Leaves room for the marker on the left and a matching margin on the right of each name.
constexpr float kRowPadding = 19.0f;
// The marker's centre, measured from the row's left edge inside that padding.
constexpr float kMarkerOffset = 9.0f;

// Branch names may hold "##" or "%": they are drawn as data, never as a
// toolkit label or format.
void row_text(ImDrawList* list, const ImVec2& min, const ImVec2& max, std::string_view text, bool strong) {
    const float height = ImGui::GetTextLineHeight();
    // Centres the line vertically: a row from y 100 to 120 with a 16 px line draws at 102.
    const float y = (min.y + max.y - height) * 0.5f;
    const float left = min.x + kRowPadding;
    // Clamped so a row narrower than twice the padding gives an empty clip box instead of an
    // inverted one.
    const float right = std::max(left, max.x - kRowPadding);
    ImGui::PushStyleColor(ImGuiCol_Text, strong ? kStrongText : ImGui::GetColorU32(ImGuiCol_Text));
    // The text is clipped and ellipsised at `right`. It is passed as a pointer range, so '#' and
    // '%' in a name are never interpreted.
    ImGui::RenderTextEllipsis(list, ImVec2(left, y), ImVec2(right, y + height), right, right, text.data(),
                              text.data() + text.size(), nullptr);
    // Drawn again a fraction of a point over, it reads as bold.
    if (strong) {
        ImGui::RenderTextEllipsis(list, ImVec2(left + 0.6f, y), ImVec2(right + 0.6f, y + height), right + 0.6f,
                                  right + 0.6f, text.data(), text.data() + text.size(), nullptr);
    }
    ImGui::PopStyleColor();
}

void row_marker(ImDrawList* list, const ImVec2& min, const ImVec2& max, bool diamond, bool selected) {
    const ImVec2 c(min.x + kMarkerOffset, (min.y + max.y) * 0.5f);
    const float s = selected ? 5.2f : 3.7f;
    const float width = selected ? 1.8f : 1.4f;
    const ImU32 colour = selected ? kBranchMarkerSelected : kBranchMarker;
    // The selected marker is larger, and clipping to the row keeps it from drawing over
    // neighbouring rows.
    list->PushClipRect(min, max, true);
    if (diamond) {
        const ImVec2 points[4] = {ImVec2(c.x, c.y - s), ImVec2(c.x + s, c.y), ImVec2(c.x, c.y + s), ImVec2(c.x - s, c.y)};
        list->AddPolyline(points, 4, colour, ImDrawFlags_Closed, width);
    } else {
        // A segment count of zero lets ImGui choose the circle's segments from its radius.
        list->AddCircle(c, s, colour, 0, width);
    }
    list->PopClipRect();
}

void hover_text(const std::string& text) {
    // Applies to the item submitted just before the call.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

bool menu_item(std::string_view label, bool enabled) {
    // The label must be null-terminated, as the literal string_view constants passed here are.
    return ImGui::MenuItem(label.data(), nullptr, false, enabled);
}

// A menu entry whose text is a branch name, drawn as data.
bool name_menu_item(const std::string& text, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The width is at least 1 because a zero width would make the selectable span the whole menu.
    // The hidden label relies on the caller's PushID to stay distinct.
    const bool pressed = ImGui::Selectable("##target", false, 0, ImVec2(std::max(size.x, 1.0f), 0.0f));
    // Drawn at the position saved before the selectable, so the name lands on top of the item's
    // background.
    ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
    ImGui::EndDisabled();
    return pressed;
}

// Lays out only the rows in view, so that a list of thousands of branches
// costs what its visible rows cost; the toolkit adds the rows that keyboard
// navigation moves to. The row whose menu (`menu_id`) is open is laid out
// wherever it is, so that its menu stays while the list scrolls.
template <typename Row>
void rows_in_view(const std::vector<std::string>& names, const char* menu_id, Row&& row) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(names.size()));
    // The names are scanned only while some popup is open, so the usual frame pays nothing for
    // this walk.
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
        for (size_t i = 0; i < names.size(); ++i) {
            // Gives the same ID as the row's own PushID(name), since both are computed from the
            // same ID stack.
            const ImGuiID row_id = ImGui::GetID(names[i].data(), names[i].data() + names[i].size());
            // Rebuilds the ID that BeginPopupContextItem(menu_id) gets inside that row: the menu
            // name hashed with the row's ID as seed. Only the first open row found is kept.
            if (ImGui::IsPopupOpen(ImHashStr(menu_id, 0, row_id), ImGuiPopupFlags_AnyPopupLevel)) {
                // Forces the single row [i, i+1) to be laid out even when it is scrolled out of
                // view.
                clipper.ForceDisplayRangeByIndices(static_cast<int>(i), static_cast<int>(i) + 1);
                break;
            }
        }
    }
    while (clipper.Step()) {
        // DisplayStart and DisplayEnd give the rows of this step, including the forced one.
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) row(names[static_cast<size_t>(i)]);
    }
}

}  // namespace

bool branch_row(std::string_view name, bool diamond, bool selected, bool current) {
    // The label serves only as an ID. Height is one text line and width 0 fills the panel.
    // AllowDoubleClick makes the second press of a double-click report as pressed too.
    const bool pressed = ImGui::Selectable("##branch-row", selected, ImGuiSelectableFlags_AllowDoubleClick,
                                           ImVec2(0.0f, ImGui::GetTextLineHeight()));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Drawn after the selectable so the name and marker sit above its highlight.
    row_text(list, min, max, name, current);
    row_marker(list, min, max, diamond, selected);
    return pressed;
}

void show_local_branch_rows(const RepoSnapshot& snapshot, const BranchRowsContext& context, BranchPanelAction& slot) {
    rows_in_view(snapshot.local_branches, "local-branch-menu", [&](const std::string& name) {
        // Compared with the snapshot's head by value; when the head is none of these names, no row
        // is current.
        const bool current = name == snapshot.head;
        // Without a history scope, no row is highlighted.
        const bool selected = context.history_scope &&
                              branch_row_selected(context.history_tab_shown, *context.history_scope,
                                                  HistoryScope::Kind::LocalBranch, name);
        // The row's menu and its double-click follow the branch, not its place.
        ImGui::PushID(name.data(), name.data() + name.size());
        const bool pressed = branch_row(name, false, selected, current);
        // A press counts as double only when the mouse reports a double-click, so keyboard
        // activation is always a single click.
        const bool double_clicked = pressed && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
        hover_text(local_row_hover(name, current));
        // Opens on a right-click of the row just drawn. Its ID lives inside the row's name scope,
        // which is what rows_in_view recomputes.
        if (ImGui::BeginPopupContextItem("local-branch-menu")) {
            show_local_branch_menu(slot, name, current, context.busy, snapshot.remote_branch_oids);
            ImGui::EndPopup();
        }
        ImGui::PopID();
        // The single-click flag excludes the double-click, so one press never yields both actions.
        BranchPanelAction action = local_row_action(name, current, pressed && !double_clicked, double_clicked);
        // An empty action leaves the slot untouched, keeping a menu pick or an earlier row's
        // action from this frame.
        if (!std::holds_alternative<std::monostate>(action)) slot = std::move(action);
    });
}

void show_remote_branch_rows(const std::vector<std::string>& names, const RepoSnapshot& snapshot,
                             const BranchRowsContext& context, BranchPanelAction& slot) {
    rows_in_view(names, "remote-branch-menu", [&](const std::string& name) {
        const bool selected = context.history_scope &&
                              branch_row_selected(context.history_tab_shown, *context.history_scope,
                                                  HistoryScope::Kind::RemoteBranch, name);
        ImGui::PushID(name.data(), name.data() + name.size());
        // Remote-tracking rows always use the diamond marker and are never drawn as current.
        const bool pressed = branch_row(name, true, selected, false);
        const bool double_clicked = pressed && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
        hover_text(remote_row_hover(name));
        if (ImGui::BeginPopupContextItem("remote-branch-menu")) {
            show_remote_branch_menu(slot, name, context.busy, snapshot.upstream);
            ImGui::EndPopup();
        }
        ImGui::PopID();
        BranchPanelAction action = remote_row_action(name, pressed && !double_clicked, double_clicked);
        if (!std::holds_alternative<std::monostate>(action)) slot = std::move(action);
    });
}

void show_local_branch_menu(BranchPanelAction& slot, const std::string& name, bool current, bool busy,
                            const std::map<std::string, std::string>& remote_tips) {
    // Recomputed each frame the menu is open, so the enabled items follow the latest busy flag and
    // remote tips.
    const LocalBranchMenu menu = local_branch_menu(current, busy, remote_tips);
    if (menu_item(kMenuViewCommits, true)) slot = branch_action::ViewCommits{HistoryScope::local(name)};
    if (menu_item(kMenuSwitchLocal, menu.switch_enabled)) slot = branch_action::SwitchBranch{name};
    // The submenu opens even while busy; only its entries are disabled then.
    if (ImGui::BeginMenu(kMenuTrackRemote.data())) {
        if (menu.track_targets.empty()) ImGui::TextUnformatted(kMenuNoRemoteBranches.data());
        for (size_t i = 0; i < menu.track_targets.size(); ++i) {
            // Index IDs keep the entries' identical hidden labels apart.
            ImGui::PushID(static_cast<int>(i));
            // A pick closes the whole menu, not only the submenu.
            if (name_menu_item(menu.track_targets[i], menu.track_targets_enabled)) {
                slot = branch_action::SetUpstream{name, menu.track_targets[i]};
            }
            ImGui::PopID();
        }
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (menu_item(kMenuRenameLocal, menu.rename_enabled)) slot = branch_action::Rename{BranchKind::Local, name};
    // Held in a variable so the hover check below still finds the delete entry as the last item
    // submitted.
    const bool deleted = menu_item(kMenuDeleteLocal, menu.delete_enabled);
    // A disabled item reports no hover without AllowWhenDisabled, and the tooltip appears only
    // when a reason was set.
    if (!menu.delete_enabled && menu.delete_hover && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        // Copied into a std::string because a string_view's data() need not end in a null.
        ImGui::SetTooltip("%s", std::string(*menu.delete_hover).c_str());
    }
    if (deleted) slot = branch_action::Delete{BranchKind::Local, name};
}

void show_remote_branch_menu(BranchPanelAction& slot, const std::string& name, bool busy,
                             const std::optional<std::string>& upstream) {
    const RemoteBranchMenu menu = remote_branch_menu(name, busy, upstream);
    if (menu_item(kMenuViewRemoteCommits, true)) slot = branch_action::ViewCommits{HistoryScope::remote(name)};
    // Checking out, creating and renaming share one flag, so they are enabled exactly while
    // nothing runs.
    if (menu_item(kMenuCheckoutRemote, menu.others_enabled)) slot = branch_action::CheckoutRemote{name};
    if (menu_item(kMenuCreateRemoteFrom, menu.others_enabled)) slot = branch_action::CreateRemoteFrom{name};
    ImGui::Separator();
    if (menu_item(kMenuRenameRemote, menu.others_enabled)) {
        slot = branch_action::Rename{BranchKind::RemoteTracking, name};
    }
    const bool deleted = menu_item(kMenuDeleteRemote, menu.delete_enabled);
    if (!menu.delete_enabled && menu.delete_hover && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", std::string(*menu.delete_hover).c_str());
    }
    if (deleted) slot = branch_action::Delete{BranchKind::RemoteTracking, name};
}

}  // namespace tovik::ui
