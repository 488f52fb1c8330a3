#pragma once
// A folder a test made, in the program's canonical form, as the program
// holds an open repository's folder: on Windows that is the extended-length
// form ("\\?\C:\..."), which std::filesystem::canonical does not give.

#include <string>

#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace tovik::test {

inline std::string canonical(const fs::path& path) { return platform::canonical_path(utf8_text(path)).value(); }

}  // namespace tovik::test
