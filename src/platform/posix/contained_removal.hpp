#pragma once
// The contained removal of a folder, reached from the open folder above it
// rather than by a path.

namespace tovik::platform::posix {

// Removes the real folder `name` inside the open folder `parent` (AT_FDCWD:
// a path) with everything inside it, never leaving it: as
// remove_folder_contained. 0 or the errno of the step that failed.
int remove_folder_contained_at(int parent, const char* name);

}  // namespace tovik::platform::posix
