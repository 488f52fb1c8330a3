#pragma once
// Copies of repository content handed to other programs live in the system's
// temporary folder, which on Linux every user shares. So a copy's folder is
// created new and readable only by this user, and its file is created new
// without following a link that someone may have planted at its name.
// Failure texts are the OS error form alone.

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tovik::platform {

// The system's temporary folder (TMPDIR when set to an absolute path, else
// /tmp; Win32 GetTempPathW), without a trailing separator.
Result<std::string> temp_folder();

// Creates the folder with create-new semantics and rights for this user
// only. Missing parents are created first with ordinary rights.
Status create_private_folder(const std::string& path);

// Creates the file with create-new semantics (never through a link) and
// writes all of `bytes` into it.
Status write_new_file(const std::string& path, std::string_view bytes);

// Whether something can be found at the path, links followed (the test the
// opening operations make before they hand a path over).
bool path_exists(const std::string& path);

// This process's id, for temporary names.
unsigned long long process_id();

}  // namespace tovik::platform
