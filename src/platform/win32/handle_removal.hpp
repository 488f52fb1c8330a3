#pragma once
// Removal through the handle an item was inspected by, shared by the
// contained folder removal and the held folder.

#include <windows.h>

#include <string>

namespace tovik::platform::win32 {

// A folder that is not a reparse point; symbolic links and junctions are
// reparse points and are never entered.
inline bool is_real_folder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Opens the item itself (a reparse point is opened as itself, never what it
// leads to) for inspection and deletion. Without delete sharing nobody else
// can rename, replace or delete it while the handle is open, so a folder
// held this way stays the folder that was inspected.
HANDLE open_item_for_delete(const std::wstring& path);

// Deletes what the handle holds once the handle closes; a read-only flag is
// cleared first through the same handle, which needs FILE_WRITE_ATTRIBUTES.
DWORD delete_by_handle(HANDLE h, DWORD attributes);

}  // namespace tovik::platform::win32
