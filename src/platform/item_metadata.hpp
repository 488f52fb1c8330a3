#pragma once
// What an inventory of a folder needs to know about each item before a
// whole folder may be deleted: the item's own metadata (a link is never
// followed), a reader for a regular file that can never block on a FIFO or
// device, and the folders the running program itself lives in.
// Failure texts are the OS error form alone.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs.hpp"
#include "util/result.hpp"

namespace tovik::platform {

struct ItemMetadata {
    // Missing: nothing at the path (not found, or a component on the way
    // is missing). Link: a symbolic link, or on Win32 any reparse point
    // (symbolic link, junction, mount point). Other: a FIFO, device or
    // socket (POSIX).
    FileKind kind = FileKind::Missing;
    FileIdentity identity;
    uint64_t size = 0;
    // Nanoseconds since 1970. `created` is the creation time on Win32; POSIX
    // keeps no creation time everywhere, so the status-change time stands
    // in for it: every change to the item moves it, so it is the stricter of
    // the two for telling whether an item changed.
    int64_t created_ns = 0;
    int64_t modified_ns = 0;
    // Win32: the read-only attribute; POSIX: the owner may not write.
    bool read_only = false;
    // POSIX: a folder or file that is the root of a mount, a bind mount of
    // a folder or file of the same file system too. On Win32 a mounted
    // folder is a reparse point and so a Link; a file cannot be mounted.
    bool mount_point = false;
    bool operator==(const ItemMetadata&) const = default;
};

// The item the path names itself. Missing is a success; every other failure
// to look is an error.
Result<ItemMetadata> item_metadata_no_follow(std::string_view path);

// The OS error form of "not found", for a caller whose item went missing.
std::string not_found_message();

// An open regular file for reading; closes on destruction.
class FileReader {
public:
    FileReader() = default;
    explicit FileReader(intptr_t handle) : handle_(handle) {}
    FileReader(FileReader&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();

    // Up to `size` bytes; 0 at the end of the file.
    Result<size_t> read(char* buffer, size_t size);
    // The identity of the open file (the same form as ItemMetadata's).
    Result<FileIdentity> identity() const;

private:
    intptr_t handle_ = -1;  // fd on POSIX, HANDLE on Win32
};

// Opens a regular file for reading, sharing read, write and delete on
// Win32. A link at the path is never followed (POSIX O_NOFOLLOW), and the
// open never waits on a FIFO or device: anything that turns out not to be a
// regular file is refused.
Result<FileReader> open_regular_file(std::string_view path);

// The program's working folder and the path of its executable.
Result<std::string> current_directory();
Result<std::string> executable_path();

}  // namespace tovik::platform
