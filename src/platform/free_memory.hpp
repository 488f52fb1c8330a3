#pragma once

namespace tovik::platform {

// Hands memory the allocator holds free back to the system. Freed blocks in
// the middle of the heap stay resident otherwise, so after a large read is
// replaced (a whole history, its first page and the text git wrote) the
// process would keep its peak.
void return_free_memory();

}  // namespace tovik::platform
