/*
 * A single process-wide mutex, created on first use and shared by every caller.
 */
#include "platform/spawn_lock.hpp"

namespace tovik::platform {
std::mutex& spawn_lock() {
    static std::mutex lock;
    return lock;
}
}  // namespace tovik::platform
