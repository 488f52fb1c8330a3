#pragma once
// The inventory of a folder that is to be deleted: every item inside,
// walked depth first, each read twice (metadata before and after) and every
// file read to its end for a content fingerprint, so that the deletion can
// prove that what it removes is exactly what the user confirmed. Links,
// reparse points, FIFOs, devices, sockets, mount points and nested
// repositories are refused, and so are folders too deep, too full or too big
// to check in a confirmation. Only reads; runs on worker threads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folder_delete/folder_delete.hpp"
#include "platform/fs.hpp"
#include "util/result.hpp"

namespace tovik {

struct FolderScan {
    std::vector<FolderEntry> entries;  // sorted by relative path
    platform::FileIdentity identity;
    uint64_t file_count = 0;
    uint64_t byte_total = 0;
    bool operator==(const FolderScan&) const = default;
};

using Fingerprint = std::pair<uint64_t, uint64_t>;

// The two running digests over a file's bytes, fed block by block.
struct FingerprintState {
    uint64_t fnv = 0xcbf29ce484222325ULL;
    uint64_t rotate = 0x9e3779b97f4a7c15ULL;
    void update(std::string_view bytes);
    Fingerprint digest() const { return {fnv, rotate}; }
};

// The identity of the item the path names itself (a link is never followed).
Result<platform::FileIdentity> file_identity(std::string_view path);

// The fingerprint of a file whose identity the walk saw as `seen`; a file
// replaced between the walk's look and this open is refused.
Result<Fingerprint> fingerprint_file(std::string_view path, const platform::FileIdentity& seen);

// Paths ordered component by component, each component by its bytes.
bool path_less(std::string_view a, std::string_view b);

Result<FolderScan> scan_delete_folder(std::string_view folder, const ScanLimits& limits = {});

}  // namespace tovik
