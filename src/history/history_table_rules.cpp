/*
 * Holds the history table's rules, separate from drawing: date and id text, column widths and
 * dragging, click selection, row marks and hover text, summary lines, the commit menu, Markdown
 * copying and a commit's file details. Each function works only on its arguments and returns a
 * value or fills a HistoryTableOutput, so the table can call them every frame. The graph column's
 * width follows the lane count that GraphLayout reports.
 */
#include "history/history_table_rules.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "history/history_graph.hpp"
#include "util/text.hpp"

namespace tovik {

// Keeps the first 16 code points, not bytes, so a multi-byte character is never cut, and turns a
// lone 'T' into a space: an ISO-style "YYYY-MM-DDTHH:MM:SS+zone" becomes "YYYY-MM-DD HH:MM".
std::string format_commit_date(std::string_view date) {
    std::string out;
    size_t pos = 0;
    for (size_t chars = 0; chars < 16 && pos < date.size(); ++chars) {
        const size_t start = pos;
        next_code_point(date, pos);
        if (pos - start == 1 && date[start] == 'T') {
            out += ' ';
        } else {
            out.append(date.substr(start, pos - start));
        }
    }
    return out;
}

// Seven characters, or the whole id when it is shorter.
std::string_view short_commit_id(std::string_view id) { return id.substr(0, 7); }

// ---- Columns ----

float graph_column_width(size_t lane_count) { return std::max(16.0f * static_cast<float>(lane_count) + 24.0f, 84.0f); }

// The graph column takes 16 per lane plus 24, and never less than 84. The fixed columns take 118 +
// 210 + 68 = 396, and the message column gets the rest but never less than 230. Example: 2 lanes
// give 84, so 1000 available leaves 1000 - 84 - 396 = 520 for the message.
ColumnWidths default_column_widths(float available, size_t lane_count) {
    const float graph = graph_column_width(lane_count);
    ColumnWidths w;
    w[0] = graph;
    w[1] = std::max(available, graph + 626.0f) - graph - 396.0f;
    w[2] = 118.0f;
    w[3] = 210.0f;
    w[4] = 68.0f;
    return w;
}

ColumnWidths column_minimums(size_t lane_count) {
    ColumnWidths m;
    m[0] = graph_column_width(lane_count);
    m[1] = 150.0f;
    m[2] = 82.0f;
    m[3] = 125.0f;
    m[4] = 55.0f;
    return m;
}

// Stored widths are raised to their minimums, and the message column absorbs any space left over.
// Example: available 1000 with stored [84, 200, 100, 150, 60] leaves 1000 - 594 = 406, so the
// message gets 606. When the columns already exceed the space, the message stays at its minimum.
ColumnWidths history_column_widths(const HistoryColumnState& state, float available, size_t lane_count) {
    if (!state.widths_set) return default_column_widths(available, lane_count);
    const ColumnWidths& s = state.stored_widths;
    ColumnWidths w;
    w[0] = std::max(s[0], graph_column_width(lane_count));
    const float message_min = std::max(s[1], 150.0f);
    w[2] = std::max(s[2], 82.0f);
    w[3] = std::max(s[3], 125.0f);
    w[4] = std::max(s[4], 55.0f);
    w[1] = std::max(available - (w[0] + message_min + w[2] + w[3] + w[4]), 0.0f) + message_min;
    return w;
}

// Boundary i lies between columns i and i+1, and the delta is clamped so that neither falls below
// its minimum. Example: message 300 (min 150) next to 118 (min 82) allows -150..36, so a drag of
// 50 moves 36. A boundary past 3 only applies the minimums.
ColumnWidths dragged_column_widths(const ColumnWidths& start, size_t boundary, float delta, size_t lane_count) {
    const ColumnWidths minimum = column_minimums(lane_count);
    ColumnWidths w = start;
    for (size_t i = 0; i < 5; ++i) w[i] = std::max(w[i], minimum[i]);
    if (boundary > 3) return w;
    const float low = minimum[boundary] - w[boundary];
    const float high = w[boundary + 1] - minimum[boundary + 1];
    delta = std::clamp(delta, low, high);
    w[boundary] += delta;
    w[boundary + 1] -= delta;
    return w;
}

bool column_drag_cancelled(const HistoryColumnState& state, bool window_focused, bool escape_pressed,
                           bool any_button_down, bool primary_released, uint64_t frame_counter) {
    // The drag ends on lost focus or Escape, or when no button is held and none was released this
    // frame.
    if (!window_focused || escape_pressed || (!any_button_down && !primary_released)) return true;
    // A gap of more than one frame since the last pass also ends it.
    return state.last_pass && frame_counter > *state.last_pass + 1;
}

// ---- Selection ----

void primary_click_selection(const CommitList& commits, const std::vector<uint32_t>& shown, size_t row, bool shift,
                             bool ctrl, const std::set<std::string>& selected,
                             const std::optional<std::string>& anchor, HistoryTableOutput& out) {
    out.clicked_row = std::optional<size_t>(row);
    const std::string id = commits[row].hash();
    // A shift-click selects the shown range between the anchor and the clicked row and leaves the
    // anchor where it is. When either end is not shown, it falls through to a ctrl-click or plain
    // click.
    if (shift && anchor) {
        // The anchor counts only while it is one of the shown commits.
        const std::optional<size_t> anchor_row = commits.find(*anchor);
        const auto position = [&](size_t r) -> std::optional<size_t> {
            // lower_bound needs the shown rows in ascending order.
            const auto it = std::lower_bound(shown.begin(), shown.end(), static_cast<uint32_t>(r));
            if (it == shown.end() || *it != r) return std::nullopt;
            return static_cast<size_t>(it - shown.begin());
        };
        const std::optional<size_t> from = anchor_row ? position(*anchor_row) : std::nullopt;
        const std::optional<size_t> to = position(row);
        if (from && to) {
            std::set<std::string> range;
            for (size_t i = std::min(*from, *to); i <= std::max(*from, *to); ++i) range.insert(commits[shown[i]].hash());
            out.new_selection = std::move(range);
            return;
        }
    }
    if (ctrl) {
        std::set<std::string> toggled = selected;
        // Ctrl toggles the clicked commit and moves the anchor to it.
        if (!toggled.erase(id)) toggled.insert(id);
        out.new_selection = std::move(toggled);
        out.new_anchor = id;
        return;
    }
    out.new_selection = std::set<std::string>{id};
    out.new_anchor = id;
}

void secondary_click_selection(const std::string& id, size_t row, const std::set<std::string>& selected,
                               HistoryTableOutput& out) {
    out.clicked_row = std::optional<size_t>(row);
    // Right-clicking inside the selection keeps it, so the menu acts on all of it; otherwise only
    // that commit becomes selected.
    if (selected.contains(id)) return;
    out.new_selection = std::set<std::string>{id};
    out.new_anchor = id;
}

// ---- Rows ----

CommitMark commit_mark(const CommitSyncMarks& marks, const std::string& id) {
    // A commit in both sets counts as not pulled.
    if (marks.upstream_only.contains(id)) return CommitMark::NotPulled;
    if (marks.local_only.contains(id)) return CommitMark::NotPushed;
    return CommitMark::None;
}

float branch_label_width(std::string_view name) {
    size_t chars = 0;
    for (size_t pos = 0; pos < name.size(); ++chars) next_code_point(name, pos);
    // 7 per code point plus 16, clamped to 40..150: "main" gives 44 and a two-character name gives
    // 40.
    return std::clamp(7.0f * static_cast<float>(chars) + 16.0f, 40.0f, 150.0f);
}

std::string not_pulled_explanation(const RepoSnapshot& snapshot) {
    // Without an upstream name, a fixed placeholder text is used.
    return fmt::format(
        "未拉取：此提交属于上游 {}，尚未合入当前分支 {}。\n获取只更新远程引用；点击“拉取”后才会更新当前分支。",
        snapshot.upstream.value_or("已配置上游"), snapshot.head);
}

std::string commit_row_hover(const CommitRef& commit, const RepoSnapshot& snapshot) {
    const std::string id = commit.hash();
    std::string text = fmt::format("{}\n{}\n{}\n{}", commit.subject(), commit.author(), commit.date(), id);
    // Dereferences sync_marks, so the snapshot must have them set.
    switch (commit_mark(*snapshot.sync_marks, id)) {
        case CommitMark::NotPulled: text += "\n" + not_pulled_explanation(snapshot); break;
        case CommitMark::NotPushed: text += "\n未推送：此提交尚未推送到当前分支的远程跟踪分支。右击可撤销该本地提交。"; break;
        case CommitMark::None: break;
    }
    return text;
}

std::string worktree_row_text(const RepoSnapshot& snapshot) {
    const auto staged = std::count_if(snapshot.entries.begin(), snapshot.entries.end(),
                                      [](const StatusEntry& e) { return e.staged; });
    return fmt::format("未提交的更改    {} 个文件 · {} 已暂存", snapshot.entries.size(), staged);
}

// ---- Summary ----

std::string history_summary_text(const HistoryScope& scope, const RepoSnapshot& snapshot) {
    // A first page does not know how many commits the history holds.
    // One that failed lists only what git gave before it stopped.
    std::string commits =
        snapshot.history_complete ? fmt::format("{} 次提交", snapshot.commits.size()) : std::string(kHistoryLoading);
    // The failure suffix is added whether or not the count is known.
    if (snapshot.history_failure) commits += kHistoryIncomplete;
    // Nor, before the status is in, the branch or how many files changed.
    if (!snapshot.status_complete)
        return fmt::format("查看：{} · 工作分支：{} · {}", history_scope_text(scope), kHistoryLoading, commits);
    return fmt::format("查看：{} · 工作分支：{} · {} · {} 个变更", history_scope_text(scope), snapshot.head, commits,
                       snapshot.entries.size());
}

std::optional<SummaryWarning> history_summary_warning(const RepoSnapshot& snapshot) {
    const CommitSyncMarks& marks = *snapshot.sync_marks;
    // Unavailable marks are reported in place of any count.
    if (marks.unavailable) return SummaryWarning{"提交同步标注暂不可用", *marks.unavailable};
    if (marks.upstream_only.empty()) return std::nullopt;
    return SummaryWarning{fmt::format("{} 个上游提交尚未拉取", marks.upstream_only.size()),
                          not_pulled_explanation(snapshot)};
}

std::optional<std::string> history_failure_line(const RepoSnapshot& snapshot) {
    if (!snapshot.history_failure) return std::nullopt;
    // The line names a count only when some commits were read before the failure.
    if (snapshot.commits.empty()) return fmt::format("提交历史读取失败：{}", *snapshot.history_failure);
    return fmt::format("提交历史读取失败，只列出了出错前读到的 {} 次提交：{}", snapshot.commits.size(),
                       *snapshot.history_failure);
}

// ---- Menu ----

CommitMenuModel commit_menu_model(const std::string& id, const std::set<std::string>& selected,
                                  const RepoSnapshot& snapshot, bool unpushed, bool busy) {
    CommitMenuModel model;
    // The copy covers the whole selection only when the clicked commit is in it.
    model.copy_set = selected.contains(id) ? selected : std::set<std::string>{id};
    model.copy_label = model.copy_set.size() > 1 ? fmt::format("复制 {} 条提交信息（Markdown）", model.copy_set.size())
                                                 : std::string("复制提交信息（Markdown）");
    model.show_undo = unpushed;
    model.undo_enabled = unpushed && !busy;
    const bool at_head = snapshot.head_oid && *snapshot.head_oid == id;
    model.rollback_enabled = !at_head && !busy;
    if (busy) {
        // Being busy takes precedence as the reason over the commit being at HEAD.
        model.rollback_reason = kRollbackBusyReason;
    } else if (at_head) {
        model.rollback_reason = kRollbackAtHeadReason;
    }
    return model;
}

std::string copy_commits_markdown(const CommitList& commits, const std::set<std::string>& ids) {
    const std::vector<std::string> wanted(ids.begin(), ids.end());
    std::vector<uint32_t> rows;
    for (const std::optional<uint32_t>& row : find_commit_rows(commits, wanted))
        if (row) rows.push_back(*row);
    // Commits are copied in list order, not in the set's hash order; ids that are not in the list
    // are dropped.
    std::sort(rows.begin(), rows.end());
    std::string text;
    for (uint32_t row : rows) {
        const CommitRef c = commits[row];
        if (!text.empty()) text += '\n';
        const std::string id = c.hash();
        text += fmt::format("- `{}` {} — {} · {}", short_commit_id(id), c.subject(), c.author(),
                            format_commit_date(c.date()));
    }
    return text;
}

// ---- Commit details ----

std::array<std::string, 5> commit_detail_lines(const CommitRef& commit) {
    const std::vector<std::string> parents = commit.parents();
    return {fmt::format("提交：{}", commit.hash()), fmt::format("作者：{}", commit.author()),
            fmt::format("日期：{}", commit.date()),
            fmt::format("父提交：{}", parents.empty() ? std::string("无（根提交）") : join(parents, ", ")),
            std::string(commit.subject())};
}

CommitFileKind commit_file_kind(std::string_view status) {
    // The first status letter decides; an empty or unknown status counts as modified.
    switch (status.empty() ? '\0' : status[0]) {
        case 'A': return {"新增", FileIconKind::Added};
        case 'C': return {"复制", FileIconKind::Copied};
        case 'D': return {"删除", FileIconKind::Deleted};
        case 'R': return {"重命名", FileIconKind::Moved};
        case 'U': return {"冲突", FileIconKind::Conflicted};
        default: return {"修改", FileIconKind::Modified};
    }
}

std::string commit_file_count_text(const CommitFileEntry& file) {
    if (file.binary) return "二进制";
    // Missing counts show as 0.
    return fmt::format("+{}  -{}", file.additions.value_or(0), file.deletions.value_or(0));
}

std::string commit_files_summary(const std::vector<CommitFileEntry>& files) {
    uint64_t added = 0;
    uint64_t deleted = 0;
    for (const CommitFileEntry& f : files) {
        // Binary files without counts add nothing; the totals are 64-bit.
        added += f.additions.value_or(0);
        deleted += f.deletions.value_or(0);
    }
    return fmt::format("{} 个文件    +{}  -{}", files.size(), added, deleted);
}

std::string commit_file_hover(const CommitFileEntry& file) {
    // Paths are decoded lossily, so bytes that are not valid UTF-8 still give text.
    std::string text = fmt::format("{}：{}\n{}", commit_file_kind(file.status).label, decode_utf8_lossy(file.path),
                                   commit_file_count_text(file));
    if (file.old_path) text += fmt::format("\n原路径：{}", decode_utf8_lossy(*file.old_path));
    return text;
}

}  // namespace tovik
