#include "worktree/diff_parse.hpp"

#include <algorithm>
#include <limits>

#include "util/text.hpp"
#include "worktree/hunk_patch.hpp"

namespace tovik {

namespace {

uint64_t next_number(uint64_t n) { return n == std::numeric_limits<uint64_t>::max() ? n : n + 1; }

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

std::optional<CombinedHeader> parse_combined_header(std::string_view line) {
    const size_t ats = line.find_first_not_of('@');
    if (ats < 3 || ats == std::string_view::npos || line[ats] != ' ') return std::nullopt;
    const std::string_view fence = line.substr(0, ats);
    std::string_view rest = line.substr(ats + 1);
    CombinedHeader header;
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
    if (!result || !starts_with(rest, fence)) return std::nullopt;
    rest.remove_prefix(fence.size());
    if (!rest.empty() && rest.front() != ' ') return std::nullopt;
    header.result = *result;
    return header;
}

// Where a combined hunk stands: the lines each parent and the result still
// owe, and the next line numbers of the first parent and of the result.
struct CombinedHunk {
    std::vector<uint64_t> parents_left;
    uint64_t result_left = 0;
    uint64_t next_first = 0;
    uint64_t next_result = 0;

    bool done() const {
        return result_left == 0 &&
               std::all_of(parents_left.begin(), parents_left.end(), [](uint64_t n) { return n == 0; });
    }
};

// One line of a combined hunk, counted off `hunk`; Other when its markers
// do not fit the hunk (the hunk then ends).
DiffLineKind combined_line(std::string_view line, CombinedHunk& hunk, DiffLine& row) {
    const size_t n = hunk.parents_left.size();
    if (line.size() < n) return DiffLineKind::Other;
    const std::string_view markers = line.substr(0, n);
    const bool removed = markers.find('-') != std::string_view::npos;
    const bool added = markers.find('+') != std::string_view::npos;
    if (markers.find_first_not_of(" +-") != std::string_view::npos || (removed && added)) return DiffLineKind::Other;
    // A parent has the line when its column says "-", or when the result
    // has it and the column is blank.
    std::vector<bool> in_parent(n);
    for (size_t i = 0; i < n; ++i) {
        in_parent[i] = markers[i] == '-' || (!removed && markers[i] == ' ');
        if (in_parent[i] && hunk.parents_left[i] == 0) return DiffLineKind::Other;
    }
    if (!removed && hunk.result_left == 0) return DiffLineKind::Other;
    for (size_t i = 0; i < n; ++i) {
        if (in_parent[i]) --hunk.parents_left[i];
    }
    if (in_parent[0]) {
        row.old_number = hunk.next_first;
        hunk.next_first = next_number(hunk.next_first);
    }
    if (!removed) {
        row.new_number = hunk.next_result;
        hunk.next_result = next_number(hunk.next_result);
        --hunk.result_left;
    }
    row.markers = std::string(markers);
    return removed ? DiffLineKind::Deletion : added ? DiffLineKind::Addition : DiffLineKind::Context;
}

}  // namespace

std::string expand_diff_text(std::string_view text, size_t& columns) {
    std::string out;
    out.reserve(text.size());
    columns = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t at = pos;
        const char32_t cp = next_code_point(text, pos);
        if (cp == U'\t') {
            const size_t blanks = kDiffTabWidth - columns % kDiffTabWidth;
            out.append(blanks, ' ');
            columns += blanks;
        } else if (cp < 0x80) {
            out.push_back(text[at]);
            columns += 1;
        } else {
            // The diff holds the bytes git printed; drawing is where they
            // are decoded, an invalid byte showing as a replacement character.
            append_utf8(out, cp);
            columns += 2;
        }
    }
    return out;
}

ParsedDiff parse_diff(std::string_view text) {
    ParsedDiff parsed;
    parsed.text = std::string(text);

    bool in_hunk = false;
    uint64_t next_old = 0;
    uint64_t next_new = 0;
    uint64_t old_left = 0;
    uint64_t new_left = 0;
    size_t headers = 0;
    // A combined hunk being read; kept aside of an optional, which g++
    // takes for maybe uninitialised at -O2.
    CombinedHunk combined;
    bool in_combined = false;

    const std::vector<std::string_view> lines = split_lines(text);
    parsed.lines.reserve(lines.size());
    for (std::string_view line : lines) {
        DiffLine row;
        std::string_view shown = line;
        if (const auto header = parse_hunk_header(line)) {
            row.kind = DiffLineKind::HunkHeaderLine;
            row.hunk_index = headers++;
            next_old = header->old_start;
            next_new = header->new_start;
            old_left = header->old_count;
            new_left = header->new_count;
            in_hunk = true;
            in_combined = false;
        } else if (const auto header = parse_combined_header(line)) {
            row.kind = DiffLineKind::HunkHeaderLine;
            combined.parents_left.clear();
            for (const HunkRange& parent : header->parents) combined.parents_left.push_back(parent.count);
            combined.result_left = header->result.count;
            combined.next_first = header->parents.front().start;
            combined.next_result = header->result.start;
            in_combined = true;
            in_hunk = false;
        } else if (line.size() >= 2 && line[0] == '\\' && line[1] == ' ') {
            row.kind = DiffLineKind::NoNewlineMarker;
        } else if (in_combined) {
            row.kind = line.empty() ? DiffLineKind::Other : combined_line(line, combined, row);
            if (row.kind == DiffLineKind::Other || combined.done()) in_combined = false;
            if (row.kind != DiffLineKind::Other) {
                shown = line.substr(row.markers.size());
                parsed.marker_columns = std::max(parsed.marker_columns, row.markers.size());
            }
        } else if (in_hunk) {
            const char first = line.empty() ? '\0' : line[0];
            if (line.empty()) {
                row.kind = DiffLineKind::Other;
                in_hunk = false;
            } else if (first == '-' && old_left > 0) {
                row.kind = DiffLineKind::Deletion;
                row.old_number = next_old;
                next_old = next_number(next_old);
                --old_left;
                shown = line.substr(1);
            } else if (first == '+' && new_left > 0) {
                row.kind = DiffLineKind::Addition;
                row.new_number = next_new;
                next_new = next_number(next_new);
                --new_left;
                shown = line.substr(1);
            } else if (first == ' ' && old_left > 0 && new_left > 0) {
                row.kind = DiffLineKind::Context;
                row.old_number = next_old;
                row.new_number = next_new;
                next_old = next_number(next_old);
                next_new = next_number(next_new);
                --old_left;
                --new_left;
                shown = line.substr(1);
            } else {
                row.kind = DiffLineKind::Other;
                in_hunk = false;
            }
            if (row.kind != DiffLineKind::Other && old_left == 0 && new_left == 0) in_hunk = false;
        } else {
            row.kind = DiffLineKind::Other;
        }

        size_t columns = 0;
        row.text = expand_diff_text(shown, columns);
        if (columns > parsed.max_columns) parsed.max_columns = columns;
        if (row.old_number) parsed.number_digits = std::max(parsed.number_digits, decimal_digits(*row.old_number));
        if (row.new_number) parsed.number_digits = std::max(parsed.number_digits, decimal_digits(*row.new_number));
        parsed.lines.push_back(std::move(row));
    }
    return parsed;
}

std::shared_ptr<const ParsedDiff> reuse_or_parse(std::shared_ptr<const ParsedDiff> stored, std::string_view text) {
    if (stored && stored->text == text) return stored;
    return std::make_shared<const ParsedDiff>(parse_diff(text));
}

}  // namespace tovik
