#pragma once
// The trace a folder deletion keeps while the folder sits in quarantine: one
// small file in the data folder per deletion, written before the folder is
// moved aside, rewritten when the removal begins and removed when the
// folder is either gone for good or back in its place. A run killed at any
// point between leaves the file, and the next start finds the quarantine
// through it, tells the user what lies there and lets them put the folder
// back or finish the deletion; nothing is removed without being asked.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tovik {

struct DeletionRecord {
    std::string requested_path;    // the recent-list entry the deletion started from
    std::string original_path;     // the folder's canonical path, where it stood
    std::string quarantine_path;   // the hidden sibling it was moved to
    bool removal_started = false;  // the removal of the quarantine may have begun
    bool operator==(const DeletionRecord&) const = default;
};

// The exact bytes of a record file, and its strict reading.
Result<std::string> encode_deletion_record(const DeletionRecord& record);
Result<DeletionRecord> parse_deletion_record(std::string_view text);

// The folder of the records: the data folder of the recent list; none when
// no variable names one.
std::optional<std::string> deletion_record_folder();

// "folder-deletion-{pid}-{n}.json": the process id of a record's name, none
// for any other name.
std::optional<uint64_t> deletion_record_maker(std::string_view name);

// Writes a new record "folder-deletion-{this process}-{n}.json" in
// `folder` (flushed, never replacing anything) and gives its path.
// `name_taken` as for the create-new calls: a caller that picks fresh
// numbers tries the next one.
Result<std::string> create_deletion_record(const std::string& folder, uint64_t n, const DeletionRecord& record,
                                           bool* name_taken = nullptr);

// Replaces the record at `path` in one step.
Status update_deletion_record(const std::string& path, const DeletionRecord& record);

// Removes the record; the folder's entries are flushed.
Status remove_deletion_record(const std::string& path);

// "无法记录删除进度：{}" with the error.
std::string deletion_progress_failure(std::string_view error);

// A deletion that a run which has ended left in quarantine.
struct InterruptedDeletion {
    std::string record_path;  // this process's record of it now
    DeletionRecord record;
    bool original_taken = false;  // something stood at the original path when it was found
    // The quarantine's folder could not be looked at when it was found (a
    // drive not mounted, a parent renamed): nothing can be done to it now,
    // and its record stays for a later start.
    bool unreachable = false;
    bool operator==(const InterruptedDeletion&) const = default;
};

// The records in `folder` whose maker has ended (`running` says it has not;
// a record with this process's id that this process did not write is a
// former process's), sorted by original path. Each one found is taken over
// by this process first (renamed to a name of its own), so that another
// run started at the same time never shows it too, and a later start finds
// it again if this one ends before it is settled. A record whose quarantine
// is gone from a folder that is there is removed (nothing is left to tell);
// one whose quarantine's folder cannot be looked at now is found as
// unreachable and kept. A record that cannot be read, whose paths are not
// absolute or step up with "..", or whose quarantine is not a plain folder
// with a quarantine name beside the original path, is left alone.
std::vector<InterruptedDeletion> find_interrupted_deletions(const std::string& folder,
                                                            const std::function<bool(uint64_t)>& running);

// What settling one came to: the folder is back, or gone for good. A
// failure is a finished sentence; the record stays then, and so does the
// quarantine, or what is left of it. QuarantineOnly: the quarantine is gone,
// but something (a new clone, say) stood at the original path once it was,
// so the path still names a folder the user has. Forgotten: the record of
// one out of reach is gone and nothing on disk was touched. Reachable: the
// place of one found out of reach is back, so its record was kept for
// putting back or finishing.
enum class InterruptedDeletionEnd { PutBack, Deleted, QuarantineOnly, AlreadyGone, Forgotten, Reachable };

// Moves the quarantine back to the original path, never over anything: a
// path taken since is refused. The record goes afterwards.
Result<InterruptedDeletionEnd> put_back_interrupted_deletion(const InterruptedDeletion& found);

// Stops tracking one whose quarantine's place cannot be reached (a parent
// deleted for good looks the same as a drive not mounted): only its record
// goes, the quarantine and everything around it stay as they are. The
// record is this process's own since it was found, so no other run acts on
// it meanwhile; it is read again and the place looked at once more right
// before: a place that is back keeps the record (Reachable), one that is
// back without the quarantine ends as AlreadyGone.
Result<InterruptedDeletionEnd> forget_interrupted_deletion(const InterruptedDeletion& found);

// Marks the record as removing, then removes the quarantine without ever
// following a link or entering a mount. The record goes afterwards. The
// original path is looked at once the quarantine is gone: QuarantineOnly
// when anything stands there.
Result<InterruptedDeletionEnd> finish_interrupted_deletion(const InterruptedDeletion& found);

}  // namespace tovik
