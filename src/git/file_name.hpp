#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// Turns any text (a name from a remote address, a branch name) into one safe
// file or folder name for Windows; none when nothing usable is left.
std::optional<std::string> sanitize_file_name(std::string_view text);

}  // namespace tovik
