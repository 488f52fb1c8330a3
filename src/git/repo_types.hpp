#pragma once
// The records of one repository's state as read from git.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "git/commit_list.hpp"
#include "git/remote_refspecs.hpp"

namespace tovik {

// What happened to a changed path, as the file list shows it. Untracked
// files count as added; copies and type changes as modified.
enum class ChangeKind : uint8_t { Added, Deleted, Renamed, Modified, Conflicted };

// What a submodule's checkout holds that the index does not record.
struct SubmoduleChanges {
    bool new_commits = false;  // another commit is checked out in it
    bool own_changes = false;  // modified or untracked files inside it

    bool operator==(const SubmoduleChanges&) const = default;
};

// One changed path of the porcelain status.
struct StatusEntry {
    // Relative to the repository root, "/" separators: the bytes git wrote,
    // which need not be UTF-8. Only drawing decodes them.
    std::string path;
    ChangeKind kind = ChangeKind::Modified;
    bool staged = false;
    bool unstaged = false;
    // The path a rename or copy came from (the porcelain record carries it);
    // committing a rename needs both paths.
    std::optional<std::string> orig_path;  // bytes, as `path`
    // The index itself renames `orig_path` to `path` (not a copy, not a
    // rename only the working tree holds).
    bool staged_rename = false;
    // Added with `git add -N`: the index holds only the intent to add it.
    bool intent_to_add = false;
    // Set for a submodule (a gitlink entry).
    std::optional<SubmoduleChanges> submodule{};

    bool operator==(const StatusEntry&) const = default;
};

// One commit of the log, owned (a snapshot holds its commits in a
// CommitList and hands out CommitRef views with the same field names).
struct CommitEntry {
    std::string hash;
    std::vector<std::string> parents;
    std::string subject;
    std::string author;  // "%an <%ae>"
    std::string date;    // strict ISO 8601 with offset

    bool operator==(const CommitEntry&) const = default;
};

struct CommitSyncMarks {
    // "提交同步标注暂不可用，请刷新仓库后重试。" when the marks could not be computed.
    std::optional<std::string> unavailable;
    std::set<std::string> upstream_only;  // reachable from the upstream, not from HEAD
    std::set<std::string> local_only;     // reachable from HEAD, not from the upstream

    bool operator==(const CommitSyncMarks&) const = default;
};

// An immutable value that copies of a snapshot, and a later snapshot that
// reuses it, share instead of copying. Never null: the default is a shared
// empty value.
template <typename T>
class Shared {
public:
    Shared() : value_(empty()) {}
    Shared(T value) : value_(std::make_shared<const T>(std::move(value))) {}

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    bool shares_with(const Shared& other) const { return value_ == other.value_; }

private:
    // Never destroyed: a worker reading a snapshot while the program exits
    // copies it after the static destructors have run.
    static const std::shared_ptr<const T>& empty() {
        static const std::shared_ptr<const T>& value = *new std::shared_ptr<const T>(std::make_shared<const T>());
        return value;
    }
    std::shared_ptr<const T> value_;
};

// What the history and the sync marks of a snapshot were read from, kept so
// that the next read of the same repository can tell whether they can be
// reused as they are.
struct HistoryOrigin;

struct RepoSnapshot {
    std::string path;
    std::optional<std::string> head_oid;
    std::string head;
    std::optional<std::string> upstream;
    std::optional<std::string> origin_url;
    Shared<CommitSyncMarks> sync_marks;
    std::vector<StatusEntry> entries;
    std::map<std::string, std::string> remote_branch_oids;
    // Which remote each remote-tracking branch belongs to; empty when they
    // could not be read.
    std::vector<RemoteFetchRefspecs> remote_fetch_refspecs;
    std::vector<std::string> local_branches;  // sorted by byte order
    std::map<std::string, std::string> local_branch_oids;
    CommitList commits;  // the whole history of every ref, in git's date order
    std::optional<std::string> user_name;
    std::optional<std::string> user_email;
    uint32_t ahead = 0;
    uint32_t behind = 0;
    uint32_t change_count = 0;
    bool has_ahead_behind = false;
    // Set when the history was read in a state that can be recognised again.
    std::shared_ptr<const HistoryOrigin> history_origin;
    // What git warned about while listing the working tree, such as a folder
    // it could not open: the files inside are missing from `entries`.
    std::optional<std::string> status_warning;
    // Why the history could not be read to its end (git's failure text, such
    // as a missing object's): `commits` then holds only what git listed
    // before it stopped, often nothing. None when the history is whole.
    std::optional<std::string> history_failure;
    // False for a first page: `commits` then holds only the newest commits,
    // `sync_marks` are not read yet, and what needs the whole history (the
    // commit count, the rows a filter finds further down) is not known yet.
    bool history_complete = true;
    // False for a first page that went out before the status was in: the
    // branch, its upstream, the ahead and behind counts, the changed files
    // and git's warning are not known yet (left empty).
    bool status_complete = true;
};

}  // namespace tovik
