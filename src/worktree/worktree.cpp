/*
 * Holds the working-tree panel's logic that needs no drawing: group texts and counts, filtering of
 * status entries, selection bookkeeping, the file context menu state, the discard dialog and
 * commit box values, and IME composition tracking. Entries from the snapshot are split into a
 * staged and an unstaged group and filtered by a lower-cased substring. The selection is a vector
 * of paths that these functions prune, extend and read. PathIndex, an open-addressing hash set of
 * string_views, replaces linear searches over that selection. It stores views, so the strings it
 * indexes must outlive it.
 */
#include "worktree/worktree.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/temp_copy.hpp"
#include "util/text.hpp"
#include "worktree/gitignore.hpp"
#include "worktree/safe_path.hpp"
#include "worktree/stage.hpp"

namespace tovik {

FileAction frame_file_action(FileAction staged_group, FileAction unstaged_group) {
    // The staged group's action wins unless it is the "no action" value; only then does the
    // unstaged one apply.
    if (!is_no_action(staged_group)) return staged_group;
    return unstaged_group;
}


FileGroupTexts file_group_texts(bool staged_group) {
    // The texts fill FileGroupTexts by position, so their order must follow the struct's fields.
    // The staged group uses the unstage wording and "-", and the unstaged group uses "+".
    if (staged_group) {
        return {"staged-group", "已暂存文件", "暂无已暂存文件", "取消所选暂存", "取消显示项", "取消全部暂存",
                "-",            "取消此文件的暂存"};
    }
    return {"unstaged-group", "未暂存文件", "没有未暂存的修改", "暂存所选", "暂存显示项", "暂存全部",
            "+",              "暂存此文件"};
}

// Trimming first means a filter of only spaces yields an empty needle, which shows every row of
// the group.
std::string normalized_filter(std::string_view filter) { return unicode_lower(trim(filter)); }

bool in_group(const StatusEntry& entry, bool staged_group) { return staged_group ? entry.staged : entry.unstaged; }

namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether the lower-cased path contains `needle` (already lower-cased). Most
// paths are ASCII: those are lower-cased into `buffer` without decoding.
bool lowered_contains(std::string_view path, std::string_view needle, std::string& buffer) {
    // Non-ASCII paths need full Unicode lowering. ASCII paths only shift A-Z, for example
    // "Src/Main.CPP" becomes "src/main.cpp", in a buffer reused across rows.
    if (!is_ascii(path)) return unicode_lower(path).find(needle) != std::string::npos;
    buffer.assign(path);
    for (char& c : buffer) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return buffer.find(needle) != std::string::npos;
}

}  // namespace

std::vector<const StatusEntry*> filter_group_entries(const std::vector<StatusEntry>& entries, bool staged_group,
                                                     std::string_view filter) {
    const std::string needle = normalized_filter(filter);
    std::vector<const StatusEntry*> shown;
    std::string buffer;
    for (const StatusEntry& entry : entries) {
        if (!in_group(entry, staged_group)) continue;
        if (!needle.empty() && !lowered_contains(entry.path, needle, buffer)) continue;
        // The pointers point into `entries` and stay valid only while that vector is unchanged.
        shown.push_back(&entry);
    }
    return shown;
}

bool is_selected(const std::vector<std::string>& selection, std::string_view path) {
    // A linear scan, used where only one lookup is made.
    return std::find(selection.begin(), selection.end(), path) != selection.end();
}

PathIndex::PathIndex(const std::vector<std::string>& paths) {
    reserve(paths.size());
    for (const std::string& path : paths) insert(path);
}

PathIndex::PathIndex(const std::vector<const StatusEntry*>& entries) {
    reserve(entries.size());
    for (const StatusEntry* entry : entries) insert(entry->path);
}

