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
        } else if (line.size() >= 2 && line[0] == '\\' && line[1] == ' ') {
            row.kind = DiffLineKind::NoNewlineMarker;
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
