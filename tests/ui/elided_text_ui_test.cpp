// The cut of a long text with "…" against the plainest way to find it: the
// whole prefix measured again for each character taken off its end.

#include "ui/elided_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui/headless_gui.hpp"

namespace tovik {
namespace {

float width_of(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

std::string reference_cut(std::string_view text, float width) {
    if (width_of(text) <= width) return std::string(text);
    const float room = width - width_of("…");
    size_t end = text.size();
    while (end > 0) {
        do {
            --end;
        } while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
        if (width_of(text.substr(0, end)) <= room) break;
    }
    return std::string(text.substr(0, end)) + "…";
}

TEST(ElideToWidth, TheSameCutAsMeasuringEveryPrefix) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"ASCII", "feature/a-rather-long-branch-name"},
        {"CJK", "远程分支：功能开发与测试"},
        {"mixed, with two- and four-byte characters", "origin/功能-ünï-😀-x分支"},
        {"a line break", "first\nthe second line is longer"},
        {"broken sequences, which the toolkit reads with the bytes after them",
         "ab\xE4"
         "cd\xF0\x9F"
         "ef\xC3"},
        {"a broken sequence first",
         "\xE4"
         "abcdef"},
        {"continuation bytes without a lead",
         "\x80\x80"
         "ab\xBF"
         "cd"},
    };
    test::HeadlessGui gui;
    gui.frame([&] {
        const float ellipsis = width_of("…");
        for (const Case& c : cases) {
            // Every width up to the whole text's, and each width at which one
            // more character (with the ellipsis) just fits or just fails to.
            std::vector<float> widths = {-5.0f};
            for (float w = 0.0f; w <= width_of(c.text) + 2.0f; w += 0.5f) widths.push_back(w);
            for (size_t end = 0; end <= c.text.size(); ++end) {
                const float fits = width_of(std::string_view(c.text).substr(0, end)) + ellipsis;
                widths.insert(widths.end(), {fits - 0.01f, fits, fits + 0.01f});
            }
            for (float width : widths) {
                EXPECT_EQ(ui::elide_to_width(c.text, width), reference_cut(c.text, width)) << c.name << " at " << width;
            }
        }
    });
}

}  // namespace
}  // namespace tovik
