// Quick key presses reaching a real widget on headless frames: keys go
// through the queue into the toolkit the way the window's GUI backend puts
// them there (a key's state, characters through their own queue), and the
// commit box's editor answers a press and release that came within one frame.
#include "window/key_input_rules.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "app/app.hpp"
#include "app/commit_box_view.hpp"
#include "app/workspace_view.hpp"
#include "ui/headless_gui.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;

constexpr int kEnterKey = 13;
constexpr int kBackspaceKey = 8;

// What the GUI backend does with a key or a character.
void into_toolkit(const KeyInputEvent& e) {
    ImGuiIO& io = ImGui::GetIO();
    if (e.kind == KeyInputEvent::Kind::Text) {
        io.AddInputCharacter(e.codepoint);
    } else if (e.action != KeyInputEvent::Action::Repeat) {
        io.KeysDown[e.key] = e.action == KeyInputEvent::Action::Press;
    }
}

struct CommitEditor {
    HeadlessGui gui;
    App app;
    KeyInputQueue queue;

    CommitEditor() {
        gui.io().KeyMap[ImGuiKey_Enter] = kEnterKey;
        gui.io().KeyMap[ImGuiKey_Backspace] = kBackspaceKey;
        app.worktree.commit_box_open = true;
        app.worktree.commit_message = "ab";
        frame();
        frame();
        ImGuiWindow* editor = nullptr;
        for (ImGuiWindow* w : GImGui->Windows) {
            if (std::string_view(w->Name).find("##commit-message") != std::string_view::npos) editor = w;
        }
        if (!editor) throw std::runtime_error("the commit box has no editor");
        // Into the editor, the caret at the end of the text.
        gui.press_at(editor->Rect().GetCenter());
        frame();
        gui.release_at(editor->Rect().GetCenter());
        frame();
    }
    // One frame, then the queue hands on what waited for it, as the window does.
    void frame() {
        gui.frame([&] { host_commit_box(app, gui.port); });
        queue.frame_read(into_toolkit);
    }
    // A key pressed and released before the next frame.
    void tap(int key, bool through_queue = true) {
        KeyInputEvent e;
        e.key = key;
        for (KeyInputEvent::Action a : {KeyInputEvent::Action::Press, KeyInputEvent::Action::Release}) {
            e.action = a;
            if (through_queue) {
                queue.receive(e, into_toolkit);
            } else {
                into_toolkit(e);
            }
        }
    }
    void type(char c) {
        KeyInputEvent e;
        e.kind = KeyInputEvent::Kind::Text;
        e.codepoint = static_cast<unsigned char>(c);
        queue.receive(e, into_toolkit);
    }
};

TEST(QuickKeys, AKeyPressedAndReleasedWithinOneFrameReachesTheEditor) {
    CommitEditor h;
    // Straight into the toolkit such a press is lost: the fault the queue mends.
    h.tap(kEnterKey, false);
    h.frame();
    h.frame();
    ASSERT_EQ(h.app.worktree.commit_message, "ab");

    h.tap(kEnterKey);
    h.frame();
    h.frame();
    EXPECT_EQ(h.app.worktree.commit_message, "ab\n");
    h.tap(kBackspaceKey);
    h.frame();
    h.frame();
    EXPECT_EQ(h.app.worktree.commit_message, "ab");

    // Text, a line break and more text within one frame stay in their order.
    h.type('c');
    h.tap(kEnterKey);
    h.type('d');
    h.tap(kBackspaceKey);
    h.tap(kBackspaceKey);
    for (int i = 0; i < 5; ++i) h.frame();
    EXPECT_EQ(h.app.worktree.commit_message, "abc");
}

}  // namespace
}  // namespace tovik