void PathIndex::reserve(size_t count) {
    // The table is a power of two at least 16 and at least twice the count, so it is never more
    // than half full, and mask_ replaces a modulo. Example: 20 paths go 16, 32, then 64, giving
    // mask 63.
    size_t size = 16;
    while (size < count * 2) size *= 2;
    slots_.assign(size, std::string_view());
    mask_ = size - 1;
}

bool PathIndex::insert(std::string_view path) {
    // An empty path is stored as a view of a static empty text, so that its
    // slot is not mistaken for a free one.
    static const char kEmpty[] = "";
    // A free slot is one whose view has a null data pointer, so an empty path must keep a non-null
    // one.
    if (path.empty()) path = std::string_view(kEmpty, 0);
    size_t i = std::hash<std::string_view>{}(path) & mask_;
    // This is linear probing. Because reserve keeps a free slot, the walk ends at a match or a
    // free slot.
    while (slots_[i].data() != nullptr) {
        // A duplicate is not stored again, and false tells the caller so.
        if (slots_[i] == path) return false;
        i = (i + 1) & mask_;
    }
    slots_[i] = path;
    ++count_;
    return true;
}

bool PathIndex::contains(std::string_view path) const {
    // With nothing inserted, slots_ is never read, and that includes an index built with no
    // reserve.
    if (count_ == 0) return false;
    size_t i = std::hash<std::string_view>{}(path) & mask_;
    while (slots_[i].data() != nullptr) {
        if (slots_[i] == path) return true;
        i = (i + 1) & mask_;
    }
    return false;
}

std::vector<std::string> collect_group_paths(const std::vector<const StatusEntry*>& shown,
                                             const std::vector<std::string>& selection, bool all) {
    std::vector<std::string> paths;
    // Nothing is selected and not all was asked for, so no index is built.
    if (!all && selection.empty()) return paths;
    // With `all`, the empty index is never queried, and the result follows the shown rows' order.
    const PathIndex selected = all ? PathIndex() : PathIndex(selection);
    for (const StatusEntry* entry : shown) {
        if (all || selected.contains(entry->path)) paths.push_back(entry->path);
    }
    return paths;
}

void prune_selection(std::vector<std::string>& selection, const std::vector<StatusEntry>& entries,
                     bool staged_group) {
    if (selection.empty()) return;
    // Marks the selected paths that the group still has, then drops the rest.
    const PathIndex selected(selection);
    PathIndex present_set;
    std::vector<const StatusEntry*> present;
    for (const StatusEntry& entry : entries) {
        if (in_group(entry, staged_group) && selected.contains(entry.path)) present.push_back(&entry);
    }
    // Example: selection {a, b, c} where the group still has a and c gives 2 of 3, so b is erased
    // below.
    if (present.size() == selection.size()) return;  // nothing left the group (selected paths are distinct)
    present_set = PathIndex(present);
    std::erase_if(selection, [&](const std::string& path) { return !present_set.contains(path); });
}

std::string group_count_text(size_t shown, size_t total, std::string_view filter) {
    // An empty filter shows only the total, such as "12"; a filter shows "3/12".
    if (trim(filter).empty()) return fmt::format("{}", total);
    return fmt::format("{}/{}", shown, total);
}

std::string group_title_text(bool staged_group, size_t shown, size_t total, std::string_view filter) {
    return fmt::format("{}  ({})", file_group_texts(staged_group).title, group_count_text(shown, total, filter));
}

const char* shown_button_label(bool staged_group, std::string_view filter) {
    const FileGroupTexts texts = file_group_texts(staged_group);
    return trim(filter).empty() ? texts.shown_button_all : texts.shown_button_filtered;
}

const char* empty_group_text(bool staged_group, size_t total) {
    // An empty group gets its own text, and a group whose rows the filter hides gets
    // kNoMatchingFiles.
    return total == 0 ? file_group_texts(staged_group).empty_text : kNoMatchingFiles;
}

