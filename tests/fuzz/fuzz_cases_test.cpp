// The inputs the fuzz targets once failed on (tests/fuzz/cases/{entry}/),
// each fed again to its entry: a reader that throws, reads out of bounds or
// overflows on one of them fails here as it did under the fuzzer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_entries.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

TEST(FuzzCases, EveryKeptInputReadsAgainWithoutAFault) {
    const fs::path root = test::utf8_path(test::source_dir()) / "tests" / "fuzz" / "cases";
    size_t inputs = 0;
    for (const fs::directory_entry& folder : fs::directory_iterator(root)) {
        if (!folder.is_directory()) continue;
        const std::string name = test::utf8_text(folder.path().filename());
        const fuzz::Entry* entry = fuzz::find_entry(name);
        ASSERT_TRUE(entry) << "no fuzz entry named " << name;
        for (const fs::directory_entry& file : fs::directory_iterator(folder.path())) {
            std::ifstream in(file.path(), std::ios::binary);
            const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(test::utf8_text(file.path()));
            EXPECT_NO_THROW(entry->run(input));
            ++inputs;
        }
    }
    EXPECT_GT(inputs, 0u);
}

}  // namespace
}  // namespace tovik
