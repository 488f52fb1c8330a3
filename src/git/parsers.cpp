/*
 * Parses git's machine-readable output: NUL-separated porcelain v2 status records into a
 * PorcelainStatus, and commit listings, line sets and tracking refs one item at a time.
 * SplitCursor and LineCursor hold the unread rest of a string_view and return one piece per next()
 * without copying, so their views point into the caller's text, which must outlive them.
 * next_commit_entry, parse_commit_list_lines and split_tracking_name each pull from a cursor the
 * caller keeps between calls. Malformed input is skipped or left at defaults, not reported.
 */
#include "git/parsers.hpp"

#include <algorithm>
#include <array>

#include "util/text.hpp"

namespace tovik {

namespace {

using RecordPieces = std::array<std::string_view, 11>;

// Splits on single blanks into at most `max` pieces, the last keeping any
// further blanks. Returns the number of pieces; no allocation.
size_t split_blanks(std::string_view text, size_t max, RecordPieces& pieces) {
    // Stops one short of `max` so the last piece takes the whole remainder: "a b c d" with max 3
    // gives "a", "b", "c d".
    size_t count = 0;
    while (count + 1 < max) {
        const size_t blank = text.find(' ');
        if (blank == std::string_view::npos) break;
        pieces[count++] = text.substr(0, blank);
        text.remove_prefix(blank + 1);
    }
    // The remainder is always added, even when empty, so "x " gives "x" and "".
    pieces[count++] = text;
    return count;
}

uint32_t read_count(std::string_view word, char sign) {
    while (!word.empty() && word.front() == sign) word.remove_prefix(1);
    unsigned value = 0;
    return parse_u32(word, value) ? value : 0;
}

void read_ahead_behind(std::string_view rest, PorcelainStatus& status) {
    const std::vector<std::string_view> words = split_words(rest);
    if (words.size() != 2) return;
    // A branch.ab line is "+<ahead> -<behind>"; any other word count leaves both counts untouched.
    status.ahead = read_count(words[0], '+');
    status.behind = read_count(words[1], '-');
}

// The letters are tested in this order, so "AD" is Added and "RM" Renamed; with no A, D or R it is
// Modified.
ChangeKind change_kind(std::string_view letters) {
    if (letters.find('A') != std::string_view::npos) return ChangeKind::Added;
    if (letters.find('D') != std::string_view::npos) return ChangeKind::Deleted;
    if (letters.find('R') != std::string_view::npos) return ChangeKind::Renamed;
    return ChangeKind::Modified;
}

// An ordinary ("1"), rename/copy ("2") or unmerged ("u") record; none when it
// has too few pieces.
std::optional<StatusEntry> parse_change_record(std::string_view record) {
    RecordPieces pieces;
    // front() needs a non-empty record; the status loop skips empty fields before calling here.
    const char type = record.front();
    // Unmerged records have 11 fields and ordinary ones 9, each ending in the path; a rename has
    // 10, and capping it at 9 leaves the score and the path together in the ninth piece.
    const size_t count = split_blanks(record, type == 'u' ? 11 : 9, pieces);
    if (count < 8) return std::nullopt;

    StatusEntry entry;
    if (type == 'u') {
        // An unmerged record that is cut short still gives a Conflicted entry, but with an empty
        // path.
        if (count >= 11) entry.path = std::string(pieces[10]);
        entry.kind = ChangeKind::Conflicted;
        entry.staged = false;
        entry.unstaged = true;
        return entry;
    }
    if (type == '1') {
        entry.path = std::string(pieces[count - 1]);
    } else if (count >= 9) {
        // The ninth piece is the rename score, a blank, then the new path.
        const size_t blank = pieces[8].find(' ');
        if (blank != std::string_view::npos) entry.path = std::string(pieces[8].substr(blank + 1));
    }
    const std::string_view letters = pieces[1];
    entry.kind = change_kind(letters);
    entry.staged = !letters.empty() && letters[0] != '.';
    // The first letter is the index side and the second the work tree, with '.' meaning unchanged,
    // so ".M" is unstaged only.
    entry.unstaged = letters.size() >= 2 && letters[1] != '.';
    entry.staged_rename = type == '2' && !letters.empty() && letters[0] == 'R';
    // Only an intent-to-add entry has no staged side and an added unstaged one.
    entry.intent_to_add = type == '1' && letters == ".A";
    const std::string_view sub = pieces[2];
    // A four-character field starting with 'S', such as "SCM.", sets the first flag from 'C' and
    // the second from 'M' or 'U'; any other field leaves the submodule at its default.
    if (sub.size() == 4 && sub[0] == 'S')
        entry.submodule = SubmoduleChanges{sub[1] == 'C', sub[2] == 'M' || sub[3] == 'U'};
    return entry;
}

}  // namespace

PorcelainStatus parse_porcelain_v2_status(std::string_view output) {
    PorcelainStatus status;
    size_t pos = 0;
    // The next NUL-terminated field, empty or not; none at the end.
    const auto next_field = [&]() -> std::optional<std::string_view> {
        if (pos >= output.size()) return std::nullopt;
        const size_t nul = output.find('\0', pos);
        const size_t end = nul == std::string_view::npos ? output.size() : nul;
        std::string_view field = output.substr(pos, end - pos);
        // At the end, pos lands on the size, so a trailing NUL adds no empty field: "a\0" yields
        // "a" and then none.
        pos = end == output.size() ? end : end + 1;
        return field;
    };

    while (std::optional<std::string_view> field = next_field()) {
        const std::string_view record = *field;
        // Skipping empty fields also guarantees that record.front() is called only on a non-empty
        // record.
        if (record.empty()) continue;
        if (starts_with(record, "# branch.head ")) {
            // 14, 18 and 12 are the lengths of the matched prefixes, so only the value after them
            // is kept.
            status.head = std::string(trim(record.substr(14)));
        } else if (starts_with(record, "# branch.upstream ")) {
            status.upstream = std::string(trim(record.substr(18)));
        } else if (starts_with(record, "# branch.ab ")) {
            // The flag is set as soon as the line appears, even when its counts fail to parse.
            status.has_ahead_behind = true;
            read_ahead_behind(record.substr(12), status);
        } else if (starts_with(record, "? ")) {
            StatusEntry entry;
            // An untracked record counts as an unstaged addition, and everything after "? " is the
            // path.
            entry.path = std::string(record.substr(2));
            entry.kind = ChangeKind::Added;
            entry.staged = false;
            entry.unstaged = true;
            status.entries.push_back(std::move(entry));
        } else if (record.front() == '1' || record.front() == '2' || record.front() == 'u') {
            std::optional<StatusEntry> entry = parse_change_record(record);
            // The original path of a rename or copy is the field after the
            // record; it belongs to the record whatever it looks like.
            std::optional<std::string_view> orig;
            // The original-path field is consumed before the parse result is checked, so a rename
            // that fails to parse never leaves that field to be read as a record.
            if (record.front() == '2') orig = next_field();
            if (!entry) continue;
            if (orig) {
                entry->orig_path = std::string(*orig);
            } else {
                // When the output ends before the original path, the entry is not reported as a
                // staged rename.
                entry->staged_rename = false;
            }
            status.entries.push_back(std::move(*entry));
        }
    }
    return status;
}

std::optional<std::string_view> SplitCursor::next() {
    if (done_) return std::nullopt;
    const size_t at = rest_.find(separator_);
    if (at == std::string_view::npos) {
        done_ = true;
        // The remainder after the last separator is returned once, even when empty: "a,b," gives
        // "a", "b", "" and then none.
        return rest_;
    }
    std::string_view piece = rest_.substr(0, at);
    rest_.remove_prefix(at + 1);
    return piece;
}

std::optional<std::string_view> LineCursor::next() {
    // Unlike SplitCursor, an empty rest ends the walk, so text ending in a line feed gives no
    // empty last line.
    if (rest_.empty()) return std::nullopt;
    const size_t nl = rest_.find('\n');
    if (nl == std::string_view::npos) {
        std::string_view last = rest_;
        rest_ = {};
        return last;
    }
    std::string_view line = rest_.substr(0, nl);
    // Only lines ended by a line feed lose a carriage return; the unterminated last line is
    // returned as is.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    rest_.remove_prefix(nl + 1);
    return line;
}

std::vector<std::string_view> collect_split_fields(SplitCursor& fields) {
    std::vector<std::string_view> out;
    while (std::optional<std::string_view> piece = fields.next()) out.push_back(*piece);
    return out;
}

std::vector<std::string> collect_words(std::string_view text) {
    std::vector<std::string> words;
    if (text.empty()) return words;
    // Parent lists are ASCII ids separated by blanks: split them directly,
    // with one allocation for the list. Anything else takes the general path.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        // Plain means blanks and printable ASCII only; a tab, a control byte or a byte of 0x80 or
        // above sends the text through split_words.
        return c == ' ' || (c > ' ' && static_cast<unsigned char>(c) < 0x80);
    });
    if (!plain) {
        const std::vector<std::string_view> split = split_words(text);
        return std::vector<std::string>(split.begin(), split.end());
    }
    // There is at most one more word than there are blanks, so this reserve covers every word.
    words.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), ' ')) + 1);
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t blank = std::min(text.find(' ', pos), text.size());
        // Runs of blanks and leading or trailing blanks give no empty words: " a  b " gives "a"
        // and "b".
        if (blank > pos) words.emplace_back(text.substr(pos, blank - pos));
        pos = blank + 1;
    }
    return words;
}

