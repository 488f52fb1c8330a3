/*
 * Builds the commit box: the content is drawn inside a modal window placed and closed by
 * host_commit_box. The box's centre lives in app.worktree.commit_box_pos; while it is empty, the
 * box is centred on the chrome screen rect, and dragging the title strip writes an explicit
 * centre. The close button, the manage-identity button and the modal's own close request all clear
 * commit_box_open, the stored centre and the composition flag, and every frame the box is closed
 * clears the last two as well. The message editor carries the input-method composition flag across
 * frames in per-context memory, so an Enter that confirms a candidate does not also insert a line
 * break.
 */
#include "app/commit_box_view.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/app.hpp"
#include "app/identity_actions.hpp"
#include "app/workspace_view.hpp"
#include "app/worktree_actions.hpp"
#include "ui/context_memory.hpp"
#include "ui/elided_text.hpp"
#include "ui/fonts.hpp"
#include "ui/layout.hpp"
#include "ui/modal_host.hpp"
#include "ui/painted_widgets.hpp"
#include "ui/palette.hpp"
#include "worktree/commit_job.hpp"
#include "worktree/worktree.hpp"

namespace tovik {

namespace {

// The title strip's height; the title is centred in it and the close button sits inside it.
constexpr float kTitleStripHeight = 30.0f;
constexpr float kCloseButtonSide = 26.0f;
constexpr float kEditorHeight = 105.0f;

// Set while an input-method composition runs in the message editor; kept in
// the toolkit's per-context memory under a fixed id of its own.
bool& ime_composing() { return ui::context_value<bool>(ImHashStr("tovik-commit-box-ime-composing")); }

// The chrome rect's midpoint; for a rect from (0,0) to (1280,800) it is (640,400). It serves as
// the centre while no position is stored.
Vec2f screen_centre() {
    const RectF screen = ui::chrome_screen_rect();
    return Vec2f{(screen.min.x + screen.max.x) * 0.5f, (screen.min.y + screen.max.y) * 0.5f};
}

// Draws text in the disabled colour without disabling any item.
void weak_text(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

void title_row(App& app, bool& close, float width) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The drag strip leaves the close button's square to the button.
    ImGui::InvisibleButton("##commit-box-drag", ImVec2(std::max(width - kCloseButtonSide, 1.0f), kTitleStripHeight));
    // The press itself moves nothing: the pointer may have jumped to it.
    if (ImGui::IsItemActive() && !ImGui::IsItemActivated()) {
        // The stored value is the box's centre, so a drag adds the mouse delta to it. The first
        // drag starts from the screen centre: (640,400) moved by (5,-3) becomes (645,397).
        const ImVec2 delta = ImGui::GetIO().MouseDelta;
        if (delta.x != 0.0f || delta.y != 0.0f) {
            const Vec2f base = app.worktree.commit_box_pos ? Vec2f{app.worktree.commit_box_pos->x, app.worktree.commit_box_pos->y} : screen_centre();
            app.worktree.commit_box_pos = Point{base.x + delta.x, base.y + delta.y};
        }
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The title is vertically centred in the strip: with a 16-point heading it starts 7 below the
    // strip's top.
    const float heading = ui::text_style_points(ui::TextStyle::Heading);
    list->AddText(ui::font_for(ui::TextStyle::Heading), heading,
                  ImVec2(origin.x + 2.0f, origin.y + (kTitleStripHeight - heading) * 0.5f),
                  ImGui::GetColorU32(ImGuiCol_Text), kCommitBoxTitle);

    // The close button is placed 2 below the strip's top, in the square at the right edge that the
    // drag strip left free. It is drawn blank, and two lines inset 7 from its corners then draw
    // the cross on top of it.
    ImGui::SetCursorScreenPos(ImVec2(origin.x + width - kCloseButtonSide, origin.y + 2.0f));
    if (ImGui::Button("##commit-box-close", ImVec2(kCloseButtonSide, kCloseButtonSide))) close = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("关闭提交框");
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    const ImU32 cross = ImGui::GetColorU32(ImGuiCol_Text);
    list->AddLine(ImVec2(a.x + 7.0f, a.y + 7.0f), ImVec2(b.x - 7.0f, b.y - 7.0f), cross, 1.6f);
    list->AddLine(ImVec2(b.x - 7.0f, a.y + 7.0f), ImVec2(a.x + 7.0f, b.y - 7.0f), cross, 1.6f);
    // The cursor returns below the strip, and the zero-height Dummy makes the content at least
    // `width` wide.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + kTitleStripHeight));
    ImGui::Dummy(ImVec2(width, 0.0f));
}

// The row is marked when its id matches the store's active id. Picking a row calls
// activate_identity with its index, and the index is also the row's id.
void commit_identity_item(App& app, size_t index) {
    const IdentityProfile& profile = app.identity.identity_profiles[index];
    const bool selected = app.identity.identity_store.active_id && *app.identity.identity_store.active_id == profile.id;
    ImGui::PushID(static_cast<int>(index));
    if (ui::text_selectable("##identity", profile.label, selected)) activate_identity(app, index);
    ImGui::PopID();
}

void commit_identity_row(App& app, bool& close) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("提交身份");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220.0f);
    if (ui::begin_text_combo("##commit-identity", commit_identity_text(app.identity.identity_store))) {
        for (size_t i = 0; i < app.identity.identity_profiles.size(); ++i) commit_identity_item(app, i);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    // The button switches the workspace to the Settings tab and asks the box to close.
    if (ImGui::Button("管理身份")) {
        app.repo.selected_tab = WorkspaceTab::Settings;
        close = true;
    }
}

// As a character filter, a return of 1 discards the character, so only line breaks are refused.
int refuse_line_break(ImGuiInputTextCallbackData* data) { return data->EventChar == '\n' ? 1 : 0; }

// The window's composition events as the editor's rule reads them.
std::vector<ImeEvent> composition_events(const std::vector<ImeInputEvent>& events) {
    // Each window event maps to exactly one editor event: Start becomes Enabled and End becomes
    // Disabled, both with no text, while Preedit and Commit carry their text.
    std::vector<ImeEvent> out;
    for (const ImeInputEvent& e : events) {
        switch (e.kind) {
            case ImeInputEvent::Kind::Start: out.push_back({ImeEvent::Kind::Enabled, {}}); break;
            case ImeInputEvent::Kind::Preedit: out.push_back({ImeEvent::Kind::Preedit, e.text}); break;
            case ImeInputEvent::Kind::Commit: out.push_back({ImeEvent::Kind::Commit, e.text}); break;
            case ImeInputEvent::Kind::End: out.push_back({ImeEvent::Kind::Disabled, {}}); break;
        }
    }
    return out;
}

void message_editor(App& app, float width, const std::vector<ImeInputEvent>& ime) {
    // The Enter that confirms an input-method candidate must not also break
    // the line. Where the window reports no composition (GLFW on X11) the
    // flag stays as the frame left it.
    const ImeStep step = advance_ime_composing(ime_composing(), composition_events(ime));
    // The advanced flag is stored before the editor is drawn, so the next frame starts from it.
    // The character filter is attached only in frames where Enter must be suppressed.
    ime_composing() = step.composing;
    const ImGuiInputTextFlags flags = step.suppress_enter ? ImGuiInputTextFlags_CallbackCharFilter : 0;
    ImGui::InputTextMultiline("##commit-message", &app.worktree.commit_message, ImVec2(width, kEditorHeight), flags,
                              step.suppress_enter ? refuse_line_break : nullptr);
    // The placeholder is drawn over the empty editor at the frame padding's offset, straight onto
    // the draw list, so it takes no layout space.
    if (app.worktree.commit_message.empty()) {
        const ImVec2 at = ImGui::GetItemRectMin();
        const ImVec2 padding = ImGui::GetStyle().FramePadding;
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + padding.x, at.y + padding.y),
                                            ImGui::GetColorU32(ImGuiCol_TextDisabled), "填写本次提交的说明…");
    }
}

