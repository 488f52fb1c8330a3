/*
 * Maps a whole file read-only into memory. open checks the path, opens and stats the file, maps
 * st_size bytes privately and closes the descriptor; release unmaps and clears the pointer and
 * size. An empty file yields no mapping: a null pointer and size zero.
 */
#include "platform/mapped_file.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/os_error.hpp"

namespace tovik::platform {

void MappedFile::release() {
    if (data_) munmap(const_cast<char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

Result<MappedFile> MappedFile::open(std::string_view path) {
    const std::string name(path);
    if (name.find('\0') != std::string::npos) return Failure{os_error_message(EINVAL)};
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failure{last_os_error_message()};
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return Failure{os_error_message(code)};
    }
    MappedFile out;
    // mmap refuses a length of zero, so an empty file skips the mapping and stays unmapped.
    if (st.st_size > 0) {
        void* data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) {
            const int code = errno;
            ::close(fd);
            return Failure{os_error_message(code)};
        }
        out.data_ = static_cast<const char*>(data);
        out.size_ = static_cast<size_t>(st.st_size);
    }
    // The mapping keeps the file's pages reachable without the descriptor.
    ::close(fd);
    return out;
}

}  // namespace tovik::platform
