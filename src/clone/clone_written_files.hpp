#pragma once
// Whether a file a stopped clone's checkout may have written still holds
// exactly what the checkout wrote there, byte for byte: the blob through the
// conversions git applies on checkout (filters, ident, line ends, encodings)
// under the attributes of the clone's HEAD, or for a link entry the link
// itself. git tells nothing of the sort without the sizes and times its own
// index keeps, and the clone's index is written only once its checkout is
// done, so the bytes git would write are compared with the ones that stand
// there.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs.hpp"

namespace tovik {

// One entry of the clone's HEAD and what stood at its path.
struct WrittenFileCheck {
    std::string path;            // where it stands, under the clone's folder
    std::string git_path;        // as git lists it, '/'-separated
    std::string blob;            // the id of its blob
    bool link = false;           // a symbolic link's entry (mode 120000)
    platform::LinkStatus found;  // what stood at `path` when looked at
};

// One `.gitattributes` file of the clone's HEAD (a regular file's entry).
struct HeadAttributesFile {
    std::string git_path;  // as git lists it, '/'-separated
    std::string blob;
};

// For each check, whether what stands at its path is exactly what the
// checkout writes there: for a file entry a regular file with the bytes git
// makes of the blob for that path, under the attributes of `attributes`,
// $GIT_DIR/info/attributes and the user's; for a link entry a link whose
// target is the blob, or, where the repository has git write links as plain
// files (core.symlinks false), a regular file holding the blob. Files are
// read without following links, and a file whose identity or size differs
// from `found` counts as different. Each git run is bounded by
// `timeout_secs`; none when one could not finish or failed. Scratch files
// are made inside `git_dir` and left there.
std::optional<std::vector<bool>> files_as_written(const std::string& git_dir,
                                                  const std::vector<WrittenFileCheck>& checks,
                                                  const std::vector<HeadAttributesFile>& attributes,
                                                  uint64_t timeout_secs);

}  // namespace tovik
