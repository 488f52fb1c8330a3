// The clone dialog in the top panel, on headless frames: the progress row's
// bar only with a percentage, the colours of the authentication line, the
// form's buttons, and the outlines of the panel's check boxes.
#include "app/clone_view.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/app.hpp"
#include "support/test_support.hpp"
#include "ui/fonts.hpp"
#include "ui/headless_gui.hpp"
#include "ui/palette.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;

constexpr const char* kWindow = "##clone-test";

struct CloneViewFixture {
    HeadlessGui gui;
    App app;

    CloneViewFixture() { app.clone.clone_panel_open = true; }

    void frame() {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 260));
            ImGui::Begin(kWindow, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ui::show_top_panel(app, gui.port);
            ImGui::End();
        });
    }

    bool drawn_in(ImU32 colour) {
        ImGuiWindow* window = ImGui::FindWindowByName(kWindow);
        for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
            if (v.col == colour) return true;
        }
        return false;
    }

    // Moves the pointer over the dialog's rows until the item is hovered.
    std::optional<ImVec2> find(const char* label) {
        const ImGuiID id = ImGui::FindWindowByName(kWindow)->GetID(label);
        for (float y = 4.0f; y <= 120.0f; y += 5.0f) {
            for (float x = 4.0f; x <= 1000.0f; x += 10.0f) {
                gui.move_to(ImVec2(x, y));
                frame();
                if (GImGui->HoveredId == id) return ImVec2(x, y);
            }
        }
        return std::nullopt;
    }

    void click(ImVec2 p) {
        gui.press_at(p);
        frame();
        gui.release_at(p);
        frame();
    }
};

ImU32 bar_fill() { return ImGui::GetColorU32(ImGuiCol_PlotHistogram); }

TEST(CloneView, TheProgressBarShowsOnlyWithAPercentage) {
    CloneViewFixture f;
    f.app.op.busy = true;
    f.app.clone.clone_progress_text = CloneProgress{"接收对象 45%", 0.45f};
    f.frame();
    f.frame();
    EXPECT_TRUE(f.drawn_in(ui::rgb(38, 111, 202)));
    EXPECT_TRUE(f.drawn_in(bar_fill()));

    f.app.clone.clone_progress_text = CloneProgress{"连接远程", std::nullopt};
    f.frame();
    EXPECT_TRUE(f.drawn_in(ui::rgb(38, 111, 202)));
    EXPECT_FALSE(f.drawn_in(bar_fill()));

    // A finished run shows the authentication line again.
    f.app.op.busy = false;
    f.frame();
    EXPECT_FALSE(f.drawn_in(ui::rgb(38, 111, 202)));
    EXPECT_TRUE(f.drawn_in(ui::rgb(110, 110, 110)));
}

TEST(CloneView, TheAuthenticationLineIsGreenOnlyForACoveringIdentity) {
    CloneViewFixture f;
    IdentityProfile work;
    work.id = "w";
    work.label = "工作";
    work.auth_entries = {{"https://example.com", "u", false}};
    f.app.identity.identity_store.profiles = {work};
    f.app.identity.identity_store.active_id = "w";
    f.app.identity.identity_profiles = {work};
    f.app.clone.clone_url_input = "https://example.com/group/repo.git";
    f.frame();
    EXPECT_TRUE(f.drawn_in(ui::rgb(32, 118, 62)));

    f.app.clone.clone_url_input = "https://other.org/group/repo.git";
    f.frame();
    EXPECT_FALSE(f.drawn_in(ui::rgb(32, 118, 62)));
    EXPECT_TRUE(f.drawn_in(ui::rgb(110, 110, 110)));

    // A listing failure is shown in red.
    f.app.clone.clone_branches_message = "远程没有可用的分支";
    f.frame();
    EXPECT_TRUE(f.drawn_in(ui::rgb(175, 65, 35)));
}

TEST(CloneView, StartRefusesBlankFieldsAndCollapseHidesTheDialog) {
    CloneViewFixture f;
    f.frame();
    const std::optional<ImVec2> start = f.find("开始克隆");
    ASSERT_TRUE(start);
    f.click(*start);
    EXPECT_EQ(f.app.status.result_message, std::string("请输入远程地址和克隆目标目录"));
    EXPECT_FALSE(f.app.op.busy);

    const std::optional<ImVec2> collapse = f.find("收起");
    ASSERT_TRUE(collapse);
    f.click(*collapse);
    EXPECT_FALSE(f.app.clone.clone_panel_open);
}

// The top panel is light: ticked or not, the shallow-clone box is outlined,
// and so is the toolbar's automatic-fetch switch below it.
TEST(CloneView, TheCheckBoxesOfTheTopPanelAreOutlined) {
    for (const bool shallow : {false, true}) {
        SCOPED_TRACE(shallow);
        CloneViewFixture f;
        ui::apply_app_style();
        f.app.clone.clone_shallow = shallow;
        f.frame();
        const std::vector<test::DrawnCheckBox> boxes = test::drawn_check_boxes(*ImGui::FindWindowByName(kWindow));
        ASSERT_EQ(boxes.size(), 2u);
        for (const test::DrawnCheckBox& box : boxes) EXPECT_TRUE(box.outlined);
    }
}

}  // namespace
}  // namespace tovik
