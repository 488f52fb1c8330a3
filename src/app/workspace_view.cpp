/*
 * Draws the selected workspace tab. For the working tree, it splits the area into a file list and
 * a diff pane, and splits the file list into a filter strip, a staged group above an unstaged
 * group, and a commit bar. `show_file_group` draws one group: frame, title, a select-all box
 * (unstaged only), two action buttons and a clipped list of rows through `file_row`, with a
 * context menu on unstaged rows. Widgets do not act on the repository themselves; they write a
 * `FileAction`, and the two groups' actions are merged by `frame_file_action` and carried out once
 * after both groups are drawn. An optional `FileGroupTrace` records what a group drew, with its
 * rectangles, labels and states.
 */
#include "app/workspace_view.hpp"

#include <algorithm>
#include <cfloat>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/about_view.hpp"
#include "app/app.hpp"
#include "app/branch_actions.hpp"
#include "app/branches_view.hpp"
#include "app/discard_dialog_view.hpp"
#include "app/history_actions.hpp"
#include "app/history_view.hpp"
#include "app/hunk_rollback_actions.hpp"
#include "app/settings_view.hpp"
#include "app/worktree_actions.hpp"
#include "branches/branch_types.hpp"
#include "history/history_scope.hpp"
#include "history/history_table_rules.hpp"
#include "settings/settings.hpp"
#include "ui/dialog_text.hpp"
#include "ui/fonts.hpp"
#include "ui/layout.hpp"
#include "ui/painted_widget_rules.hpp"
#include "ui/painted_widgets.hpp"
#include "ui/palette.hpp"
#include "util/text.hpp"
#include "worktree/diff_view.hpp"
#include "worktree/hunk_rollback.hpp"

namespace tovik {

using ui::available_rect;
using ui::claim;
using ui::from_im;
using ui::make_rect;
using ui::to_im;
using ui::tooltip;

namespace {

// The row height is used both by the list clipper and by the Dummy that advances each row, so the
// clipper's arithmetic matches the layout.
constexpr float kRowHeight = 22.0f;
constexpr float kGroupButtonMinWidth = 84.0f;
constexpr float kGroupButtonHeight = 21.0f;
constexpr float kFilterStripHeight = 28.0f;
constexpr float kCommitBarHeight = 32.0f;

// A group's least height: its header, two rows and its frame, so that a
// file can always be seen and clicked.
float group_min_height(float width) { return group_header_height(width, FLT_MAX) + 2.0f * kRowHeight + 2.0f; }

// Reads the last submitted item, so it must follow that item directly.
RectF last_item_rect() { return RectF{from_im(ImGui::GetItemRectMin()), from_im(ImGui::GetItemRectMax())}; }

// Centres the text's box in `rect` and clips to `rect`, so text wider than the rectangle is cut
// rather than drawn outside it.
void centred_text(const RectF& rect, std::string_view text, float points, ImU32 colour) {
    ImFont* font = ui::font_for_size(points);
    const ImVec2 size = font->CalcTextSizeA(points, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    const ImVec2 pos((rect.min.x + rect.max.x - size.x) * 0.5f, (rect.min.y + rect.max.y - size.y) * 0.5f);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(to_im(rect.min), to_im(rect.max), true);
    list->AddText(font, points, pos, colour, text.data(), text.data() + text.size());
    list->PopClipRect();
}

void heading(const char* text) {
    ImGui::PushFont(ui::font_for(ui::TextStyle::Heading));
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
}

// The label is measured without any text after `##`, plus frame padding on both sides, and never
// narrower than `min_width`.
float button_width(const char* label, float min_width) {
    return std::max(min_width, ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x);
}

// A button with white text on a fill of its own.
bool filled_button(const char* label, ImVec2 size, ImU32 fill) {
    // Hover brightens each colour channel by 12%, capped at 1, and holding darkens it by 15%;
    // alpha is kept. For example, a channel of 0.5 becomes 0.56 on hover and 0.425 while held.
    const ImVec4 base = ImGui::ColorConvertU32ToFloat4(fill);
    const ImVec4 hovered(std::min(base.x * 1.12f, 1.0f), std::min(base.y * 1.12f, 1.0f), std::min(base.z * 1.12f, 1.0f),
                         base.w);
    const ImVec4 held(base.x * 0.85f, base.y * 0.85f, base.z * 0.85f, base.w);
    ImGui::PushStyleColor(ImGuiCol_Button, base);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hovered);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, held);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::kWhite));
    const bool clicked = ImGui::Button(label, size);
    // Pops the four colours pushed above, leaving the style stack balanced.
    ImGui::PopStyleColor(4);
    return clicked;
}

