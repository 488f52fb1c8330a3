// One libFuzzer program: TOVIK_FUZZ_TARGET names its entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const tovik::fuzz::Entry* entry = tovik::fuzz::find_entry(TOVIK_FUZZ_TARGET);
    if (!entry) std::abort();
    entry->run(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
