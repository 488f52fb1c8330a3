#pragma once
// The working-tree workspace without the drawing: which entries a file group
// shows, what its counts and buttons read, how its selection list follows the
// snapshot, what the file menu offers and acts on, and the one FileAction the
// panel carries out per frame. The drawing in app/workspace_view.cpp asks
// these functions every frame and only paints what they answer.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "git/repo_types.hpp"
#include "identity/identity_types.hpp"

namespace tovik {

// ---- The one request of a frame ----

namespace file_action {
struct SelectDiff {
    std::string path;
    bool staged = false;  // the row belongs to the staged group
};
struct Stage {
    std::vector<std::string> paths;
    bool stage = true;  // false unstages
};
struct AddToGitignore {
    std::vector<std::string> paths;
};
struct OpenFile {
    std::string path;
};
struct OpenHeadVersion {
    std::string path;
};
struct RevealInExplorer {
    std::string path;
};
struct Discard {
    std::vector<std::string> paths;
};
struct NoAction {};
}  // namespace file_action

// Alternatives in tag order: SelectDiff 0 … NoAction 7.
using FileAction = std::variant<file_action::SelectDiff, file_action::Stage, file_action::AddToGitignore,
                                file_action::OpenFile, file_action::OpenHeadVersion, file_action::RevealInExplorer,
                                file_action::Discard, file_action::NoAction>;

inline bool is_no_action(const FileAction& action) { return std::holds_alternative<file_action::NoAction>(action); }

// Both groups are drawn before anything is carried out; when both asked for
// something, the staged group's request wins and the other is dropped.
FileAction frame_file_action(FileAction staged_group, FileAction unstaged_group);

// ---- Groups ----

// Membership in a list of paths in constant time: a group may hold tens of
// thousands of paths, checked against each other every frame. Holds views
// into the strings it was built from, so it is valid only while that list
// stays unchanged.
class PathIndex {
public:
    PathIndex() = default;
    explicit PathIndex(const std::vector<std::string>& paths);
    explicit PathIndex(const std::vector<const StatusEntry*>& entries);
    bool contains(std::string_view path) const;
    bool empty() const { return count_ == 0; }

private:
    void reserve(size_t count);
    // Returns false when the path was there already.
    bool insert(std::string_view path);

