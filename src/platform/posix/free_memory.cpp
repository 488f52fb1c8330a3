/*
 * On glibc, hands freed heap memory back to the system and reports the bytes the allocator holds
 * free; elsewhere neither does anything.
 */
#include "platform/free_memory.hpp"

#include <cstdlib>  // defines __GLIBC__ on glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tovik::platform {

void return_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::optional<size_t> allocator_free_bytes() {
#if defined(__GLIBC__)
    return mallinfo2().fordblks;
#else
    return std::nullopt;
#endif
}

}  // namespace tovik::platform
