#pragma once
// The root of a Windows path read as text, on every platform: the Win32 file
// layer splits paths with it, and stored paths of the Windows program are
// normalised with it, so both agree on where a root ends.

#include <cstddef>
#include <string_view>

namespace tovik::platform {

// The length of the root of `path`: "\\?\X:\", "\\?\UNC\server\share\",
// "\\?\name\", "\\server\share\", "X:\", "X:" or "\" (either slash counts as
// a separator; "UNC" in any letter case). At most one separator after the
// root is counted. `rooted` is false for a drive-relative "X:" and for no
// root at all.
size_t windows_root_length(std::string_view path, bool* rooted = nullptr);

}  // namespace tovik::platform
