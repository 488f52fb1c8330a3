/*
 * These portable versions are built on the fs layer. The parent chain is created with
 * create_directories, and then the private folder or file itself is created.
 */
#include "platform/temp_copy.hpp"

#include <optional>

namespace tovik::platform {

Status create_private_folder(const std::string& path) {
    const std::optional<std::string> parent = parent_path(path);
    if (parent && !parent->empty()) {
        if (Status made = create_directories(*parent); !made) return made;
    }
    return create_private_directory(path);
}

// close is called explicitly so that its status becomes the result. A failed write returns before
// that point.
Status write_new_file(const std::string& path, std::string_view bytes) {
    Result<NewFile> file = create_private_file(path);
    if (!file) return file.take_failure();
    if (Status written = file->write_all(bytes); !written) return written;
    return file->close();
}

}  // namespace tovik::platform
