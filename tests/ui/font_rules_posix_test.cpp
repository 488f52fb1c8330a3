#include "ui/font_rules.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace tovik {
namespace {

// /proc/self/mem is a regular file whose first bytes cannot be read, which
// stands for a font file that exists but fails to read (even for root).
TEST(LoadFirstCjkFont, AnUnreadableFirstFileKeepsTheDefaultFontsWithoutTryingLaterOnes) {
    test::TempDir windir;
    std::filesystem::create_directories(windir / "Fonts");
    std::filesystem::create_symlink("/proc/self/mem", windir / "Fonts" / "simhei.ttf");
    test::write_file(windir / "Fonts" / "Deng.ttf", "deng");
    EXPECT_FALSE(load_first_cjk_font(cjk_font_candidates(windir.str())).has_value());
}

}  // namespace
}  // namespace tovik
