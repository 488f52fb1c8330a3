/*
 * Hands unused C runtime heap back to the system; reports no free-byte count.
 */
#include "platform/free_memory.hpp"

#include <malloc.h>

namespace tovik::platform {

void return_free_memory() { _heapmin(); }

std::optional<size_t> allocator_free_bytes() { return std::nullopt; }

}  // namespace tovik::platform