// The outlined check box without a label, `side` points square.
bool square_checkbox(const char* id, bool* value, float side) {
    // The vertical frame padding is chosen so that the frame height, font plus twice the padding,
    // equals `side`. For example, side 21 with a 13-point font gives a padding of 4. The padding
    // is clamped at 0 when the font is taller than `side`.
    const float font = ImGui::GetFontSize();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, std::max(0.0f, (side - font) * 0.5f)));
    const bool changed = ui::outlined_checkbox(id, value);
    ImGui::PopStyleVar();
    return changed;
}

// ---- The working tree ----

void show_diff_pane(App& app, const RectF& rect) {
    ui::PanelArea panel = ui::paint_panel_header(rect, "workspace-diff", diff_pane_title(app));
    // A panel that is not visible draws nothing, not even the placeholder.
    if (!panel.visible()) return;
    if (app.worktree.diff_text.empty()) {
        centred_text(panel.rect(), kDiffPlaceholder, 14.0f, ui::kDiffPlaceholderColour);
        return;
    }
    // Rollback buttons appear only when a rollback request can be built for the shown diff, and
    // they are enabled only when `hunk_rollback_enabled` also allows it.
    const bool actions = build_hunk_rollback_request(app).has_value();
    const DiffViewOutput output =
        show_diff_view(app.worktree.diff_text, actions, actions && hunk_rollback_enabled(app), app.worktree.hunk_states);
    // A click only records a request here; the rollback itself is carried out elsewhere.
    if (output.file_rollback_clicked) request_file_rollback(app);
    if (output.clicked_hunk) request_hunk_rollback(app, *output.clicked_hunk);
}

void show_worktree_workspace(App& app, WindowPort& port) {
    // Without a snapshot there is no repository, so only the heading and a notice are drawn.
    if (!app.repo.snapshot) {
        heading(kWorktreeHeading);
        ImGui::TextUnformatted(kWorktreeNoRepository);
        return;
    }
    // The local copy of the shared pointer keeps this snapshot alive for the whole frame, even if
    // `app.repo.snapshot` is replaced while drawing.
    const std::shared_ptr<const RepoSnapshot> snapshot = app.repo.snapshot;
    // A history selection left over from the history tab is cleared while the worktree is shown.
    if (app.history.selected_history_row) reset_history_selection(app);
    if (app.settings.form_remote) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        show_binding_panel(app);
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    const RectF area = available_rect();
    // Claiming the area tells the ImGui layout that the space is used, since everything below is
    // placed at absolute positions.
    claim(area);
    const bool interactive = workspace_interactive(app);
    // A side-by-side split at the saved width ratio; the handle can be dragged only while the
    // workspace is interactive.
    const auto [files, diff] =
        ui::split_handle(area, app.worktree.file_list_width_ratio, false, "workspace-file-width", interactive);
    {
        ui::PanelArea panel = ui::paint_panel_header(files, "workspace-files", "工作区变更");
        if (panel.visible()) show_worktree_panel(app, snapshot);
    }
    show_diff_pane(app, diff);
    // The discard dialog is drawn after both panes.
    show_discard_dialog(app, port);
}

