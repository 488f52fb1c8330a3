#include "app/history_view.hpp"

#include <algorithm>
#include <cfloat>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/history_actions.hpp"
#include "app/hunk_rollback_actions.hpp"
#include "app/workspace_view.hpp"
#include "app/worktree_actions.hpp"
#include "history/history_graph.hpp"
#include "history/history_table_rules.hpp"
#include "history/history_table_view.hpp"
#include "ui/context_memory.hpp"
#include "ui/fonts.hpp"
#include "ui/painted_widgets.hpp"
#include "ui/palette.hpp"
#include "util/text.hpp"
#include "worktree/diff_view.hpp"
#include "worktree/hunk_rollback.hpp"

namespace tovik {

using ui::to_im;

namespace {

constexpr ImU32 kSummaryWarning = ui::rgb(155, 77, 9);

RectF make_rect(float left, float top, float right, float bottom) { return RectF{{left, top}, {right, bottom}}; }

RectF available_rect() {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    return make_rect(min.x, min.y, min.x + std::max(avail.x, 0.0f), min.y + std::max(avail.y, 0.0f));
}

void claim(const RectF& rect) {
    ImGui::SetCursorScreenPos(to_im(rect.min));
    ImGui::Dummy(ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
}

void tooltip(const std::string& text) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.c_str());
    ImGui::EndTooltip();
}

// A label drawn twice, a little apart: the font set has no bold face.
void bold_label(const char* text) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(text);
    ImGui::Dummy(size);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    list->AddText(pos, colour, text);
    list->AddText(ImVec2(pos.x + 0.7f, pos.y), colour, text);
}

void centred_text(const RectF& rect, std::string_view text, float points, ImU32 colour) {
    ImFont* font = ui::font_for_size(points);
    const ImVec2 size = font->CalcTextSizeA(points, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    const ImVec2 pos((rect.min.x + rect.max.x - size.x) * 0.5f, (rect.min.y + rect.max.y - size.y) * 0.5f);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(to_im(rect.min), to_im(rect.max), true);
    list->AddText(font, points, pos, colour, text.data(), text.data() + text.size());
    list->PopClipRect();
}

// One row as wide as the tab and as high as an interactive widget.
void summary_row(const HistoryScope& scope, const RepoSnapshot& snapshot) {
    ImGui::AlignTextToFramePadding();
    bold_label("提交图谱");
    ImGui::SameLine();
    ImGui::TextUnformatted(history_summary_text(scope, snapshot).c_str());
    if (const std::optional<SummaryWarning> warning = history_summary_warning(snapshot)) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kSummaryWarning));
        ImGui::TextUnformatted(warning->label.c_str());
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered()) tooltip(warning->tooltip);
    }
}

// Until the details panel arrives, a selected commit is named by its first
// lines; its whole diff fills the diff pane.
void commit_summary(const RepoSnapshot& snapshot, size_t row) {
    if (row >= snapshot.commits.size()) return;
    const CommitRef commit = snapshot.commits[row];
    ImGui::Indent(8.0f);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    ImGui::TextWrapped("%s", std::string(commit.subject()).c_str());
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::TextUnformatted(fmt::format("提交：{}", commit.hash()).c_str());
    ImGui::TextUnformatted(fmt::format("作者：{}", commit.author()).c_str());
    ImGui::TextUnformatted(fmt::format("日期：{}", format_commit_date(commit.date())).c_str());
    ImGui::Unindent(8.0f);
}

std::string history_diff_title(const App& app) {
    const auto& wt = app.worktree;
    if (app.history.selected_history_row) {
        return fmt::format("{}  ·  {}", "提交差异", wt.diff_path ? decode_utf8_lossy(*wt.diff_path) : "整个提交");
    }
    const char* kind = !wt.diff_path ? "代码差异" : wt.diff_staged ? "已暂存差异" : "未暂存差异";
    return fmt::format("{}  ·  {}", kind, wt.diff_path ? decode_utf8_lossy(*wt.diff_path) : "未提交的更改");
}

