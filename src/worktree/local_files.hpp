#pragma once
// File steps of the .gitignore writer and the commit job that the platform
// layer does not offer in the form they need: appending to a file that may
// not exist yet, a create-new private folder that tells "the name is taken"
// from other failures, and removing a folder only when it is empty.
// Paths are UTF-8 texts; failure texts are the OS error form alone.

#include <string>

#include "platform/fs.hpp"
#include "util/result.hpp"

namespace tovik::local_files {

// Opens the file for appending, creating it when it is missing.
Result<platform::NewFile> open_for_append(const std::string& path);

enum class MakeDirOutcome { Created, AlreadyExists, Failed };

// Creates one folder level, for this user only; fails when anything exists
// at `path`. `error` is set when the outcome is Failed.
MakeDirOutcome make_private_dir(const std::string& path, std::string& error);

// Removes the folder when it is empty; every error is ignored.
void remove_empty_dir_quietly(const std::string& path);

}  // namespace tovik::local_files
