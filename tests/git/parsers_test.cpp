/*
 * Exercises the readers of git's machine output with tables of inputs and expected values. The
 * inputs cover porcelain v2 status split on NUL into branch headers and file entries, `log -z`
 * commit records, tab-separated commit-list lines, line sets, blank-separated words, and
 * remote-tracking names split by fetch refspecs. The record readers take a shared SplitCursor,
 * LineCursor or TrackingNameCursor and hand back one item per call, then nullopt once nothing
 * usable is left, so all_commits and all_items loop until then. The builders entry, staged_rename
 * and nul_ended keep expected values and NUL-ended inputs short.
 */
#include "git/parsers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

using namespace std::string_literals;

// The fixed middle of ordinary-change records: sub-module state, modes, ids.
const std::string kOrdinaryMid = "N... 100644 100644 100644 1111111111111111111111111111111111111111 "
                                 "2222222222222222222222222222222222222222 ";
// Unmerged records carry four modes and three ids before the path, one mode and one id more than
// kOrdinaryMid.
const std::string kUnmergedMid = "N... 100644 100644 100644 100644 1111111111111111111111111111111111111111 "
                                 "2222222222222222222222222222222222222222 3333333333333333333333333333333333333333 ";

// Builds the expected entry positionally in declaration order; members after orig are left to
// their default initialization.
StatusEntry entry(std::string path, ChangeKind kind, bool staged, bool unstaged,
                  std::optional<std::string> orig = std::nullopt) {
    return StatusEntry{std::move(path), kind, staged, unstaged, std::move(orig)};
}

// The same for a record whose index renames `orig` to `path`.
StatusEntry staged_rename(std::string path, ChangeKind kind, bool unstaged, std::string orig) {
    StatusEntry e = entry(std::move(path), kind, true, unstaged, std::move(orig));
    // Only an index-side rename that also has its original path gets this flag; the copy,
    // worktree-only rename and missing-orig cases below use entry instead.
    e.staged_rename = true;
    return e;
}

