// The working-tree panel's rules without drawing: filtering, counts, the
// selection lists, the file menu, the one action per frame and its dispatch,
// and the commit box's and discard window's own rules.
#include "worktree/worktree.hpp"

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/worktree_actions.hpp"

namespace tovik {
namespace {

// Builds a status row with only path, kind and the two group flags set. Every other field keeps
// StatusEntry's defaults.
StatusEntry entry(std::string path, ChangeKind kind, bool staged, bool unstaged) {
    StatusEntry e;
    e.path = std::move(path);
    e.kind = kind;
    e.staged = staged;
    e.unstaged = unstaged;
    return e;
}

// A row that is only in the unstaged group, with kind Modified unless another kind is given.
StatusEntry unstaged(std::string path, ChangeKind kind = ChangeKind::Modified) { return entry(std::move(path), kind, false, true); }

// Maps shown rows back to their paths so results compare as plain string lists in display order.
std::vector<std::string> paths_of(const std::vector<const StatusEntry*>& shown) {
    std::vector<std::string> out;
    for (const StatusEntry* e : shown) out.push_back(e->path);
    return out;
}

using Paths = std::vector<std::string>;

TEST(FilterGroupEntries, TrimmedLowerCasedSubstringOfThePathInTheGroupOnly) {
    const std::vector<StatusEntry> entries = {
        unstaged("src/a.c"),       unstaged("lib/b.c"),         unstaged("Lib/SRC.h"),
        unstaged("docs/SrcMap.md"), entry("src/staged.c", ChangeKind::Modified, true, false),
        entry("src/both.c", ChangeKind::Modified, true, true), unstaged("ÄRGER/Straße.txt"), unstaged("README"),
    };
    struct Case {
        const char* filter;
        bool staged;
        Paths expected;
    };
    // The filter is trimmed of white space, including U+3000, and lower-cased, then matched as a
    // substring of the lower-cased path. A row flagged in both groups appears in each. "STRASSE"
    // finds nothing because lower-casing never turns "ß" into "ss". "c/x" misses because the match
    // must be contiguous.
    const Case cases[] = {
        {" SRC ", false, {"src/a.c", "Lib/SRC.h", "docs/SrcMap.md", "src/both.c"}},
        {"src", true, {"src/staged.c", "src/both.c"}},
        {"", false, {"src/a.c", "lib/b.c", "Lib/SRC.h", "docs/SrcMap.md", "src/both.c", "ÄRGER/Straße.txt", "README"}},
        {" \t\u3000", true, {"src/staged.c", "src/both.c"}},  // only white space: everything of the group
        {"är", false, {"ÄRGER/Straße.txt"}},                  // beyond ASCII, both sides lower-cased
        {"STRASSE", false, {}},                               // lower-casing, not case folding
        {"c/x", false, {}},
        {"/b.", false, {"lib/b.c"}},
    };
    for (const Case& c : cases) {
        // Results keep the entries' order. Only the group flag and the filter decide which rows
        // are included.
        EXPECT_EQ(paths_of(filter_group_entries(entries, c.staged, c.filter)), c.expected)
            << "filter \"" << c.filter << "\" staged " << c.staged;
    }
}

TEST(GroupHeader, CountsTitlesButtonsAndEmptyTexts) {
    // The count shows "shown/total" only when the trimmed filter is non-empty. With no filter or
    // only blanks it is the total alone, so 12 of 12 with "  " gives "12".
    EXPECT_EQ(group_count_text(3, 12, " SRC "), "3/12");
    EXPECT_EQ(group_count_text(12, 12, ""), "12");
    EXPECT_EQ(group_count_text(12, 12, "  "), "12");
    EXPECT_EQ(group_title_text(false, 3, 12, " SRC "), "未暂存文件  (3/12)");
    EXPECT_EQ(group_title_text(true, 12, 12, ""), "已暂存文件  (12)");
    // The bulk button's label switches to acting on the shown rows whenever the trimmed filter is
    // non-empty.
    EXPECT_STREQ(shown_button_label(false, " SRC "), "暂存显示项");
    EXPECT_STREQ(shown_button_label(false, ""), "暂存全部");
    EXPECT_STREQ(shown_button_label(true, "x"), "取消显示项");
    EXPECT_STREQ(shown_button_label(true, " "), "取消全部暂存");
    // The second argument is the group's total. With 0 the text says the group is empty; otherwise
    // rows exist but the filter hid them all.
    EXPECT_STREQ(empty_group_text(true, 0), "暂无已暂存文件");
    EXPECT_STREQ(empty_group_text(false, 0), "没有未暂存的修改");
    EXPECT_STREQ(empty_group_text(true, 4), "没有匹配的文件");
    EXPECT_STREQ(empty_group_text(false, 4), "没有匹配的文件");
    // At 389 the header takes 54, and from 390 it takes 30. It is capped by the group's height:
    // 200 with a 40-high group gives 40.
    EXPECT_EQ(group_header_height(389.0f, 300.0f), 54.0f);
    EXPECT_EQ(group_header_height(390.0f, 300.0f), 30.0f);
    EXPECT_EQ(group_header_height(200.0f, 40.0f), 40.0f);  // never taller than the group

    // A row's hover text names the path a rename came from.
    StatusEntry renamed = entry("新/b.txt", ChangeKind::Renamed, true, false);
    // Without orig_path the hover text is the path alone. With it, a second line names the path
    // the rename came from.
    EXPECT_EQ(file_row_hover(renamed), "新/b.txt");
    renamed.orig_path = "旧/a.txt";
    EXPECT_EQ(file_row_hover(renamed), "新/b.txt\n原路径：旧/a.txt");
}

TEST(GroupSelection, PruningCollectingAndTheSelectAllBox) {
    std::vector<StatusEntry> entries = {unstaged("a"), unstaged("src/b"), unstaged("src/c"), unstaged("src/d"),
                                        unstaged("e"), entry("s", ChangeKind::Modified, true, false)};
    // Pruning drops what left the group (the staged-only "s", the gone "x"),
    // keeps what the filter hides, and keeps the order.
    Paths selection = {"x", "e", "s", "src/c", "a"};
    // Membership is checked against all entries of the group, not against the filtered rows.
    prune_selection(selection, entries, false);
    EXPECT_EQ(selection, (Paths{"e", "src/c", "a"}));

    // Selected shown paths come in shown order, hidden ones left out.
    const auto shown = filter_group_entries(entries, false, "src");
    // With false, only shown rows that are selected are taken: of src/b, src/c and src/d only
    // src/c is selected.
    EXPECT_EQ(collect_group_paths(shown, selection, false), (Paths{"src/c"}));
    // With true, every shown row is taken whatever the selection holds.
    EXPECT_EQ(collect_group_paths(shown, selection, true), (Paths{"src/b", "src/c", "src/d"}));

    // Three of five shown selected: not ticked; on selects the other two;
    // off deselects all five and keeps a selected path the filter hides.
    entries.push_back(unstaged("hidden/z"));
    const auto five = filter_group_entries(entries, false, "");
    ASSERT_EQ(five.size(), 6u);
    // Five of the six rows are shown. "hidden/z" is the sixth, selected but not shown.
    const std::vector<const StatusEntry*> shown_five(five.begin(), five.begin() + 5);
    Paths sel = {"src/d", "a", "hidden/z", "src/b"};
    // Three of the five shown rows (src/d, a, src/b) are selected, so the box is unticked but
    // enabled.
    EXPECT_EQ(select_all_box(shown_five, sel, false).ticked, false);
    EXPECT_EQ(select_all_box(shown_five, sel, false).enabled, true);
    apply_select_all(sel, shown_five, true);
    // Ticking appends the unselected shown paths, src/c and then e, in shown order after the
    // existing list.
    EXPECT_EQ(sel, (Paths{"src/d", "a", "hidden/z", "src/b", "src/c", "e"}));
    EXPECT_TRUE(select_all_box(shown_five, sel, false).ticked);
    // With the third argument set, the box is disabled even though every shown row is selected.
    EXPECT_FALSE(select_all_box(shown_five, sel, true).enabled);
    apply_select_all(sel, shown_five, false);
    EXPECT_EQ(sel, (Paths{"hidden/z"}));
    // An empty shown list gives a disabled, unticked box, and an empty selection never ticks it.
    EXPECT_FALSE(select_all_box({}, sel, false).enabled);
    EXPECT_FALSE(select_all_box({}, sel, false).ticked);
    EXPECT_FALSE(select_all_box(shown_five, {}, false).ticked);

    Paths rows = {"a", "b", "a"};
    // Deselecting removes every copy of the path, the duplicate included. Selecting a new path
    // appends it once at the end.
    set_path_selected(rows, "a", false);
    EXPECT_EQ(rows, (Paths{"b"}));
    set_path_selected(rows, "c", true);
    EXPECT_EQ(rows, (Paths{"b", "c"}));
}

TEST(PathIndex, FindsEveryPathOfALongListAndNothingElse) {
    Paths paths;
    // 5000 paths plus the empty string make a large index. Lookups are exact, so the next number
    // "dir/file5000" and the prefix "dir/file" both miss.
    for (int i = 0; i < 5000; ++i) paths.push_back("dir/file" + std::to_string(i));
    paths.push_back("");
    const PathIndex index(paths);
    for (const std::string& path : paths) EXPECT_TRUE(index.contains(path)) << path;
    EXPECT_FALSE(index.contains("dir/file5000"));
    EXPECT_FALSE(index.contains("dir/file"));
    // The empty string is found only when it was in the list.
    EXPECT_FALSE(PathIndex(Paths{}).contains(""));
    EXPECT_FALSE(PathIndex(Paths{"a"}).contains(""));
}

TEST(FileMenu, TargetsAndEnablingFollowTheSelection) {
    const std::vector<StatusEntry> entries = {unstaged("x"), unstaged("y", ChangeKind::Added), unstaged("z"),
                                              unstaged("conflict", ChangeKind::Conflicted), unstaged("new1", ChangeKind::Added), unstaged("new2", ChangeKind::Added),
                                              unstaged(".gitignore", ChangeKind::Added), entry("added", ChangeKind::Added, true, true),
                                              unstaged("src/hidden")};
    const auto all = filter_group_entries(entries, false, "");
    // find throws for an unknown path, so a mistyped case fails at once instead of using a bad
    // reference.
    auto find = [&](const std::string& path) -> const StatusEntry& {
        for (const StatusEntry& e : entries)
            if (e.path == path) return e;
        throw std::runtime_error(path);
    };
    struct Case {
        const char* name;
        Paths selection;       // before the right click
        const char* clicked;
        const char* filter;
        bool exists;
        bool has_head;
        bool busy;
        Paths selection_after;  // after the secondary click
        Paths targets;
        Paths untracked;
        bool open_file, open_head, change, gitignore;
        const char* gitignore_label;
    };
    // Targets are the selected paths that are shown, in display order. untracked lists the targets
    // that are Added and only unstaged, leaving out .gitignore. A conflicted target or busy turns
    // change off. In these cases open_head is off whenever HEAD is missing or a target is Added.
    // Only with more than one untracked target does the label carry the count.
    const Case cases[] = {
        {"selected clicked: all selected shown, display order", {"z", "x"}, "x", "", true, true, false,
         {"z", "x"}, {"x", "z"}, {}, true, true, true, false, "添加到 .gitignore"},
        {"unselected clicked: selection becomes it alone", {"z", "x"}, "y", "", true, true, false,
         {"y"}, {"y"}, {"y"}, true, false, true, true, "添加到 .gitignore"},
        {"a selected file the filter hides is left out", {"x", "src/hidden"}, "x", "x", true, true, false,
         {"x", "src/hidden"}, {"x"}, {}, true, true, true, false, "添加到 .gitignore"},
        {"a conflict disables discard and stage", {"conflict", "x"}, "conflict", "", true, true, false,
         {"conflict", "x"}, {"x", "conflict"}, {}, true, true, false, false, "添加到 .gitignore"},
        {"an added file in a repository without commits", {}, "new1", "", true, false, false,
         {"new1"}, {"new1"}, {"new1"}, true, false, true, true, "添加到 .gitignore"},
        {"a deleted file cannot be opened", {}, "z", "", false, true, false,
         {"z"}, {"z"}, {}, false, true, true, false, "添加到 .gitignore"},
        {"three untracked: the count; .gitignore and staged-added left out",
         {"y", "new1", "new2", ".gitignore", "added", "x"}, "new1", "", true, true, false,
         {"y", "new1", "new2", ".gitignore", "added", "x"}, {"x", "y", "new1", "new2", ".gitignore", "added"},
         {"y", "new1", "new2"}, true, false, true, true, "将 3 个未跟踪文件加入 .gitignore"},
        {"only .gitignore selected: nothing to ignore", {".gitignore"}, ".gitignore", "", true, true, false,
         {".gitignore"}, {".gitignore"}, {}, true, false, true, false, "添加到 .gitignore"},
        {"busy: the click keeps the selection; the changing entries are off", {"x"}, "y", "", true, true, true,
         {"x"}, {"y"}, {}, true, false, false, false, "添加到 .gitignore"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Paths selection = c.selection;
        // A secondary click on an unselected row replaces the selection with that row, and a click
        // on a selected row keeps it. While busy, the selection stays as it was.
        select_for_context_menu(selection, c.clicked, c.busy);
        EXPECT_EQ(selection, c.selection_after);
        const auto rows = filter_group_entries(entries, false, c.filter);
        // The menu is built from the selection after the click, the clicked entry, the rows shown
        // under the case's filter, whether the file exists, whether HEAD exists, and busy.
        const FileMenuModel menu = file_menu_model(selection, find(c.clicked), rows, c.exists, c.has_head, c.busy);
        EXPECT_EQ(menu.targets, c.targets);
        EXPECT_EQ(menu.untracked, c.untracked);
        EXPECT_EQ(menu.open_file_enabled, c.open_file);
        EXPECT_EQ(menu.open_head_enabled, c.open_head);
        EXPECT_EQ(menu.change_enabled, c.change);
        EXPECT_EQ(menu.gitignore_enabled, c.gitignore);
        EXPECT_EQ(menu.gitignore_label, c.gitignore_label);
    }
    (void)all;
}

TEST(FileAction, TheStagedGroupWinsAndTheTagsKeepTheirOrder) {
    FileAction staged = file_action::SelectDiff{"a", true};
    FileAction unstaged_action = file_action::Stage{{"b"}, true};
    // The staged group's action wins. The unstaged one is used only when the staged side is
    // NoAction; indices 0 and 1 are the SelectDiff and Stage alternatives.
    EXPECT_EQ(frame_file_action(staged, unstaged_action).index(), 0u);
    EXPECT_EQ(frame_file_action(file_action::NoAction{}, unstaged_action).index(), 1u);
    EXPECT_TRUE(is_no_action(frame_file_action(file_action::NoAction{}, file_action::NoAction{})));
    // These checks pin the variant's alternative order, with Discard at 6 and NoAction last at 7.
    EXPECT_EQ(FileAction(file_action::Discard{}).index(), 6u);
    EXPECT_EQ(FileAction(file_action::NoAction{}).index(), 7u);
}

TEST(CarryOutFileAction, DiscardClearsTheShownDiffFirstAndReplacesAPendingList) {
    App app;
    app.repo.repo_path = "/nowhere";
    app.worktree.diff_path = "b";
    app.worktree.diff_key = "unstaged:b";
    app.worktree.diff_text = "diff --git a/b b/b\n";
    app.worktree.hunk_states = {HunkState::Revertible};
    // Generation 4 is the starting point. A discard that covers the shown file moves it to 5, so a
    // diff load already on its way no longer matches.
    app.worktree.diff_generation = 4;

    carry_out_file_action(app, file_action::Discard{{"a", "c"}});
    // Discarding other files leaves the shown diff and its generation alone but still records the
    // pending list.
    EXPECT_EQ(app.worktree.diff_path, "b");  // another file: the diff stays
    EXPECT_EQ(app.worktree.diff_generation, 4u);
    EXPECT_EQ(app.worktree.worktree_selection.pending_discard, (Paths{"a", "c"}));

    // Because "b" is the shown file, its path, text and hunk states are cleared and the generation
    // steps up. The new list replaces the earlier one rather than adding to it.
    carry_out_file_action(app, file_action::Discard{{"a", "b"}});
    EXPECT_FALSE(app.worktree.diff_path);
    EXPECT_EQ(app.worktree.diff_text, "");
    EXPECT_TRUE(app.worktree.hunk_states.empty());
    EXPECT_EQ(app.worktree.diff_generation, 5u);
    EXPECT_EQ(app.worktree.worktree_selection.pending_discard, (Paths{"a", "b"}));
    EXPECT_FALSE(app.op.busy);  // the confirmation decides
}

TEST(CarryOutFileAction, StageAndIgnoreAreDroppedSilentlyWhileBusyOrWithoutARepository) {
    const FileAction actions[] = {file_action::Stage{{"a"}, true}, file_action::Stage{{"a"}, false},
                                  file_action::AddToGitignore{{"a"}}};
    for (const FileAction& action : actions) {
        App busy;
        busy.repo.repo_path = "/nowhere";
        busy.op.busy = true;
        busy.status.status_text = "正在推送…";
        // While busy, the action is dropped without touching the status text, the result message
        // or the op counter.
        carry_out_file_action(busy, action);
        EXPECT_EQ(busy.status.status_text, "正在推送…");
        EXPECT_FALSE(busy.status.result_message);
        EXPECT_EQ(busy.sync.monitor.op_counter, 0u);

        App closed;
        // Without a repository path nothing starts: no busy flag, no result receiver, no message.
        carry_out_file_action(closed, action);
        EXPECT_FALSE(closed.op.busy);
        EXPECT_FALSE(closed.op.op_rx);
        EXPECT_FALSE(closed.status.result_message);
    }
    // Selecting a diff without a repository starts nothing.
    App closed;
    carry_out_file_action(closed, file_action::SelectDiff{"a", false});
    EXPECT_FALSE(closed.worktree.diff_path);
    EXPECT_FALSE(closed.worktree.diff_rx);
    EXPECT_EQ(closed.worktree.diff_generation, 0u);
}

TEST(Workspace, DiffTitleReadyCountAndInteractivity) {
    App app;
    // With no diff path the title is the generic one. With a path, it names the group chosen by
    // diff_staged and then the path after a separator.
    EXPECT_EQ(diff_pane_title(app), "代码差异");
    app.worktree.diff_path = "src/a b.txt";
    app.worktree.diff_staged = true;
    EXPECT_EQ(diff_pane_title(app), "已暂存差异  ·  src/a b.txt");
    app.worktree.diff_staged = false;
    EXPECT_EQ(diff_pane_title(app), "未暂存差异  ·  src/a b.txt");

    const std::vector<StatusEntry> entries = {entry("a", ChangeKind::Modified, true, false), entry("b", ChangeKind::Modified, true, true), unstaged("c")};
    // Counts the rows with the staged flag: a and b are staged, c is not, so 2.
    EXPECT_EQ(staged_ready_text(entries), "2 个文件已准备提交");

    // An open commit box, a remote checkout dialog or a rollback task each make the workspace
    // non-interactive.
    EXPECT_TRUE(workspace_interactive(app));
    app.worktree.commit_box_open = true;
    EXPECT_FALSE(workspace_interactive(app));
    app.worktree.commit_box_open = false;
    app.branches.checkout_remote_dialog = CheckoutRemoteDialog{};
    EXPECT_FALSE(workspace_interactive(app));
    app.branches.checkout_remote_dialog.reset();
    app.history.rollback_task = RollbackFinished{};
    EXPECT_FALSE(workspace_interactive(app));
}

TEST(CommitBoxRules, IdentityTextsButtonAndWidth) {
    IdentityStore store;
    // With no profiles, or an active_id that matches none, the text asks for an identity and there
    // is no identity line. A match gives the profile's label and "name <email>".
    EXPECT_EQ(commit_identity_text(store), "请选择身份");
    EXPECT_FALSE(commit_identity_line(store));
    store.profiles.push_back(IdentityProfile{"id-1", "工作", "张三", "zs@example.com", {}, {}, {}, {}});
    store.active_id = "id-2";  // no such profile
    EXPECT_EQ(commit_identity_text(store), "请选择身份");
    EXPECT_FALSE(commit_identity_line(store));
    store.active_id = "id-1";
    EXPECT_EQ(commit_identity_text(store), "工作");
    EXPECT_EQ(commit_identity_line(store), "张三 <zs@example.com>");

    const Paths staged = {"a"};
    // Enabled only when the first argument is false, staged paths exist, the message has non-blank
    // text and an active identity resolves. A trailing newline after the text is allowed.
    EXPECT_TRUE(commit_button_enabled(false, staged, "fix\n", store));
    EXPECT_FALSE(commit_button_enabled(true, staged, "fix", store));
    EXPECT_FALSE(commit_button_enabled(false, {}, "fix", store));
    EXPECT_FALSE(commit_button_enabled(false, staged, " \n\t\n ", store));
    EXPECT_FALSE(commit_button_enabled(false, staged, "fix", IdentityStore{}));

    // The box is 520 wide on a 1440-wide screen and 440 on a 500-wide one.
    EXPECT_EQ(commit_box_width(0.0f, 1440.0f), 520.0f);
    EXPECT_EQ(commit_box_width(0.0f, 500.0f), 440.0f);
    EXPECT_EQ(commit_box_width(0.01f, 500.0f), 440.0f);  // edges snapped to 1/32 first
}

TEST(CommitBoxRules, CompositionKeepsEnterFromBreakingTheLine) {
    using K = ImeEvent::Kind;
    struct Case {
        bool stored;
        std::vector<ImeEvent> events;
        bool composing;
        bool suppress;
    };
    // Enter is suppressed when composition was stored or any IME event came this frame, except a
    // lone Enabled with nothing stored. Commit and Disabled end composing, and a Preedit with text
    // starts it. An empty Preedit leaves it off, and Enabled keeps the stored flag.
    const Case cases[] = {
        {false, {}, false, false},
        {true, {}, true, true},
        {false, {{K::Preedit, "ni"}}, true, true},
        {false, {{K::Preedit, ""}}, false, true},  // a pre-edit arrived this frame
        {true, {{K::Commit, ""}}, false, true},    // the frame started composing
        {true, {{K::Disabled, ""}}, false, true},
        {false, {{K::Enabled, ""}}, false, false},
        {true, {{K::Enabled, ""}}, true, true},
        {false, {{K::Preedit, "n"}, {K::Commit, ""}}, false, true},
    };
    for (const Case& c : cases) {
        // advance_ime_composing takes the stored composing flag and this frame's events. It
        // returns the new flag and whether Enter should be ignored this frame.
        const ImeStep step = advance_ime_composing(c.stored, c.events);
        EXPECT_EQ(step.composing, c.composing);
        EXPECT_EQ(step.suppress_enter, c.suppress);
    }
}

TEST(DiscardDialogRules, TheDeletionWarningOnlyWithUntrackedFiles) {
    // The warning is absent with zero untracked files. With some, it states how many will be
    // deleted from disk.
    const DiscardDialogTexts none = discard_dialog_texts(2, 0);
    EXPECT_EQ(none.heading, "放弃未暂存的更改");
    EXPECT_EQ(none.summary, "将丢弃 2 个文件的未暂存修改，恢复为已暂存或最新提交中的内容。");
    EXPECT_FALSE(none.warning);
    EXPECT_EQ(none.note, "已暂存的内容不会被修改。此操作无法撤销。");
    EXPECT_EQ(discard_dialog_texts(3, 1).warning, "其中 1 个未跟踪文件会直接从磁盘删除，无法恢复。");
    // The dialog is 520 wide at 1440 and 452 at 500, and never narrower than 300, as 200 shows.
    EXPECT_EQ(discard_dialog_width(1440.0f), 520.0f);
    EXPECT_EQ(discard_dialog_width(500.0f), 452.0f);
    EXPECT_EQ(discard_dialog_width(200.0f), 300.0f);
}

}  // namespace
}  // namespace tovik