// A band with a top border line; the contents sit inset 7 points horizontally and 5 vertically,
// and nothing is drawn when no height is left.
void show_commit_bar(App& app, const RectF& strip, const std::vector<StatusEntry>& entries) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(to_im(strip.min), to_im(strip.max), ui::kGroupBand);
    list->AddLine(ImVec2(strip.min.x, strip.min.y + 0.5f), ImVec2(strip.max.x, strip.min.y + 0.5f), ui::kGroupBorder, 1.0f);
    const RectF inner = make_rect(strip.min.x + 7.0f, strip.min.y + 5.0f, strip.max.x - 7.0f, strip.max.y - 5.0f);
    if (inner.height() <= 0.0f) return;
    const float centre_y = (inner.min.y + inner.max.y) * 0.5f;
    const float height = ImGui::GetFrameHeight();
    const float width = button_width(kCommitBarButton, 0.0f);
    // The button is right-aligned, and the staged-files text fills the space to its left.
    const float button_x = inner.max.x - width;
    ImGui::SetCursorScreenPos(ImVec2(button_x, centre_y - height * 0.5f));
    // The button only sets the flag that opens the commit box.
    if (filled_button(kCommitBarButton, ImVec2(width, height), ui::kCommitBarFill)) app.worktree.commit_box_open = true;

    const std::string text = staged_ready_text(entries);
    const float text_right = button_x - ImGui::GetStyle().ItemSpacing.x;
    // With no room left of the button, the text is skipped rather than drawn with a negative
    // width.
    if (text_right <= inner.min.x) return;
    const ImVec2 text_size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 pos(inner.min.x, centre_y - text_size.y * 0.5f);
    // The text is cut at `text_right` with an ellipsis when it is too long.
    ImGui::RenderTextEllipsis(list, pos, ImVec2(text_right, pos.y + text_size.y), text_right, text_right, text.c_str(),
                              text.c_str() + text.size(), &text_size);
}

}  // namespace

void show_workspace_panel(App& app, WindowPort& port) {
    switch (app.repo.selected_tab) {
        case WorkspaceTab::Worktree: show_worktree_workspace(app, port); break;
        case WorkspaceTab::History: show_history_tab(app, port); break;
        case WorkspaceTab::Branches: show_branches_body(app); break;
        case WorkspaceTab::Settings: show_configuration_body(app); break;
        case WorkspaceTab::About: ui::show_about_tab(); break;
    }
}

// Sums the same parts that `show_worktree_panel` lays out: the filter strip, two groups at their
// least height, the split handle and the commit bar.
float worktree_panel_min_height(float width) {
    return kFilterStripHeight + 2.0f * group_min_height(width) + kSplitHandleThickness + kCommitBarHeight;
}

void show_worktree_panel(App& app, const std::shared_ptr<const RepoSnapshot>& snapshot, FileGroupTrace* staged_trace,
                         FileGroupTrace* unstaged_trace) {
    // A null snapshot draws nothing and claims no space.
    if (!snapshot) return;
    const bool interactive = workspace_interactive(app);
    const RectF area = available_rect();
    claim(area);
    const float left = area.min.x;
    const float top = area.min.y;
    const float right = area.max.x;
    const float bottom = area.max.y;
    // A first page that came before the status: the changed files are not
    // known yet, and an empty list would say there are none.
    if (!snapshot->status_complete) {
        ImGui::SetCursorScreenPos(ImVec2(left + 8.0f, top + 8.0f));
        ImGui::TextDisabled("%s", kHistoryLoading.data());
        return;
    }

    // Filter strip.
    ImGui::SetCursorScreenPos(ImVec2(left + 6.0f, top + 4.0f));
    ImGui::SetNextItemWidth(std::max(20.0f, right - left - 16.0f));
    ImGui::InputTextWithHint("##worktree-filter", kFilterHint, &app.worktree.worktree_selection.filter);

    // The two groups, staged above unstaged.
    const float groups_bottom = std::max(bottom - kCommitBarHeight, top + kFilterStripHeight);
    const RectF groups = make_rect(left, top + kFilterStripHeight, right, groups_bottom);
    const float group_min = group_min_height(right - left);
    // A stacked split at the saved ratio, where each group keeps at least its least height.
    const auto [upper, lower] = ui::split_handle(groups, app.worktree.worktree_split, true, "worktree-groups",
                                                 interactive, {group_min, group_min});
    // The diff shown is looked up once and given to both groups for their active-row highlight.
    const std::optional<ShownDiff> shown = shown_worktree_diff(app);
    const bool has_head = snapshot->head_oid.has_value();
    WorktreeSelection& selection = app.worktree.worktree_selection;
    // Both groups get the full entry list and pick their own entries by the staged flag. Both
    // share the one filter and the busy state.
    FileAction staged_action = show_file_group(upper, snapshot->entries, snapshot->path, has_head, true,
                                               selection.filter, selection.staged_selected, shown, app.op.busy,
                                               staged_trace);
    FileAction unstaged_action = show_file_group(lower, snapshot->entries, snapshot->path, has_head, false,
                                                 selection.filter, selection.unstaged_selected, shown, app.op.busy,
                                                 unstaged_trace);
    // Both groups draw before any action is carried out, so the whole frame shows the same
    // snapshot. The merge decides what happens if both groups produced an action.
    carry_out_file_action(app, frame_file_action(std::move(staged_action), std::move(unstaged_action)));

    // The commit bar fills the gap between the groups' bottom and the area's bottom.
    show_commit_bar(app, make_rect(left, groups_bottom, right, bottom), snapshot->entries);
}

