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
#include <span>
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

// Where the display form of a long line stands at one of its bytes: the
// character starting at byte `offset` of the line's shown text (see
// DiffLines::without_text) begins at display column `column`. Kept about
// every kDiffTextMarkSpacing bytes of each line longer than that, so the
// columns in view of a line of megabytes are found by walking from the mark
// before them rather than from the line's start.
struct DiffTextMark {
    size_t line = 0;
    size_t offset = 0;
    size_t column = 0;
};

inline constexpr size_t kDiffTextMarkSpacing = 4096;

struct ParsedDiff;

// The lines of a ParsedDiff, each built when it is read.
class DiffLines {
public:
    explicit DiffLines(const ParsedDiff& parsed) : parsed_(&parsed) {}
    size_t size() const;
    bool empty() const { return size() == 0; }
    DiffLine operator[](size_t index) const;
    // Line `index` without its display text, which can be megabytes: `shown`
    // receives the source bytes it is built from (the line without its line
    // end, sign or markers), so the part in view can be built alone.
    DiffLine without_text(size_t index, std::string_view& shown) const;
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
    std::vector<DiffTextMark> text_marks;  // of the long lines, by line and then offset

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

// One character of a display form: `count` times `shown` (a tab's blanks,
// else the character once, U+FFFD for an invalid byte), taking `columns`.
struct DiffChar {
    char32_t shown = U' ';
    size_t count = 1;
    size_t columns = 1;
};

// The character at `pos` of a shown text whose display form stands at
// `column` there; moves `pos` past it.
DiffChar next_diff_char(std::string_view text, size_t& pos, size_t column);
void append_diff_char(std::string& out, const DiffChar& c);

// The text marks of line `index` (its start, offset and column 0, is not
// among them).
std::span<const DiffTextMark> diff_text_marks(const ParsedDiff& parsed, size_t index);

// A run of whole characters of a line's display form.
struct DiffTextSlice {
    std::string text;   // display form
    size_t column = 0;  // where `text` begins in the line's display form
    size_t offset = 0;  // the shown-text byte its first character starts at
    double at = 0;      // where `text` begins in the walk's measure
};

// Walks `shown` from byte `pos`, where the display form stands at `column`
// and at distance `at` in a measure in which each character takes
// `width(c)` (columns, or pixels of a font): the characters that end at or
// before `left` are passed over, then whole characters are built while they
// start before `right`, so one straddling either end is included whole.
template <typename Width>
DiffTextSlice walk_diff_text(std::string_view shown, size_t pos, size_t column, double at, double left, double right,
                             const Width& width) {
    DiffTextSlice slice;
    while (pos < shown.size()) {
        size_t next = pos;
        const DiffChar c = next_diff_char(shown, next, column);
        const double taken = width(c);
        if (at + taken > left) break;
        pos = next;
        column += c.columns;
        at += taken;
    }
    slice.offset = pos;
    slice.column = column;
    slice.at = at;
    while (pos < shown.size() && at < right) {
        const DiffChar c = next_diff_char(shown, pos, column);
        append_diff_char(slice.text, c);
        column += c.columns;
        at += width(c);
    }
    return slice;
}

// The display form of the columns [first_column, end_column) of line
// `index`, a character straddling either end included whole. Walks from the
// text mark before `first_column`, not from the line's start.
DiffTextSlice diff_text_slice(const ParsedDiff& parsed, size_t index, size_t first_column, size_t end_column);

// `stored` when it was built from exactly `text`, else a fresh parse.
std::shared_ptr<const ParsedDiff> reuse_or_parse(std::shared_ptr<const ParsedDiff> stored, std::string_view text);

// Rows of the table: one per line, and one (the placeholder) for no lines.
inline size_t diff_table_rows(const ParsedDiff& parsed) { return parsed.rows.empty() ? 1 : parsed.rows.size(); }

}  // namespace tovik