void show_history_diff(App& app, const RectF& rect) {
    ui::PanelArea panel = ui::paint_panel_header(rect, "history-diff-panel", history_diff_title(app));
    if (!panel.visible()) return;
    if (app.worktree.diff_text.empty()) {
        centred_text(panel.rect(), "选择一个文件以查看代码差异", 14.0f, ui::kDiffPlaceholderColour);
        return;
    }
    const bool actions = build_hunk_rollback_request(app).has_value();
    const DiffViewOutput output =
        show_diff_view(app.worktree.diff_text, actions, actions && hunk_rollback_enabled(app), app.worktree.hunk_states);
    if (output.file_rollback_clicked) request_file_rollback(app);
    if (output.clicked_hunk) request_hunk_rollback(app, *output.clicked_hunk);
}

}  // namespace

void show_history_tab(App& app, WindowPort& port, HistoryTableTrace* trace) {
    if (!app.repo.snapshot) {
        ImGui::PushFont(ui::font_for(ui::TextStyle::Heading));
        ImGui::TextUnformatted("提交图谱");
        ImGui::PopFont();
        ImGui::TextUnformatted("导入仓库后显示真实提交历史。");
        return;
    }
    const std::shared_ptr<const RepoSnapshot> snapshot = app.repo.snapshot;
    App::History& h = app.history;

    summary_row(h.history_scope, *snapshot);
    const HistoryScope before = h.history_scope;
    show_history_filter(h.history_scope, h.history_filter_text, h.show_remote_branches, *snapshot);
    if (!same_history_scope(before, h.history_scope)) reset_history_selection(app);

    h.view_cache.update(snapshot, h.history_scope, h.history_filter_text, h.show_remote_branches);

    const RectF area = available_rect();
    claim(area);
    const bool enabled = workspace_interactive(app);
    const auto [top, bottom] = ui::split_handle(area, h.history_height_ratio, true, "history-height", enabled);

    // The table pane: a frame, and the table inset by one point inside it.
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRect(ImVec2(top.min.x + 0.5f, top.min.y + 0.5f), ImVec2(top.max.x - 0.5f, top.max.y - 0.5f),
                  ui::kHistoryHeaderLine, 0.0f, 0, 1.0f);
    const RectF inner = make_rect(top.min.x + 1.0f, top.min.y + 1.0f, top.max.x - 1.0f, top.max.y - 1.0f);
    HistoryTableOutput output;
    if (inner.width() >= 1.0f && inner.height() >= 1.0f) {
        ImGui::SetCursorScreenPos(to_im(inner.min));
        if (ImGui::BeginChild("history-table-x", ImVec2(inner.width(), inner.height()), false,
                              ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                  ImGuiWindowFlags_NoBackground)) {
            // The lanes of the first screen are laid out before the widths
            // need the lane count; further rows follow as they come into view.
            GraphLayout& layout = h.view_cache.layout();
            const size_t screen_rows = static_cast<size_t>(inner.height() / kHistoryRowHeight) + 2;
            layout.extend_to(std::max(layout.laid_out(), screen_rows));
            const size_t lanes = layout.lane_count();
            const float available = ImGui::GetContentRegionAvail().x - 16.0f;
            HistoryColumnState& state = ui::context_value<HistoryColumnState>(ImHashStr("tovik-history-columns"));
            ColumnWidths widths = history_column_widths(state, available, lanes);

            HistoryTableInput input;
            input.available_width = available;
            input.lane_count = lanes;
            input.enabled = enabled;
            input.snapshot = snapshot.get();
            input.shown = &h.view_cache.shown();
            input.selected_index = h.selected_history_row;
            input.selected_ids = &h.selected_commit_set;
            input.layout = &layout;
            input.labels = &h.view_cache.labels();
            input.show_remote = h.show_remote_branches;
            input.menu_busy = app.op.busy || !std::holds_alternative<std::monostate>(h.rollback_task);
            input.anchor = h.selected_commit;
            input.port = &port;
            show_history_table(input, widths, state, output, trace);
        }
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
                    commit_summary(*snapshot, *h.selected_history_row);
                }
                ImGui::EndChild();
            } else {
                show_worktree_panel(app, snapshot);
            }
        }
    }
    if (!h.selected_history_row) show_discard_dialog(app, port);
    show_history_diff(app, diff);
}

}  // namespace tovik
