#include "platform/free_memory.hpp"

#include <malloc.h>

namespace tovik::platform {

void return_free_memory() { _heapmin(); }

}  // namespace tovik::platform
