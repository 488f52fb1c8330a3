#pragma once
// The classified form of a unified diff text as the diff view draws it:
// a compact record per line from which its kind, line numbers and display
// text (tabs expanded) are read, plus the widths the view needs to lay out
// its columns without measuring every line. Built once per distinct text and
// reused across frames.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

enum class DiffLineKind : uint8_t {
    Context = 0,          // unchanged line inside a hunk
    Addition = 1,         // "+" line inside a hunk
    Deletion = 2,         // "-" line inside a hunk
    HunkHeaderLine = 3,   // "@@ -a,b +c,d @@", or a combined diff's "@@@ -a,b -c,d +e,f @@@"
    Other = 4,            // file headers, notices, lines outside or breaking a hunk
    NoNewlineMarker = 5,  // "\ No newline at end of file"
};

// A combined diff (git's `diff --cc` of a conflicted file) gives each line
// one marker column per parent: Addition when the result has the line and
// some parent lacks it, Deletion when a parent has it and the result does
// not. Its old number is the first parent's, and its headers have no hunk
// index: such a hunk cannot be taken back on its own.
//
// One line as the view shows it. Built when asked for from the compact
// record ParsedDiff keeps per line, so a diff of millions of short lines
// costs a few bytes per line and not a record of strings each.
struct DiffLine {
    std::optional<uint64_t> old_number;  // Context and Deletion only (combined: any line of the first parent)
    std::optional<uint64_t> new_number;  // Context and Addition only
    std::optional<size_t> hunk_index;    // HunkHeaderLine of a plain diff only: 0 for the first header
    std::string text;                    // display text, tabs expanded
    std::string markers;                 // a combined diff's marker columns as git wrote them; else empty
    DiffLineKind kind = DiffLineKind::Other;
};

// What line numbering stands at before a line: the next old and new numbers,
// the plain hunk headers passed, and the parents of the combined hunk being
// read. Kept for every kDiffLineMarkSpacing-th line, so any line's numbers are
// counted from the mark before it.
struct DiffLineMark {
    uint64_t next_old = 0;
    uint64_t next_new = 0;
    uint64_t headers = 0;
    uint64_t parents = 0;
};

inline constexpr size_t kDiffLineMarkSpacing = 64;

struct ParsedDiff;

// The lines of a ParsedDiff, each built when it is read.
class DiffLines {
public:
    explicit DiffLines(const ParsedDiff& parsed) : parsed_(&parsed) {}
    size_t size() const;
    bool empty() const { return size() == 0; }
    DiffLine operator[](size_t index) const;
    DiffLine back() const { return (*this)[size() - 1]; }

private:
    const ParsedDiff* parsed_;
};

struct ParsedDiff {
    std::string text;            // the source text, to recognise it again and to show its lines
    size_t max_columns = 0;      // widest display text, in columns
    unsigned number_digits = 3;  // digits of each line-number column, at least 3
    size_t marker_columns = 1;   // marker columns of the widest line: one per parent of a combined diff
    // One record per line: where it starts in `text` (the low 40 bits), its
    // kind and whether it has an old number, a new number and a combined
    // diff's markers.
    std::vector<uint64_t> rows;
    std::vector<DiffLineMark> marks;  // the numbering before every kDiffLineMarkSpacing-th line

    DiffLines lines() const { return DiffLines(*this); }
};

// The single row the table shows for a text without lines.
inline constexpr const char* kEmptyDiffPlaceholder = "选择一个文件查看代码差异";

// Columns of the tab stops in display texts.
inline constexpr size_t kDiffTabWidth = 4;

ParsedDiff parse_diff(std::string_view text);

// The columns the display form of `text` takes (see expand_diff_text).
size_t diff_text_columns(std::string_view text);

// The display form of one line's text: tabs become blanks up to the next
// multiple of four columns; a character below U+0080 takes one column, any
// other two. `columns` receives the width.
std::string expand_diff_text(std::string_view text, size_t& columns);

// `stored` when it was built from exactly `text`, else a fresh parse.
std::shared_ptr<const ParsedDiff> reuse_or_parse(std::shared_ptr<const ParsedDiff> stored, std::string_view text);

// Rows of the table: one per line, and one (the placeholder) for no lines.
inline size_t diff_table_rows(const ParsedDiff& parsed) { return parsed.rows.empty() ? 1 : parsed.rows.size(); }

}  // namespace tovik
