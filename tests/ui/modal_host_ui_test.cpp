/*
 * Tests the modal host in headless frames: where a dialog's content lands, what closes it (a click
 * on the backdrop, Escape, the body's close flag) and how the state-holding form keeps, hands over
 * or drops its std::optional state. Each test draws in one lambda per frame and feeds pointer and
 * key events through the HeadlessGui's fake port between frames, then reads the outcome or the
 * optional. Most tests run one or two frames before any input, so the dialog is up before it is
 * touched.
 */
#include "ui/modal_host.hpp"

#include <string>

#include <gtest/gtest.h>

#include "ui/headless_gui.hpp"

#include <imgui_stdlib.h>

namespace tovik {
namespace {

using test::HeadlessGui;
using ui::host_modal_dialog;
using ui::host_modal_state;
using ui::ModalFlags;
using ui::ModalOutcome;
using ui::ModalPlacement;

// Midpoint of a rectangle, used as a click point well inside the dialog's content.
ImVec2 centre_of(const RectF& r) { return ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f); }

// A dialog with one line of text and a fixed width.
void plain_body(ModalFlags&) {
    // The zero-height dummy fixes the content's width at 200 points, whatever the text measures.
    ImGui::Dummy(ImVec2(200.0f, 0.0f));
    ImGui::TextUnformatted("内容");
}

struct Draft {
    std::string text;
};

TEST(ModalHost, ABackdropClickClosesAndAClickInsideDoesNot) {
    HeadlessGui gui;
    ModalOutcome last;
    // last keeps the outcome of the most recent frame, so each check reads the frame just run.
    auto frame = [&] {
        gui.frame([&] { last = host_modal_dialog(gui.port, "test-dialog", ModalPlacement::centred(), plain_body); });
    };
    frame();
    frame();
    const RectF content = last.content_rect;
    // Centre to centre on the window.
    EXPECT_NEAR((content.min.x + content.max.x) * 0.5f, 720.0f, 0.5f);
    EXPECT_NEAR((content.min.y + content.max.y) * 0.5f, 450.0f, 0.5f);

    gui.press_at(centre_of(content));
    frame();
    gui.release_at(centre_of(content));
    frame();
    EXPECT_FALSE(last.should_close);

    // (30, 800) lies far outside a 200-point-wide dialog centred at (720, 450), on the backdrop.
    gui.press_at(ImVec2(30.0f, 800.0f));
    frame();
    EXPECT_FALSE(last.should_close);  // a click ends on release
    gui.release_at(ImVec2(30.0f, 800.0f));
    frame();
    EXPECT_TRUE(last.should_close);
    // A backdrop close sets none of the body's flags.
    EXPECT_FALSE(last.flags.close || last.flags.confirm || last.flags.action);
}

TEST(ModalHost, ADialogCanBeCentredOnAGivenPoint) {
    HeadlessGui gui;
    ModalOutcome last;
    for (int i = 0; i < 2; ++i) {
        gui.frame([&] {
            last = host_modal_dialog(gui.port, "placed", ModalPlacement::centred_at({400.0f, 300.0f}), plain_body);
        });
    }
    EXPECT_NEAR((last.content_rect.min.x + last.content_rect.max.x) * 0.5f, 400.0f, 0.5f);
    EXPECT_NEAR((last.content_rect.min.y + last.content_rect.max.y) * 0.5f, 300.0f, 0.5f);
}

TEST(ModalHost, EscapeClosesOnlyTheTopmostDialog) {
    HeadlessGui gui;
    std::optional<Draft> lower = Draft{};
    std::optional<Draft> upper = Draft{};
    auto frame = [&] {
        gui.frame([&] {
            host_modal_state(gui.port, lower, "lower", ModalPlacement::centred_at({300, 300}),
                             [](Draft&, ModalFlags& f) { plain_body(f); }, [](Draft, ModalFlags) {});
            // Drawn second, upper is the topmost dialog, so the first Escape resets only its
            // optional.
            host_modal_state(gui.port, upper, "upper", ModalPlacement::centred_at({600, 500}),
                             [](Draft&, ModalFlags& f) { plain_body(f); }, [](Draft, ModalFlags) {});
        });
    };
    frame();
    frame();
    gui.press_escape();
    frame();
    EXPECT_TRUE(lower.has_value());
    EXPECT_FALSE(upper.has_value());
    // The next Escape reaches the one left.
    frame();
    gui.press_escape();
    frame();
    EXPECT_FALSE(lower.has_value());
}

TEST(ModalHost, EscapeWithAPopupMenuOpenClosesTheMenuNotTheDialog) {
    HeadlessGui gui;
    std::optional<Draft> dialog = Draft{};
    bool open_menu = false;
    bool menu_shown = false;
    auto frame = [&] {
        gui.frame([&] {
            menu_shown = false;
            host_modal_state(
                gui.port, dialog, "with-menu", ModalPlacement::centred(),
                [&](Draft&, ModalFlags& f) {
                    plain_body(f);
                    // open_menu is cleared right away, so OpenPopup is called in one frame only;
                    // after that the popup stays open without being reopened.
                    if (open_menu) ImGui::OpenPopup("menu");
                    open_menu = false;
                    if (ImGui::BeginPopup("menu")) {
                        menu_shown = true;
                        ImGui::TextUnformatted("菜单项");
                        ImGui::EndPopup();
                    }
                },
                [](Draft, ModalFlags) {});
        });
    };
    frame();
    open_menu = true;
    frame();
    frame();
    ASSERT_TRUE(menu_shown);
    // The menu stays above the dialog's content, which comes to the front every frame.
    ImGuiContext& g = *GImGui;
    ImGuiWindow* content = ImGui::FindWindowByName("##with-menu");
    ImGuiWindow* menu = g.OpenPopupStack.back().Window;
    // Dear ImGui keeps g.Windows in back-to-front order, so a later index means the menu is drawn
    // over the content.
    EXPECT_GT(g.Windows.index_from_ptr(g.Windows.find(menu)), g.Windows.index_from_ptr(g.Windows.find(content)));

    gui.press_escape();
    frame();
    // The first Escape goes to the popup: the menu is gone and the dialog's state is still there.
    EXPECT_FALSE(menu_shown);
    EXPECT_TRUE(dialog.has_value());
    frame();
    gui.press_escape();
    frame();
    EXPECT_FALSE(dialog.has_value());
}

TEST(ModalHost, TypedTextSurvivesFramesAndConfirmHandsOverTheState) {
    HeadlessGui gui;
    std::optional<Draft> dialog = Draft{"ab"};
    ImVec2 field;
    bool confirm = false;
    std::optional<std::string> confirmed;
    auto frame = [&] {
        gui.frame([&] {
            host_modal_state(
                gui.port, dialog, "typing", ModalPlacement::centred(),
                [&](Draft& d, ModalFlags& f) {
                    ImGui::SetNextItemWidth(200.0f);
                    ImGui::InputText("##field", &d.text);
                    // A point 20 in and 5 down from the field's top-left, inside the 200-wide
                    // input, for the click that focuses it.
                    field = ImVec2(ImGui::GetItemRectMin().x + 20.0f, ImGui::GetItemRectMin().y + 5.0f);
                    f.confirm = confirm;
                },
                [&](Draft d, ModalFlags) { confirmed = d.text; });
        });
    };
    frame();
    frame();
    gui.press_at(field);
    frame();
    gui.release_at(field);
    frame();
    // Each character is queued before its own frame, so the focused field takes them one frame at
    // a time.
    gui.io().AddInputCharacter('c');
    frame();
    gui.io().AddInputCharacter('d');
    frame();
    frame();
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->text, "abcd");
    confirm = true;
    frame();
    // Confirm resets the optional and passes the state to the action, which records the typed
    // text.
    EXPECT_FALSE(dialog.has_value());
    EXPECT_EQ(confirmed, "abcd");
}

TEST(ModalHost, TheBodysCloseDropsTheStateWithoutAction) {
    HeadlessGui gui;
    std::optional<Draft> dialog = Draft{"x"};
    bool acted = false;
    gui.frame([&] {
        host_modal_state(
            gui.port, dialog, "closing", ModalPlacement::centred(), [](Draft&, ModalFlags& f) { f.close = true; },
            [&](Draft, ModalFlags) { acted = true; });
    });
    // One frame is enough: the close flag set in the body drops the state, and the action lambda
    // is never run.
    EXPECT_FALSE(dialog.has_value());
    EXPECT_FALSE(acted);
}

}  // namespace
}  // namespace tovik
