/*
 * Turns a unified or combined diff text into a ParsedDiff: one 64-bit record per line packing its
 * byte offset, its kind and flags for old number, new number and combined markers. Alongside the
 * records it keeps a numbering snapshot every kDiffLineMarkSpacing lines and text marks inside
 * long lines. parse_diff classifies each line against the counts its hunk header promised and ends
 * the hunk at the first line that does not fit them. DiffLines::without_text rebuilds a line's
 * numbers by replaying step from the snapshot before it, so step and parse_diff's own numbering
 * update must stay identical. Columns are always measured by next_diff_char.
 */
#include "worktree/diff_parse.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include "util/text.hpp"
#include "worktree/hunk_patch.hpp"

namespace tovik {

namespace {

// Saturates at the largest value instead of wrapping to 0, so a huge start number in a header
// cannot make later lines count from zero.
uint64_t next_number(uint64_t n) { return n == std::numeric_limits<uint64_t>::max() ? n : n + 1; }

// Zero counts as one digit; 12345 gives 5.
unsigned decimal_digits(uint64_t n) {
    unsigned digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// A combined diff's hunk header: n + 1 "@" around n ranges of the parents
// ("-") and the result's ("+"), as git writes it.
struct CombinedHeader {
    std::vector<HunkRange> parents;
    HunkRange result;
};

// The run of leading '@' decides the parent count: "@@@ -1,2 -1,3 +1,4 @@@" has three '@', so it
// holds two '-' ranges and one '+' range. A plain "@@" header is rejected here because it has
// fewer than three. The closing fence must repeat the opening one exactly and be followed by
// nothing or a blank.
std::optional<CombinedHeader> parse_combined_header(std::string_view line) {
    const size_t ats = line.find_first_not_of('@');
    if (ats < 3 || ats == std::string_view::npos || line[ats] != ' ') return std::nullopt;
    const std::string_view fence = line.substr(0, ats);
    std::string_view rest = line.substr(ats + 1);
    CombinedHeader header;
    // One parent range per '@' beyond the first; each must end in a blank before the next range.
    while (header.parents.size() < ats - 1) {
        const size_t end = rest.find(' ');
        if (end == std::string_view::npos) return std::nullopt;
        const auto range = parse_hunk_range(rest.substr(0, end), '-');
        if (!range) return std::nullopt;
        header.parents.push_back(*range);
        rest.remove_prefix(end + 1);
    }
    const size_t end = rest.find(' ');
    if (end == std::string_view::npos) return std::nullopt;
    const auto result = parse_hunk_range(rest.substr(0, end), '+');
    rest.remove_prefix(end + 1);
    // A longer closing fence also fails here, because the byte after the matched fence is then
    // '@', not a blank.
    if (!result || !starts_with(rest, fence)) return std::nullopt;
    rest.remove_prefix(fence.size());
    if (!rest.empty() && rest.front() != ' ') return std::nullopt;
    header.result = *result;
    return header;
}

// Where a combined hunk stands: the lines each parent and the result still
// owe.
struct CombinedHunk {
    std::vector<uint64_t> parents_left;
    uint64_t result_left = 0;

    // The hunk is finished only once every parent and the result have used up all their promised
    // lines.
    bool done() const {
        return result_left == 0 &&
               std::all_of(parents_left.begin(), parents_left.end(), [](uint64_t n) { return n == 0; });
    }
};

// A line's record: where it starts in the text, its kind and which numbers
// and markers it has. Texts are far below 2^40 bytes (a load keeps at most
// tens of megabytes).
constexpr unsigned kKindShift = 40;
// Bits 40 to 42 hold the kind (three bits cover values 0 to 5), and bits 43 to 45 hold the flags.
constexpr uint64_t kOffsetMask = (uint64_t{1} << kKindShift) - 1;
constexpr uint64_t kHasOld = uint64_t{1} << 43;
constexpr uint64_t kHasNew = uint64_t{1} << 44;
constexpr uint64_t kMarked = uint64_t{1} << 45;  // a combined diff's line: its markers come first

DiffLineKind kind_of(uint64_t row) { return static_cast<DiffLineKind>((row >> kKindShift) & 7); }
size_t offset_of(uint64_t row) { return static_cast<size_t>(row & kOffsetMask); }

// How a line was classified.
struct LineClass {
    DiffLineKind kind = DiffLineKind::Other;
    bool has_old = false;
    bool has_new = false;
    size_t markers = 0;  // a combined diff's marker columns before the text
};

// One line of a combined hunk, counted off `hunk`; Other when its markers
// do not fit the hunk (the hunk then ends).
LineClass combined_line(std::string_view line, CombinedHunk& hunk) {
    const size_t n = hunk.parents_left.size();
    if (line.size() < n) return {};
    const std::string_view markers = line.substr(0, n);
    const bool removed = markers.find('-') != std::string_view::npos;
    const bool added = markers.find('+') != std::string_view::npos;
    if (markers.find_first_not_of(" +-") != std::string_view::npos || (removed && added)) return {};
    // A parent has the line when its column says "-", or when the result
    // has it and the column is blank.
    auto in_parent = [&](size_t i) { return markers[i] == '-' || (!removed && markers[i] == ' '); };
    // Every count is checked before any is decremented, so a rejected line leaves the hunk's
    // counts as they were.
    for (size_t i = 0; i < n; ++i) {
        if (in_parent(i) && hunk.parents_left[i] == 0) return {};
    }
    if (!removed && hunk.result_left == 0) return {};
    for (size_t i = 0; i < n; ++i) {
        if (in_parent(i)) --hunk.parents_left[i];
    }
    if (!removed) --hunk.result_left;
    LineClass c;
    c.kind = removed ? DiffLineKind::Deletion : added ? DiffLineKind::Addition : DiffLineKind::Context;
    // Only the first parent decides has_old, matching DiffLine's old number for combined lines.
    c.has_old = in_parent(0);
    c.has_new = !removed;
    c.markers = n;
    return c;
}

// Line `i` of the parsed text without its line end, as split_lines gives it:
// the line feed and a carriage return before it dropped.
std::string_view line_text(const ParsedDiff& parsed, size_t i) {
    const size_t begin = offset_of(parsed.rows[i]);
    // A line ends where the next record starts, or at the end of the text for the last line.
    const size_t end = i + 1 < parsed.rows.size() ? offset_of(parsed.rows[i + 1]) : parsed.text.size();
    std::string_view line(parsed.text.data() + begin, end - begin);
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    return line;
}

// The numbering at a hunk header `line`.
void start_hunk(DiffLineMark& state, std::string_view line) {
    if (const auto header = parse_hunk_header(line)) {
        state.next_old = header->old_start;
        state.next_new = header->new_start;
        ++state.headers;
    } else if (const auto header = parse_combined_header(line)) {
        state.next_old = header->parents.front().start;
        state.next_new = header->result.start;
        state.parents = header->parents.size();
    }
}

// Moves `state` past line `i`.
void step(DiffLineMark& state, const ParsedDiff& parsed, size_t i) {
    // Must update the numbering exactly as parse_diff does after each line, or a line's numbers
    // read through a mark would differ from those recorded while parsing.
    const uint64_t row = parsed.rows[i];
    if (kind_of(row) == DiffLineKind::HunkHeaderLine) {
        start_hunk(state, line_text(parsed, i));
        return;
    }
    if (row & kHasOld) state.next_old = next_number(state.next_old);
    if (row & kHasNew) state.next_new = next_number(state.next_new);
}

// The columns of line `parsed.rows.size()`'s shown text, noting its text
// marks when it is long.
size_t shown_columns(ParsedDiff& parsed, std::string_view shown) {
    // The line index used for the marks is rows.size() because this runs before the line's record
    // is pushed. Text marks therefore come out sorted by line and then offset.
    size_t columns = 0;
    size_t next_mark = kDiffTextMarkSpacing;
    for (size_t pos = 0; pos < shown.size();) {
        // Marks land only on character starts, so a mark can fall a few bytes past a multiple of
        // the spacing when a multibyte character straddles it.
        if (pos >= next_mark) {
            parsed.text_marks.push_back(DiffTextMark{parsed.rows.size(), pos, columns});
            next_mark = pos + kDiffTextMarkSpacing;
        }
        columns += next_diff_char(shown, pos, columns).columns;
    }
    return columns;
}

}  // namespace

// A tab fills up to the next tab stop: at column 5 it gives 4 - 5 % 4 = 3 blanks and reaches
// column 8. Any other code point takes one or two columns.
DiffChar next_diff_char(std::string_view text, size_t& pos, size_t column) {
    const char32_t cp = next_code_point(text, pos);
    if (cp == U'\t') {
        const size_t blanks = kDiffTabWidth - column % kDiffTabWidth;
        return DiffChar{U' ', blanks, blanks};
    }
    return DiffChar{cp, 1, size_t{cp < 0x80 ? 1u : 2u}};
}

void append_diff_char(std::string& out, const DiffChar& c) {
    // The diff holds the bytes git printed; an invalid one is shown as the
    // replacement character it decodes to.
    if (c.shown < 0x80)
        out.append(c.count, static_cast<char>(c.shown));
    else
        append_utf8(out, c.shown);
}

size_t diff_text_columns(std::string_view text) {
    size_t columns = 0;
    for (size_t pos = 0; pos < text.size();) columns += next_diff_char(text, pos, columns).columns;
    return columns;
}

// Reserves the source size only; expanded tabs can grow the output past it.
std::string expand_diff_text(std::string_view text, size_t& columns) {
    std::string out;
    out.reserve(text.size());
    columns = 0;
    for (size_t pos = 0; pos < text.size();) {
        const DiffChar c = next_diff_char(text, pos, columns);
        append_diff_char(out, c);
        columns += c.columns;
    }
    return out;
}

ParsedDiff parse_diff(std::string_view text) {
    ParsedDiff parsed;
    parsed.text = std::string(text);

    bool in_hunk = false;
    uint64_t old_left = 0;
    uint64_t new_left = 0;
    // A combined hunk being read; kept aside of an optional, which g++
    // takes for maybe uninitialised at -O2.
    CombinedHunk combined;
    bool in_combined = false;
    // The numbering as the lines are read: what marks keep.
    DiffLineMark numbering;

    // Exactly one record per line, without a list of the lines first: a
    // text of millions of short lines is the case that counts.
    const size_t line_count =
        static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + (text.empty() || text.back() == '\n' ? 0 : 1);
    parsed.rows.reserve(line_count);
    parsed.marks.reserve((line_count + kDiffLineMarkSpacing - 1) / kDiffLineMarkSpacing);

    for (size_t start = 0; start < text.size();) {
        const size_t nl = text.find('\n', start);
        const size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        std::string_view line = text.substr(start, next - start);
        // Only a line that ended in '\n' loses a '\r'; a final unterminated line keeps it, as
        // line_text does too.
        if (nl != std::string_view::npos) {
            line.remove_suffix(1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }

        if (parsed.rows.size() % kDiffLineMarkSpacing == 0) parsed.marks.push_back(numbering);
        LineClass row;
        size_t prefix = 0;
        // A header of either kind ends any hunk being read, and the plain form is tried first.
        if (const auto header = parse_hunk_header(line)) {
            row.kind = DiffLineKind::HunkHeaderLine;
            old_left = header->old_count;
            new_left = header->new_count;
            in_hunk = true;
            in_combined = false;
        } else if (const auto header = parse_combined_header(line)) {
            row.kind = DiffLineKind::HunkHeaderLine;
            combined.parents_left.clear();
            for (const HunkRange& parent : header->parents) combined.parents_left.push_back(parent.count);
            combined.result_left = header->result.count;
            in_combined = true;
            in_hunk = false;
        } else if (line.size() >= 2 && line[0] == '\\' && line[1] == ' ') {
            row.kind = DiffLineKind::NoNewlineMarker;
        } else if (in_combined) {
            // An empty line cannot carry marker columns, so it stays Other and ends the combined
            // hunk.
            if (!line.empty()) row = combined_line(line, combined);
            if (row.kind == DiffLineKind::Other || combined.done()) in_combined = false;
            if (row.kind != DiffLineKind::Other) {
                prefix = row.markers;
                parsed.marker_columns = std::max(parsed.marker_columns, row.markers);
            }
        } else if (in_hunk) {
            // For "@@ -1,2 +1,1 @@", the line " a" leaves 1 and 0, then "-b" leaves 0 and 0 and
            // ends the hunk. A "+c" after it is classified as Other.
            const char first = line.empty() ? '\0' : line[0];
            if (first == '-' && old_left > 0) {
                row.kind = DiffLineKind::Deletion;
                row.has_old = true;
                --old_left;
            } else if (first == '+' && new_left > 0) {
                row.kind = DiffLineKind::Addition;
                row.has_new = true;
                --new_left;
            } else if (first == ' ' && old_left > 0 && new_left > 0) {
                row.kind = DiffLineKind::Context;
                row.has_old = true;
                row.has_new = true;
                --old_left;
                --new_left;
            } else {
                // An empty line, or one the counts do not allow.
                in_hunk = false;
            }
            if (row.kind != DiffLineKind::Other) prefix = 1;
            if (row.kind != DiffLineKind::Other && old_left == 0 && new_left == 0) in_hunk = false;
        }

        // Width is measured on the text without its sign or markers, the same bytes that
        // without_text hands out as `shown`.
        parsed.max_columns = std::max(parsed.max_columns, shown_columns(parsed, line.substr(prefix)));
        // The number recorded here is the one this line shows, taken before it is advanced.
        // Because number_digits starts at 3, the column never gets narrower than that.
        if (row.has_old) parsed.number_digits = std::max(parsed.number_digits, decimal_digits(numbering.next_old));
        if (row.has_new) parsed.number_digits = std::max(parsed.number_digits, decimal_digits(numbering.next_new));
        // The byte offset occupies the low 40 bits, and the kind and flags are ORed in above it.
        uint64_t record = static_cast<uint64_t>(start) | (static_cast<uint64_t>(row.kind) << kKindShift);
        if (row.has_old) record |= kHasOld;
        if (row.has_new) record |= kHasNew;
        if (row.markers > 0) record |= kMarked;
        parsed.rows.push_back(record);
        if (row.kind == DiffLineKind::HunkHeaderLine) {
            start_hunk(numbering, line);
        } else {
            if (row.has_old) numbering.next_old = next_number(numbering.next_old);
            if (row.has_new) numbering.next_new = next_number(numbering.next_new);
        }
        start = next;
    }
    return parsed;
}

size_t DiffLines::size() const { return parsed_->rows.size(); }

DiffLine DiffLines::operator[](size_t index) const {
    std::string_view shown;
    DiffLine line = without_text(index, shown);
    size_t columns = 0;
    line.text = expand_diff_text(shown, columns);
    return line;
}

DiffLine DiffLines::without_text(size_t index, std::string_view& shown) const {
    const ParsedDiff& parsed = *parsed_;
    DiffLineMark numbering = parsed.marks[index / kDiffLineMarkSpacing];
    for (size_t i = index - index % kDiffLineMarkSpacing; i < index; ++i) step(numbering, parsed, i);

    const uint64_t row = parsed.rows[index];
    DiffLine line;
    line.kind = kind_of(row);
    shown = line_text(parsed, index);
    // Both header kinds share a single kind, so the header is parsed again to give only plain ones
    // an index. The first plain header gets 0, since `headers` counts those passed before it.
    if (line.kind == DiffLineKind::HunkHeaderLine && parse_hunk_header(shown)) line.hunk_index = numbering.headers;
    if (row & kHasOld) line.old_number = numbering.next_old;
    if (row & kHasNew) line.new_number = numbering.next_new;
    // The marker width comes from the current combined hunk's parent count, clamped to the line's
    // length.
    if (row & kMarked) {
        const size_t markers = std::min<size_t>(shown.size(), numbering.parents);
        line.markers = std::string(shown.substr(0, markers));
        shown.remove_prefix(markers);
    } else if (line.kind == DiffLineKind::Context || line.kind == DiffLineKind::Addition ||
               line.kind == DiffLineKind::Deletion) {
        // Drops the single sign column of a plain hunk line.
        shown.remove_prefix(std::min<size_t>(shown.size(), 1));
    }
    return line;
}

std::span<const DiffTextMark> diff_text_marks(const ParsedDiff& parsed, size_t index) {
    const auto by_line = [](const DiffTextMark& m, size_t line) { return m.line < line; };
    // Two lower bounds over the line-sorted marks bound the ones belonging to line `index`.
    const auto begin = std::lower_bound(parsed.text_marks.begin(), parsed.text_marks.end(), index, by_line);
    const auto end = std::lower_bound(begin, parsed.text_marks.end(), index + 1, by_line);
    return {begin, end};
}

DiffTextSlice diff_text_slice(const ParsedDiff& parsed, size_t index, size_t first_column, size_t end_column) {
    std::string_view shown;
    parsed.lines().without_text(index, shown);
    const std::span<const DiffTextMark> marks = diff_text_marks(parsed, index);
    // Starts from the last mark at or before first_column, or from the line's start when there is
    // none. Because the measure is columns, `at` begins equal to `column`.
    const auto after = std::upper_bound(marks.begin(), marks.end(), first_column,
                                        [](size_t column, const DiffTextMark& m) { return column < m.column; });
    const size_t pos = after == marks.begin() ? 0 : std::prev(after)->offset;
    const size_t column = after == marks.begin() ? 0 : std::prev(after)->column;
    return walk_diff_text(shown, pos, column, static_cast<double>(column), static_cast<double>(first_column),
                          static_cast<double>(end_column),
                          [](const DiffChar& c) { return static_cast<double>(c.columns); });
}

std::shared_ptr<const ParsedDiff> reuse_or_parse(std::shared_ptr<const ParsedDiff> stored, std::string_view text) {
    // Reuse needs the whole text to compare equal, which costs one comparison instead of a fresh
    // parse.
    if (stored && stored->text == text) return stored;
    return std::make_shared<const ParsedDiff>(parse_diff(text));
}

}  // namespace tovik
