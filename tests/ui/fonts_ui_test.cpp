/*
 * Checks that installing fonts gives each text style its size and its characters. system_cjk_font
 * reads the first system CJK font and shares it with install_fonts; tests skip when none is found,
 * except where a damaged font or no font is the point. Each test makes its own headless context,
 * installs, then draws a frame.
 */
#include "ui/fonts.hpp"

#include <gtest/gtest.h>

#include "util/product.hpp"
#include "support/test_support.hpp"
#include "ui/headless_gui.hpp"

namespace tovik {
namespace {

// nullptr when no candidate can be read; callers either skip on it or pass it on to install_fonts.
std::shared_ptr<const CjkFontFile> system_cjk_font() {
    auto font = load_first_cjk_font(cjk_font_candidates(std::nullopt));
    if (!font) return nullptr;
    return std::make_shared<const CjkFontFile>(std::move(*font));
}

TEST(Fonts, TheCjkFontHoldsEveryCharacterOfTheProgramsTexts) {
    auto font = system_cjk_font();
    if (!font) GTEST_SKIP() << "no CJK font installed";
    test::HeadlessGui gui;
    ui::install_fonts(font, 1.0f);
    ASSERT_TRUE(ui::cjk_font_installed());
    ImFont* body = ui::font_for(ui::TextStyle::Body);
    EXPECT_EQ(body->FontSize, 12.0f);
    EXPECT_EQ(ui::font_for(ui::TextStyle::Heading)->FontSize, 16.0f);
    EXPECT_EQ(ui::font_for(ui::TextStyle::Small)->FontSize, 10.5f);
    // Monospace has no font of its own and shares the body font.
    EXPECT_EQ(ui::font_for(ui::TextStyle::Monospace), body);

    // The build's list of the program's characters is not empty and all of
    // them, plus common text that is not the program's own, are drawable.
    size_t listed = 0;
    // program_glyphs is zero-terminated; listed counts entries up to the terminator.
    for (const ImWchar* c = ui::program_glyphs(); *c; ++c, ++listed) {
        EXPECT_NE(body->FindGlyphNoFallback(*c), nullptr) << std::hex << *c;
    }
    EXPECT_GT(listed, 100u);
    for (const std::string& text : {std::string(kVersionText), std::string(kProductTagline), std::string("关于 tovik"),
                                   std::string("开发者：官方网站："), std::string("请选择或导入 Git 仓库"),
                                   std::string("中文文件名，测试。")}) {
        for (ImWchar c : test::code_points(text)) {
            // font_for_size is asked at the three style sizes and at 14 as well, and each must
            // hold every character.
            for (float size : {10.5f, 12.0f, 14.0f, 16.0f}) {
                EXPECT_NE(ui::font_for_size(size)->FindGlyphNoFallback(c), nullptr) << text << " " << size;
            }
        }
    }
    gui.frame([] {
        ImGui::Begin("text");
        ImGui::TextUnformatted("文件状态");
        ImGui::End();
    });
}

TEST(Fonts, AScaledDisplayRasterisesLargerAndDrawsAtPointSize) {
    auto font = system_cjk_font();
    if (!font) GTEST_SKIP() << "no CJK font installed";
    test::HeadlessGui gui;
    // At a scale of 2 the body font is rasterised at 24 px and a global scale of 0.5 brings it
    // back to 12 px on screen, as the frame checks.
    ui::install_fonts(font, 2.0f);
    EXPECT_EQ(ui::font_for(ui::TextStyle::Body)->FontSize, 24.0f);
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 0.5f);
    gui.frame([] {
        ImGui::Begin("text");
        EXPECT_EQ(ImGui::GetFontSize(), 12.0f);
        ImGui::End();
    });
}

TEST(Fonts, ADamagedFontFileLeavesTheToolkitsFont) {
    test::HeadlessGui gui;
    // The bytes are given with a path that does not exist, so nothing is read from disk and only
    // parsing the 4096 'x' bytes can fail.
    auto damaged = std::make_shared<const CjkFontFile>(CjkFontFile{{"/nowhere/x.ttc", 2}, std::string(4096, 'x')});
    ui::install_fonts(damaged, 1.0f);
    EXPECT_FALSE(ui::cjk_font_installed());
    // The body style still yields a font, the toolkit's own.
    EXPECT_NE(ui::font_for(ui::TextStyle::Body), nullptr);
    gui.frame([] {
        ImGui::Begin("text");
        ImGui::TextUnformatted("请选择或导入 Git 仓库");
        ImGui::End();
    });
}

TEST(Style, SpacingAndTwentyPointWidgets) {
    test::HeadlessGui gui;
    ui::apply_app_style();
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_EQ(style.ItemSpacing.x, 5.0f);
    EXPECT_EQ(style.ItemSpacing.y, 3.0f);
    EXPECT_EQ(style.FramePadding.x, 5.0f);
    // Passes nullptr when no CJK font is found; the 20 px frame height is expected either way.
    ui::install_fonts(system_cjk_font(), 1.0f);
    gui.frame([] {
        ImGui::Begin("w");
        EXPECT_EQ(ImGui::GetFrameHeight(), 20.0f);
        ImGui::End();
    });
}

}  // namespace
}  // namespace tovik
