/*
 * Draws the commit history table with Dear ImGui: a header band whose column boundaries can be
 * dragged, then a clipped, scrolling child window of rows where row 0 is the working tree and row
 * r is the commit `shown[r - 1]`. show_history_table draws the header and lets resize_columns
 * change the caller's widths and state, then paint_rows paints each visible row and turns its
 * clicks into HistoryTableOutput through the rule functions. show_history_filter edits the scope,
 * the remote toggle and the author text in place, and show_commit_menu fills the output's undo and
 * rollback targets or the clipboard. The output is only written here, never cleared.
 */
#include "history/history_table_view.hpp"

#include <algorithm>
#include <chrono>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "ui/context_memory.hpp"
#include "ui/dialog_text.hpp"
#include "ui/elided_text.hpp"
#include "ui/layout.hpp"
#include "ui/painted_widgets.hpp"
#include "ui/palette.hpp"

namespace tovik {

using ui::make_rect;
using ui::to_im;
using ui::tooltip;

namespace {

// Lanes cycle through five palette entries, so lane 7 takes the same colour as lane 2.
ImU32 lane_colour(size_t lane) { return ui::kLanePalette[lane % 5]; }

// The list the rows' window drew last.
struct DrawnList {
    // False until the first frame, so the first list drawn is never forced to its top.
    bool drawn = false;
    std::string repo_path;
    HistoryScope scope;
};

// The rows' window keeps its scroll position while the window lives, so a
// list of another repository or branch would open where the previous one
// was left. Only a re-read of the same list (the whole history after the
// first page, a change made outside) keeps it.
void start_another_list_at_its_top(const HistoryTableInput& input, ImGuiID rows_window) {
    // The record lives in context memory under a hash of a fixed string seeded with the rows
    // window's id, so each table keeps its own record.
    DrawnList& last = ui::context_value<DrawnList>(ImHashStr("tovik-history-drawn-list", 0, rows_window));
    const std::string& path = input.snapshot->path;
    // SetNextWindowScroll with x = -1 leaves the horizontal scroll alone and sets the vertical one
    // to 0. It only applies because show_history_table calls this before BeginChild of that same
    // window.
    if (last.drawn && (last.repo_path != path || !same_history_scope(last.scope, input.scope))) {
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, 0.0f));
    }
    last.repo_path = path;
    last.scope = input.scope;
    last.drawn = true;
}

bool any_button_down() {
    const ImGuiIO& io = ImGui::GetIO();
    // Counts a press of any mouse button, not only the primary one.
    return std::any_of(std::begin(io.MouseDown), std::end(io.MouseDown), [](bool down) { return down; });
}

void request_frame_now(const HistoryTableInput& input) {
    // A zero delay asks for the next frame at once, so a drag or a reset shows without waiting for
    // input; without a port nothing is asked.
    if (input.port) input.port->request_repaint_after(std::chrono::milliseconds(0));
}