// The button row: the commit button, whose click starts the commit job, the
// spinner while an operation runs, and the hint when nothing is staged.
void commit_button_row(App& app, const std::vector<std::string>& staged_paths) {
    // commit_button_enabled decides from the busy flag, the staged paths, the message and the
    // identity store. The button is at least 165 wide and 30 tall.
    const bool enabled = commit_button_enabled(app.op.busy, staged_paths, app.worktree.commit_message, app.identity.identity_store);
    const char* label = "提交全部已暂存文件";
    const float width = std::max(165.0f, ImGui::CalcTextSize(label).x + 2.0f * ImGui::GetStyle().FramePadding.x);
    const float row_top = ImGui::GetCursorPosY();
    ImGui::BeginDisabled(!enabled);
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::ColorConvertU32ToFloat4(ui::kCommitButtonFill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::commit_button_hovered());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui::commit_button_active());
    ImGui::PushStyleColor(ImGuiCol_Text, ui::button_text_white());
    const bool clicked = ImGui::Button(label, ImVec2(width, 30.0f));
    ImGui::PopStyleColor(4);
    ImGui::EndDisabled();
    if (clicked) start_commit_job(app);
    if (app.op.busy) {
        ImGui::SameLine();
        // The 18-pixel spinner is centred in the 30-pixel row, so it starts (30 - 18) / 2 = 6
        // below the row's top; the hint below is centred the same way using the text line height.
        ImGui::SetCursorPosY(row_top + (30.0f - 18.0f) * 0.5f);
        ui::spinner(18.0f);
    }
    if (staged_paths.empty()) {
        ImGui::SameLine();
        ImGui::SetCursorPosY(row_top + (30.0f - ImGui::GetTextLineHeight()) * 0.5f);
        weak_text(kCommitBoxNoStaged);
    }
}

}  // namespace