std::optional<CommitEntry> next_commit_entry(SplitCursor& fields) {
    while (true) {
        // Five fields make a commit; a group cut short is the end.
        std::array<std::string_view, 5> group;
        for (std::string_view& field : group) {
            std::optional<std::string_view> piece = fields.next();
            // A group missing any of its five fields ends the walk, and the fields already read
            // are dropped.
            if (!piece) return std::nullopt;
            field = *piece;
        }
        const std::string_view hash = trim_start(group[0]);
        // A group whose hash is blank is skipped whole, and the next five fields are read as a new
        // group.
        if (hash.empty()) continue;
        CommitEntry commit;
        commit.hash = std::string(hash);
        commit.parents = collect_words(group[1]);
        commit.author = std::string(group[2]);
        commit.date = std::string(group[3]);
        commit.subject = std::string(trim_end(group[4]));
        return commit;
    }
}

std::optional<CommitListItem> parse_commit_list_lines(LineCursor& lines) {
    while (std::optional<std::string_view> line = lines.next()) {
        // Lines are "<hash>\t<parents>\t<subject>"; a line with fewer than two TABs, or a hash
        // that is not 40 characters after trimming, is skipped.
        const size_t tab1 = line->find('\t');
        if (tab1 == std::string_view::npos) continue;
        const size_t tab2 = line->find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) continue;
        const std::string_view hash = trim(line->substr(0, tab1));
        if (hash.size() != 40) continue;
        CommitListItem item;
        item.hash = std::string(hash);
        item.parents = collect_words(line->substr(tab1 + 1, tab2 - tab1 - 1));
        item.subject = std::string(trim(line->substr(tab2 + 1)));
        return item;
    }
    return std::nullopt;
}

