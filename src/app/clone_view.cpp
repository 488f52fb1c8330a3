/*
 * Draws the top panel each frame: the picker bar, the clone dialog while
 * app.clone.clone_panel_open is set, then the toolbar. The dialog's form row and chooser row are
 * laid out by WrapRow, which sends a widget to a new line when it would pass the window's content
 * edge. Fields, the checkbox and the combos write straight into app.clone, while the two buttons
 * hand off to start_clone and start_clone_branch_listing. Under the rows come small elided lines:
 * the target preview, a listing error, and then either the clone's progress or the reachability
 * line for the address and the chosen identity.
 */
#include "app/clone_view.hpp"

#include <algorithm>
#include <cfloat>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/app.hpp"
#include "app/clone_actions.hpp"
#include "app/picker_bar_view.hpp"
#include "app/toolbar_view.hpp"
#include "clone/clone_dialog_rules.hpp"
#include "ui/dialog_text.hpp"
#include "ui/elided_text.hpp"
#include "ui/fonts.hpp"
#include "ui/palette.hpp"

namespace tovik::ui {

namespace {

// Point size of the dialog's small lines; small_line also uses it as the least height it reserves
// for a line.
constexpr float kLinePoints = 11.0f;
constexpr float kUrlFieldWidth = 360.0f;
constexpr float kFolderFieldWidth = 280.0f;
constexpr float kBranchComboWidth = 180.0f;
constexpr float kIdentityComboWidth = 190.0f;
constexpr float kProgressBarWidth = 140.0f;

constexpr ImU32 kPreviewColour = rgb(110, 110, 110);
constexpr ImU32 kListingErrorColour = rgb(175, 65, 35);
constexpr ImU32 kReachGrey = rgb(110, 110, 110);
constexpr ImU32 kReachGreen = rgb(32, 118, 62);
constexpr ImU32 kProgressColour = rgb(38, 111, 202);

// Lays widgets out left to right and starts a new line where the next one
// would not fit.
class WrapRow {
public:
    // Call before drawing each widget, passing that widget's width. It measures from the previous
    // item's right edge: an item ending at x=500 with spacing 4 and a 280-wide widget reaches 784,
    // so against a content edge at 760 the widget goes to a new line.
    void next(float width) {
        if (!first_) {
            const float spacing = ImGui::GetStyle().ItemSpacing.x;
            const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
            if (ImGui::GetItemRectMax().x + spacing + width <= right) ImGui::SameLine();
        }
        first_ = false;
    }

private:
    // Set until the first widget, since before it there is no item in this row to measure from.
    bool first_ = true;
};

// The label is measured without the part from "##" on, so the "###" ids below add no width; frame
// padding is added for both sides.
float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

// The desired width is capped at the space left, but is never less than 40: with 300 left, 360
// becomes 300; with 20 left it stays 40 and overflows.
float field_width(float desired) { return std::max(std::min(desired, ImGui::GetContentRegionAvail().x), 40.0f); }

void hover_text(const std::string& text, ImGuiHoveredFlags flags = 0) {
    if (ImGui::IsItemHovered(flags)) ImGui::SetTooltip("%s", text.c_str());
}

// One line in the dialog's small text, cut with an ellipsis at `width`.
void small_line(const std::string& text, ImU32 colour, const std::string* hover, float width) {
    // The width is floored at 1. The Dummy reserves the line's box so layout moves on and the
    // hover test has an item to use; the text itself goes straight onto the draw list at the
    // reserved position.
    ImFont* font = font_for_size(kLinePoints);
    width = std::max(width, 1.0f);
    ImGui::PushFont(font);
    const std::string shown = elide_to_width(text, width);
    ImGui::PopFont();
    const ImVec2 size = font->CalcTextSizeA(kLinePoints, FLT_MAX, 0.0f, shown.c_str());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, std::max(size.y, kLinePoints)));
    ImGui::GetWindowDrawList()->AddText(font, kLinePoints, pos, colour, shown.c_str());
    if (hover) hover_text(*hover);
}

// Uses all the width left on the line.
void small_line(const std::string& text, ImU32 colour, const std::string* hover = nullptr) {
    small_line(text, colour, hover, ImGui::GetContentRegionAvail().x);
}

