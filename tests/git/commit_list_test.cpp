#include "git/commit_list.hpp"

#include <gtest/gtest.h>

#include "git/parsers.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

std::vector<CommitEntry> by_records(const std::string& log) {
    std::vector<CommitEntry> out;
    SplitCursor fields(log, '\0');
    while (std::optional<CommitEntry> c = next_commit_entry(fields)) out.push_back(std::move(*c));
    return out;
}

// The log fed in pieces of `piece` bytes (the whole at once for 0).
CommitList build(const std::string& log, size_t piece) {
    CommitListBuilder builder;
    if (piece == 0) {
        builder.feed(log);
    } else {
        for (size_t at = 0; at < log.size(); at += piece) builder.feed(std::string_view(log).substr(at, piece));
    }
    return builder.finish();
}

std::vector<CommitEntry> entries(const CommitList& list) {
    std::vector<CommitEntry> out;
    for (CommitRef c : list) out.push_back(c.entry());
    return out;
}

const std::string kNul(1, '\0');

// Fields as `log -z` ends them.
std::string fields(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) out += text + kNul;
    return out;
}

std::string record(const std::string& id, const std::string& parents, const std::string& author,
                   const std::string& subject, const std::string& date = "2024-05-01T10:00:00+08:00") {
    return fields({id, parents, author, date, subject});
}

// Whatever the pieces the output arrives in, the store holds exactly the
// commits that the record-by-record reading gives.
TEST(CommitListBuilder, SameCommitsAsTheRecordReaderForAnySplit) {
    const std::string a(40, 'a'), b(40, 'b'), c(40, 'c');
    const std::string s1(64, '1'), s2(64, '2');
    const std::string date = "2024-05-01T10:00:00+08:00";
    const std::string logs[] = {
        "",
        "\n",
        record(a, "", "A <a@x>", "root"),
        record(c, a + " " + b, "M <m@x>", "merge") + record(b, a, "B <b@x>", "second") +
            record(a, "", "A <a@x>", "root"),
        // A subject holding the old separators and a line end, an empty subject.
        record(a, "", "A <a@x>", "part one\x1fpart two\x1e" + b + "\r") + record(b, "", "A <a@x>", ""),
        // An empty id: skipped, the next one still read; so is a record
        // whose id is only blanks.
        record("", "", "A <a@x>", "no id") + record(b, "", "B <b@x>", "kept") + record("  ", "", "A <a@x>", "blank"),
        // The last record without its final NUL; only the record's ends trimmed.
        fields({a, "", "A <a@x>", date}) + "  tail  ",
        // A last record cut short is no commit.
        record(a, "", "A <a@x>", "whole") + fields({b, "", "B <b@x>"}) + date,
        // Chinese text, a trailing ideographic space (white space too), an
        // author whose name holds blanks.
        record(a, "", "张 伟 <zw@x.cn>", "修复分支列表\xe3\x80\x80") + record(b, "", "张 伟 <zw@x.cn>", "第二个"),
        // Invalid UTF-8 in the subject and author is replaced, as when the
        // whole output is decoded first; a sequence cut by the separator too.
        record(a, "", "Bad \xff <b@x>", "half \xe4\xb8") + record(b, "", "A <a@x>", "lone \x80 byte"),
        // SHA-256 ids.
        record(s1, s2, "A <a@x>", "child") + record(s2, "", "A <a@x>", "root"),
    };
    for (const std::string& log : logs) {
        SCOPED_TRACE(log);
        // The runner decodes the whole output before the record reader sees it.
        const std::vector<CommitEntry> expected = by_records(decode_utf8_lossy(log));
        for (size_t piece : {0, 1, 2, 3, 5, 7, 64}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(entries(build(log, piece)), expected);
        }
    }
}

TEST(CommitListBuilder, ParentsAreRowsOfTheList) {
    const std::string a(40, 'a'), b(40, 'b'), c(40, 'c'), d(40, 'd'), e(40, 'e');
    // d names a parent (e) that is not in the list; c's parent b comes
    // before it, which git's date order never does but the store still links.
    const std::string log = record(c, a + " " + b, "M <m@x>", "merge") + record(b, a, "B <b@x>", "side") +
                            record(a, "", "A <a@x>", "root") + record(d, e + " " + b, "D <d@x>", "late");
    for (size_t piece : {0, 3}) {
        const CommitList list = build(log, piece);
        ASSERT_EQ(list.size(), 4u);
        EXPECT_EQ(list.id_size(), 20u);
        EXPECT_EQ(list[0].parent_row(0), 2u);
        EXPECT_EQ(list[0].parent_row(1), 1u);
        EXPECT_EQ(list[1].parent_row(0), 2u);
        EXPECT_EQ(list[2].parent_count(), 0u);
        EXPECT_EQ(list[3].parent_row(0), std::nullopt);
        EXPECT_EQ(list[3].parent_row(1), 1u);
        EXPECT_EQ(list[3].parents(), (std::vector<std::string>{e, b}));
        EXPECT_EQ(list.find(b), 1u);
        EXPECT_EQ(list.find(e), std::nullopt);
        EXPECT_EQ(list.find("not an id"), std::nullopt);
        // Every author once in the store, shared by its commits.
        EXPECT_EQ(list[0].author(), "M <m@x>");
        EXPECT_EQ(list[2].author(), "A <a@x>");
    }
}

TEST(CommitListBuilder, IdsThatAreNotLowerCaseHexOfOneLengthAreSkipped) {
    const std::string a(40, 'a'), upper(40, 'A'), s(64, '5');
    const std::string log = record(a, "", "A <a@x>", "kept") + record(upper, "", "A <a@x>", "upper case") +
                            record(s, "", "A <a@x>", "other length") + record("xyz", "", "A <a@x>", "not hex") +
                            record(std::string(40, 'b'), "1234", "A <a@x>", "short parent");
    const CommitList list = build(log, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].subject(), "kept");
}

TEST(CommitList, EqualityIsFieldByField) {
    const std::string a(40, 'a'), b(40, 'b');
    const std::string log = record(b, a, "B <b@x>", "second") + record(a, "", "A <a@x>", "root");
    const CommitList one = build(log, 0);
    EXPECT_EQ(one, build(log, 1));
    EXPECT_FALSE(one.shares_store_with(build(log, 1)));
    const CommitList copy = one;
    EXPECT_TRUE(copy.shares_store_with(one));
    EXPECT_NE(one, build(record(b, a, "B <b@x>", "second!") + record(a, "", "A <a@x>", "root"), 0));
    EXPECT_NE(one, build(record(b, "", "B <b@x>", "second") + record(a, "", "A <a@x>", "root"), 0));
    EXPECT_EQ(CommitList(), build("", 0));
}

}  // namespace
}  // namespace tovik
