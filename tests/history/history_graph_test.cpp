// The history's derived lists without frames: the scope and its tips, the
// reachable rows, the author filter, the lane layout (laid out at once and
// lazily from checkpoints), the branch labels, the column rules, the
// selection rules, the menu's entries and the Markdown copy.
#include "history/history_graph.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "history/history_cache.hpp"
#include "history/history_table_rules.hpp"

namespace tovik {
namespace {

// A commit list from (id, parents, author) triples; ids are short names
// padded into 40 hex digits.
std::string hex(const std::string& name) {
    std::string out;
    for (char c : name) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
    out.resize(40, '0');
    return out;
}

struct C {
    std::string id;
    std::vector<std::string> parents;
    std::string author = "Ann <ann@example.com>";
    std::string subject = "";
};

CommitList list_of(const std::vector<C>& commits) {
    CommitListBuilder builder;
    for (const C& c : commits) {
        std::vector<std::string> parents;
        for (const std::string& p : c.parents) parents.push_back(hex(p));
        for (const std::string& field :
             {hex(c.id), fmt::format("{}", fmt::join(parents, " ")), c.author, std::string("2024-03-05T14:22:11+08:00"),
              c.subject.empty() ? "subject " + c.id : c.subject}) {
            builder.feed(field);
            builder.feed(std::string_view("\0", 1));
        }
    }
    return builder.finish();
}

std::vector<uint32_t> all_rows(const CommitList& list) {
    std::vector<uint32_t> rows;
    for (uint32_t i = 0; i < list.size(); ++i) rows.push_back(i);
    return rows;
}

// A row's lanes as commit names (the padding dropped), for readable cases.
struct Lanes {
    std::vector<std::string> before;
    std::vector<uint32_t> parents;
    std::vector<std::string> after;
    uint32_t own = 0;
    bool operator==(const Lanes&) const = default;
};

std::string name_of(const std::string& id) {
    std::string name;
    for (size_t i = 0; i + 1 < id.size(); i += 2) {
        const int b = std::stoi(id.substr(i, 2), nullptr, 16);
        if (b == 0) break;
        name += static_cast<char>(b);
    }
    return name;
}

std::vector<Lanes> lanes_of(const CommitList& list, const std::vector<uint32_t>& shown,
                            std::optional<uint32_t> head_row = std::nullopt) {
    GraphLayout layout(list, std::make_shared<const std::vector<uint32_t>>(shown), head_row);
    std::vector<Lanes> out;
    for (const GraphRow& row : layout.rows(0, shown.size())) {
        Lanes l;
        for (LaneId id : row.lanes_before) l.before.push_back(name_of(layout.lane_commit_id(id)));
        for (LaneId id : row.lanes_after) l.after.push_back(name_of(layout.lane_commit_id(id)));
        l.parents = row.parent_lanes;
        l.own = row.own_lane;
        out.push_back(l);
    }
    return out;
}

using S = std::vector<std::string>;
using P = std::vector<uint32_t>;

TEST(GraphLanes, TableOfShapes) {
    struct Case {
        const char* name;
        std::vector<C> commits;
        std::vector<uint32_t> shown;  // empty: every row
        std::vector<Lanes> expected;
        std::optional<uint32_t> head_row = std::nullopt;  // the working-tree row's commit
        bool joins_head = false;
    };
    const std::vector<Case> cases = {
        {"linear history keeps one lane",
         {{"c", {"b"}}, {"b", {"a"}}, {"a", {}}},
         {},
         {{S{"c"}, P{0}, S{"b"}, 0}, {S{"b"}, P{0}, S{"a"}, 0}, {S{"a"}, P{}, S{}, 0}}},
        {"a merge's first parent takes its lane, the second goes right",
         {{"m", {"a", "b"}}, {"b", {"r"}}, {"a", {"r"}}, {"r", {}}},
         {},
         {{S{"m"}, P{0, 1}, S{"a", "b"}, 0},
          {S{"a", "b"}, P{1}, S{"a", "r"}, 1},
          {S{"a", "r"}, P{0}, S{"r"}, 0},
          {S{"r"}, P{}, S{}, 0}}},
        {"two tips sharing a parent add it once",
         {{"x", {"p"}}, {"y", {"p"}}, {"p", {}}},
         {},
         {{S{"x"}, P{0}, S{"p"}, 0}, {S{"p", "y"}, P{0}, S{"p"}, 1}, {S{"p"}, P{}, S{}, 0}}},
        {"parents hidden by the filter keep their lanes to the bottom",
         {{"c", {"b"}}, {"b", {"a"}}, {"a", {}}, {"z", {"y"}}},
         {0, 3},
         {{S{"c"}, P{0}, S{"b"}, 0}, {S{"b", "z"}, P{1}, S{"b", "y"}, 1}}},
        // HEAD one ahead of and one behind its upstream, the upstream's
        // commit newer: the working tree's lane passes beside it to HEAD.
        {"the working tree's lane runs down to HEAD past a newer commit",
         {{"u", {"b"}}, {"h", {"b"}}, {"b", {}}},
         {},
         {{S{"h", "u"}, P{1}, S{"h", "b"}, 1}, {S{"h", "b"}, P{0}, S{"b"}, 0}, {S{"b"}, P{}, S{}, 0}},
         1,
         true},
        {"HEAD at the top keeps the plain layout",
         {{"c", {"b"}}, {"b", {"a"}}, {"a", {}}},
         {},
         {{S{"c"}, P{0}, S{"b"}, 0}, {S{"b"}, P{0}, S{"a"}, 0}, {S{"a"}, P{}, S{}, 0}},
         0,
         true},
        {"a HEAD ahead that the upstream's commit descends from is joined from the side",
         {{"u", {"h"}}, {"h", {"b"}}, {"b", {}}},
         {},
         {{S{"h", "u"}, P{0}, S{"h"}, 1}, {S{"h"}, P{0}, S{"b"}, 0}, {S{"b"}, P{}, S{}, 0}},
         1,
         true},
        {"a HEAD the filter hides holds no lane",
         {{"c", {"b"}}, {"b", {"a"}}, {"a", {}}, {"z", {"y"}}},
         {0, 3},
         {{S{"c"}, P{0}, S{"b"}, 0}, {S{"b", "z"}, P{1}, S{"b", "y"}, 1}},
         2,
         false},
    };
    for (const Case& c : cases) {
        const CommitList list = list_of(c.commits);
        const std::vector<uint32_t> shown = c.shown.empty() ? all_rows(list) : c.shown;
        EXPECT_EQ(lanes_of(list, shown, c.head_row), c.expected) << c.name;
        GraphLayout layout(list, std::make_shared<const std::vector<uint32_t>>(shown), c.head_row);
        EXPECT_EQ(layout.worktree_joins_head(), c.joins_head) << c.name;
    }
}

TEST(GraphLanes, LazyRowsMatchTheWholeLayoutAcrossCheckpoints) {
    // A long history with side branches merged back: rows replayed from any
    // checkpoint equal the rows of one pass from the top.
    std::vector<C> commits;
    const int n = 1000;
    for (int i = 0; i < n; ++i) {
        const std::string id = fmt::format("m{}", i);
        std::vector<std::string> parents;
        if (i + 1 < n) parents.push_back(fmt::format("m{}", i + 1));
        if (i % 7 == 0 && i + 3 < n) parents.push_back(fmt::format("m{}", i + 3));
        commits.push_back({id, parents});
    }
    const CommitList list = list_of(commits);
    const std::vector<uint32_t> shown = all_rows(list);
    const std::vector<GraphRow> whole = layout_graph_rows(list, shown);
    GraphLayout lazy(list, std::make_shared<const std::vector<uint32_t>>(shown));
    EXPECT_EQ(lazy.laid_out(), 0u);
    const std::vector<GraphRow> middle = lazy.rows(500, 520);
    EXPECT_EQ(lazy.laid_out(), 520u);
    ASSERT_EQ(middle.size(), 20u);
    for (size_t i = 0; i < middle.size(); ++i) EXPECT_EQ(middle[i], whole[500 + i]) << i;
    EXPECT_EQ(lazy.rows(255, 258), std::vector<GraphRow>(whole.begin() + 255, whole.begin() + 258));
    // Every row hands its lanes on to the next.
    for (size_t i = 0; i + 1 < whole.size(); ++i) EXPECT_EQ(whole[i].lanes_after, whole[i + 1].lanes_before);
}

TEST(GraphLanes, LaneCountGrowsOnlyWithTheRowsLaidOut) {
    // Ten tips side by side: the widest row is the tenth.
    std::vector<C> commits;
    for (int i = 0; i < 10; ++i) commits.push_back({fmt::format("t{}", i), {"root"}});
    commits.push_back({"root", {}});
    const CommitList list = list_of(commits);
    GraphLayout layout(list, std::make_shared<const std::vector<uint32_t>>(all_rows(list)));
    EXPECT_EQ(layout.lane_count(), 1u);
    layout.extend_to(1);
    EXPECT_EQ(layout.lane_count(), 1u);
    layout.extend_to(11);
    EXPECT_EQ(layout.lane_count(), 2u);  // each tip sits beside the waiting root
}

// ---- Scope, reachability and filter ----

struct Repo {
    CommitList commits;
    RepoSnapshot snapshot;
};

// main: m2 -> m1 -> root; feature: f1 -> m1; origin/old: o1 -> root (remote only).
Repo three_branches() {
    Repo r;
    r.commits = list_of({{"m2", {"m1"}, "Ann <ann@example.com>"},
                         {"f1", {"m1"}, "Ben <BEN@Example.com>"},
                         {"o1", {"root"}, "Ćelina <cel@example.com>"},
                         {"m1", {"root"}, "Ann <ann@example.com>"},
                         {"root", {}, "Ben <BEN@Example.com>"}});
    r.snapshot.commits = r.commits;
    r.snapshot.head = "main";
    r.snapshot.local_branch_oids = {{"main", hex("m2")}, {"feature", hex("f1")}, {"empty", hex("gone")}};
    r.snapshot.local_branches = {"empty", "feature", "main"};
    r.snapshot.remote_branch_oids = {{"origin/old", hex("o1")}, {"origin/main", hex("m2")}};
    return r;
}

std::vector<std::string> shown_names(const Repo& r, const HistoryScope& scope, bool remote, const std::string& filter) {
    std::vector<uint32_t> tips;
    for (const auto& row : find_commit_rows(r.commits, scope_start_tips(scope, r.snapshot, remote)))
        if (row) tips.push_back(*row);
    const ReachableRows reachable = reachable_commit_ids(r.commits, tips);
    std::vector<std::string> names;
    for (uint32_t row : filter_history_commits(r.commits, reachable, history_filter_query(filter)))
        names.push_back(name_of(r.commits[row].hash()));
    return names;
}

TEST(HistoryScope, TipsReachabilityAndFilter) {
    const Repo r = three_branches();
    struct Case {
        HistoryScope scope;
        bool remote;
        std::string filter;
        S expected;
    };
    const std::vector<Case> cases = {
        {HistoryScope::all(), true, "", {"m2", "f1", "o1", "m1", "root"}},
        {HistoryScope::all(), false, "", {"m2", "f1", "m1", "root"}},
        {HistoryScope::local("feature"), true, "", {"f1", "m1", "root"}},
        {HistoryScope::local("empty"), true, "", {}},  // its tip is not listed
        {HistoryScope::remote("origin/old"), true, "", {"o1", "root"}},
        {HistoryScope::remote("origin/old"), false, "", {}},
        {HistoryScope::all(), true, "  \t ", {"m2", "f1", "o1", "m1", "root"}},  // blanks filter nothing
        {HistoryScope::all(), true, " ben@example ", {"f1", "root"}},            // case ignored, e-mail matched
        {HistoryScope::all(), true, "ĆEL", {"o1"}},                               // beyond ASCII
        {HistoryScope::local("main"), true, "ann", {"m2", "m1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown_names(r, c.scope, c.remote, c.filter), c.expected)
            << history_scope_text(c.scope) << " remote=" << c.remote << " filter='" << c.filter << "'";
    }
}

TEST(HistoryScope, TextsAndExistence) {
    const Repo r = three_branches();
    EXPECT_EQ(history_scope_text(HistoryScope::all()), "所有分支");
    EXPECT_EQ(history_scope_text(HistoryScope::local("main")), "本地：main");
    EXPECT_EQ(history_scope_text(HistoryScope::remote("origin/main")), "远程：origin/main");
    EXPECT_TRUE(snapshot_has_branch(HistoryScope::all(), r.snapshot, false));
    EXPECT_TRUE(snapshot_has_branch(HistoryScope::local("feature"), r.snapshot, false));
    EXPECT_FALSE(snapshot_has_branch(HistoryScope::local("origin/main"), r.snapshot, true));
    EXPECT_TRUE(snapshot_has_branch(HistoryScope::remote("origin/main"), r.snapshot, true));
    EXPECT_FALSE(snapshot_has_branch(HistoryScope::remote("origin/main"), r.snapshot, false));
}

TEST(HistoryScope, ParentListedAboveItsChildIsStillReached) {
    // git never writes this order; the walk must not depend on it.
    const CommitList list = list_of({{"a", {}}, {"b", {"a"}}, {"x", {}}});
    const ReachableRows reachable = reachable_commit_ids(list, {1});
    EXPECT_EQ(reachable.flags, (std::vector<uint8_t>{1, 1, 0}));
    EXPECT_EQ(reachable.count, 2u);
}

TEST(HistoryViewCache, RecomputesOnlyWhatItsInputsChanged) {
    Repo r = three_branches();
    auto first = std::make_shared<const RepoSnapshot>(r.snapshot);
    HistoryViewCache cache;
    cache.update(first, HistoryScope::all(), "", true);
    EXPECT_EQ(cache.shown().size(), 5u);
    const HistoryViewCache::Counts once = cache.counts();

    // The same frame again, and a refresh that shares the history: nothing.
    cache.update(first, HistoryScope::all(), "", true);
    auto refreshed = std::make_shared<RepoSnapshot>(r.snapshot);
    refreshed->entries.push_back(StatusEntry{"a.txt", ChangeKind::Modified, false, true, std::nullopt});
    cache.update(refreshed, HistoryScope::all(), "", true);
    EXPECT_EQ(cache.counts().reachable, once.reachable);
    EXPECT_EQ(cache.counts().shown, once.shown);
    EXPECT_EQ(cache.counts().layouts, once.layouts);

    // A filter differing only in blanks and case is the same query.
    cache.update(refreshed, HistoryScope::all(), "ANN", true);
    const uint64_t shown_after_filter = cache.counts().shown;
    cache.update(refreshed, HistoryScope::all(), " ann ", true);
    EXPECT_EQ(cache.counts().shown, shown_after_filter);
    EXPECT_EQ(cache.counts().reachable, once.reachable);
    EXPECT_EQ(cache.shown().size(), 2u);

    // Another scope walks again.
    cache.update(refreshed, HistoryScope::local("feature"), "", true);
    EXPECT_EQ(cache.counts().reachable, once.reachable + 1);
    EXPECT_EQ(cache.shown().size(), 3u);

    // A moved branch in a new snapshot is seen.
    auto moved = std::make_shared<RepoSnapshot>(*refreshed);
    moved->local_branch_oids["feature"] = hex("root");
    cache.update(moved, HistoryScope::local("feature"), "", true);
    EXPECT_EQ(cache.shown().size(), 1u);
}

TEST(BranchLabels, LocalThenRemoteSortedByNameAndIndexedByRow) {
    Repo r = three_branches();
    r.snapshot.local_branch_oids["origin/old"] = hex("m1");  // a local branch named like a remote one
    const std::vector<BranchLabel> labels = branch_labels(r.snapshot);
    std::vector<std::string> names;
    for (const BranchLabel& l : labels) names.push_back(l.name + (l.local ? "" : " (remote)"));
    EXPECT_EQ(names, (S{"empty", "feature", "main", "origin/main (remote)", "origin/old", "origin/old (remote)"}));

    // With remote branches hidden, a remote label whose name is also a local
    // branch name still shows.
    for (const BranchLabel& l : labels) {
        EXPECT_EQ(branch_label_shown(l, r.snapshot, false), l.local || l.name == "origin/old") << l.name;
    }
    const LabelIndex index = index_branch_labels(r.commits, labels);
    ASSERT_TRUE(index.by_row.contains(0));  // m2: main and origin/main
    std::vector<std::string> on_m2;
    for (uint32_t p : index.by_row.at(0)) on_m2.push_back(index.labels[p].name);
    EXPECT_EQ(on_m2, (S{"main", "origin/main"}));
    EXPECT_EQ(index.by_row.size(), 4u);  // "empty" names no listed commit
}

// ---- Texts, columns, selection, menu, copy ----

TEST(HistoryTexts, CommitDate) {
    EXPECT_EQ(format_commit_date("2024-03-05T14:22:11+08:00"), "2024-03-05 14:22");
    EXPECT_EQ(format_commit_date("2024-03-05T14"), "2024-03-05 14");
    EXPECT_EQ(format_commit_date(""), "");
    EXPECT_EQ(format_commit_date("T时间T2024-03-05T12"), " 时间 2024-03-05 1");  // characters, not bytes
}

TEST(HistoryColumns, DefaultsStoredWidthsAndTheDragClamp) {
    EXPECT_EQ(graph_column_width(1), 84.0f);
    EXPECT_EQ(graph_column_width(5), 104.0f);
    const ColumnWidths narrow = default_column_widths(300.0f, 1);
    EXPECT_EQ(narrow[1], 230.0f);  // a narrow tab still leaves the message 230
    const ColumnWidths wide = default_column_widths(1200.0f, 1);
    EXPECT_EQ(wide.sum(), 1200.0f);

    const ColumnWidths start = wide;
    // Message/date boundary dragged far left: the message stops at 150 and
    // the date grows by exactly what the message lost.
    const ColumnWidths left = dragged_column_widths(start, 1, -5000.0f, 1);
    EXPECT_EQ(left[1], 150.0f);
    EXPECT_EQ(left[2], start[2] + (start[1] - 150.0f));
    EXPECT_EQ(left.sum(), start.sum());
    // Far right: the date stops at 82.
    const ColumnWidths right = dragged_column_widths(start, 1, 5000.0f, 1);
    EXPECT_EQ(right[2], 82.0f);
    // Back to the start position: the start widths again.
    EXPECT_EQ(dragged_column_widths(start, 1, 0.0f, 1), start);
    // A width below its minimum is raised first, so the range is never empty.
    ColumnWidths squeezed = start;
    squeezed[3] = 10.0f;
    EXPECT_EQ(dragged_column_widths(squeezed, 3, 0.0f, 1)[3], 125.0f);

    HistoryColumnState state;
    state.widths_set = true;
    state.stored_widths = left;
    const ColumnWidths followed = history_column_widths(state, 1500.0f, 1);
    EXPECT_EQ(followed[2], left[2]);
    EXPECT_EQ(followed.sum(), 1500.0f);  // the message column takes the rest

    HistoryColumnState idle;
    EXPECT_TRUE(column_drag_cancelled(idle, true, false, false, false, 10));  // no button at all
    EXPECT_FALSE(column_drag_cancelled(idle, true, false, true, false, 10));
    EXPECT_TRUE(column_drag_cancelled(idle, false, false, true, false, 10));  // focus lost
    EXPECT_TRUE(column_drag_cancelled(idle, true, true, true, false, 10));    // Escape
    idle.last_pass = 7;
    EXPECT_TRUE(column_drag_cancelled(idle, true, false, true, false, 10));   // a frame without the table
    EXPECT_FALSE(column_drag_cancelled(idle, true, false, true, false, 8));
}

TEST(HistorySelection, ClicksWithModifiers) {
    const CommitList list = list_of({{"a", {"b"}}, {"b", {"c"}}, {"c", {"d"}}, {"d", {}}});
    const std::vector<uint32_t> shown = {0, 1, 3};  // c hidden by a filter
    const std::string a = hex("a"), b = hex("b"), c = hex("c"), d = hex("d");
    using Ids = std::set<std::string>;
    struct Case {
        const char* name;
        size_t row;
        bool shift;
        bool ctrl;
        Ids selected;
        std::optional<std::string> anchor;
        Ids expected;
        std::optional<std::string> new_anchor;
    };
    const std::vector<Case> cases = {
        {"plain click", 1, false, false, {a, d}, a, {b}, b},
        {"shift from the anchor down", 3, true, false, {a}, a, {a, b, d}, std::nullopt},
        {"shift upwards", 0, true, false, {}, d, {a, b, d}, std::nullopt},
        {"shift with the anchor hidden by the filter", 0, true, false, {c}, c, {a}, a},
        {"shift without an anchor", 1, true, false, {}, std::nullopt, {b}, b},
        {"ctrl adds", 3, false, true, {a}, a, {a, d}, d},
        {"ctrl on the only selected commit empties", 0, false, true, {a}, a, {}, a},
    };
    for (const Case& k : cases) {
        HistoryTableOutput out;
        primary_click_selection(list, shown, k.row, k.shift, k.ctrl, k.selected, k.anchor, out);
        EXPECT_EQ(out.clicked_row, std::optional<std::optional<size_t>>(k.row)) << k.name;
        EXPECT_EQ(out.new_selection, k.expected) << k.name;
        EXPECT_EQ(out.new_anchor, k.new_anchor) << k.name;
    }

    HistoryTableOutput inside;
    secondary_click_selection(a, 0, {a, b}, inside);
    EXPECT_FALSE(inside.new_selection);  // a selected commit keeps the selection
    HistoryTableOutput outside;
    secondary_click_selection(d, 3, {a, b}, outside);
    EXPECT_EQ(outside.new_selection, Ids{d});
    EXPECT_EQ(outside.new_anchor, d);
}

TEST(CommitMenu, EntriesAndTheirRules) {
    RepoSnapshot snapshot;
    snapshot.commits = list_of({{"h", {"p"}}, {"p", {}}});
    snapshot.head_oid = hex("h");
    const std::string h = hex("h"), p = hex("p");

    const CommitMenuModel head = commit_menu_model(h, {}, snapshot, false, false);
    EXPECT_EQ(head.copy_label, "复制提交信息（Markdown）");
    EXPECT_FALSE(head.show_undo);
    EXPECT_FALSE(head.rollback_enabled);
    EXPECT_EQ(head.rollback_reason, std::optional<std::string>("当前本地分支已经位于此版本。"));

    const CommitMenuModel busy = commit_menu_model(h, {h, p}, snapshot, true, true);
    EXPECT_EQ(busy.copy_label, "复制 2 条提交信息（Markdown）");
    EXPECT_TRUE(busy.show_undo);
    EXPECT_FALSE(busy.undo_enabled);
    EXPECT_EQ(busy.rollback_reason, std::optional<std::string>("仓库正在执行操作，请完成后再试。"));

    const CommitMenuModel other = commit_menu_model(p, {h}, snapshot, false, false);
    EXPECT_EQ(other.copy_set, std::set<std::string>{p});  // outside the selection: the row alone
    EXPECT_TRUE(other.rollback_enabled);
    EXPECT_FALSE(other.rollback_reason);
}

TEST(CommitMenu, MarkdownCopyInListOrderUnescaped) {
    const CommitList list = list_of({{"c", {"b"}, "Ann <ann@example.com>", "use `x` *here*"},
                                     {"b", {"a"}, "Ben <ben@example.com>", "second"},
                                     {"a", {}, "Ann <ann@example.com>", "first"}});
    const std::string text = copy_commits_markdown(list, {hex("a"), hex("c")});
    EXPECT_EQ(text, fmt::format("- `{}` use `x` *here* — Ann <ann@example.com> · 2024-03-05 14:22\n"
                                "- `{}` first — Ann <ann@example.com> · 2024-03-05 14:22",
                                hex("c").substr(0, 7), hex("a").substr(0, 7)));
}

TEST(HistoryTexts, SummaryAndWarnings) {
    RepoSnapshot snapshot;
    snapshot.head = "main";
    snapshot.commits = list_of({{"a", {}}});
    EXPECT_EQ(history_summary_text(HistoryScope::local("dev"), snapshot), "查看：本地：dev · 工作分支：main · 1 次提交 · 0 个变更");
    // A first page says what it does not know yet: the commit count, and
    // before the status also the branch and the changed files.
    struct Page {
        bool status_complete;
        const char* summary;
    };
    for (const Page& page : {Page{true, "查看：所有分支 · 工作分支：main · 加载中 · 0 个变更"},
                             Page{false, "查看：所有分支 · 工作分支：加载中 · 加载中"}}) {
        RepoSnapshot shown = snapshot;
        shown.history_complete = false;
        shown.status_complete = page.status_complete;
        if (!page.status_complete) shown.head.clear();
        EXPECT_EQ(history_summary_text(HistoryScope::all(), shown), page.summary);
    }
    // A history git could not read to its end says so, with git's text and
    // how much of it is listed.
    EXPECT_EQ(history_failure_line(snapshot), std::nullopt);
    struct Failed {
        CommitList commits;
        const char* summary;
        const char* line;
    };
    for (const Failed& failed :
         {Failed{CommitList(), "查看：所有分支 · 工作分支：main · 0 次提交（不完整） · 0 个变更",
                 "提交历史读取失败：Git 命令失败：fatal: bad object"},
          Failed{snapshot.commits, "查看：所有分支 · 工作分支：main · 1 次提交（不完整） · 0 个变更",
                 "提交历史读取失败，只列出了出错前读到的 1 次提交：Git 命令失败：fatal: bad object"}}) {
        RepoSnapshot shown = snapshot;
        shown.commits = failed.commits;
        shown.history_failure = "Git 命令失败：fatal: bad object";
        EXPECT_EQ(history_summary_text(HistoryScope::all(), shown), failed.summary);
        EXPECT_EQ(history_failure_line(shown), failed.line);
    }
    EXPECT_FALSE(history_summary_warning(snapshot));
    CommitSyncMarks marks;
    marks.upstream_only = {hex("a")};
    snapshot.sync_marks = marks;
    const std::optional<SummaryWarning> behind = history_summary_warning(snapshot);
    ASSERT_TRUE(behind);
    EXPECT_EQ(behind->label, "1 个上游提交尚未拉取");
    EXPECT_NE(behind->tooltip.find("上游 已配置上游，尚未合入当前分支 main"), std::string::npos);
    EXPECT_EQ(branch_label_width("main"), 44.0f);
    EXPECT_EQ(branch_label_width("ab"), 40.0f);
    EXPECT_EQ(branch_label_width(std::string(30, 'x')), 150.0f);
}

}  // namespace
}  // namespace tovik
