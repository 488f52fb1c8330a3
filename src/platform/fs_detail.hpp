#pragma once
// Between the portable part of the fs layer (fs.cpp) and the platform parts
// (posix/fs.cpp, win32/fs.cpp); nothing outside src/platform includes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tovik::platform::detail {

// The whole file, or its first `max_bytes` bytes when given; none when it
// does not exist and `missing_ok`, else a missing file is an error like any
// other.
Result<std::optional<std::string>> read_whole_file(std::string_view path, bool missing_ok,
                                                   std::optional<uint64_t> max_bytes = std::nullopt);

}  // namespace tovik::platform::detail
