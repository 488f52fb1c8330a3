#pragma once
// Opening a regular file and reading a link inside an open folder (AT_FDCWD:
// by a path), a link at the name never followed: the one form behind the
// path-taking calls and the held folder's.

#include <string>

#include "platform/item_metadata.hpp"
#include "util/result.hpp"

namespace tovik::platform::posix {

// The regular file `name`, opened for reading without waiting on a FIFO or
// device; anything but a regular file is refused.
Result<FileReader> open_regular_at(int folder, const char* name);

// The target the link `name` holds, as stored.
Result<std::string> read_link_at(int folder, const char* name);

}  // namespace tovik::platform::posix