    std::vector<std::string_view> slots_;  // open addressing; a null data pointer marks a free slot
    size_t mask_ = 0;
    size_t count_ = 0;
};

struct FileGroupTexts {
    const char* id;
    const char* title;
    const char* empty_text;
    const char* selection_button;
    const char* shown_button_filtered;
    const char* shown_button_all;
    const char* row_button;        // "+" or "-"
    const char* row_button_hover;
};

FileGroupTexts file_group_texts(bool staged_group);

inline constexpr const char* kNoMatchingFiles = "没有匹配的文件";
inline constexpr const char* kFilterHint = "筛选变更文件…";
inline constexpr const char* kSelectAllHover = "全选或取消当前显示的未暂存文件；筛选隐藏的文件不受影响";
inline constexpr const char* kShownButtonHover = "只处理此面板当前显示的文件；不会包含筛选隐藏的文件";
inline constexpr const char* kDiffPlaceholder = "选择一个文件以查看代码差异";
inline constexpr const char* kWorktreeHeading = "文件状态";
inline constexpr const char* kWorktreeNoRepository = "打开一个本地 Git 仓库，或从远程克隆仓库。";
inline constexpr const char* kCommitBarButton = "填写提交信息";

// The filter as it is matched: trimmed, lower-cased.
std::string normalized_filter(std::string_view filter);

// Whether the entry belongs to the group.
bool in_group(const StatusEntry& entry, bool staged_group);

// The group's entries that the filter lets through, in the entries' order.
// An entry passes when its lower-cased path contains the normalised filter;
// an empty normalised filter lets every entry of the group pass.
std::vector<const StatusEntry*> filter_group_entries(const std::vector<StatusEntry>& entries, bool staged_group,
                                                     std::string_view filter);

// The paths of the shown entries, all of them or only the selected ones, in
// shown order.
std::vector<std::string> collect_group_paths(const std::vector<const StatusEntry*>& shown,
                                             const std::vector<std::string>& selection, bool all);

// Drops from the selection every path that no entry of the group has any
// more (the filter does not matter); the others keep their order.
void prune_selection(std::vector<std::string>& selection, const std::vector<StatusEntry>& entries,
                     bool staged_group);

// "3/12" while a filter is set, "12" otherwise.
std::string group_count_text(size_t shown, size_t total, std::string_view filter);
// "{title}  ({count})".
std::string group_title_text(bool staged_group, size_t shown, size_t total, std::string_view filter);
// The label of the button for the shown entries.
const char* shown_button_label(bool staged_group, std::string_view filter);
// The text of an empty body: the group's own text, or the no-match text.
const char* empty_group_text(bool staged_group, size_t total);
// A row's hover text: the whole path, and "\n原路径：{}" with the path a
// rename or copy came from.
std::string file_row_hover(const StatusEntry& entry);

// Header geometry: two rows below 390 points of width.
inline constexpr float kGroupNarrowWidth = 390.0f;
float group_header_height(float width, float height);

struct SelectAllBox {
    bool enabled = false;
    bool ticked = false;
};
SelectAllBox select_all_box(const std::vector<const StatusEntry*>& shown, const std::vector<std::string>& selection,
                            bool busy);
// Ticking appends the shown paths not yet selected; clearing removes every
// shown path and keeps the selected ones the filter hides.
void apply_select_all(std::vector<std::string>& selection, const std::vector<const StatusEntry*>& shown, bool on);

// A row's checkbox: ticking appends the path, clearing removes every copy.
void set_path_selected(std::vector<std::string>& selection, const std::string& path, bool on);
bool is_selected(const std::vector<std::string>& selection, std::string_view path);

// The secondary click of an unstaged row: an unselected path becomes the
// only selected one; a selected path keeps the selection. Nothing while busy.
void select_for_context_menu(std::vector<std::string>& selection, const std::string& path, bool busy);

// The shown diff as the rows see it.
struct ShownDiff {
    std::string path;
    bool staged = false;
};
bool row_is_active(const std::optional<ShownDiff>& shown, std::string_view path, bool staged_group);

// ---- The file menu of the unstaged rows ----

struct FileMenuModel {
    std::vector<std::string> targets;    // what discarding and staging act on
    std::vector<std::string> untracked;  // what the .gitignore entry adds
    bool open_file_enabled = false;
    bool open_head_enabled = false;
    bool change_enabled = false;  // "放弃更改" and "暂存更改"
    bool gitignore_enabled = false;
    std::string gitignore_label;
};

inline constexpr const char* kMenuOpenChanges = "打开更改";
inline constexpr const char* kMenuOpenFile = "打开文件";
inline constexpr const char* kMenuOpenHead = "打开文件 (HEAD)";
inline constexpr const char* kMenuDiscard = "放弃更改";
inline constexpr const char* kMenuStage = "暂存更改";
inline constexpr const char* kMenuReveal = "在资源管理器中显示";
inline constexpr const char* kMenuUntrackedOnly = "仅未跟踪文件可以加入忽略名单";
inline constexpr const char* kMenuOpenFileHover = "用系统默认程序打开工作区中的文件";
inline constexpr const char* kMenuOpenHeadHover = "打开该文件在最新提交中的版本；新增文件没有 HEAD 版本";
inline constexpr const char* kMenuDiscardHover =
    "把未暂存修改恢复为已暂存或最新提交的内容；未跟踪文件会被删除，且无法撤销";
inline constexpr const char* kMenuStageHover = "把这些文件当前的修改加入暂存区";
inline constexpr const char* kMenuGitignoreHover = "只添加所选的未跟踪文件；已跟踪文件不会受 .gitignore 影响";

// Works out the menu for the right-clicked entry. `file_exists` tells whether
// the clicked path exists in the working tree (links followed).
FileMenuModel file_menu_model(const std::vector<std::string>& selection, const StatusEntry& clicked,
                              const std::vector<const StatusEntry*>& rows, bool file_exists, bool has_head,
                              bool busy);

// Whether the root joined with the relative path names an existing entry
// (links followed). Touches the file system; only the open menu asks.
bool worktree_path_exists(const std::string& root, const std::string& relative);

// ---- Workspace ----

// "{} 个文件已准备提交" with every staged entry, whatever the filter.
std::string staged_ready_text(const std::vector<StatusEntry>& entries);

// ---- Discard confirmation ----

struct DiscardDialogTexts {
    std::string heading;
    std::string summary;
    std::optional<std::string> warning;  // only when untracked files would be deleted
    std::string note;
};
DiscardDialogTexts discard_dialog_texts(size_t paths, size_t untracked);
// The main window's width minus 48, kept within 300 to 520.
float discard_dialog_width(float window_width);

// ---- Commit box ----

// The staged paths of the snapshot in its order; empty without one.
std::vector<std::string> staged_path_list(const RepoSnapshot* snapshot);

inline constexpr const char* kCommitBoxTitle = "创建提交";
inline constexpr const char* kCommitBoxNoIdentity = "请先保存并启用提交身份。";
inline constexpr const char* kCommitBoxChooseIdentity = "请选择身份";
inline constexpr const char* kCommitBoxNoStaged = "请先在文件面板暂存需要提交的文件。";

// The chooser's closed text: the active profile's label, or "请选择身份".
std::string commit_identity_text(const IdentityStore& store);
// "{name} <{email}>" of the active profile; none without one.
std::optional<std::string> commit_identity_line(const IdentityStore& store);
// The commit button may be pressed: nothing runs, something is staged, the
// trimmed message is not empty and an active profile exists.
bool commit_button_enabled(bool busy, const std::vector<std::string>& staged_paths, std::string_view message,
                           const IdentityStore& store);

// The box's content width: the screen's width minus 60, at most 520, with
// both edges snapped to 1/32 point first.
float commit_box_width(float screen_left, float screen_right);

// The composition state of the message editor after this frame's events.
struct ImeEvent {
    enum class Kind { Preedit, Commit, Enabled, Disabled } kind = Kind::Preedit;
    std::string text;  // the pre-edit text
};
struct ImeStep {
    bool composing = false;      // stored for the next frame
    bool suppress_enter = false; // the editor has no Enter action this frame
};
ImeStep advance_ime_composing(bool stored, const std::vector<ImeEvent>& events);

}  // namespace tovik
