#pragma once
// The history table's rules apart from its drawing: column widths and their
// resizing, what a click does to the selection, the texts of rows, marks,
// labels and the summary line, the commit menu's entries and the Markdown
// copy. Free of the GUI toolkit so tests run them without frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "git/commit_list.hpp"
#include "git/repo_types.hpp"
#include "history/commit_files.hpp"
#include "history/history_scope.hpp"
#include "ui/painted_widget_rules.hpp"

namespace tovik {

inline constexpr float kHistoryRowHeight = 21.0f;
inline constexpr float kHistoryHeaderHeight = 23.0f;

// Every "T" of a strict ISO 8601 date becomes a blank and the text is cut
// after 16 characters: 2024-03-05T14:22:11+08:00 -> 2024-03-05 14:22.
std::string format_commit_date(std::string_view date);

// The first 7 characters of a commit id (all of a shorter one).
std::string_view short_commit_id(std::string_view id);

// ---- Columns ----

// Widths of the graph, message, date, author and id columns.
struct ColumnWidths {
    std::array<float, 5> w{};

    float& operator[](size_t i) { return w[i]; }
    float operator[](size_t i) const { return w[i]; }
    float sum() const { return w[0] + w[1] + w[2] + w[3] + w[4]; }
    bool operator==(const ColumnWidths&) const = default;
};

inline constexpr const char* kHistoryColumnTitles[5] = {"图谱", "提交说明 / 分支", "日期", "作者 / 邮箱", "提交"};

// The resizing state the table keeps between frames (not between runs).
struct HistoryColumnState {
    std::optional<size_t> dragged_column;  // boundary 0..3, between column i and i + 1
    float drag_start_x = 0;
    ColumnWidths drag_start_widths;
    std::optional<uint64_t> last_pass;  // the toolkit's frame counter when the table last ran
    bool widths_set = false;            // the user has dragged; widths come from stored_widths
    ColumnWidths stored_widths;
};

// max(16 x lanes + 24, 84): the graph column's default and its minimum.
float graph_column_width(size_t lane_count);

// The widths before any drag: the message column takes what is left of
// `available` (at least 230).
ColumnWidths default_column_widths(float available, size_t lane_count);

// This frame's widths: the defaults, or the stored widths raised to their
// minimums with the message column taking what is left.
ColumnWidths history_column_widths(const HistoryColumnState& state, float available, size_t lane_count);

// The minimum of each column while dragging.
ColumnWidths column_minimums(size_t lane_count);

// The widths while boundary `boundary` is dragged `delta` points from where
// the drag started: every width is first raised to its minimum, then the
// delta is clamped so that neither neighbour goes below its minimum; the
// total width stays the same.
ColumnWidths dragged_column_widths(const ColumnWidths& start, size_t boundary, float delta, size_t lane_count);

// Whether a drag is cancelled this frame: focus lost, Escape, or no button
// down and none released; or the table was not drawn last frame.
bool column_drag_cancelled(const HistoryColumnState& state, bool window_focused, bool escape_pressed,
                           bool any_button_down, bool primary_released, uint64_t frame_counter);

// ---- Output and selection ----

// What the table and its menu report in one frame.
struct HistoryTableOutput {
    // some(none) the working-tree row; some(some(row)) a commit row.
    std::optional<std::optional<size_t>> clicked_row;
    std::optional<std::string> new_anchor;
    std::optional<std::string> rollback_target;
    std::optional<std::string> undo_target;
    std::optional<std::set<std::string>> new_selection;
};

// A primary click on the commit `row` of the snapshot's list with the
// frame's modifiers: Shift with an anchor that is a shown commit selects the
// shown commits between them (the anchor stays); Ctrl toggles the commit;
// anything else selects it alone. Sets clicked_row, new_selection and
// new_anchor of `out`.
void primary_click_selection(const CommitList& commits, const std::vector<uint32_t>& shown, size_t row, bool shift,
                             bool ctrl, const std::set<std::string>& selected,
                             const std::optional<std::string>& anchor, HistoryTableOutput& out);

// A secondary click: the commit becomes the clicked row; when it is not
// selected it becomes the selection and the anchor.
void secondary_click_selection(const std::string& id, size_t row, const std::set<std::string>& selected,
                               HistoryTableOutput& out);

// ---- Rows ----

enum class CommitMark : uint8_t { None, NotPulled, NotPushed };
CommitMark commit_mark(const CommitSyncMarks& marks, const std::string& id);
inline constexpr const char* kNotPulledMark = "未拉取";
inline constexpr const char* kNotPushedMark = "未推送";

// 7 x characters + 16, kept within 40..150.
float branch_label_width(std::string_view name);

// The hover text of a commit row.
std::string commit_row_hover(const CommitRef& commit, const RepoSnapshot& snapshot);

// "未提交的更改    {} 个文件 · {} 已暂存".
std::string worktree_row_text(const RepoSnapshot& snapshot);
inline constexpr const char* kWorktreeRowAuthor = "本地工作区";

// The not-pulled explanation for the upstream and current branch.
std::string not_pulled_explanation(const RepoSnapshot& snapshot);

// ---- Summary line ----

// What stands for a count or a filter's result that needs the whole history
// while only its first page is in.
inline constexpr std::string_view kHistoryLoading = "加载中";

// Follows the commit count of a history that could not be read to its end.
inline constexpr std::string_view kHistoryIncomplete = "（不完整）";

std::string history_summary_text(const HistoryScope& scope, const RepoSnapshot& snapshot);

// The line under the filter row when the history could not be read to its
// end: that it failed, how many commits are listed anyway, and git's text.
// None for a whole history.
std::optional<std::string> history_failure_line(const RepoSnapshot& snapshot);

// The warning after the summary: its label and tooltip, or none.
struct SummaryWarning {
    std::string label;
    std::string tooltip;
};
std::optional<SummaryWarning> history_summary_warning(const RepoSnapshot& snapshot);

// ---- Commit menu ----

inline constexpr const char* kCopyHover = "按提交顺序复制为 Markdown 列表，包含提交哈希、说明、作者和日期。";
inline constexpr const char* kUndoLabel = "撤销提交";
inline constexpr const char* kUndoHover = "撤销这项未推送的本地提交，保留文件改动；执行前需确认。";
inline constexpr const char* kRollbackLabel = "本地仓库回退此版本";
inline constexpr const char* kRollbackHover = "进入回退检查和三次确认；不会立即修改仓库，也不会推送远程。";
inline constexpr const char* kRollbackBusyReason = "仓库正在执行操作，请完成后再试。";
inline constexpr const char* kRollbackAtHeadReason = "当前本地分支已经位于此版本。";

struct CommitMenuModel {
    std::set<std::string> copy_set;  // the selection when it holds the row, else the row alone
    std::string copy_label;
    bool show_undo = false;  // only for an unpushed commit
    bool undo_enabled = false;
    bool rollback_enabled = false;
    std::optional<std::string> rollback_reason;  // the dimmed line under a disabled rollback entry
};
CommitMenuModel commit_menu_model(const std::string& id, const std::set<std::string>& selected,
                                  const RepoSnapshot& snapshot, bool unpushed, bool busy);

// "- `{short id}` {subject} — {author} · {date}" for every listed commit in
// `ids`, in list order, joined by "\n".
std::string copy_commits_markdown(const CommitList& commits, const std::set<std::string>& ids);

// ---- Commit details ----

// The five lines naming a commit: its id, author, date (as stored), parents
// ("无（根提交）" for none) and subject.
std::array<std::string, 5> commit_detail_lines(const CommitRef& commit);

// The kind of a changed file by the first letter of its status.
struct CommitFileKind {
    const char* label;
    FileIconKind icon;
};
CommitFileKind commit_file_kind(std::string_view status);

// "二进制", or "+{}  -{}" (a missing count shows 0).
std::string commit_file_count_text(const CommitFileEntry& file);
// "{} 个文件    +{}  -{}" over the whole list.
std::string commit_files_summary(const std::vector<CommitFileEntry>& files);
// "{kind}：{path}\n{count}" and the former path of a rename or a copy.
std::string commit_file_hover(const CommitFileEntry& file);

inline constexpr const char* kCommitFilesLoading = "正在读取变更文件…";
inline constexpr const char* kWholeCommitButton = "查看整个提交差异";

}  // namespace tovik