// Boundary handles over the header; a drag starts from the widths it found
// and follows the pointer every frame.
void resize_columns(const HistoryTableInput& input, ColumnWidths& widths, HistoryColumnState& state,
                    const RectF& header, HistoryTableTrace* trace) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool focused = input.port ? input.port->facts().focused : true;
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    const uint64_t frame = static_cast<uint64_t>(ImGui::GetFrameCount());
    // The cancel check reads last_pass from the previous frame to see whether the table was
    // skipped, so last_pass must be updated only after it.
    const bool cancelled =
        column_drag_cancelled(state, focused, escape, any_button_down(), ImGui::IsMouseReleased(0), frame);
    if (cancelled) state.dragged_column.reset();
    state.last_pass = frame;

    ImDrawList* list = ImGui::GetWindowDrawList();
    // Four boundaries for five columns: boundary i lies at the right edge of column i. With widths
    // 100 and 300, boundary 1 sits 400 points from the header's left, and its handle spans 10
    // points centred there.
    for (size_t i = 0; i < 4; ++i) {
        float x = header.min.x;
        for (size_t c = 0; c <= i; ++c) x += widths[c];
        const RectF handle = make_rect(x - 5.0f, header.min.y, x + 5.0f, header.max.y);
        if (trace) trace->handles.push_back(handle);
        ImGui::SetCursorScreenPos(to_im(handle.min));
        // The two pushed ids give each handle its own item id, so pressing one boundary never
        // activates another.
        ImGui::PushID("column-handle");
        ImGui::PushID(static_cast<int>(i));
        ImGui::InvisibleButton("##handle", ImVec2(handle.width(), handle.height()));
        ImGui::PopID();
        ImGui::PopID();
        const bool hovered = ImGui::IsItemHovered();
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        // A double click restores the defaults and forgets stored widths; `continue` skips
        // starting a drag on this boundary, and the boundaries after it are placed by the new
        // widths.
        if (hovered && ImGui::IsMouseDoubleClicked(0)) {
            state.dragged_column.reset();
            state.widths_set = false;
            widths = default_column_widths(input.available_width, input.lane_count);
            request_frame_now(input);
            continue;
        }
        // The drag starts from the press position rather than the current one, so pointer movement
        // during the press frame is not lost; a press in a frame that cancelled a drag starts
        // nothing.
        if (ImGui::IsItemActivated() && !cancelled && ImGui::IsMousePosValid(&io.MouseClickedPos[0])) {
            state.dragged_column = i;
            state.drag_start_x = io.MouseClickedPos[0].x;
            state.drag_start_widths = widths;
        }
        const bool dragging = state.dragged_column == i;
        if (dragging && ImGui::IsMousePosValid()) {
            // Widths are recomputed every frame from the widths at the start and the total delta,
            // so clamping in one frame does not pile up across frames.
            widths = dragged_column_widths(state.drag_start_widths, i, io.MousePos.x - state.drag_start_x,
                                           input.lane_count);
            state.stored_widths = widths;
            // widths_set makes history_column_widths use stored_widths in later frames instead of
            // the defaults.
            state.widths_set = true;
            request_frame_now(input);
        }
        if (hovered || dragging) {
            // The edge is summed again because the drag may have just changed the widths.
            float edge = header.min.x;
            for (size_t c = 0; c <= i; ++c) edge += widths[c];
            list->AddLine(ImVec2(edge, header.min.y), ImVec2(edge, header.max.y), ui::kHistoryAccent, 2.0f);
        }
    }
    // Once no button is down the drag ends, after this frame's widths have been applied.
    if (!any_button_down()) state.dragged_column.reset();
}

// Each title is painted within its own column. The separator sits 0.5 points inside the column's
// right edge so the 1-point line stays in that column.
void paint_header(const ColumnWidths& widths, const RectF& header) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    float left = header.min.x;
    for (size_t c = 0; c < 5; ++c) {
        const float right = left + widths[c];
        ui::paint_text(make_rect(left, header.min.y, right, header.max.y), kHistoryColumnTitles[c], ui::kHistoryText,
                       ui::FontFamily::Proportional);
        list->AddLine(ImVec2(right - 0.5f, header.min.y), ImVec2(right - 0.5f, header.max.y), ui::kHistoryHeaderLine,
                      1.0f);
        left = right;
    }
    list->AddLine(ImVec2(header.min.x, header.max.y - 0.5f), ImVec2(header.max.x, header.max.y - 0.5f),
                  ui::kHistoryHeaderLine, 1.0f);
}

// Lane k is centred at left + 16 + 16k, so lane 0 is at 16 and lane 2 at 48. Each incoming lane
// runs straight to the row's centre; below it, each lane goes to the place in lanes_after that
// holds the same value, which gives a diagonal when that place moved.
void paint_lanes(const GraphRow& g, float left, float top, bool focused) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float bottom = top + kHistoryRowHeight;
    const float centre = (top + bottom) * 0.5f;
    auto x = [&](size_t k) { return left + 16.0f + 16.0f * static_cast<float>(k); };
    constexpr float kStroke = 1.8f;
    for (size_t i = 0; i < g.lanes_before.size(); ++i) {
        list->AddLine(ImVec2(x(i), top), ImVec2(x(i), centre), lane_colour(i), kStroke);
        // The own lane's lower half is drawn by the parent lines instead; with no lanes_after,
        // only upper halves are drawn.
        if (i == g.own_lane || g.lanes_after.empty()) continue;
        const auto it = std::find(g.lanes_after.begin(), g.lanes_after.end(), g.lanes_before[i]);
        if (it == g.lanes_after.end()) continue;
        const size_t j = static_cast<size_t>(it - g.lanes_after.begin());
        list->AddLine(ImVec2(x(i), centre), ImVec2(x(j), bottom), lane_colour(j), kStroke);
    }
    for (uint32_t p : g.parent_lanes) {
        list->AddLine(ImVec2(x(g.own_lane), centre), ImVec2(x(p), bottom), lane_colour(p), kStroke);
    }
    const ImVec2 node(x(g.own_lane), centre);
    list->AddCircleFilled(node, 4.0f, lane_colour(g.own_lane));
    // A white ring marks the focused row's node against its accent background.
    list->AddCircle(node, 4.5f, focused ? ui::kWhite : ui::kNodeRing, 0, 1.0f);
}

