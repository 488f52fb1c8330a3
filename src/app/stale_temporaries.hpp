#pragma once
// Temporary files and folders this program makes are removed by the job that
// made them; a process that was killed leaves them behind for good. At start
// the window mode removes those whose maker has ended: the name must be
// exactly one of ours, it must carry the id of a process that no longer
// runs, and it must be of the kind we make and owned by this user. A link is
// never followed, and nothing else is touched.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.hpp"

namespace tovik {

// One shape of temporary name: `prefix`, the maker's process id, then
// `more_numbers` further decimal numbers each after `separator`, then
// `suffix`. Numbers are plain decimal digits without a leading zero.
struct TemporaryNamePattern {
    std::string prefix;
    char separator = '-';
    int more_numbers = 0;
    std::string suffix;
    platform::FileKind kind = platform::FileKind::File;
    // How such an entry is removed when a plain removal would leave
    // something behind that refers to it; none for a plain removal.
    std::function<Status(const std::string& path)> remove = nullptr;
};

// The process id of a name of this shape; none for any other name.
std::optional<uint64_t> maker_of_temporary(std::string_view name, const TemporaryNamePattern& pattern);

// A folder and the temporary names to look for in it.
struct TemporaryPlace {
    std::string folder;
    std::vector<TemporaryNamePattern> patterns;
};

// The program's places: the system's temporary folder (the commit, hunk,
// HEAD-copy, remote-listing and selective-push temporaries; a worktree left
// there is removed through git in the repository it belongs to) and the
// data folders of the four stored files (their replace temporaries, and
// those of the folder-deletion records).
std::vector<TemporaryPlace> own_temporary_places();

// Removes, in each place, the entries of one of its patterns whose maker is
// not this process and not running (`running`), that are of the pattern's
// kind (a link never is) and owned by this user, each the pattern's way.
// Failures are passed over: the next start tries again. Returns how many
// entries were removed.
size_t remove_stale_temporaries(const std::vector<TemporaryPlace>& places,
                                const std::function<bool(uint64_t)>& running);

// The same for own_temporary_places() and the processes of this system.
size_t remove_stale_temporaries();

}  // namespace tovik