std::string file_row_hover(const StatusEntry& entry) {
    std::string text = decode_utf8_lossy(entry.path);
    // A rename shows its original path on a second line.
    if (entry.orig_path) text += fmt::format("\n原路径：{}", decode_utf8_lossy(*entry.orig_path));
    return text;
}

float group_header_height(float width, float height) {
    const float wanted = width < kGroupNarrowWidth ? 54.0f : 30.0f;
    // Narrow panels get the taller header so its wrapped controls fit; the result is clipped to
    // the height given and never goes below zero.
    return std::max(0.0f, std::min(wanted, height));
}

SelectAllBox select_all_box(const std::vector<const StatusEntry*>& shown, const std::vector<std::string>& selection,
                            bool busy) {
    SelectAllBox box;
    // The box is usable only when there are rows to tick and no job runs.
    box.enabled = !shown.empty() && !busy;
    // The shown paths are distinct, so a shorter selection cannot hold them all.
    if (shown.empty() || selection.size() < shown.size()) return box;
    const PathIndex selected(selection);
    box.ticked = std::all_of(shown.begin(), shown.end(),
                             [&](const StatusEntry* entry) { return selected.contains(entry->path); });
    return box;
}

void apply_select_all(std::vector<std::string>& selection, const std::vector<const StatusEntry*>& shown, bool on) {
    // Shown paths not yet selected are appended in row order after the existing selection.
    if (on) {
        const PathIndex selected(selection);
        std::vector<std::string> added;
        for (const StatusEntry* entry : shown) {
            if (!selected.contains(entry->path)) added.push_back(entry->path);
        }
        selection.insert(selection.end(), std::make_move_iterator(added.begin()),
                         std::make_move_iterator(added.end()));
        return;
    }
    // Switching off removes only the shown paths, so selections hidden by the filter remain.
    const PathIndex visible(shown);
    std::erase_if(selection, [&](const std::string& path) { return visible.contains(path); });
}

void set_path_selected(std::vector<std::string>& selection, const std::string& path, bool on) {
    if (on) {
        selection.push_back(path);
    } else {
        // std::erase removes every copy of the path.
        std::erase(selection, path);
    }
}

void select_for_context_menu(std::vector<std::string>& selection, const std::string& path, bool busy) {
    // Right-clicking a row already selected keeps the whole selection for the menu; any other row
    // replaces it. A busy panel changes nothing.
    if (busy || is_selected(selection, path)) return;
    selection.clear();
    selection.push_back(path);
}

bool row_is_active(const std::optional<ShownDiff>& shown, std::string_view path, bool staged_group) {
    // A row is active only if the diff shown is for the same path and the same group.
    return shown && shown->path == path && shown->staged == staged_group;
}

FileMenuModel file_menu_model(const std::vector<std::string>& selection, const StatusEntry& clicked,
                              const std::vector<const StatusEntry*>& rows, bool file_exists, bool has_head,
                              bool busy) {
    FileMenuModel model;
    // A clicked row inside the selection acts on every selected row of the group, in row order;
    // otherwise only on the clicked row.
    if (is_selected(selection, clicked.path)) {
        model.targets = collect_group_paths(rows, selection, false);
    } else {
        model.targets = {clicked.path};
    }
    const PathIndex selected(selection);
    for (const StatusEntry* entry : rows) {
        // Offered for .gitignore are the selected rows that are untracked: Added, unstaged and not
        // staged, leaving out ".gitignore" itself.
        if (entry->unstaged && !entry->staged && entry->kind == ChangeKind::Added && entry->path != ".gitignore" &&
            selected.contains(entry->path)) {
            model.untracked.push_back(entry->path);
        }
    }
    model.open_file_enabled = file_exists;
    // A newly added file has no HEAD version to copy, and neither does a repository without a
    // commit.
    model.open_head_enabled = has_head && clicked.kind != ChangeKind::Added;
    model.change_enabled = clicked.kind != ChangeKind::Conflicted && !busy;
    model.gitignore_enabled = !model.untracked.empty() && !busy;
    model.gitignore_label = model.untracked.size() >= 2
                                ? fmt::format("将 {} 个未跟踪文件加入 .gitignore", model.untracked.size())
                                : std::string("添加到 .gitignore");
    return model;
}

