/*
 * Draws the history tab each frame: a summary row, the filter row and any failure line, then a
 * commit table pane above a split holding a file panel and a diff pane. show_history_tab refreshes
 * the view cache from the snapshot, scope, filter text and remote flag. It lays out graph lanes
 * for the first screen and passes the table a HistoryTableInput. The table's output goes to
 * apply_history_table_output before the lower panes are drawn, so they see this frame's selection.
 * The file panel shows the selected commit's details, or the working-tree panel when no history
 * row is selected; clicks in the details start commit diff loads that fill the diff pane.
 */
#include "app/history_view.hpp"

#include <algorithm>
#include <cfloat>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/diff_jobs.hpp"
#include "app/discard_dialog_view.hpp"
#include "app/history_actions.hpp"
#include "app/hunk_rollback_actions.hpp"
#include "app/workspace_view.hpp"
#include "app/worktree_actions.hpp"
#include "history/history_graph.hpp"
#include "history/history_table_rules.hpp"
#include "history/history_table_view.hpp"
#include "ui/context_memory.hpp"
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
using ui::make_rect;
using ui::to_im;
using ui::tooltip;

namespace {

constexpr ImU32 kSummaryWarning = ui::rgb(155, 77, 9);

// A label drawn twice, a little apart: the font set has no bold face.
void bold_label(const char* text) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(text);
    // Reserves the label's size in the layout; both copies are drawn straight onto the draw list
    // and take no layout space of their own, so the second copy overhangs the reserved box by 0.7
    // points.
    ImGui::Dummy(size);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    list->AddText(pos, colour, text);
    list->AddText(ImVec2(pos.x + 0.7f, pos.y), colour, text);
}

void centred_text(const RectF& rect, std::string_view text, float points, ImU32 colour) {
    ImFont* font = ui::font_for_size(points);
    const ImVec2 size = font->CalcTextSizeA(points, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    // Centres the measured text on both axes, e.g. a rect from x 0 to 200 and a text 80 wide puts
    // it at x (0 + 200 - 80) / 2 = 60.
    const ImVec2 pos((rect.min.x + rect.max.x - size.x) * 0.5f, (rect.min.y + rect.max.y - size.y) * 0.5f);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The clip rect, intersected with the current one, keeps text wider than the rect from
    // spilling into neighbouring panes.
    list->PushClipRect(to_im(rect.min), to_im(rect.max), true);
    list->AddText(font, points, pos, colour, text.data(), text.data() + text.size());
    list->PopClipRect();
}

// One row as wide as the tab and as high as an interactive widget.
void summary_row(const HistoryScope& scope, const RepoSnapshot& snapshot) {
    // Aligns the text baseline with framed widgets so the row is as high as the filter controls
    // beside it.
    ImGui::AlignTextToFramePadding();
    bold_label("提交图谱");
    ImGui::SameLine();
    ImGui::TextUnformatted(history_summary_text(scope, snapshot).c_str());
    // The warning label appears only when the snapshot reports one; the tooltip follows hovering
    // over that label alone, since IsItemHovered checks the last item.
    if (const std::optional<SummaryWarning> warning = history_summary_warning(snapshot)) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kSummaryWarning));
        ImGui::TextUnformatted(warning->label.c_str());
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered()) tooltip(warning->tooltip);
    }
}

// Why the history is not whole, in full: the rows below are all git gave.
void history_failure_row(const RepoSnapshot& snapshot) {
    const std::optional<std::string> line = history_failure_line(snapshot);
    // With no failure the row takes no space at all.
    if (!line) return;
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::kDangerColour));
    // A wrap position of 0 wraps at the window's right edge, so a long message spans several lines
    // instead of being cut off.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(line->c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// One row of the details panel: the full available width, `height` points.
RectF details_row(float height) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Kept at least 1 point wide because the invisible buttons built on these rows need a non-zero
    // size. The rect does not move the cursor: the caller must submit an item of the same size.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    return make_rect(pos.x, pos.y, pos.x + width, pos.y + height);
}

void loading_spinner() {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Reserves the spinner's 24×24 box; the arc is drawn around its centre without taking layout
    // space.
    ImGui::Dummy(ImVec2(24.0f, 24.0f));
    const ImVec2 centre(pos.x + 12.0f, pos.y + 12.0f);
    // The arc's start angle advances 6 radians per second and the arc spans 4.5 radians, leaving a
    // gap that makes the rotation visible.
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PathArcTo(centre, 8.0f, start, start + 4.5f, 24);
    list->PathStroke(ui::kHistoryAccent, 0, 2.0f);
}

}  // namespace