namespace {

// The group's white frame, its header band and the line under the header.
void paint_group_frame(const RectF& rect, float header_bottom) {
    // Everything is clipped to the group. The border is inset by half a pixel so that its 1-pixel
    // line falls on pixel centres.
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(to_im(rect.min), to_im(rect.max), true);
    list->AddRectFilled(to_im(rect.min), to_im(rect.max), ui::kWhite);
    list->AddRectFilled(to_im(rect.min), ImVec2(rect.max.x, header_bottom), ui::kGroupBand);
    list->AddRect(ImVec2(rect.min.x + 0.5f, rect.min.y + 0.5f), ImVec2(rect.max.x - 0.5f, rect.max.y - 0.5f),
                  ui::kGroupBorder, 0.0f, 0, 1.0f);
    list->AddLine(ImVec2(rect.min.x, header_bottom - 0.5f), ImVec2(rect.max.x, header_bottom - 0.5f), ui::kGroupBorder,
                  1.0f);
    list->PopClipRect();
}

// The unstaged group's select-all box at the header's left; `box_rect` gets
// where it was drawn.
SelectAllBox group_select_all(const RectF& rect, const std::vector<const StatusEntry*>& shown,
                              std::vector<std::string>& selection, bool busy, RectF& box_rect) {
    // The box's ticked and enabled states come from the shown entries and the selection; ticking
    // or unticking applies select-all to the shown entries only.
    const SelectAllBox box = select_all_box(shown, selection, busy);
    ImGui::SetCursorScreenPos(ImVec2(rect.min.x + 6.0f, rect.min.y + 5.0f));
    bool ticked = box.ticked;
    ImGui::BeginDisabled(!box.enabled);
    if (square_checkbox("##select-all", &ticked, 21.0f)) apply_select_all(selection, shown, ticked);
    ImGui::EndDisabled();
    box_rect = last_item_rect();
    if (ImGui::IsItemHovered()) tooltip(kSelectAllHover);
    return box;
}

// What the header's two buttons showed, for the trace.
struct GroupButtons {
    bool selection_enabled = false;
    bool shown_enabled = false;
    RectF selection_rect;
    RectF shown_rect;
};

// The actions strip: the selection button at the right, the shown-entries
// button to its left. A click sets `action`.
GroupButtons group_action_strip(const RectF& strip, const FileGroupTexts& texts, const char* shown_label,
                                const std::vector<const StatusEntry*>& shown, const std::vector<std::string>& selection,
                                bool staged_group, bool busy, FileAction& action) {
    // An index of the selection is built once, so testing each shown entry is a lookup.
    const PathIndex selected_set(selection);
    const bool any_selected_shown = std::any_of(shown.begin(), shown.end(), [&](const StatusEntry* e) {
        return selected_set.contains(e->path);
    });
    GroupButtons buttons;
    // The selection button needs at least one selected path among the shown rows, and the shown
    // button needs at least one shown row; both are off while busy.
    buttons.selection_enabled = !busy && any_selected_shown;
    buttons.shown_enabled = !busy && !shown.empty();
    // A strip too small to hold a child window returns the enable flags with empty rectangles and
    // draws no buttons.
    if (strip.width() < 1.0f || strip.height() < 1.0f) return buttons;
    ImGui::SetCursorScreenPos(to_im(strip.min));
    // The child window clips the buttons to the strip. `EndChild` is called whatever `BeginChild`
    // returns, as ImGui requires.
    if (ImGui::BeginChild("actions", ImVec2(strip.width(), strip.height()), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse)) {
        // The buttons are centred vertically in the strip.
        const float y = strip.min.y + (strip.height() - kGroupButtonHeight) * 0.5f;
        const float selection_width = button_width(texts.selection_button, kGroupButtonMinWidth);
        const float selection_x = strip.max.x - selection_width;
        ImGui::SetCursorScreenPos(ImVec2(selection_x, y));
        ImGui::BeginDisabled(!buttons.selection_enabled);
        if (ImGui::Button(texts.selection_button, ImVec2(selection_width, kGroupButtonHeight))) {
            // The flag stages when clicked in the unstaged group and unstages in the staged group.
            // Here `collect_group_paths` takes the selected shown paths; the shown button below
            // takes all shown paths.
            action = file_action::Stage{collect_group_paths(shown, selection, false), !staged_group};
        }
        ImGui::EndDisabled();
        buttons.selection_rect = last_item_rect();
        const float shown_width = button_width(shown_label, kGroupButtonMinWidth);
        // The shown button sits 6 points left of the selection button.
        ImGui::SetCursorScreenPos(ImVec2(selection_x - 6.0f - shown_width, y));
        ImGui::BeginDisabled(!buttons.shown_enabled);
        if (ImGui::Button(shown_label, ImVec2(shown_width, kGroupButtonHeight))) {
            action = file_action::Stage{collect_group_paths(shown, selection, true), !staged_group};
        }
        ImGui::EndDisabled();
        buttons.shown_rect = last_item_rect();
        if (ImGui::IsItemHovered()) tooltip(kShownButtonHover);
    }
    ImGui::EndChild();
    return buttons;
}

// The group's body: the rows in view through a clipper, or the empty-group
// text when nothing is shown.
void group_body(const RectF& body, const std::vector<const StatusEntry*>& shown, size_t total, bool staged_group,
                const char* group_id, std::vector<std::string>& selection, const std::optional<ShownDiff>& shown_diff,
                bool busy, const std::string& repo_folder, bool has_head, FileAction& action, FileGroupTrace* trace) {
    // A body with less than one point in either dimension draws nothing.
    if (body.height() < 1.0f || body.width() < 1.0f) return;
    ImGui::SetCursorScreenPos(to_im(body.min));
    if (ImGui::BeginChild("body", ImVec2(body.width(), body.height()), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse)) {
        // With no vertical item spacing, each row's Dummy advances exactly `kRowHeight`, which the
        // clipper relies on.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
        if (!shown.empty()) {
            // The outer child has scrolling turned off; this inner child, sized 0 × 0, fills it
            // and does the scrolling.
            if (ImGui::BeginChild("scroll", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NoBackground)) {
                ImGuiListClipper clipper;
                // With a fixed row height, the clipper submits only the rows in view.
                clipper.Begin(static_cast<int>(shown.size()), kRowHeight);
                bool any = false;
                while (clipper.Step()) {
                    const size_t first = static_cast<size_t>(clipper.DisplayStart);
                    const size_t last = static_cast<size_t>(clipper.DisplayEnd);
                    // The clipper may step more than once in a frame. `first_row` and `end_row`
                    // take the smallest start and largest end over the steps, and `any` marks
                    // whether a range has been recorded yet.
                    if (trace && first < last) {
                        trace->first_row = any ? std::min(trace->first_row, first) : first;
                        trace->end_row = any ? std::max(trace->end_row, last) : last;
                        any = true;
                    }
                    file_row(first, last, shown, staged_group, group_id, selection, shown_diff, busy, repo_folder,
                             has_head, action, trace);
                }
                clipper.End();
            }
            ImGui::EndChild();
        } else {
            // The empty-group text depends on `total`, so a filter that hides every file can read
            // differently from a group with no files.
            const char* text = empty_group_text(staged_group, total);
            centred_text(body, text, 12.0f, ui::kEmptyGroupText);
            if (trace) trace->empty_text = text;
        }
        ImGui::PopStyleVar();
    }
    ImGui::EndChild();
}

}  // namespace