void show_commit_box(App& app, bool& close, const std::vector<std::string>& staged_paths,
                     const std::vector<ImeInputEvent>& ime) {
    const RectF screen = ui::chrome_screen_rect();
    // The box's width comes from the chrome rect's horizontal extent, and the title row and the
    // editor both use it.
    const float width = commit_box_width(screen.min.x, screen.max.x);
    title_row(app, close, width);
    ImGui::Separator();
    ImGui::TextUnformatted(fmt::format("提交 {} 个已暂存文件", staged_paths.size()).c_str());
    weak_text("只提交已暂存的内容，未暂存修改会保留在工作区。");
    ui::gap(10.0f);
    commit_identity_row(app, close);
    // When commit_identity_line gives no line, a warning in the no-identity colour appears in its
    // place.
    if (const std::optional<std::string> line = commit_identity_line(app.identity.identity_store)) {
        weak_text(*line);
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::kNoIdentityColour));
        ImGui::TextUnformatted(kCommitBoxNoIdentity);
        ImGui::PopStyleColor();
    }
    ui::gap(8.0f);
    message_editor(app, width, ime);
    ui::gap(8.0f);
    commit_button_row(app, staged_paths);
}

void host_commit_box(App& app, WindowPort& port) {
    // While the box is closed, each frame forgets the centre and the composition flag, so the next
    // opening starts centred with no composition running.
    if (!app.worktree.commit_box_open) {
        app.worktree.commit_box_pos.reset();
        ime_composing() = false;
        return;
    }
    // The staged list is built once, before the modal runs, from the current snapshot.
    const std::vector<std::string> staged = staged_path_list(app.current_snapshot());
    // The centre passed to the modal is taken before this frame's drag. A drag during the frame
    // changes commit_box_pos, which is why it is compared with `before` below.
    const Vec2f centre = app.worktree.commit_box_pos ? Vec2f{app.worktree.commit_box_pos->x, app.worktree.commit_box_pos->y} : screen_centre();
    const std::optional<Point> before = app.worktree.commit_box_pos;
    bool close = false;
    const ui::ModalOutcome outcome =
        ui::host_modal_dialog(port, "commit-box", ui::ModalPlacement::centred_at(centre),
                              [&](ui::ModalFlags&) { show_commit_box(app, close, staged, port.ime_events()); });
    if (close || outcome.should_close) {
        app.worktree.commit_box_open = false;
        app.worktree.commit_box_pos.reset();
        ime_composing() = false;
        return;
    }
    // A move is either a position that appeared or vanished, or a coordinate that changed. Because
    // the modal was placed with the old centre, an immediate repaint is requested so the box shows
    // at its new place without waiting for more input.
    const bool moved = app.worktree.commit_box_pos.has_value() != before.has_value() ||
                       (before && (before->x != app.worktree.commit_box_pos->x || before->y != app.worktree.commit_box_pos->y));
    if (moved) port.request_repaint_after(std::chrono::milliseconds(0));
}

}  // namespace tovik
