#pragma once
// Copies of repository content handed to other programs live in the system's
// temporary folder (platform::temp_folder), which on Linux every user shares.
// So a copy's folder is created new and readable only by this user, and its
// file is created new without following a link that someone may have planted
// at its name. Failure texts are the OS error form alone.

#include <string>
#include <string_view>

#include "platform/fs.hpp"
#include "util/result.hpp"

namespace tovik::platform {

// Creates the folder with create-new semantics and rights for this user
// only. Missing parents are created first with ordinary rights.
Status create_private_folder(const std::string& path);

// Creates the file for this user only, with create-new semantics (never
// through a link), and writes all of `bytes` into it.
Status write_new_file(const std::string& path, std::string_view bytes);

}  // namespace tovik::platform