void show_commit_details(App& app, const RepoSnapshot& snapshot) {
    // Zero vertical spacing makes every row exactly kHistoryRowHeight tall, which the list clipper
    // below relies on. Each return path must pop this style var.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    const std::optional<size_t> selected = app.history.selected_history_row;
    // A missing selection, or an index beyond a snapshot that has since shrunk, draws nothing.
    if (!selected || *selected >= snapshot.commits.size()) {
        ImGui::PopStyleVar();
        return;
    }
    const CommitRef commit = snapshot.commits[*selected];
    // The hash is taken once here because the diff loads after the list still need it.
    const std::string id = commit.hash();
    for (const std::string& line : commit_detail_lines(commit)) {
        const RectF row = details_row(kHistoryRowHeight);
        // Each line's address is distinct within the vector, so the buttons get distinct IDs even
        // when two lines read the same.
        ImGui::PushID(&line);
        // The invisible button makes the row an item, so the hover check below has something to
        // test; paint_text creates no item.
        ImGui::InvisibleButton("##detail", ImVec2(row.width(), row.height()));
        ImGui::PopID();
        ui::paint_text(row, line, ui::kHistoryText, ui::FontFamily::Proportional);
        if (ImGui::IsItemHovered()) tooltip(line);
    }
    ImGui::Separator();
    // While the file list loads, only the spinner and its text are shown, with no list and no
    // whole-commit button.
    if (app.history.commit_files_loading) {
        ImGui::PopStyleVar();
        loading_spinner();
        ImGui::TextUnformatted(kCommitFilesLoading);
        return;
    }

    ImDrawList* list = ImGui::GetWindowDrawList();
    const std::vector<CommitFileEntry>& files = app.history.commit_files;
    {
        // A 23-point band summarising the file list; the Dummy advances the cursor past it.
        const RectF row = details_row(23.0f);
        ImGui::Dummy(ImVec2(row.width(), row.height()));
        list->AddRectFilled(to_im(row.min), to_im(row.max), ui::kHistoryHeaderBand);
        list->AddLine(ImVec2(row.min.x, row.max.y - 0.5f), ImVec2(row.max.x, row.max.y - 0.5f), ui::kHistoryHeaderLine,
                      1.0f);
        ui::paint_text(row, commit_files_summary(files), ui::kHistoryText, ui::FontFamily::Proportional);
    }

    // The clicked path is only recorded inside the loop and acted on after the button, once the
    // list is drawn.
    std::optional<std::string> clicked;
    ImGuiListClipper clipper;
    // Only the rows in view are submitted; the clipper's row height matches the real rows only
    // because vertical spacing is zero.
    clipper.Begin(static_cast<int>(files.size()), kHistoryRowHeight);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const CommitFileEntry& file = files[static_cast<size_t>(i)];
            const RectF row = details_row(kHistoryRowHeight);
            // The ID is built from the path bytes, so a row keeps its ID as the list scrolls.
            ImGui::PushID(file.path.data(), file.path.data() + file.path.size());
            if (ImGui::InvisibleButton("##file", ImVec2(row.width(), row.height()))) clicked = file.path;
            ImGui::PopID();
            const bool hovered = ImGui::IsItemHovered();
            // The row of the file whose diff is shown gets the accent fill and white text;
            // otherwise a hovered row gets the band colour.
            const bool current = app.worktree.diff_path == file.path;
            if (current) {
                list->AddRectFilled(to_im(row.min), to_im(row.max), ui::kHistoryAccent);
            } else if (hovered) {
                list->AddRectFilled(to_im(row.min), to_im(row.max), ui::kHistoryHeaderBand);
            }
            const float centre = (row.min.y + row.max.y) * 0.5f;
            ui::paint_icon(make_rect(row.min.x + 4.0f, centre - 8.0f, row.min.x + 20.0f, centre + 8.0f),
                           commit_file_kind(file.status).icon);
            // The counts column starts 85 points before the right edge but never less than 40
            // points from the left, e.g. a row from 0 to 100 gives max(15, 40) = 40.
            const float counts_left = std::max(row.max.x - 85.0f, row.min.x + 40.0f);
            const ImU32 text = current ? ui::kWhite : ui::kHistoryText;
            ui::paint_text(make_rect(row.min.x + 24.0f, row.min.y, counts_left, row.max.y),
                           decode_utf8_lossy(file.path), text, ui::FontFamily::Proportional);
            ui::paint_text(make_rect(counts_left, row.min.y, row.max.x, row.max.y), commit_file_count_text(file), text,
                           ui::FontFamily::Monospace);
            if (hovered) tooltip(commit_file_hover(file));
        }
    }
    clipper.End();
    // Popped after the list so the button below uses normal spacing.
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    if (ImGui::Button(kWholeCommitButton)) {
        // Clearing the path removes the row highlight and switches the diff title to the whole
        // commit before that diff loads.
        app.worktree.diff_path.reset();
        load_commit_diff_async(app, id, std::nullopt);
    }
    if (clicked) {
        // The path is set before the load so the highlight and the title follow the click at once.
        app.worktree.diff_path = *clicked;
        load_commit_diff_async(app, id, *clicked);
    }
}