FileAction show_file_group(const RectF& rect, const std::vector<StatusEntry>& entries, const std::string& repo_folder,
                           bool has_head, bool staged_group, const std::string& filter,
                           std::vector<std::string>& selection, const std::optional<ShownDiff>& shown_diff, bool busy,
                           FileGroupTrace* trace) {
    FileAction action = file_action::NoAction{};
    const FileGroupTexts texts = file_group_texts(staged_group);
    const std::vector<const StatusEntry*> shown = filter_group_entries(entries, staged_group, filter);
    // Without a filter, or with only whitespace, the total is the shown count; with a filter, it
    // counts every entry in this group.
    const size_t total = trim(filter).empty() ? shown.size()
                                              : static_cast<size_t>(std::count_if(
                                                    entries.begin(), entries.end(),
                                                    [&](const StatusEntry& e) { return in_group(e, staged_group); }));
    // The selection is pruned against the current entries before anything reads it.
    prune_selection(selection, entries, staged_group);

    const float left = rect.min.x;
    const float top = rect.min.y;
    const float right = rect.max.x;
    const float width = rect.width();
    // A narrow group puts the title on its own 26-point line with the buttons below it; a wide
    // group puts the title on the left and a 196-point button strip on the right.
    const bool narrow = width < kGroupNarrowWidth;
    const float header_height = group_header_height(width, rect.height());
    const float header_bottom = top + header_height;
    paint_group_frame(rect, header_bottom);

    const std::string title = group_title_text(staged_group, shown.size(), total, filter);
    // The unstaged title starts at 33 to leave room for the 21-point select-all box placed at 6.
    const RectF title_rect = make_rect(left + (staged_group ? 9.0f : 33.0f), top, narrow ? right - 6.0f : right - 196.0f,
                                       narrow ? top + 26.0f : header_bottom);
    ui::paint_centered_text(title_rect, title);

    ImGui::PushID(texts.id);
    SelectAllBox box;
    RectF box_rect;
    // Only the unstaged group has a select-all box; in the staged group, `box` and `box_rect` stay
    // default.
    if (!staged_group) box = group_select_all(rect, shown, selection, busy, box_rect);

    const RectF strip = narrow ? make_rect(left + 4.0f, top + 26.0f, right - 4.0f, header_bottom - 3.0f)
                               : make_rect(right - 196.0f, top + 4.0f, right - 4.0f, header_bottom - 3.0f);
    const char* shown_label = shown_button_label(staged_group, filter);
    const GroupButtons buttons =
        group_action_strip(strip, texts, shown_label, shown, selection, staged_group, busy, action);

    if (trace) {
        *trace = FileGroupTrace{};
        trace->rect = rect;
        trace->header_height = header_height;
        trace->title = title;
        trace->title_rect = title_rect;
        trace->select_all_shown = !staged_group;
        trace->select_all = box;
        trace->select_all_rect = box_rect;
        trace->selection_button_label = texts.selection_button;
        trace->selection_button_enabled = buttons.selection_enabled;
        trace->selection_button = buttons.selection_rect;
        trace->shown_button_label = shown_label;
        trace->shown_button_enabled = buttons.shown_enabled;
        trace->shown_button = buttons.shown_rect;
        trace->shown_count = shown.size();
    }

    // The body is inset by 1 point so that the rows stay inside the group's border.
    const RectF body = make_rect(left + 1.0f, header_bottom, right - 1.0f, rect.max.y - 1.0f);
    group_body(body, shown, total, staged_group, texts.id, selection, shown_diff, busy, repo_folder, has_head, action,
               trace);
    ImGui::PopID();
    return action;
}