// The form row: address, parent folder, "开始克隆" and "收起".
void clone_form_row(App& app) {
    WrapRow row;
    row.next(field_width(kUrlFieldWidth));
    ImGui::SetNextItemWidth(field_width(kUrlFieldWidth));
    ImGui::InputTextWithHint("##clone-url", "远程仓库 URL", &app.clone.clone_url_input);
    row.next(field_width(kFolderFieldWidth));
    ImGui::SetNextItemWidth(field_width(kFolderFieldWidth));
    ImGui::InputTextWithHint("##clone-folder", "克隆到的父目录（自动创建仓库文件夹）", &app.clone.clone_folder_input);
    row.next(button_width("开始克隆"));
    ImGui::BeginDisabled(app.op.busy);
    const bool start = ImGui::Button("开始克隆");
    ImGui::EndDisabled();
    // The busy test repeats the disabled state, so a click can never start a second clone while an
    // operation runs.
    if (start && !app.op.busy) start_clone(app);
    row.next(button_width("收起"));
    // Only the open flag is cleared, so the address and folder inputs stay in app.clone for the
    // next opening.
    if (ImGui::Button("收起")) app.clone.clone_panel_open = false;
}

void show_clone_branch_chooser(const std::string& identity_text, const std::vector<IdentityProfile>& rows,
                               App& app) {
    WrapRow row;
    const bool listing = app.clone.clone_branches_loading;
    // The "###" suffix keeps one id whether or not the ellipsis is shown, so the button stays the
    // same item while the listing runs.
    const char* read_label = listing ? "读取分支…###clone-read-branches" : "读取分支###clone-read-branches";
    row.next(button_width(read_label));
    ImGui::BeginDisabled(listing);
    const bool read = ImGui::Button(read_label);
    ImGui::EndDisabled();
    // AllowWhenDisabled keeps the hint visible while the button is disabled during a listing.
    hover_text("从远程读取分支列表；只读取引用，不会改动本地仓库", ImGuiHoveredFlags_AllowWhenDisabled);
    if (read && !listing) start_clone_branch_listing(app);

    row.next(kBranchComboWidth);
    ImGui::SetNextItemWidth(kBranchComboWidth);
    const std::string branch_text = clone_branch_combo_text(app.clone.clone_branch_choice, app.clone.clone_default_branch);
    if (begin_text_combo("##clone-branch", branch_text)) {
        clone_branch_rows(app.clone.clone_branch_choice, app.clone.clone_branches, app.clone.clone_default_branch,
                          app.clone.clone_branches_loading);
        // Unusable branch names come after the choices as disabled text, so they cannot be picked.
        for (const std::string& shown : app.clone.clone_unusable_branches)
            ImGui::TextDisabled("%s", clone_unusable_branch_text(shown).c_str());
        ImGui::EndCombo();
    }

    // A checkbox's width is its square, which is the frame height, plus its label.
    row.next(ImGui::GetFrameHeight() + button_width("浅克隆"));
    ui::outlined_checkbox("浅克隆", &app.clone.clone_shallow);
    hover_text("只下载最新一次提交（--depth 1）；选定分支时只取该分支");

    row.next(kIdentityComboWidth);
    ImGui::SetNextItemWidth(kIdentityComboWidth);
    if (begin_text_combo("##clone-identity", identity_text)) {
        clone_identity_rows(app.clone.clone_identity_choice, rows);
        ImGui::EndCombo();
    }
    hover_text("只影响本次克隆，不会切换工具栏和侧栏的启用身份");
}

void show_clone_dialog(App& app) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // The rows are copies, made afresh each frame from the identity list.
    const std::vector<IdentityProfile> rows = app.identity.identity_profiles;
    const std::string identity_text =
        clone_identity_combo_text(app.clone.clone_identity_choice, rows, app.identity.identity_store);

    clone_form_row(app);
    show_clone_branch_chooser(identity_text, rows, app);

    // The preview appears only when clone_preview_target gives a folder; the full path is also the
    // tooltip, since the line may be elided.
    if (const std::optional<std::string> target = clone_preview_target(
            app.clone.clone_url_input, app.clone.clone_folder_input, app.clone.clone_branch_choice)) {
        small_line(fmt::format("将创建文件夹：{}", *target), kPreviewColour, &*target);
    }
    if (app.clone.clone_branches_message) {
        small_line(fmt::format("读取分支失败：{}", *app.clone.clone_branches_message), kListingErrorColour,
                   &*app.clone.clone_branches_message);
    }
    // Progress takes the place of the reachability line only while an operation is busy and
    // progress text exists. Otherwise the line is worked out from the address and the identity the
    // dialog stands for, and it turns green when that identity covers the address.
    if (app.clone.clone_progress_text && app.op.busy) {
        show_clone_progress(app.clone.clone_progress_text->text, app.clone.clone_progress_text->fraction);
    } else {
        const ReachabilityLine line = clone_reachability_line(app.clone.clone_url_input, clone_panel_identity(app));
        small_line(line.text, line.covered ? kReachGreen : kReachGrey);
    }
}

}  // namespace