bool worktree_path_exists(const std::string& root, const std::string& relative) {
    return platform::path_exists(join_repo_path(root, relative));
}

std::string staged_ready_text(const std::vector<StatusEntry>& entries) {
    const auto count = std::count_if(entries.begin(), entries.end(), [](const StatusEntry& e) { return e.staged; });
    return fmt::format("{} 个文件已准备提交", count);
}

DiscardDialogTexts discard_dialog_texts(size_t paths, size_t untracked) {
    DiscardDialogTexts texts;
    texts.heading = "放弃未暂存的更改";
    texts.summary = fmt::format("将丢弃 {} 个文件的未暂存修改，恢复为已暂存或最新提交中的内容。", paths);
    if (untracked > 0) texts.warning = fmt::format("其中 {} 个未跟踪文件会直接从磁盘删除，无法恢复。", untracked);
    texts.note = "已暂存的内容不会被修改。此操作无法撤销。";
    return texts;
}

// Keeps a 48-pixel margin, then clamps. Example: 400 gives 352, and 1000 gives 520.
float discard_dialog_width(float window_width) { return std::clamp(window_width - 48.0f, 300.0f, 520.0f); }

std::vector<std::string> staged_path_list(const RepoSnapshot* snapshot) {
    std::vector<std::string> paths;
    // No snapshot gives an empty list, which disables committing.
    if (!snapshot) return paths;
    for (const StatusEntry& entry : snapshot->entries) {
        if (entry.staged) paths.push_back(entry.path);
    }
    return paths;
}

std::string commit_identity_text(const IdentityStore& store) {
    const IdentityProfile* profile = active_profile(store);
    return profile ? profile->label : std::string(kCommitBoxChooseIdentity);
}

std::optional<std::string> commit_identity_line(const IdentityStore& store) {
    const IdentityProfile* profile = active_profile(store);
    if (!profile) return std::nullopt;
    return fmt::format("{} <{}>", profile->name, profile->email);
}

bool commit_button_enabled(bool busy, const std::vector<std::string>& staged_paths, std::string_view message,
                           const IdentityStore& store) {
    // Committing needs all four: no running job, something staged, a non-blank message and a
    // chosen identity.
    return !busy && !staged_paths.empty() && !trim(message).empty() && active_profile(store) != nullptr;
}

float commit_box_width(float screen_left, float screen_right) {
    // Both edges are rounded to 1/32 pixel before subtracting, so 10.01 becomes 10.0. The width is
    // then reduced by 60, capped at 520 and kept non-negative.
    auto snap = [](float v) { return std::round(v * 32.0f) / 32.0f; };
    return std::max(0.0f, std::min(snap(screen_right) - snap(screen_left) - 60.0f, 520.0f));
}

ImeStep advance_ime_composing(bool stored, const std::vector<ImeEvent>& events) {
    ImeStep step;
    step.composing = stored;
    bool preedit = false;
    // Events apply in order, so the last one decides the state: a non-empty preedit starts
    // composing, and commit or disable ends it.
    for (const ImeEvent& event : events) {
        switch (event.kind) {
            case ImeEvent::Kind::Preedit:
                step.composing = !event.text.empty();
                preedit = true;
                break;
            case ImeEvent::Kind::Commit:
            case ImeEvent::Kind::Disabled:
                step.composing = false;
                break;
            case ImeEvent::Kind::Enabled:
                break;
        }
    }
    // Enter is held back when composition was active before this frame or any preedit came in it.
    // Example: stored true and events [Commit] gives composing false and suppress true, so the
    // Enter that confirms text does not act.
    step.suppress_enter = stored || preedit;
    return step;
}

}  // namespace tovik
