#pragma once
// The classified form of a unified diff text as the diff view draws it:
// one record per line with its kind, line numbers and display text (tabs
// expanded), plus the widths the view needs to lay out its columns without
// measuring every line. Built once per distinct text and reused across
// frames.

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
struct DiffLine {
    std::optional<uint64_t> old_number;  // Context and Deletion only (combined: any line of the first parent)
    std::optional<uint64_t> new_number;  // Context and Addition only
    std::optional<size_t> hunk_index;    // HunkHeaderLine of a plain diff only: 0 for the first header
    std::string text;                    // display text, tabs expanded
    std::string markers;                 // a combined diff's marker columns as git wrote them; else empty
    DiffLineKind kind = DiffLineKind::Other;
};

struct ParsedDiff {
    std::string text;          // the source text, to recognise it again
    std::vector<DiffLine> lines;
    size_t max_columns = 0;    // widest display text, in columns
    unsigned number_digits = 3;  // digits of each line-number column, at least 3
    size_t marker_columns = 1;   // marker columns of the widest line: one per parent of a combined diff
};

// The single row the table shows for a text without lines.
inline constexpr const char* kEmptyDiffPlaceholder = "选择一个文件查看代码差异";

// Columns of the tab stops in display texts.
inline constexpr size_t kDiffTabWidth = 4;

ParsedDiff parse_diff(std::string_view text);

// The display form of one line's text: tabs become blanks up to the next
// multiple of four columns; a character below U+0080 takes one column, any
// other two. `columns` receives the width.
std::string expand_diff_text(std::string_view text, size_t& columns);

// `stored` when it was built from exactly `text`, else a fresh parse.
std::shared_ptr<const ParsedDiff> reuse_or_parse(std::shared_ptr<const ParsedDiff> stored, std::string_view text);

// Rows of the table: one per line, and one (the placeholder) for no lines.
inline size_t diff_table_rows(const ParsedDiff& parsed) { return parsed.lines.empty() ? 1 : parsed.lines.size(); }

}  // namespace tovik