// Draws rows `first` to `last`, with `last` clamped to the row count, one per `kRowHeight`,
// starting at the cursor.
void file_row(size_t first, size_t last, const std::vector<const StatusEntry*>& rows, bool staged_group,
              const char* group_id, std::vector<std::string>& selection, const std::optional<ShownDiff>& shown_diff,
              bool busy, const std::string& repo_folder, bool has_head, FileAction& action, FileGroupTrace* trace) {
    const FileGroupTexts texts = file_group_texts(staged_group);
    ImDrawList* list = ImGui::GetWindowDrawList();
    last = std::min(last, rows.size());
    // The index is rebuilt after each change to the selection, so later rows and the trace see the
    // new state.
    PathIndex selected(selection);
    for (size_t i = first; i < last; ++i) {
        const StatusEntry& entry = *rows[i];
        const ImVec2 row_min = ImGui::GetCursorScreenPos();
        // The width is at least 1, so the row's invisible items never get a zero size.
        const float row_width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
        const RectF row = make_rect(row_min.x, row_min.y, row_min.x + row_width, row_min.y + kRowHeight);
        const bool active = row_is_active(shown_diff, entry.path, staged_group);
        // The active row is the one whose diff is shown; it gets a full-width background.
        if (active) list->AddRectFilled(to_im(row.min), to_im(row.max), ui::kActiveRow);

        // The row's state (its open menu among it) follows the file, not
        // its position in the list.
        ImGui::PushID(group_id);
        // Pushing the group ID as well as the path keeps IDs distinct when the same path appears
        // in both groups.
        ImGui::PushID(entry.path.data(), entry.path.data() + entry.path.size());
        const float inner_left = row.min.x + 5.0f;
        const float inner_right = row.max.x - 5.0f;
        const float centre_y = row.min.y + kRowHeight * 0.5f;
        float x = inner_left;

        bool ticked = selected.contains(entry.path);
        // The box is one frame height square and centred on the row.
        const float box_side = ImGui::GetFrameHeight();
        ImGui::SetCursorScreenPos(ImVec2(x, centre_y - box_side * 0.5f));
        ImGui::BeginDisabled(busy);
        if (square_checkbox("##select", &ticked, box_side)) {
            set_path_selected(selection, entry.path, ticked);
            selected = PathIndex(selection);
        }
        ImGui::EndDisabled();
        const RectF checkbox = last_item_rect();
        // The layout runs checkbox, 6-point gap, 16-point icon, 6-point gap, then the path, which
        // leaves 32 points at the right edge.
        x = checkbox.max.x + 6.0f;

        ui::paint_icon(make_rect(x, centre_y - 8.0f, x + 16.0f, centre_y + 8.0f),
                       worktree_file_icon_kind(entry.kind));
        x += 16.0f + 6.0f;

        const float path_width = std::max(0.0f, inner_right - x - 32.0f);
        ImGui::SetCursorScreenPos(ImVec2(x, centre_y - 10.0f));
        // The path area is a 20-high invisible button that takes the left click.
        const bool primary = ImGui::InvisibleButton("##path", ImVec2(std::max(path_width, 1.0f), 20.0f));
        const bool hovered = ImGui::IsItemHovered();
        const bool secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
        const RectF path_area = last_item_rect();
        // The hover highlight is skipped on the active row, whose background already marks it.
        if (hovered && !active) list->AddRectFilled(to_im(path_area.min), to_im(path_area.max), ui::kHoveredPath, 2.0f);
        // The name is bytes as git printed them; only what is drawn is decoded.
        const std::string shown_name = decode_utf8_lossy(entry.path);
        ui::paint_centered_text(path_area, shown_name);
        if (hovered) tooltip(file_row_hover(entry).c_str());
        // A right click on an unstaged row updates the selection for the context menu before the
        // menu is built, and the index is rebuilt.
        if (!staged_group && secondary) {
            select_for_context_menu(selection, entry.path, busy);
            selected = PathIndex(selection);
        }
        // The context menu exists only in the unstaged group.
        if (!staged_group && ImGui::BeginPopupContextItem("file-menu")) {
            file_context_menu(selection, entry, rows, repo_folder, action, has_head, busy);
            ImGui::EndPopup();
        }
        // A left click on the path shows that file's diff for this group.
        if (primary) action = file_action::SelectDiff{entry.path, staged_group};

        // The row button sits 6 points right of the path area.
        ImGui::SetCursorScreenPos(ImVec2(path_area.max.x + 6.0f, centre_y - 10.0f));
        ImGui::BeginDisabled(busy);
        if (ImGui::Button(texts.row_button, ImVec2(button_width(texts.row_button, 20.0f), 20.0f))) {
            // The row button stages or unstages only this row's path, whatever else is selected.
            action = file_action::Stage{{entry.path}, !staged_group};
        }
        ImGui::EndDisabled();
        const RectF button = last_item_rect();
        if (ImGui::IsItemHovered()) tooltip(texts.row_button_hover);
        ImGui::PopID();
        ImGui::PopID();

        // The cursor returns to the row's start, and a Dummy of exactly one row advances the
        // layout, whatever the widgets above moved it to.
        ImGui::SetCursorScreenPos(row_min);
        ImGui::Dummy(ImVec2(row_width, kRowHeight));
        if (trace) {
            // The trace stores the selection state after any change made on this row during this
            // frame.
            trace->rows.push_back(FileGroupTrace::Row{entry.path, row, checkbox, path_area, button, active,
                                                      selected.contains(entry.path)});
        }
    }
}

