#pragma once
// A file's bytes mapped read-only into memory: only the pages read are
// loaded, and they go with the mapping. Large files read a little at a time
// (a font of tens of megabytes, a few glyphs at once) cost no more memory
// than what was read.

#include <cstdint>
#include <string_view>

#include "util/result.hpp"

namespace tovik::platform {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the whole file at `path`; an empty file maps to no bytes.
    static Result<MappedFile> open(std::string_view path);

    std::string_view bytes() const { return {data_, size_}; }

private:
    void release();

    const char* data_ = nullptr;
    size_t size_ = 0;
    intptr_t mapping_ = 0;  // the Windows section handle; unused on POSIX
};

}  // namespace tovik::platform
