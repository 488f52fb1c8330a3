#pragma once
// Removing entries of a working tree without ever following a link: a
// symbolic link or a junction is removed as itself, and what it points to
// stays untouched even when it is a folder full of files elsewhere.
// Failure texts are the OS error form alone.

#include <string>

#include "util/result.hpp"

namespace tovik::platform {

enum class EntryShape {
    Folder,  // a real folder, not a link or junction to one
    Single,  // anything removed as one entry: a file, a symbolic link, a junction
};

// The entry's own attributes, a link at its end not followed. A missing
// entry is a failure.
Result<EntryShape> entry_shape(const std::string& path);

// Removes a real folder with everything inside it (links inside are removed
// as links), or any other entry as one entry. A mount point is never
// entered: on POSIX (known by its mount, so a bind mount of the same file
// system too) the removal fails there and leaves it as it is; on Win32 a
// mounted folder is a reparse point and is removed as that one entry.
Status remove_entry(const std::string& path);

// Removes a real folder with everything inside it and never leaves it:
// links inside are removed as links, nothing is reached through a link
// swapped in while this runs (POSIX: every level is opened relative to the
// one above without following links; Win32: every level is held open
// without delete sharing, so nothing on the way can be renamed or replaced,
// and each item is removed through the handle it was inspected by), and a
// mount point or a folder of another file system or mount inside is refused
// and stays. A path that is not a real folder is refused.
Status remove_folder_contained(const std::string& path);

}  // namespace tovik::platform
