// The parts of the fs layer that are built on its primitives alone; the
// primitives themselves are in posix/fs.cpp and win32/fs.cpp.

#include "platform/fs.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include "platform/fs_detail.hpp"

namespace tovik::platform {

uint64_t nanoseconds_since_epoch() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A clock set before 1970 gives a negative count, which is clamped to 0.
    return ns > 0 ? static_cast<uint64_t>(ns) : 0;
}

// Compares the fully resolved forms, so two paths that reach one file through different links
// match; a failed canonicalisation on either side yields false rather than an error.
bool same_existing_path(std::string_view a, std::string_view b) {
    Result<std::string> ca = canonical_path(a);
    if (!ca) return false;
    Result<std::string> cb = canonical_path(b);
    if (!cb) return false;
    return same_components(*ca, *cb);
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    // The self-check keeps a self-move from closing the handle it would then take over; otherwise
    // the old handle is closed first and its errors are lost.
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

NewFile::~NewFile() { close(); }

Result<std::string> read_file(std::string_view path) {
    Result<std::optional<std::string>> read = detail::read_whole_file(path, false);
    if (!read) return read.take_failure();
    return std::move(**read);
}

Result<std::optional<std::string>> read_file_if_exists(std::string_view path) {
    return detail::read_whole_file(path, true);
}

Result<std::string> read_file_prefix(std::string_view path, uint64_t max_bytes) {
    Result<std::optional<std::string>> read = detail::read_whole_file(path, false, max_bytes);
    if (!read) return read.take_failure();
    return std::move(**read);
}

Status create_directories(std::string_view path) {
    if (is_directory(path)) return ok_status();
    // Create from the top down: each missing ancestor in turn.
    std::vector<std::string> missing;
    std::string current(path);
    // Walks upward collecting each path that is not yet a folder; for a/b/c where only a exists it
    // collects a/b/c, then a/b, and stops at a.
    for (;;) {
        if (is_directory(current)) break;
        missing.push_back(current);
        std::optional<std::string> parent = parent_path(current);
        // Also stops at a path with no parent, an empty parent or a parent equal to itself, as a
        // root gives.
        if (!parent || parent->empty() || *parent == current) break;
        current = *parent;
    }
    // Reverse order creates the topmost missing folder first, so a/b is made before a/b/c.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        bool name_taken = false;
        Status made = create_new_directory(*it, &name_taken);
        // Someone else may have made the same folder meanwhile.
        if (!made && !(name_taken && is_directory(*it))) return made;
    }
    return ok_status();
}

std::optional<ReplaceFailure> replace_file_atomically(std::string_view target, std::string_view temp_path,
                                                       std::string_view bytes) {
    Result<NewFile> file = create_new_file(temp_path);
    if (!file) return ReplaceFailure{ReplaceStep::CreateTemporary, file.error()};

    // Closes before removing, so the removal does not meet an open handle.
    auto fail = [&](ReplaceStep step, std::string message) {
        // The temporary file is ours (create-new), so removing it is safe.
        (void)file->close();
        (void)remove_file(temp_path);
        return ReplaceFailure{step, std::move(message)};
    };

    if (Status s = file->write_all(bytes); !s) return fail(ReplaceStep::Write, s.error());
    // Flushing before the move puts the new contents on disk before the target's name refers to
    // them.
    if (Status s = file->sync(); !s) return fail(ReplaceStep::Write, s.error());
    if (Status s = file->close(); !s) return fail(ReplaceStep::Write, s.error());
    if (Status s = rename_replace(temp_path, target); !s) return fail(ReplaceStep::Move, s.error());

    std::optional<std::string> folder = parent_path(target);
    (void)sync_directory(folder && !folder->empty() ? *folder : std::string("."));
    return std::nullopt;
}

}  // namespace tovik::platform