namespace {

std::string history_diff_title(const App& app) {
    const auto& wt = app.worktree;
    // With a history row selected the title names the commit diff; otherwise it names the
    // working-tree diff, staged or unstaged by diff_staged, or generic when no path is set.
    if (app.history.selected_history_row) {
        return fmt::format("{}  ·  {}", "提交差异", wt.diff_path ? decode_utf8_lossy(*wt.diff_path) : "整个提交");
    }
    const char* kind = !wt.diff_path ? "代码差异" : wt.diff_staged ? "已暂存差异" : "未暂存差异";
    return fmt::format("{}  ·  {}", kind, wt.diff_path ? decode_utf8_lossy(*wt.diff_path) : "未提交的更改");
}

void show_history_diff(App& app, const RectF& rect) {
    ui::PanelArea panel = ui::paint_panel_header(rect, "history-diff-panel", history_diff_title(app));
    // A collapsed or hidden panel draws nothing.
    if (!panel.visible()) return;
    if (app.worktree.diff_text.empty()) {
        centred_text(panel.rect(), "选择一个文件以查看代码差异", 14.0f, ui::kDiffPlaceholderColour);
        return;
    }
    // Rollback buttons are shown only when the shown diff has a rollback source, and are clickable
    // only while nothing blocks a rollback.
    const bool actions = build_hunk_rollback_request(app).has_value();
    const DiffViewOutput output =
        show_diff_view(app.worktree.diff_text, actions, actions && hunk_rollback_enabled(app), app.worktree.hunk_states);
    // Clicks do not roll anything back here; they become pending requests that the confirmation
    // window settles.
    if (output.file_rollback_clicked) request_file_rollback(app);
    if (output.clicked_hunk) request_hunk_rollback(app, *output.clicked_hunk);
}

}  // namespace

