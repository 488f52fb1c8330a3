/*
 * Switches a C stream to binary mode so no newline translation happens.
 */
#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <io.h>

namespace tovik::platform {

void set_binary_mode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

}  // namespace tovik::platform
