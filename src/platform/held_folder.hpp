#pragma once
// A folder held open while what it holds is read and removed, so that every
// entry below it is reached from the folder that was opened and checked, not
// by a path whose folders somebody may swap for a link meanwhile. POSIX:
// the folder's descriptor, with every entry opened, looked at and removed
// by the *at calls, links never followed; Win32: a handle opened without
// delete sharing (nothing on the way can be renamed or replaced while it is
// held) on a folder that is no reparse point, every entry opened as itself
// (a reparse point is never followed) and removed through the handle it was
// checked by.
// Failure texts are the OS error form alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.hpp"
#include "platform/item_metadata.hpp"
#include "util/result.hpp"

namespace tovik::platform {

// What an entry is, as far as telling whether it changed: any write to a
// file moves its change time, most move its modification time too.
struct EntryState {
    FileKind kind = FileKind::Missing;
    FileIdentity identity;
    uint64_t size = 0;
    int64_t modified_ns = 0;  // nanoseconds since 1970
    int64_t changed_ns = 0;   // POSIX ctime; Win32 the change time
    bool operator==(const EntryState&) const = default;
};

class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    // The folder at `path` itself: a link there is refused (links among the
    // folders above it are followed, as the path names them).
    static Result<HeldFolder> open(std::string_view path);

    // The folder `name` inside this one, opened without following a link;
    // none when what stands there is no real folder (a link, a junction, a
    // file) or nothing stands there.
    Result<std::optional<HeldFolder>> open_child(std::string_view name) const;

    // The identity of the folder held.
    const FileIdentity& identity() const { return identity_; }

    // What stands at `name` in this folder, itself. Missing is a success.
    Result<EntryState> entry(std::string_view name) const;

    // The regular file `name`, opened for reading without following a link
    // and without waiting on a pipe; anything but a regular file is refused.
    Result<FileReader> open_file(std::string_view name) const;

    // The target the link `name` holds, as stored.
    Result<std::string> read_link(std::string_view name) const;

    // Removes the file or link `name` only while it is still exactly
    // `expected` (kind, identity, size, modification and change time), as
    // checked right at the removal. False when it changed or went.
    Result<bool> remove_if_unchanged(std::string_view name, const EntryState& expected) const;

    // Removes the empty real folder `name`; anything else there, a folder
    // with anything inside included, stays and is an error.
    Status remove_empty_child(std::string_view name) const;

    // Removes the real folder `name` with everything inside it, as
    // remove_folder_contained does.
    Status remove_child_tree(std::string_view name) const;

private:
    intptr_t handle_ = -1;  // fd on POSIX, HANDLE on Win32
    FileIdentity identity_;
    std::string path_;  // Win32: the folder's path, which its handle keeps in place
};

}  // namespace tovik::platform
