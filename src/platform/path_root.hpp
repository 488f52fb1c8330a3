#pragma once
// The root of a Windows path read as text, on every platform: the Win32 file
// layer splits paths with it, and stored paths of the Windows program are
// normalised with it, so both agree on where a root ends.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovik::platform {

// The length of the root of `path`: "\\?\X:\", "\\?\UNC\server\share\",
// "\\?\name\", "\\server\share\", "X:\", "X:" or "\" (either slash counts as
// a separator; "UNC" in any letter case). At most one separator after the
// root is counted. `rooted` is false for a drive-relative "X:" and for no
// root at all.
size_t windows_root_length(std::string_view path, bool* rooted = nullptr);

// `name` (a relative path, as git prints one: "/" between names) joined to
// the folder `base` so that Windows reads it as meant. Under an
// extended-length root ("\\?\") Windows takes every byte as written: "/"
// separates nothing there, and "." and ".." are names. So below such a root
// the pieces of `name` are joined with "\", "." pieces dropped and each ".."
// taking back the piece before it (never the root), as Windows itself does
// for any other path. Any other `base` gets `name` as it is, after a "\"
// unless `base` ends in a separator; an empty `base` gives `name`.
std::string join_windows_path(std::string_view base, std::string_view name);

}  // namespace tovik::platform