void paint_commit_row(const HistoryTableInput& input, const ColumnWidths& w, const CommitRef& commit,
                      const std::string& id, const GraphRow& graph, const RectF& row, bool focused, ImU32 text,
                      std::vector<std::string>* drawn_labels) {
    const RepoSnapshot& snapshot = *input.snapshot;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float L = row.min.x;
    const float T = row.min.y;
    const float B = row.max.y;
    const float G = L + w[0];
    const float M = G + w[1];
    const float D = M + w[2];
    const float A = D + w[3];
    const float I = A + w[4];

    list->PushClipRect(ImVec2(L, T), ImVec2(G, B), true);
    paint_lanes(graph, L, T, focused);
    list->PopClipRect();

    list->PushClipRect(ImVec2(G, T), ImVec2(M, B), true);
    float x = G;
    // Dereferences sync_marks, so the snapshot must carry them.
    const CommitMark mark = commit_mark(*snapshot.sync_marks, id);
    if (mark != CommitMark::None) {
        const bool pulled = mark == CommitMark::NotPulled;
        const RectF box = make_rect(G + 3.0f, T + 3.0f, G + 57.0f, T + 18.0f);
        list->AddRectFilled(to_im(box.min), to_im(box.max), pulled ? ui::kNotPulledFill : ui::kNotPushedFill, 2.0f);
        ui::paint_text(box, pulled ? kNotPulledMark : kNotPushedMark, pulled ? ui::kNotPulledText : ui::kNotPushedText,
                       ui::FontFamily::Proportional);
        // The subject and labels start after the 54-point mark box plus a gap.
        x = G + 58.0f;
    }
    if (input.labels) {
        if (auto it = input.labels->by_row.find(commit.row()); it != input.labels->by_row.end()) {
            for (uint32_t position : it->second) {
                const BranchLabel& label = input.labels->labels[position];
                // Each entry of by_row is a position in labels; labels the rules hide are skipped
                // without taking room.
                if (!branch_label_shown(label, snapshot, input.show_remote)) continue;
                const float width = branch_label_width(label.name);
                // `break`, not `continue`: once one label would pass 45% of the message column, no
                // later label is drawn. With w[1] = 300 the labels end by G + 135.
                if (x + width > G + 0.45f * w[1]) break;
                const RectF box = make_rect(x + 3.0f, T + 3.0f, x + 3.0f + width, T + 18.0f);
                list->AddRectFilled(to_im(box.min), to_im(box.max), ui::kBranchLabelFill, 2.0f);
                ui::paint_text(box, label.name, ui::kBranchLabelText, ui::FontFamily::Proportional);
                if (drawn_labels) drawn_labels->push_back(label.name);
                x += width + 4.0f;
            }
        }
    }
    list->PopClipRect();
    // The subject starts where the mark and labels ended.
    ui::paint_text(make_rect(x, T, M, B), commit.subject(), text, ui::FontFamily::Proportional);
    ui::paint_text(make_rect(M, T, D, B), format_commit_date(commit.date()), text, ui::FontFamily::Proportional);
    ui::paint_text(make_rect(D, T, A, B), commit.author(), text, ui::FontFamily::Proportional);
    ui::paint_text(make_rect(A, T, I, B), short_commit_id(id), text, ui::FontFamily::Monospace);
}

