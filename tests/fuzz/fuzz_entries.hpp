#pragma once
// The fuzz targets' entries: each feeds one input to the readers of one
// kind of text the program takes in, git's outputs and its own files. The
// libFuzzer programs (fuzz_main.cpp, built by scripts/fuzz.sh) and the
// normal suite's replay of the inputs kept in tests/fuzz/cases/ call the
// same entries, so an input that once broke a reader stays a test.

#include <string_view>
#include <vector>

namespace tovik::fuzz {

struct Entry {
    std::string_view name;  // the fuzz program is fuzz_{name}; its inputs lie in cases/{name}/
    void (*run)(std::string_view input);
};

const std::vector<Entry>& entries();

// The entry of that name, or none.
const Entry* find_entry(std::string_view name);

}  // namespace tovik::fuzz