void show_history_tab(App& app, WindowPort& port, HistoryTableTrace* trace, FileGroupTrace* staged_trace,
                      FileGroupTrace* unstaged_trace) {
    // Without a snapshot the tab shows only its heading and a hint.
    if (!app.repo.snapshot) {
        ImGui::PushFont(ui::font_for(ui::TextStyle::Heading));
        ImGui::TextUnformatted("提交图谱");
        ImGui::PopFont();
        ImGui::TextUnformatted("导入仓库后显示真实提交历史。");
        return;
    }
    // The local shared_ptr keeps this snapshot alive for the whole frame even if app.repo.snapshot
    // is replaced meanwhile.
    const std::shared_ptr<const RepoSnapshot> snapshot = app.repo.snapshot;
    App::History& h = app.history;

    summary_row(h.history_scope, *snapshot);
    const HistoryScope before = h.history_scope;
    show_history_filter(h.history_scope, h.history_filter_text, h.show_remote_branches, *snapshot);
    // A scope changed by the filter row clears the history selection, so no row index from the old
    // scope carries over.
    if (!same_history_scope(before, h.history_scope)) reset_history_selection(app);
    history_failure_row(*snapshot);

    // Updated after the filter row so the table drawn this frame uses this frame's edits.
    h.view_cache.update(snapshot, h.history_scope, h.history_filter_text, h.show_remote_branches);

    const RectF area = available_rect();
    claim(area);
    const bool enabled = workspace_interactive(app);
    // The table keeps its header and three rows; the lower panes keep room
    // for the working-tree panel's lists, whichever of them is shown.
    const float files_width = split_layout(area, app.worktree.file_list_width_ratio, false).first.width() - 2.0f;
    const SplitMinimums minimums{2.0f + kHistoryHeaderHeight + 3.0f * kHistoryRowHeight,
                                 ui::kPanelBandHeight + 2.0f + worktree_panel_min_height(files_width)};
    const auto [top, bottom] =
        ui::split_handle(area, h.history_height_ratio, true, "history-height", enabled, minimums);

    // The table pane: a frame, and the table inset by one point inside it.
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Half-point offsets centre the 1-point frame on pixel centres.
    list->AddRect(ImVec2(top.min.x + 0.5f, top.min.y + 0.5f), ImVec2(top.max.x - 0.5f, top.max.y - 0.5f),
                  ui::kHistoryHeaderLine, 0.0f, 0, 1.0f);
    const RectF inner = make_rect(top.min.x + 1.0f, top.min.y + 1.0f, top.max.x - 1.0f, top.max.y - 1.0f);
    HistoryTableOutput output;
    // A pane shrunk below 1 point skips the child; the default output is still applied below.
    if (inner.width() >= 1.0f && inner.height() >= 1.0f) {
        ImGui::SetCursorScreenPos(to_im(inner.min));
        if (ImGui::BeginChild("history-table-x", ImVec2(inner.width(), inner.height()), false,
                              ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                  ImGuiWindowFlags_NoBackground)) {
            // The lanes of the first screen are laid out before the widths
            // need the lane count; further rows follow as they come into view.
            GraphLayout& layout = h.view_cache.layout();
            // Enough rows for one screen plus two partial rows, e.g. a 300-point pane with
            // 24-point rows gives 12 + 2 = 14.
            const size_t screen_rows = static_cast<size_t>(inner.height() / kHistoryRowHeight) + 2;
            // The layout only grows: rows already laid out are kept.
            layout.extend_to(std::max(layout.laid_out(), screen_rows));
            const size_t lanes = layout.lane_count();
            const float available = ImGui::GetContentRegionAvail().x - 16.0f;
            // Column state lives in the ImGui context keyed by this hashed name, so widths persist
            // across frames.
            HistoryColumnState& state = ui::context_value<HistoryColumnState>(ImHashStr("tovik-history-columns"));
            ColumnWidths widths = history_column_widths(state, available, lanes);

            HistoryTableInput input;
            input.available_width = available;
            input.lane_count = lanes;
            input.enabled = enabled;
            input.snapshot = snapshot.get();
            input.scope = h.history_scope;
            input.shown = &h.view_cache.shown();
            input.selected_index = h.selected_history_row;
            input.selected_ids = &h.selected_commit_set;
            input.layout = &layout;
            input.labels = &h.view_cache.labels();
            input.show_remote = h.show_remote_branches;
            // The row menu counts as busy while an operation runs or any rollback task is present.
            input.menu_busy = app.op.busy || !std::holds_alternative<std::monostate>(h.rollback_task);
            input.anchor = h.selected_commit;
            input.port = &port;
            show_history_table(input, widths, state, output, trace);
        }
        // EndChild is called whatever BeginChild returned, as ImGui requires.
        ImGui::EndChild();
    }
    apply_history_table_output(app, std::move(output));

    const auto [files, diff] =
        ui::split_handle(bottom, app.worktree.file_list_width_ratio, false, "history-file-width", enabled);
    {
        const bool commit = h.selected_history_row.has_value();
        ui::PanelArea panel =
            ui::paint_panel_header(files, "history-file-panel", commit ? "提交详情 / 变更文件" : "工作区变更");
        if (panel.visible()) {
            if (commit) {
                if (ImGui::BeginChild("history-commit-details", ImVec2(0.0f, 0.0f), false)) {
                    show_commit_details(app, *snapshot);
                }
                ImGui::EndChild();
            } else {
                show_worktree_panel(app, snapshot, staged_trace, unstaged_trace);
            }
        }
    }
    // The discard dialog belongs to the working-tree panel, so it is hosted only when no commit is
    // selected.
    if (!h.selected_history_row) show_discard_dialog(app, port);
    show_history_diff(app, diff);
}

}  // namespace tovik