void file_context_menu(std::vector<std::string>& selection, const StatusEntry& clicked,
                       const std::vector<const StatusEntry*>& rows, const std::string& repo_folder,
                       FileAction& action, bool has_head, bool busy) {
    // The menu model decides which entries are enabled and which paths a change applies to, from
    // the selection, the clicked entry, whether the file exists on disk and whether HEAD exists.
    const FileMenuModel menu = file_menu_model(selection, clicked, rows, worktree_path_exists(repo_folder, clicked.path),
                                               has_head, busy);
    // A disabled entry can never be chosen, and its hover text appears only when enabled.
    auto entry = [](const char* label, bool enabled, const char* hover) {
        ImGui::BeginDisabled(!enabled);
        const bool chosen = ImGui::Selectable(label);
        ImGui::EndDisabled();
        if (enabled && hover && ImGui::IsItemHovered()) tooltip(hover);
        return chosen;
    };
    auto separator = [] {
        ui::gap(3.0f);
        ImGui::Separator();
        ui::gap(3.0f);
    };
    // Opening the changes always asks for the unstaged diff, because this menu is shown only in
    // the unstaged group.
    if (entry(kMenuOpenChanges, true, nullptr)) action = file_action::SelectDiff{clicked.path, false};
    if (entry(kMenuOpenFile, menu.open_file_enabled, kMenuOpenFileHover)) action = file_action::OpenFile{clicked.path};
    if (entry(kMenuOpenHead, menu.open_head_enabled, kMenuOpenHeadHover)) {
        action = file_action::OpenHeadVersion{clicked.path};
    }
    separator();
    // Discard and stage act on the model's targets, which can be more than the clicked file.
    if (entry(kMenuDiscard, menu.change_enabled, kMenuDiscardHover)) action = file_action::Discard{menu.targets};
    if (entry(kMenuStage, menu.change_enabled, kMenuStageHover)) action = file_action::Stage{menu.targets, true};
    separator();
    // The entry's label comes from the model, and adding to the ignore list applies only to the
    // model's untracked paths.
    if (entry(menu.gitignore_label.c_str(), menu.gitignore_enabled, kMenuGitignoreHover)) {
        action = file_action::AddToGitignore{menu.untracked};
    }
    // With no untracked paths, a disabled note explains why the ignore entry cannot be used.
    if (menu.untracked.empty()) ImGui::TextDisabled("%s", kMenuUntrackedOnly);
    separator();
    if (entry(kMenuReveal, true, nullptr)) action = file_action::RevealInExplorer{clicked.path};
}

}  // namespace tovik