TEST(PorcelainStatus, BranchRecords) {
    struct Case {
        std::string output;
        std::string head;
        std::optional<std::string> upstream;
        uint32_t ahead, behind;
        bool has_ab;
    };
    // Each branch.ab number is read on its own: in "+x -2" the bad ahead gives 0 while behind
    // still gives 2, and a value past the u32 range gives 0 rather than being capped. Three
    // numbers set has_ahead_behind yet leave both counts at 0. Values are trimmed, so a blank head
    // gives "" and a blank upstream gives an empty string rather than nullopt.
    const Case cases[] = {
        {"", "", std::nullopt, 0, 0, false},
        {"# branch.oid (initial)\0# branch.head main\0"s, "main", std::nullopt, 0, 0, false},
        {"# branch.head (detached)\0"s, "(detached)", std::nullopt, 0, 0, false},
        {"# branch.head main\0# branch.upstream origin/main\0# branch.ab +3 -2\0"s, "main", "origin/main", 3, 2, true},
        {"# branch.head  \0# branch.upstream \0"s, "", "", 0, 0, false},
        {"# branch.ab +x -2\0"s, "", std::nullopt, 0, 2, true},
        {"# branch.ab ++5 --7\0"s, "", std::nullopt, 5, 7, true},
        {"# branch.ab +1 -2 -3\0"s, "", std::nullopt, 0, 0, true},
        {"# branch.ab +4294967296 -1\0"s, "", std::nullopt, 0, 1, true},
        // A record whose word count is wrong leaves an earlier reading alone.
        {"# branch.ab +4 -1\0# branch.ab +9\0"s, "", std::nullopt, 4, 1, true},
        // Upstream set without an ahead/behind record: the upstream is gone.
        {"# branch.head f\0# branch.upstream origin/f\0"s, "f", "origin/f", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const PorcelainStatus s = parse_porcelain_v2_status(c.output);
        EXPECT_EQ(s.head, c.head);
        EXPECT_EQ(s.upstream, c.upstream);
        EXPECT_EQ(s.ahead, c.ahead);
        EXPECT_EQ(s.behind, c.behind);
        EXPECT_EQ(s.has_ahead_behind, c.has_ab);
        EXPECT_TRUE(s.entries.empty());
    }
}

TEST(PorcelainStatus, EntryRecords) {
    struct Case {
        std::string output;
        std::vector<StatusEntry> entries;
    };
    // The first status letter sets staged, the second unstaged. A deletion in either column makes
    // the kind Deleted, a type change T counts as Modified, UU is Conflicted on the unstaged side,
    // and ? is an unstaged addition. Only one blank after ? separates, so "?  leading blank" keeps
    // a blank in its path. An unmerged record holding only the ordinary middle still yields a
    // Conflicted entry with an empty path, while the shortened ordinary record is dropped.
    const Case cases[] = {
        {"1 .M " + kOrdinaryMid + "dir/file name.txt" + "\0"s, {entry("dir/file name.txt", ChangeKind::Modified, false, true)}},
        {"1 A. " + kOrdinaryMid + "new.txt" + "\0"s, {entry("new.txt", ChangeKind::Added, true, false)}},
        {"1 MD " + kOrdinaryMid + "gone.txt" + "\0"s, {entry("gone.txt", ChangeKind::Deleted, true, true)}},
        {"1 .D " + kOrdinaryMid + "rm.txt" + "\0"s, {entry("rm.txt", ChangeKind::Deleted, false, true)}},
        {"1 MM " + kOrdinaryMid + "twice.txt" + "\0"s, {entry("twice.txt", ChangeKind::Modified, true, true)}},
        {"1 .T " + kOrdinaryMid + "type.txt" + "\0"s, {entry("type.txt", ChangeKind::Modified, false, true)}},
        {"u UU " + kUnmergedMid + "both changed.txt" + "\0"s, {entry("both changed.txt", ChangeKind::Conflicted, false, true)}},
        {"? new folder/a b.txt\0"s, {entry("new folder/a b.txt", ChangeKind::Added, false, true)}},
        {"?  leading blank\0"s, {entry(" leading blank", ChangeKind::Added, false, true)}},
        {"! ignored.o\0# branch.oid abc\0# stash 2\0"s, {}},
        // Too few pieces: skipped.
        {"1 .M N... 100644 100644 x\0"s, {}},
        {"u UU " + kOrdinaryMid + "\0"s, {entry("", ChangeKind::Conflicted, false, true)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(parse_porcelain_v2_status(c.output).entries, c.entries);
    }
}

TEST(PorcelainStatus, RenameRecordOwnsTheFieldAfterIt) {
    struct Case {
        std::string output;
        std::vector<StatusEntry> entries;
    };
    // A type-2 record always takes the next NUL field as its original path. The kind follows both
    // letters: a worktree D gives Deleted, a copy C. gives Modified with orig but no
    // staged_rename, and a worktree-only .R gives Renamed with orig but no staged_rename. When no
    // field follows the final record, "last" is kept without orig and without the staged_rename
    // flag.
    const Case cases[] = {
        {"2 R. " + kOrdinaryMid + "R100 new name.txt\0old name.txt\0"s,
         {staged_rename("new name.txt", ChangeKind::Renamed, false, "old name.txt")}},
        {"2 RM " + kOrdinaryMid + "R87 b\0a\0"s, {staged_rename("b", ChangeKind::Renamed, true, "a")}},
        {"2 RD " + kOrdinaryMid + "R87 b\0a\0"s, {staged_rename("b", ChangeKind::Deleted, true, "a")}},
        {"2 C. " + kOrdinaryMid + "C75 copy\0orig\0"s, {entry("copy", ChangeKind::Modified, true, false, "orig")}},
        // A rename only the working tree holds (an intended addition).
        {"2 .R " + kOrdinaryMid + "R100 b\0a\0"s, {entry("b", ChangeKind::Renamed, false, true, "a")}},
        // The original path is never a record, whatever it looks like.
        {"2 R. " + kOrdinaryMid + "R100 x\0"s + "1 .M " + kOrdinaryMid + "fake\0"s + "? real\0"s,
         {staged_rename("x", ChangeKind::Renamed, false, "1 .M " + kOrdinaryMid + "fake"),
          entry("real", ChangeKind::Added, false, true)}},
        {"2 R. " + kOrdinaryMid + "R100 y\0? fake\0? real\0"s,
         {staged_rename("y", ChangeKind::Renamed, false, "? fake"), entry("real", ChangeKind::Added, false, true)}},
        {"2 R. " + kOrdinaryMid + "R100 z\0# branch.ab +7 -7\0"s,
         {staged_rename("z", ChangeKind::Renamed, false, "# branch.ab +7 -7")}},
        // No score-and-path piece: an empty path; the field after is still consumed.
        {"2 R. " + kOrdinaryMid + "R100\0? taken\0"s, {staged_rename("", ChangeKind::Renamed, false, "? taken")}},
        // A malformed rename record still takes its field with it.
        {"2 R. short\0? taken\0? real\0"s, {entry("real", ChangeKind::Added, false, true)}},
        {"2 R. " + kOrdinaryMid + "R100 last"s, {entry("last", ChangeKind::Renamed, true, false)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const PorcelainStatus s = parse_porcelain_v2_status(c.output);
        EXPECT_EQ(s.entries, c.entries);
        // The swallowed "# branch.ab +7 -7" field is read as a path, so no ahead/behind is
        // recorded.
        EXPECT_FALSE(s.has_ahead_behind);
    }
}

// The intent to add (`git add -N`) and a submodule's state, from the
// letters and the sub-module field.
TEST(PorcelainStatus, IntendedAdditionsAndSubmodules) {
    struct Case {
        std::string record;
        bool intent_to_add;
        std::optional<SubmoduleChanges> submodule;
    };
    // Mode 160000 fills the submodule rows. In the sub-module field, the first flag follows a C
    // and the second an M or U, while N... yields no submodule at all and S... yields one with
    // both flags false.
    const std::string ids =
        "160000 160000 160000 1111111111111111111111111111111111111111 "
        "1111111111111111111111111111111111111111 ";
    // Only the .A record with zeroed modes and ids is an intended addition; A. and AM are plain
    // additions.
    const Case cases[] = {
        {"1 .A N... 000000 000000 100644 0000000000000000000000000000000000000000 "
         "0000000000000000000000000000000000000000 n",
         true, std::nullopt},
        {"1 A. " + kOrdinaryMid + "n", false, std::nullopt},
        {"1 AM " + kOrdinaryMid + "n", false, std::nullopt},
        {"1 .M S.M. " + ids + "sub", false, SubmoduleChanges{false, true}},
        {"1 .M S..U " + ids + "sub", false, SubmoduleChanges{false, true}},
        {"1 .M SC.. " + ids + "sub", false, SubmoduleChanges{true, false}},
        {"1 .M SCMU " + ids + "sub", false, SubmoduleChanges{true, true}},
        {"1 .D S... " + ids + "sub", false, SubmoduleChanges{false, false}},
        {"2 R. S... " + ids + "R100 moved\0sub"s, false, SubmoduleChanges{false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // Table records omit their terminating NUL, added here; the rename row already holds the
        // inner one between path and original.
        const PorcelainStatus s = parse_porcelain_v2_status(c.record + "\0"s);
        ASSERT_EQ(s.entries.size(), 1u);
        EXPECT_EQ(s.entries[0].intent_to_add, c.intent_to_add);
        EXPECT_EQ(s.entries[0].submodule, c.submodule);
    }
}

TEST(PorcelainStatus, EntriesKeepOutputOrder) {
    // The rename's original "a" is consumed with its record, so only z, b and m follow the header
    // as entries.
    const std::string out = "# branch.head main\0"s + "1 M. " + kOrdinaryMid + "z\0"s + "2 R. " +
                            kOrdinaryMid + "R100 b\0a\0"s + "? m\0"s;
    const PorcelainStatus s = parse_porcelain_v2_status(out);
    ASSERT_EQ(s.entries.size(), 3u);
    EXPECT_EQ(s.entries[0].path, "z");
    EXPECT_EQ(s.entries[1].path, "b");
    EXPECT_EQ(s.entries[2].path, "m");
}

std::vector<CommitEntry> all_commits(const std::string& log) {
    std::vector<CommitEntry> out;
    SplitCursor fields(log, '\0');
    while (std::optional<CommitEntry> c = next_commit_entry(fields)) out.push_back(std::move(*c));
    return out;
}

// Fields as `log -z` ends them.
std::string nul_ended(const std::vector<std::string>& fields) {
    std::string out;
    // std::string(1, '\0') is needed because a "\0" literal converts to an empty C string and
    // would append nothing.
    for (const std::string& field : fields) out += field + std::string(1, '\0');
    return out;
}

TEST(CommitLog, Records) {
    const std::string a(40, 'a'), b(40, 'b'), c(40, 'c');
    const std::string date = "2024-05-01T10:00:00+08:00";
    struct Case {
        std::string log;
        std::vector<CommitEntry> commits;
    };
    // Fields arrive as id, space-separated parent ids, author, date, subject, while CommitEntry
    // lists id, parents, subject, author, date. In the last case "  " before the id and the blanks
    // after "tail" go, leaving the subject "  tail".
    const Case cases[] = {
        {"", {}},
        {nul_ended({a, "", "A <a@x>", date, "root"}), {{a, {}, "root", "A <a@x>", date}}},
        {nul_ended({c, a + " " + b, "M <m@x>", date, "merge", b, a, "B <b@x>", date, "second"}),
         {{c, {a, b}, "merge", "M <m@x>", date}, {b, {a}, "second", "B <b@x>", date}}},
        // Bytes that other separators would be made of stay in their field:
        // a subject that spells out a whole record of another format, and a
        // name holding a unit separator.
        {nul_ended({a, "", "Ev\x1fil <e@x>", date,
                    "real\x1e" + b +
                        "\x1f\x1f"
                        "Bot <r@e>\x1f" +
                        date +
                        "\x1f"
                        "forged"}),
         {{a,
           {},
           "real\x1e" + b +
               "\x1f\x1f"
               "Bot <r@e>\x1f" +
               date +
               "\x1f"
               "forged",
           "Ev\x1fil <e@x>",
           date}}},
        {nul_ended({a, "", "A <a@x>", date, ""}), {{a, {}, "", "A <a@x>", date}}},
        // An empty id: no commit; the next one is still read.
        {nul_ended({"", "", "A <a@x>", date, "no id", b, "", "B <b@x>", date, "kept"}),
         {{b, {}, "kept", "B <b@x>", date}}},
        // Four fields at the end: no commit.
        {nul_ended({b, "", "B <b@x>", date, "kept", a, "", "A <a@x>"}) + date, {{b, {}, "kept", "B <b@x>", date}}},
        // The last commit without its final NUL still counts; only the ends
        // of the whole record are trimmed.
        {nul_ended({"  " + a, "", "A <a@x>", date}) + "  tail  ", {{a, {}, "  tail", "A <a@x>", date}}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.log);
        EXPECT_EQ(all_commits(cs.log), cs.commits);
    }
}

TEST(SplitHelpers, FieldsAndWords) {
    // A separator at the end leaves one empty last field, and empty input still yields a single
    // empty field.
    SplitCursor fields("a\x1f\x1f" "b\x1f", '\x1f');
    EXPECT_EQ(collect_split_fields(fields), (std::vector<std::string_view>{"a", "", "b", ""}));
    SplitCursor empty("", '\x1f');
    EXPECT_EQ(collect_split_fields(empty), (std::vector<std::string_view>{""}));
    // Words split on any run of blanks, tabs or newlines, so blank-only and empty input both give
    // no words.
    EXPECT_EQ(collect_words("  p1 \t p2\n"), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(collect_words(" a  b "), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(collect_words(" ").empty());
    EXPECT_TRUE(collect_words("").empty());
}

std::vector<CommitListItem> all_items(const std::string& text) {
    std::vector<CommitListItem> out;
    LineCursor lines(text);
    while (std::optional<CommitListItem> item = parse_commit_list_lines(lines)) out.push_back(std::move(*item));
    return out;
}

TEST(CommitList, Lines) {
    const std::string a(40, 'a'), b(40, 'b'), c(40, 'c');
    struct Case {
        std::string text;
        std::vector<CommitListItem> items;
    };
    // A line is id, tab, space-separated parent ids, tab, subject. The line and subject are
    // trimmed, the subject keeps any later tabs, and the id must be exactly 40 characters long.
    const Case cases[] = {
        {"", {}},
        {a + "\t" + b + " " + c + "\t  merge it \n", {{a, {b, c}, "merge it", false}}},
        {" " + a + " \t\tsubject\twith tab\r\n", {{a, {}, "subject\twith tab", false}}},
        // A 39-character id, a line with two fields: skipped; the rest is read.
        {std::string(39, 'a') + "\t\tshort\n" + a + "\tonly two\n" + b + "\t" + a + "\tlast", {{b, {a}, "last", false}}},
        {std::string(41, 'a') + "\t\tlong\n", {}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.text);
        EXPECT_EQ(all_items(cs.text), cs.items);
    }
}

TEST(LineSet, CollapsesDuplicatesAndLineEnds) {
    // A trailing line end adds no empty member, but an empty line between others does; a \r before
    // \n is dropped.
    EXPECT_EQ(collect_line_set("b\na\r\nb\nc"), (std::set<std::string>{"a", "b", "c"}));
    EXPECT_EQ(collect_line_set("x\n\ny\n"), (std::set<std::string>{"x", "", "y"}));
    EXPECT_TRUE(collect_line_set("").empty());
}

TEST(TrackingNames, OnlyUsableNamesAreYielded) {
    // Map order drives the walk, so targets come back sorted by name. A name is yielded only when
    // a remote's refspec maps it and both parts are usable: no leading dash in remote or branch,
    // no empty branch, no \r or \n. HEAD counts as a branch, and only the exact upstream name is
    // flagged, not origin/mainHEAD.
    const std::map<std::string, std::string> tracking = {
        {"origin/main", "1"},  {"origin/HEAD", "2"},   {"upstream/feat/x", "3"}, {"nofslash", "4"},
        {"-evil/x", "5"},      {"origin/-x", "6"},     {"/x", "7"},              {"origin/", "8"},
        {"origin/a\nb", "9"},  {"origin/a\rb", "10"},  {"origin/mainHEAD", "11"},
    };
    const std::vector<RemoteFetchRefspecs> remotes = {{"origin", {"+refs/heads/*:refs/remotes/origin/*"}},
                                                      {"upstream", {"+refs/heads/*:refs/remotes/upstream/*"}},
                                                      {"-evil", {"+refs/heads/*:refs/remotes/-evil/*"}}};
    TrackingNameCursor walk(tracking, std::string("origin/main"), remotes);
    std::vector<TrackingTarget> got;
    while (std::optional<TrackingTarget> t = split_tracking_name(walk)) got.push_back(std::move(*t));
    const std::vector<TrackingTarget> expected = {
        {"origin/HEAD", "origin", "HEAD", "2", false},
        {"origin/main", "origin", "main", "1", true},
        {"origin/mainHEAD", "origin", "mainHEAD", "11", false},
        {"upstream/feat/x", "upstream", "feat/x", "3", false},
    };
    EXPECT_EQ(got, expected);

    TrackingNameCursor no_upstream(tracking, std::nullopt, remotes);
    while (std::optional<TrackingTarget> t = split_tracking_name(no_upstream)) EXPECT_FALSE(t->is_upstream);

    // The remote is the one whose refspecs map the ref, which may hold "/"
    // in its name; a ref two remotes claim, or none, is nobody's target.
    const std::map<std::string, std::string> slash = {{"a/b/c", "y"}, {"A/b/c", "x"}, {"a/b/d", "d"}, {"gone/x", "g"}};
    // Refspec destinations decide the split: A/b/c belongs to remote a as branch b/c, and gone/x,
    // mapped by no remote, is skipped.
    const std::vector<RemoteFetchRefspecs> elsewhere = {{"a", {"+refs/heads/*:refs/remotes/A/*"}},
                                                        {"a/b", {"+refs/heads/*:refs/remotes/a/b/*"}}};
    TrackingNameCursor split_by_refspecs(slash, std::nullopt, elsewhere);
    std::vector<TrackingTarget> targets;
    while (std::optional<TrackingTarget> t = split_tracking_name(split_by_refspecs)) targets.push_back(std::move(*t));
    EXPECT_EQ(targets, (std::vector<TrackingTarget>{{"A/b/c", "a", "b/c", "x", false},
                                                    {"a/b/c", "a/b", "c", "y", false},
                                                    {"a/b/d", "a/b", "d", "d", false}}));
    const std::vector<RemoteFetchRefspecs> both = {{"a", {"+refs/heads/*:refs/remotes/a/*"}},
                                                   {"a/b", {"+refs/heads/*:refs/remotes/a/b/*"}}};
    TrackingNameCursor ambiguous(slash, std::nullopt, both);
    EXPECT_EQ(split_tracking_name(ambiguous), std::nullopt);
}

}  // namespace
}  // namespace tovik