// Paints rows first..last from the clipper. Layout rows are asked for shown indices first - 1 up
// to last - 1, and g = r - 1 - graph_first picks a commit row's entry; when only the working-tree
// row is visible, nothing is asked.
void paint_rows(const HistoryTableInput& input, const ColumnWidths& w, size_t first, size_t last,
                HistoryTableOutput& output, HistoryTableTrace* trace) {
    const RepoSnapshot& snapshot = *input.snapshot;
    const std::vector<uint32_t>& shown = *input.shown;
    const CommitList& commits = snapshot.commits;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const size_t graph_first = first == 0 ? 0 : first - 1;
    const size_t graph_last = last == 0 ? 0 : last - 1;
    std::vector<GraphRow> graph;
    if (input.layout && graph_last > graph_first) graph = input.layout->rows(graph_first, graph_last);
    const float total = w.sum();
    // Backgrounds go below every lane, so the lanes of one row are not cut
    // at its edges by the fill of the next.
    list->ChannelsSplit(2);

    // Channel 1 takes the lanes, texts and separators; each background is switched onto channel 0
    // and back.
    for (size_t r = first; r < last; ++r) {
        list->ChannelsSetCurrent(1);
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const RectF row = make_rect(pos.x, pos.y, pos.x + total, pos.y + kHistoryRowHeight);
        const bool worktree = r == 0;
        const size_t commit_row = worktree ? 0 : shown[r - 1];
        const std::string id = worktree ? std::string() : commits[commit_row].hash();

        // The row's id follows its commit, not its place on the screen.
        ImGui::PushID(snapshot.path.c_str());
        if (worktree) {
            ImGui::PushID("worktree");
        } else {
            ImGui::PushID(id.c_str());
        }
        // At least 1 point wide so the row keeps an area even when the widths sum to zero.
        const bool clicked = ImGui::InvisibleButton("##row", ImVec2(std::max(total, 1.0f), kHistoryRowHeight));
        const bool hovered = ImGui::IsItemHovered();
        const bool secondary = !worktree && ImGui::IsItemClicked(ImGuiMouseButton_Right);

        // Focus goes to the working tree when selected_index is empty, otherwise to the commit
        // whose list row equals it.
        const bool focused = worktree ? !input.selected_index : input.selected_index == commit_row;
        const bool selected = !worktree && input.selected_ids && input.selected_ids->contains(id);
        // Priority is focused, then selected, then hovered; odd rows are white and even rows take
        // the stripe colour.
        ImU32 background = r % 2 == 1 ? ui::kWhite : ui::kHistoryEvenRow;
        if (focused) {
            background = ui::kHistoryAccent;
        } else if (selected) {
            background = ui::kHistorySelectedRow;
        } else if (hovered) {
            background = ui::kHistoryHoveredRow;
        }
        const ImU32 text = focused ? ui::kWhite : ui::kHistoryText;
        list->ChannelsSetCurrent(0);
        list->AddRectFilled(to_im(row.min), to_im(row.max), background);
        list->ChannelsSetCurrent(1);

        HistoryTableTrace::Row* traced = nullptr;
        if (trace) {
            // The pointer into trace->rows is used only in this iteration, before the next
            // push_back can move the vector.
            trace->rows.push_back({r, row, focused, selected, {}});
            traced = &trace->rows.back();
        }
        const float G = row.min.x + w[0];
        const float M = G + w[1];
        const float D = M + w[2];
        const float A = D + w[3];
        if (worktree) {
            const float centre = (row.min.y + row.max.y) * 0.5f;
            list->AddCircle(ImVec2(row.min.x + 16.0f, centre), 4.5f, text, 0, 2.0f);
            // Dashed down into the lane that leads to HEAD's commit: the
            // changes are not a commit yet.
            if (input.layout && input.layout->worktree_joins_head()) {
                const float x = row.min.x + 16.0f;
                for (float y = centre + 5.5f; y < row.max.y; y += 3.5f) {
                    list->AddLine(ImVec2(x, y), ImVec2(x, std::min(y + 2.0f, row.max.y)), lane_colour(0), 1.8f);
                }
                if (trace) trace->worktree_joins_head = true;
            }
            ui::paint_text(make_rect(G, row.min.y, M, row.max.y), worktree_row_text(snapshot), text,
                           ui::FontFamily::Proportional);
            ui::paint_text(make_rect(D, row.min.y, A, row.max.y), kWorktreeRowAuthor, text,
                           ui::FontFamily::Proportional);
            if (clicked) {
                // A working-tree click reports some(none) and clears the commit selection.
                output.clicked_row = std::optional<size_t>();
                output.new_selection = std::set<std::string>{};
            }
        } else {
            const CommitRef commit = commits[commit_row];
            const size_t g = r - 1 - graph_first;
            // A commit row with no layout entry draws no lanes.
            static const GraphRow kNoLanes{};
            paint_commit_row(input, w, commit, id, g < graph.size() ? graph[g] : kNoLanes, row, focused, text,
                             traced ? &traced->labels : nullptr);
            // No tooltip while any popup is open, so it does not sit over the commit menu.
            if (hovered && !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) {
                tooltip(commit_row_hover(commit, snapshot).c_str());
            }
            if (clicked) {
                const ImGuiIO& io = ImGui::GetIO();
                // Ctrl or Super toggles; a missing selection counts as empty.
                primary_click_selection(commits, shown, commit_row, io.KeyShift, io.KeyCtrl || io.KeySuper,
                                        input.selected_ids ? *input.selected_ids : std::set<std::string>{},
                                        input.anchor, output);
            }
            if (secondary) {
                secondary_click_selection(id, commit_row,
                                          input.selected_ids ? *input.selected_ids : std::set<std::string>{}, output);
            }
            // Opens on a right click over the row's button; the commit counts as unpushed when it
            // is in local_only.
            if (ImGui::BeginPopupContextItem("commit-menu")) {
                const CommitMenuInput menu{id, input.selected_ids, input.snapshot,
                                           snapshot.sync_marks->local_only.contains(id), input.menu_busy};
                show_commit_menu(menu, output);
                ImGui::EndPopup();
            }
        }
        ImGui::PopID();
        ImGui::PopID();

        // The separators go on channel 1, above this row's background.
        for (float x : {G, M, D, A}) {
            list->AddLine(ImVec2(x, row.min.y), ImVec2(x, row.max.y), ui::kHistoryRowSeparator, 0.5f);
        }
    }
    list->ChannelsMerge();
}

}  // namespace