// An empty choice means the remote's default branch. Each row's id is pushed by its index, so
// names that display the same text still stay separate items. The hint shows only when the list is
// empty and no listing is running.
void clone_branch_rows(std::optional<std::string>& choice, const std::vector<std::string>& branches,
                       const std::optional<std::string>& default_branch, bool listing_running) {
    if (ImGui::Selectable("使用远程默认分支", !choice)) choice.reset();
    for (size_t i = 0; i < branches.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const std::string text = clone_branch_entry_text(branches[i], default_branch);
        if (text_selectable("##branch", text, choice && *choice == branches[i])) choice = branches[i];
        ImGui::PopID();
    }
    if (branches.empty() && !listing_running) ImGui::TextDisabled("先点“读取分支”获取列表");
}

// The choice holds a profile id, and picking the first row resets it to follow the active
// identity. Ids are pushed from the profile id, and each row's tooltip shows its name and email.
void clone_identity_rows(std::optional<std::string>& choice, const std::vector<IdentityProfile>& rows) {
    if (ImGui::Selectable("跟随当前启用身份", !choice)) choice.reset();
    if (rows.empty()) {
        ImGui::TextDisabled("尚未保存任何身份");
        return;
    }
    for (const IdentityProfile& row : rows) {
        ImGui::PushID(row.id.c_str());
        if (text_selectable("##identity", row.label, choice && *choice == row.id)) choice = row.id;
        hover_text(fmt::format("{} <{}>", row.name, row.email));
        ImGui::PopID();
    }
}

void show_clone_progress(const std::string& text, std::optional<float> fraction) {
    const std::string label = fmt::format("克隆中 · {}", text);
    float width = ImGui::GetContentRegionAvail().x;
    // When a fraction is known, the bar's width and one spacing are kept free to the label's
    // right.
    if (fraction) width -= kProgressBarWidth + ImGui::GetStyle().ItemSpacing.x;
    const float natural = font_for_size(kLinePoints)->CalcTextSizeA(kLinePoints, FLT_MAX, 0.0f, label.c_str()).x;
    // The label's width is capped at its natural width plus 2, so a short label does not stretch
    // and SameLine puts the bar right after it.
    small_line(label, kProgressColour, nullptr, std::min(width, natural + 2.0f));
    if (!fraction) return;
    ImGui::SameLine();
    // Only the bar's fill is clamped to the range 0 to 1; the percentage text is formatted from
    // the raw fraction, so 1.2 fills the bar while the text comes from 1.2.
    const float shown = std::clamp(*fraction, 0.0f, 1.0f);
    const std::string percent = clone_progress_percent_text(*fraction);
    ImGui::ProgressBar(shown, ImVec2(kProgressBarWidth, 0.0f), percent.c_str());
}

void show_top_panel(App& app, WindowPort& port) {
    // Horizontal item spacing is 4 across the whole panel; the matching pop is at its end.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, ImGui::GetStyle().ItemSpacing.y));
    repository_picker_bar(app);
    if (app.clone.clone_panel_open) show_clone_dialog(app);
    ImGui::Dummy(ImVec2(0.0f, 3.0f));
    ImGui::Separator();
    // The toolbar's width is judged after the dialog is drawn, from the width still available.
    const bool wide = ImGui::GetContentRegionAvail().x >= kToolbarWideWidth;
    toolbar_row(app, port, wide);
    // A narrow panel puts the automatic-fetch row on a line of its own.
    if (!wide) toggle_auto_fetch(app);
    ImGui::PopStyleVar();
}

}  // namespace tovik::ui
