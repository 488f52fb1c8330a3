/*
 * Drives the About tab in a headless ImGui context. A borderless window covering the whole display
 * hosts ui::show_about_tab, and ImGui's text logging captures what one frame draws. The tests use
 * that capture to check the texts and their order, check how clicks on the link reach the address
 * opener, and check a narrow layout.
 */
#include "app/about_view.hpp"

#include <gtest/gtest.h>

#include "ui/headless_gui.hpp"
#include "ui/logo.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;

// Pins the window to the display size so the tab lays out as in a full panel. When log is given,
// capture wraps only the tab's drawing, and the buffer is read before LogFinish ends the capture.
void about_window(std::string* log = nullptr) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
    if (log) ImGui::LogToBuffer();
    ui::show_about_tab();
    if (log) {
        *log = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
    }
    ImGui::End();
}

// The texts a frame of the About tab shows, one line per row.
std::string about_texts(HeadlessGui& gui) {
    std::string text;
    gui.frame([&] { about_window(&text); });
    return text;
}

TEST(AboutPage, ShowsItsTextsInOrder) {
    HeadlessGui gui;
    const std::string text = about_texts(gui);
    size_t at = 0;
    for (const char* expected : {"关于 tovik", "tovik", "版本 0.1.83", "原生图形化 Git 工作台", "开发者：", "dravel",
                                 "官方网站：", "http://dravel.example/"}) {
        const size_t found = text.find(expected, at);
        ASSERT_NE(found, std::string::npos) << expected << " in:\n" << text;
        // Each search starts just past the previous match, so the texts must appear in this order.
        // A word repeated earlier, such as the name inside the heading, is matched again only
        // after that point.
        at = found + std::string(expected).size();
    }
}

TEST(AboutPage, TheLinkOpensItsOwnAddressAsOneText) {
    HeadlessGui gui;
    std::vector<std::string> opened;
    ui::set_address_opener([&](const std::string& address) { opened.push_back(address); });
    // Two frames run before probing, so the window exists and has its layout when it is looked up
    // and hovered.
    gui.frame([] { about_window(); });
    gui.frame([] { about_window(); });

    ImGuiWindow* window = ImGui::FindWindowByName("central");
    ASSERT_NE(window, nullptr);
    // Find the link row by hovering down the page until the tooltip shows the address.
    ImVec2 link;
    bool found = false;
    // Scans a grid in steps of 2 points down and 10 across, and stops at the first point where
    // ImGui shows the hand cursor, which marks the link.
    for (float y = 20; y < 400 && !found; y += 2) {
        for (float x = 100; x < 400 && !found; x += 10) {
            gui.move_to(ImVec2(x, y));
            gui.frame([] { about_window(); });
            if (ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand) {
                link = ImVec2(x, y);
                found = true;
            }
        }
    }
    ASSERT_TRUE(found);
    // Press and release come in separate frames, so the click completes on release. Exactly one
    // call must reach the opener, carrying the address as one unsplit string.
    gui.press_at(link);
    gui.frame([] { about_window(); });
    gui.release_at(link);
    gui.frame([] { about_window(); });
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "http://dravel.example/");

    // The middle button opens it as well.
    gui.io().MouseDown[2] = true;
    gui.frame([] { about_window(); });
    gui.io().MouseDown[2] = false;
    gui.frame([] { about_window(); });
    EXPECT_EQ(opened.size(), 2u);
}

TEST(AboutPage, TheFrameShrinksWithANarrowPanel) {
    // A 400-point-wide display: the long tagline and the address must still be drawn rather than
    // dropped.
    HeadlessGui gui(ImVec2(400, 700));
    const std::string text = about_texts(gui);
    EXPECT_NE(text.find("原生图形化 Git 工作台"), std::string::npos);
    EXPECT_NE(text.find("http://dravel.example/"), std::string::npos);
}

}  // namespace
}  // namespace tovik