void show_history_table(const HistoryTableInput& input, ColumnWidths& widths, HistoryColumnState& state,
                        HistoryTableOutput& output, HistoryTableTrace* trace) {
    // Without a snapshot or a shown list nothing is drawn and the output is untouched.
    if (!input.snapshot || !input.shown) return;
    if (trace) *trace = HistoryTableTrace{};
    // Zero vertical spacing keeps the header and rows packed exactly 23 and 21 points apart.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The header rectangle and the reserved space use the widths from before this frame's
    // resizing; shown_header below uses the widths after it.
    const RectF header = make_rect(origin.x, origin.y, origin.x + widths.sum(), origin.y + kHistoryHeaderHeight);
    ImGui::Dummy(ImVec2(std::max(header.width(), 1.0f), kHistoryHeaderHeight));
    ImGui::GetWindowDrawList()->AddRectFilled(to_im(header.min), to_im(header.max), ui::kHistoryHeaderBand);
    if (input.enabled) {
        resize_columns(input, widths, state, header, trace);
    } else {
        // A disabled table drops any drag in progress, so it cannot resume when re-enabled.
        state.dragged_column.reset();
    }
    const RectF shown_header = make_rect(header.min.x, header.min.y, header.min.x + widths.sum(), header.max.y);
    paint_header(widths, shown_header);
    if (trace) trace->header = shown_header;

    ImGui::SetCursorScreenPos(ImVec2(header.min.x, header.max.y));
    const float height = std::max(ImGui::GetContentRegionAvail().y, 1.0f);
    // The same string in the same window yields the child's id, and this must run before
    // BeginChild for the scroll reset to take effect.
    start_another_list_at_its_top(input, ImGui::GetID("history-table-y"));
    if (ImGui::BeginChild("history-table-y", ImVec2(std::max(widths.sum(), 1.0f), height), false,
                          ImGuiWindowFlags_NoBackground)) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
        ImGuiListClipper clipper;
        // One more row than the shown commits, for the working tree.
        clipper.Begin(static_cast<int>(input.shown->size() + 1), kHistoryRowHeight);
        bool any = false;
        // The clipper can return several ranges in one frame, so the trace keeps the smallest
        // first row and the largest end row over all of them.
        while (clipper.Step()) {
            const size_t first = static_cast<size_t>(clipper.DisplayStart);
            const size_t last = static_cast<size_t>(clipper.DisplayEnd);
            if (trace && first < last) {
                trace->first_row = any ? std::min(trace->first_row, first) : first;
                trace->end_row = any ? std::max(trace->end_row, last) : last;
                any = true;
            }
            paint_rows(input, widths, first, last, output, trace);
        }
        clipper.End();
        ImGui::PopStyleVar();
    }
    // EndChild runs whatever BeginChild returned, as ImGui requires.
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

