#pragma once
#include <mutex>

namespace tovik::platform {
// Held while a child and its inheritable pipe ends are created, so that no
// other child started at the same moment inherits them.
std::mutex& spawn_lock();
}  // namespace tovik::platform
