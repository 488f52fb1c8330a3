#pragma once

#include <cstddef>
#include <optional>

namespace tovik::platform {

// Hands memory the allocator holds free back to the system. Freed blocks in
// the middle of the heap stay resident otherwise, so after a large read is
// replaced (a whole history, its first page and the text git wrote) the
// process would keep its peak.
void return_free_memory();

// How many bytes the allocator holds free, handed back or not; none where
// the allocator does not say.
std::optional<size_t> allocator_free_bytes();

}  // namespace tovik::platform