void show_history_filter(HistoryScope& scope, std::string& filter_text, bool& show_remote,
                         const RepoSnapshot& snapshot) {
    // A scope naming a branch the snapshot lacks falls back to all branches, both before the combo
    // and after the toggle, since hiding remote branches can remove the scope's branch.
    if (!snapshot_has_branch(scope, snapshot, show_remote)) scope = HistoryScope::all();
    ImGui::AlignTextToFramePadding();
    ImGui::SetNextItemWidth(220.0f);
    if (ui::begin_text_combo("##history-scope", history_scope_text(scope))) {
        if (ImGui::Selectable("所有分支", scope.kind == HistoryScope::Kind::AllBranches)) scope = HistoryScope::all();
        auto entry = [&](HistoryScope candidate) {
            const std::string text = history_scope_text(candidate);
            const bool current = same_history_scope(scope, candidate);
            // Ids by kind and name keep a local and a remote branch of the same name apart.
            ImGui::PushID(static_cast<int>(candidate.kind));
            ImGui::PushID(candidate.name.c_str());
            if (ui::text_selectable("##scope", text, current)) scope = std::move(candidate);
            ImGui::PopID();
            ImGui::PopID();
        };
        for (const std::string& name : snapshot.local_branches) entry(HistoryScope::local(name));
        if (show_remote) {
            for (const auto& [name, id] : snapshot.remote_branch_oids) entry(HistoryScope::remote(name));
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ui::outlined_checkbox("显示远程分支", &show_remote);
    if (!snapshot_has_branch(scope, snapshot, show_remote)) scope = HistoryScope::all();
    ImGui::SameLine();
    ImGui::SetNextItemWidth(175.0f);
    ImGui::InputTextWithHint("##history-author-filter", "作者 / 邮箱搜索", &filter_text);
    ImGui::SameLine();
    ImGui::TextUnformatted("按日期排序");
    // The branch and author filters have only the first page to search yet.
    if (!snapshot.history_complete) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", kHistoryLoading.data());
    }
}

void show_commit_menu(const CommitMenuInput& input, HistoryTableOutput& output) {
    static const std::set<std::string> kNone;
    // With no selection the copy set is the clicked commit alone, as the model decides.
    const std::set<std::string>& selected = input.selected_ids ? *input.selected_ids : kNone;
    const CommitMenuModel model = commit_menu_model(input.id, selected, *input.snapshot, input.unpushed, input.busy);
    if (ImGui::Selectable(model.copy_label.c_str())) {
        // Copying closes the menu at once; the undo and rollback entries only set a target for the
        // caller and close.
        ImGui::SetClipboardText(copy_commits_markdown(input.snapshot->commits, model.copy_set).c_str());
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::IsItemHovered()) tooltip(kCopyHover);
    ImGui::Separator();
    if (model.show_undo) {
        // The undo entry exists only for an unpushed commit and may still be dimmed; its tooltip
        // shows only when it is enabled.
        ImGui::BeginDisabled(!model.undo_enabled);
        if (ImGui::Selectable(kUndoLabel)) {
            output.undo_target = input.id;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        if (model.undo_enabled && ImGui::IsItemHovered()) tooltip(kUndoHover);
        ImGui::Separator();
    }
    ImGui::BeginDisabled(!model.rollback_enabled);
    if (ImGui::Selectable(kRollbackLabel)) {
        output.rollback_target = input.id;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    if (model.rollback_enabled && ImGui::IsItemHovered()) tooltip(kRollbackHover);
    // A disabled rollback shows its reason as a dimmed line under the entry instead of a tooltip.
    if (!model.rollback_enabled && model.rollback_reason) ImGui::TextDisabled("%s", model.rollback_reason->c_str());
}

}  // namespace tovik
