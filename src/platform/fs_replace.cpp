// The atomic whole-file replace, built on the platform's primitives.

#include "platform/fs.hpp"

namespace tovik::platform {

// Created new, so an existing file at temp_path makes this fail and nothing already there is
// removed.
std::optional<ReplaceFailure> replace_file_atomically(std::string_view target, std::string_view temp_path,
                                                       std::string_view bytes) {
    Result<NewFile> file = create_new_file(temp_path);
    if (!file) return ReplaceFailure{ReplaceStep::CreateTemporary, file.error()};

    auto fail = [&](ReplaceStep step, std::string message) {
        // The temporary file is ours (create-new), so removing it is safe.
        (void)file->close();
        (void)remove_file(temp_path);
        return ReplaceFailure{step, std::move(message)};
    };

    if (Status s = file->write_all(bytes); !s) return fail(ReplaceStep::Write, s.error());
    // Synced before the rename so the target never names a file whose bytes have not reached the
    // disk.
    if (Status s = file->sync(); !s) return fail(ReplaceStep::Write, s.error());
    if (Status s = file->close(); !s) return fail(ReplaceStep::Write, s.error());
    if (Status s = rename_replace(temp_path, target); !s) return fail(ReplaceStep::Move, s.error());

    // A bare name has no parent or an empty one, so "." is synced instead; its result is ignored
    // because the rename has already taken effect.
    std::optional<std::string> folder = parent_path(target);
    (void)sync_directory(folder && !folder->empty() ? *folder : std::string("."));
    return std::nullopt;
}

}  // namespace tovik::platform
