#pragma once
// The whole state of one repository that the window shows, read in one go by
// a fixed set of git commands. The commands are independent of each other
// and run a few at a time, so a read takes about as long as its slowest
// command (on a big repository, the history). Only the status command can
// make the read fail; every other command that fails leaves its part empty.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/repo_types.hpp"
#include "util/result.hpp"

namespace tovik {

inline constexpr std::string_view kSyncMarksUnavailable = "提交同步标注暂不可用，请刷新仓库后重试。";

// Reads `folder` (used as given, not resolved again). Runs on worker threads.
// When the last snapshot of the same folder is still held somewhere and
// nothing its history and sync marks depend on has changed since (the refs,
// HEAD, the shallow and grafts files and a few settings), the new snapshot
// shares them instead of running the history and sync-mark commands again.
Result<RepoSnapshot> read_repo_snapshot(const std::string& folder);

// The same, always running every command.
Result<RepoSnapshot> read_repo_snapshot_in_full(const std::string& folder);

// How many of the newest commits a first page holds: a few screens.
inline constexpr size_t kFirstPageCommits = 300;

// Takes the first page of a snapshot being read: a snapshot whose `commits`
// hold only the newest kFirstPageCommits commits (`history_complete` false),
// or the whole history when that was read first, and whose sync marks are not
// read yet (empty). When the status was not in yet either, its part is empty
// too (`status_complete` false). Called on the reading worker, at most once,
// before the whole snapshot is returned.
using FirstPageSink = std::function<void(RepoSnapshot)>;

// read_repo_snapshot that also hands out a first page as soon as a history
// read (the bounded one, or the whole date-ordered history if it ends first)
// and the short reads beside it are in. When the whole history and the status
// are both in by then, the snapshot is nearly complete: no page goes out.
Result<RepoSnapshot> read_repo_snapshot(const std::string& folder, const FirstPageSink& first_page);

// The history of such a first page alone: the newest kFirstPageCommits
// commits of every ref in git's default order, which is the date order of
// the whole history except where commit dates run backwards. None when git
// fails.
std::optional<CommitList> read_first_page(const std::string& folder);

// The arguments of the history's two reads: every commit of the refs (the
// replace refs left out) in date order, and the newest kFirstPageCommits of
// them in git's default order. The format is CommitListBuilder's.
std::vector<std::string> history_log_args();
std::vector<std::string> first_page_log_args();

// Which commits exist only upstream and only locally for the branch `head`,
// whose status reported `upstream` and whose HEAD was read as `head_oid`.
// The repository can move between the reads; when the branch no longer
// points at `head_oid` or no longer has that upstream, the marks are
// unavailable rather than computed against a state the snapshot does not
// show.
CommitSyncMarks read_sync_marks(const std::string& folder, std::string_view head, std::string_view head_oid,
                                std::string_view upstream);

// The status entries of the tracked paths that `paths` name (taken
// literally), as the working tree and the index stand now: what a job is
// about to act on, not what a snapshot showed a while ago. Untracked files
// are not listed (a submodule's count as its change); renames are listed as
// a deletion and an addition.
Result<std::vector<StatusEntry>> read_tracked_changes(const std::string& folder, const std::vector<std::string>& paths);

// The origin address as shown: an address with "://" loses the user
// information of its authority and hides its query and fragment; the short
// form "user@host:path" loses everything up to its first "@".
std::string origin_address_without_user(std::string_view address);

}  // namespace tovik
