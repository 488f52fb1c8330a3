/*
 * The POSIX side of set_binary_mode does nothing, since streams already pass bytes unchanged.
 */
#include "platform/standard_streams.hpp"

namespace tovik::platform {

void set_binary_mode(std::FILE*) {}

}  // namespace tovik::platform
