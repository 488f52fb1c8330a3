#pragma once
// Readers of git's machine-readable outputs. They are lenient on purpose: a
// record of an unexpected shape is skipped, a number that does not read
// counts as 0, and nothing here fails. Texts are borrowed from the output
// wherever the result does not have to outlive it.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "git/remote_refspecs.hpp"
#include "git/repo_types.hpp"

namespace tovik {

// `status --porcelain=2 -z`, with or without `--branch`.
struct PorcelainStatus {
    std::string head;                     // branch name, git's detached marker, or empty
    std::optional<std::string> upstream;  // short name such as "origin/main"
    uint32_t ahead = 0;
    uint32_t behind = 0;
    std::vector<StatusEntry> entries;     // in output order
    // Whether a "# branch.ab " record was seen. Read from the record walk
    // itself, so the original path of a rename can never be mistaken for it.
    bool has_ahead_behind = false;
};

PorcelainStatus parse_porcelain_v2_status(std::string_view output);

// A running split of a text on one separator character. Empty pieces are
// kept, and the piece after the last separator is included (so an empty
// text yields one empty piece).
class SplitCursor {
public:
    SplitCursor(std::string_view text, char separator) : rest_(text), separator_(separator) {}
    std::optional<std::string_view> next();

private:
    std::string_view rest_;
    char separator_;
    bool done_ = false;
};

// A running split into lines: a line ends at "\n", a "\r" directly before
// it is removed, and text after the last "\n" is a line only when not empty.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : rest_(text) {}
    std::optional<std::string_view> next();

private:
    std::string_view rest_;
};

// The log written with `-z` as five NUL-ended fields per commit (id,
// parents, "%an <%ae>", strict ISO date, subject); git prints no NUL inside
// a field. Returns the next commit of `fields` (a split on NUL), the id's
// start and the subject's end trimmed, skipping a commit with an empty id;
// none at the end.
std::optional<CommitEntry> next_commit_entry(SplitCursor& fields);

// Every remaining piece of the split, borrowed from its text.
std::vector<std::string_view> collect_split_fields(SplitCursor& fields);

// The white-space-separated words of a text, owned.
std::vector<std::string> collect_words(std::string_view text);

// One line of a list written as id, tab, parent ids, tab, subject.
struct CommitListItem {
    std::string hash;  // exactly 40 characters
    std::vector<std::string> parents;
    std::string subject;
    bool selected = false;  // the row's check mark; never set by the parser

    bool operator==(const CommitListItem&) const = default;
};

std::optional<CommitListItem> parse_commit_list_lines(LineCursor& lines);

// Every line of the text; duplicates collapse.
std::set<std::string> collect_line_set(std::string_view text);

// A remote-tracking branch offered as a push target.
struct TrackingTarget {
    std::string name;    // remote "/" branch
    std::string remote;  // the one remote whose fetch refspecs map the name's ref
    std::string branch;  // the branch on that remote
    std::string oid;
    bool is_upstream = false;

    bool operator==(const TrackingTarget&) const = default;
};

// A walk over a map of remote-tracking names to commit ids, in the map's
// order, with the current branch's upstream (if any) and the remotes' fetch
// refspecs, which tell the remote of each name.
class TrackingNameCursor {
public:
    TrackingNameCursor(const std::map<std::string, std::string>& tracking, std::optional<std::string> upstream,
                       const std::vector<RemoteFetchRefspecs>& remotes)
        : at_(tracking.begin()), end_(tracking.end()), upstream_(std::move(upstream)), remotes_(remotes) {}

private:
    friend std::optional<TrackingTarget> split_tracking_name(TrackingNameCursor& walk);
    std::map<std::string, std::string>::const_iterator at_;
    std::map<std::string, std::string>::const_iterator end_;
    std::optional<std::string> upstream_;
    const std::vector<RemoteFetchRefspecs>& remotes_;
};

// The next entry that is the branch of exactly one remote, as its fetch
// refspecs say (a remote may be called "a/b"); names that no remote or
// several remotes claim, and those that could be read as an option or that
// span lines, are left out.
std::optional<TrackingTarget> split_tracking_name(TrackingNameCursor& walk);

}  // namespace tovik
