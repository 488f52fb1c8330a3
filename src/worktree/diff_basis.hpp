#pragma once
// What the text of a shown diff is made from, as the file system tells it
// without running git: the files a load reads (the file itself, the index,
// HEAD and the ref it names, the replace refs and the shallow boundary, the
// configurations and the attributes files, each of these through the links
// that lead to it), each with its metadata. Two readings that agree, the earlier one taken before its
// load ran and not in doubt, mean the same load would give the same text, so
// a diff need not be loaded again for every new snapshot.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/item_metadata.hpp"

namespace tovik {

// A file changed less than this before a reading may change again with no
// change of its times the file system can show (times kept to the second or
// two, a clock a little ahead): such a reading vouches for nothing, as git
// does not trust an index entry as new as its index.
inline constexpr std::chrono::seconds kDiffBasisRacyMargin{3};

// What one diff depends on beyond the commits it names.
struct DiffSubject {
    std::string worktree;  // the working tree's root, as the snapshot names it
    // Repository-relative paths with "/" separators: the diff's file and, for
    // a rename, the name it came from; for a whole commit's diff every file
    // it changes. Their attributes files are read for the diff.
    std::vector<std::string> paths;
    // Whether the load reads the paths' files in the working tree (an
    // unstaged diff, and the hunk states of a commit's file), the index
    // (those, a staged diff, and the attributes files missing in the working
    // tree, which git then reads from the index) and HEAD (a staged diff).
    bool reads_worktree = false;
    bool reads_index = false;
    bool reads_head = false;
};

struct DiffBasis {
    // Each file with what the file system said of it (none: it could not be
    // looked at), in a fixed order.
    std::vector<std::pair<std::string, std::optional<platform::ItemMetadata>>> files;
    // Set when the reading cannot vouch for the text: a file changed within
    // kDiffBasisRacyMargin of it, a folder where the diff's file should be (a
    // submodule, whose own state is not looked at), a link or a ref that
    // could not be followed, or a repository whose folders were not found.
    bool in_doubt = false;
    bool operator==(const DiffBasis&) const = default;
};

// Reads the basis of `subject` at `now` (the wall clock the file times
// count on).
DiffBasis read_diff_basis(const DiffSubject& subject, std::chrono::system_clock::time_point now);
DiffBasis read_diff_basis(const DiffSubject& subject);

// Whether a diff loaded after `before` was read still shows what a load
// would show now that `current` is read.
bool diff_basis_holds(const DiffBasis& before, const DiffBasis& current);

// Whether something a load read is seen to have changed between the two
// readings: a change, not just a reading too close to a change to vouch for
// anything.
bool diff_basis_changed(const DiffBasis& before, const DiffBasis& current);

}  // namespace tovik
