// The toolkit's text fields over a std::string, as every field of the
// program (the commit box, the identity and configuration forms, the branch
// names) uses them, in headless frames: characters above U+FFFF that are
// typed, pasted or already in the field's text when it is edited stay the
// same bytes in the string, and a copy hands them on whole.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "ui/headless_gui.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;

// "A😀B𠀀C": an emoji (U+1F600) and a character of CJK extension B (U+20000).
const std::string kGrinning = "\xF0\x9F\x98\x80";
const std::string kExtensionB = "\xF0\xA0\x80\x80";
const std::string kBug = "\xF0\x9F\x90\x9B";  // U+1F41B
const std::string kWide = "A" + kGrinning + "B" + kExtensionB + "C";

// Bytes as octal escapes, so a failure shows which bytes changed.
std::string bytes_of(const std::string& text) {
    std::string out;
    for (unsigned char c : text) out += (c >= 0x20 && c < 0x7F) ? std::string(1, static_cast<char>(c)) :
                                                                    "\\" + std::to_string(c >> 6) +
                                                                        std::to_string((c >> 3) & 7) +
                                                                        std::to_string(c & 7);
    return out;
}

struct TextField : ::testing::Test {
    TextField() {
        for (int k = 0; k < ImGuiKey_COUNT; ++k) gui.io().KeyMap[k] = 300 + k;
    }

    // A one-line field and a multi-line one (the commit box's kind).
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 300));
        ImGui::Begin("##fields", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::InputText("##line", &line);
        line_rect = GImGui->LastItemData.Rect;
        ImGui::InputTextMultiline("##lines", &lines, ImVec2(400, 80));
        lines_rect = GImGui->LastItemData.Rect;
        ImGui::End();
    }
    void frames(int n = 2) {
        for (int i = 0; i < n; ++i) gui.frame([this] { draw(); });
    }
    // Clicks into the field and moves the text cursor to the text's end.
    void edit(const ImRect& field) {
        frames();
        gui.press_at(field.GetCenter());
        frames(1);
        gui.release_at(field.GetCenter());
        frames(1);
        press(ImGuiKey_End);
    }
    void press(ImGuiKey key, bool ctrl = false) {
        gui.io().KeyCtrl = ctrl;
        gui.io().KeysDown[300 + key] = true;
        frames(1);
        gui.io().KeysDown[300 + key] = false;
        gui.io().KeyCtrl = false;
        frames(1);
    }

    HeadlessGui gui;
    std::string line;
    std::string lines;
    ImRect line_rect;
    ImRect lines_rect;
};

TEST_F(TextField, TypedCharactersAboveTheBasicPlaneAreStoredAsTheirUtf8) {
    for (std::string* field : {&line, &lines}) {
        edit(field == &line ? line_rect : lines_rect);
        for (unsigned int c : {0x41u, 0x1F600u, 0x42u, 0x20000u, 0x43u}) {
            gui.io().AddInputCharacter(c);
        }
        frames();
        EXPECT_EQ(bytes_of(*field), bytes_of(kWide));
    }
}

TEST_F(TextField, TextLoadedIntoAFieldIsKeptWhenTheFieldIsEdited) {
    // As a label written into the data file by hand comes into the form,
    // or a message kept in the commit box.
    line = kWide;
    lines = kWide + "\n" + kWide;
    edit(line_rect);
    gui.io().AddInputCharacter('D');
    frames();
    EXPECT_EQ(bytes_of(line), bytes_of(kWide + "D"));
    edit(lines_rect);
    gui.io().AddInputCharacter(0x1F41Bu);
    frames();
    EXPECT_EQ(bytes_of(lines), bytes_of(kWide + "\n" + kWide + kBug));
    // Deleting the last character takes the whole of it.
    press(ImGuiKey_Backspace);
    EXPECT_EQ(bytes_of(lines), bytes_of(kWide + "\n" + kWide));
}

TEST_F(TextField, PastedTextIsKeptAndACopyHandsTheCharactersOnWhole) {
    frames();
    ImGui::SetClipboardText((kBug + kWide).c_str());
    edit(lines_rect);
    press(ImGuiKey_V, true);
    EXPECT_EQ(bytes_of(lines), bytes_of(kBug + kWide));

    line = kWide;
    edit(line_rect);
    press(ImGuiKey_A, true);
    press(ImGuiKey_C, true);
    EXPECT_EQ(bytes_of(ImGui::GetClipboardText()), bytes_of(kWide));
}

}  // namespace
}  // namespace tovik
