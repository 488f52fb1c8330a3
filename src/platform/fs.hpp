#pragma once
// The program's one file-system layer: path texts, canonical paths, file
// identity, checks that never follow links, create-new (and private) files
// and folders, appending, whole-file reads, removal of files and empty
// folders, the atomic replace of a whole file and the temporary folder.
// Paths are UTF-8 texts; the Win32 layer converts them to UTF-16 itself, so
// feature code never builds a std::filesystem::path from one.
//
// Failure texts are the OS error form "{text} (os error {code})" alone, for
// the caller to put into its own sentence.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tovik::platform {

// ---- Path texts (no file-system access) -----------------------------------

// '/' on POSIX, '\\' on Win32.
char preferred_separator();
bool is_separator(char c);

// `base` and `name` joined by one separator (none added when `base` already
// ends with one; `name` alone when `base` is empty).
std::string join_path(std::string_view base, std::string_view name);

// An absolute path: "/..." on POSIX; on Win32 a drive letter with a root
// ("C:\"), a UNC path ("\\server\share") or a "\\?\" form. A drive letter
// without a root and a path that starts with a single separator are not
// absolute there.
bool is_absolute_path(std::string_view path);

// The last normal component of a path, the way path components are read:
// separators repeated or at the end and "." components are passed over; none
// when the path ends in "..", is a bare root or prefix, or is empty.
std::optional<std::string> final_component(std::string_view path);

// The path without its final component; none when it has no parent.
std::optional<std::string> parent_path(std::string_view path);

// Whether two path texts name the same path by the platform's rule for file
// names: byte equality on POSIX (where "/src/App" and "/src/app" are two
// folders); on Win32 the texts are compared after removing a leading "\\?\"
// from each one longer than three bytes, ignoring the case of ASCII letters.
bool same_path(std::string_view a, std::string_view b);

// Two canonical paths compared component by component (as `same_path` would
// compare their texts once redundant separators are gone).
bool same_components(std::string_view a, std::string_view b);

// ---- Queries ---------------------------------------------------------------

// The absolute path with every link resolved (realpath; on Win32 the final
// path of the opened object in its "\\?\" form). Fails when the path does
// not exist or cannot be opened.
Result<std::string> canonical_path(std::string_view path);

// Both paths canonicalise and their canonical forms are the same path.
// A path that cannot be canonicalised matches nothing.
bool same_existing_path(std::string_view a, std::string_view b);

// Identifies one file or folder of one volume (POSIX st_dev/st_ino; Win32
// volume serial number and file index).
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

enum class FileKind { Missing, File, Directory, Link, Other };

// What a path names itself, without following a link at its end. On Win32
// every reparse point (symbolic link, junction, mount point) counts as Link.
struct LinkStatus {
    FileKind kind = FileKind::Missing;
    FileIdentity identity;  // set unless kind is Missing
    uint64_t size = 0;      // of a regular file
};

// Missing is a success; any other failure to look is an error.
Result<LinkStatus> status_no_follow(std::string_view path);

// The identity of the object a path leads to (links followed).
Result<FileIdentity> file_identity(std::string_view path);

// Something can be found at the path, links followed; any error counts as
// false.
bool path_exists(std::string_view path);

// Whether something exists at the path, links followed, where a failure to
// look must not pass for absence: it is opened without any access rights
// (a folder too); not found is false. An existing file that another process
// holds so that it cannot be opened (Win32 errors 32 and 1920) is true.
// Any other error, or a path the system cannot take, fails.
Result<bool> probe_exists(std::string_view path);

// The path is an existing folder (links followed); any error counts as false.
bool is_directory(std::string_view path);
// Something exists at the path, whatever it is; a link counts even when it
// dangles. Any error counts as false.
bool exists_no_follow(std::string_view path);

// The folder can be listed and entered, as a program started in it needs
// (POSIX: read and search rights; Win32: the folder opens for listing).
// The failure is the OS error form.
Status check_folder_usable(std::string_view path);

// What the path names itself was made by this user (POSIX: its owner is the
// effective user; Win32: always true, the folders searched are per user).
// Any error counts as false.
bool owned_by_current_user_no_follow(std::string_view path);

// The names of a folder's entries ("." and ".." left out), in no order.
Result<std::vector<std::string>> list_folder(std::string_view path);

// ---- Creating, reading and replacing ---------------------------------------