std::set<std::string> collect_line_set(std::string_view text) {
    std::set<std::string> lines;
    LineCursor cursor(text);
    while (std::optional<std::string_view> line = cursor.next()) lines.emplace(*line);
    return lines;
}

std::optional<TrackingTarget> split_tracking_name(TrackingNameCursor& walk) {
    while (walk.at_ != walk.end_) {
        const auto& [name, oid] = *walk.at_;
        // The cursor moves past each name before it is checked, so the next call resumes after the
        // last name returned or skipped.
        ++walk.at_;
        const std::vector<TrackingRefOwner> owners = tracking_ref_owners(walk.remotes_, "refs/remotes/" + name);
        // A tracking ref claimed by no owner, or by more than one, is skipped.
        if (owners.size() != 1) continue;
        const TrackingRefOwner& owner = owners.front();
        const std::optional<std::string_view> branch = owner.branch();
        if (!branch) continue;
        // An empty remote, a remote or branch starting with '-', or a branch containing a line
        // break is skipped.
        if (owner.remote.empty() || owner.remote.front() == '-' || branch->front() == '-') continue;
        if (branch->find_first_of("\n\r") != std::string_view::npos) continue;
        TrackingTarget target;
        target.name = name;
        target.remote = owner.remote;
        target.branch = std::string(*branch);
        target.oid = oid;
        // True only when the cursor has an upstream and it equals this name.
        target.is_upstream = walk.upstream_ && *walk.upstream_ == name;
        return target;
    }
    return std::nullopt;
}

}  // namespace tovik