// An open file for writing: created new, or opened for appending (then, from
// open_regular_for_append, for reading too). Closes on destruction (errors
// of that close are lost; call close() to see them).
class NewFile {
public:
    NewFile() = default;
    NewFile(NewFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    // Writes every byte; interrupted writes are retried, and a write that
    // accepts nothing fails with "failed to write whole buffer".
    Status write_all(std::string_view bytes);
    // Flushes the file's data to the disk.
    Status sync();
    // Everything from the read position to the end; only for a file opened
    // with read access. Interrupted reads are retried.
    Result<std::string> read_to_end();
    Status close();

    intptr_t native_handle() const { return handle_; }
    explicit NewFile(intptr_t handle) : handle_(handle) {}

private:
    intptr_t handle_ = -1;  // fd on POSIX, HANDLE on Win32
};

// The create-new calls below fail when anything exists at the path (a
// dangling link included, which is never written through). When that is
// why they failed and `name_taken` is given, `*name_taken` is set, so a
// caller that picks fresh names can try the next one; it is cleared on
// every other outcome.

// Creates the file. Win32 shares read, write and delete.
Result<NewFile> create_new_file(std::string_view path, bool* name_taken = nullptr);

// The same for a file only this user may read and write (POSIX mode 0600;
// on Win32 the file takes the access list of its folder, as any other).
Result<NewFile> create_private_file(std::string_view path, bool* name_taken = nullptr);

// Creates one folder.
Status create_new_directory(std::string_view path, bool* name_taken = nullptr);

// Creates one folder that only this user may enter (POSIX mode 0700; Win32
// an access list granting this user alone full control, passed on to what is
// created inside and nothing inherited from above).
Status create_private_directory(std::string_view path, bool* name_taken = nullptr);

// Creates the folder and every missing parent; an existing folder is fine.
Status create_directories(std::string_view path);

// Opens the file for appending, creating it when it is missing; every write
// lands at the file's end. Win32 shares read and write.
Result<NewFile> open_for_append(std::string_view path);

// Opens the file once, without following a link at the path (POSIX
// O_NOFOLLOW; Win32 the reparse point itself), creating it when nothing is
// there, and checks on that handle that it is a regular file: reading it
// and appending to it then go through the handle, so a link or anything
// else put at the name meanwhile is never read or written through. None
// when the path names a link, a folder or anything but a regular file
// (Win32: every reparse point). Win32 shares read and write.
Result<std::optional<NewFile>> open_regular_for_append(std::string_view path);

// The whole file; a missing file is an error like any other.
Result<std::string> read_file(std::string_view path);

// The whole file; none when it does not exist.
Result<std::optional<std::string>> read_file_if_exists(std::string_view path);

// The first `max_bytes` bytes of the file (all of it when shorter); reading
// stops there, so a huge file costs no more than its prefix.
Result<std::string> read_file_prefix(std::string_view path, uint64_t max_bytes);

// What read_regular_file_prefix found at a path.
struct RegularFilePrefix {
    // File when a regular file was read; Link or Other when the path names a
    // link or anything else that is no regular file (a pipe, a device, a
    // socket), which is then not read at all.
    FileKind kind = FileKind::Missing;
    uint64_t size = 0;  // of the file, as the open handle reports it
    std::string bytes;  // its first `max_bytes` bytes
};

// The first `max_bytes` bytes of the file at the path, read only when the
// path names a regular file itself. It is opened without following a link
// at its end and without waiting on the other end of a pipe, and what was
// opened is judged on the open handle, so an entry that was replaced by a
// link or a pipe after it was looked at is not read either (reading a pipe
// would wait for a writer that may never come). A folder fails with the
// system's error, as a read of it does.
Result<RegularFilePrefix> read_regular_file_prefix(std::string_view path, uint64_t max_bytes);

// The target a symbolic link holds, as stored (not resolved; it may dangle or
// loop). Fails when the path is not a symbolic link.
Result<std::string> read_link(std::string_view path);

// Removes one file (or link); errors reported, a missing file is an error.
Status remove_file(std::string_view path);

// Removes a folder that is empty; a folder with anything inside stays, and
// that is an error.
Status remove_empty_directory(std::string_view path);

// Moves `from` over `to` in one step, replacing an existing file (Win32:
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
Status rename_replace(std::string_view from, std::string_view to);

// Moves `from` to `to` in one step only when nothing exists at `to`, so
// nothing is ever replaced; `name_taken` as for the create-new calls.
Status rename_no_replace(std::string_view from, std::string_view to, bool* name_taken = nullptr);

// Flushes a folder's entries to the disk after a rename (POSIX fsync of the
// folder; Win32 has nothing to do after a write-through move).
Status sync_directory(std::string_view path);

enum class ReplaceStep { CreateTemporary, Write, Move };

struct ReplaceFailure {
    ReplaceStep step;
    std::string message;  // OS error form
};

// Writes `bytes` to the create-new temporary sibling `temp_path`, flushes and
// closes it, moves it over `target` and flushes the folder. After a failure
// the temporary file is removed (errors ignored) and `target` is untouched.
// A failure to flush the folder after the move is not reported: the new file
// is in place by then.
std::optional<ReplaceFailure> replace_file_atomically(std::string_view target, std::string_view temp_path,
                                                       std::string_view bytes);

// The system's temporary folder (TMPDIR when set to an absolute path, else
// /tmp; Win32 GetTempPathW), without a trailing separator.
Result<std::string> temp_folder();

// This process's id, for temporary names.
uint64_t current_process_id();

// The wall clock in nanoseconds since 1970 (0 for a clock set before it),
// for temporary names.
uint64_t nanoseconds_since_epoch();

}  // namespace tovik::platform
