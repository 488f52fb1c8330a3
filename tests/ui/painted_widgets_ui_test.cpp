/*
 * Tests the painted widgets in headless frames inside a borderless canvas window that covers the
 * display. The tests cover the count badge's allocated size and hover tooltip, the split handle's
 * clamping and dragging of a stored ratio, the panel header's content area and cursor, and that
 * each file icon kind draws something. Results come from the rectangles the widgets return, the
 * ratio they change in place, and Dear ImGui's own window and draw list state.
 */
#include "ui/painted_widgets.hpp"

#include <gtest/gtest.h>

#include "ui/headless_gui.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;

// A borderless window over the whole display that holds the widgets.
void in_canvas(const std::function<void()>& body) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    // NoMove keeps a press on the canvas from moving the window.
    ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    body();
    ImGui::End();
}

TEST(CountBadgeUi, AllocatesTwentyOneOrThirtyPointsAndShowsItsHoverText) {
    HeadlessGui gui;
    std::vector<RectF> rects;
    auto draw = [&] {
        in_canvas([&] {
            rects.clear();
            // 9, 10 and 99 fall in the 21-point band and 100 in the 30-point one.
            for (uint32_t count : {9u, 10u, 99u, 100u}) {
                rects.push_back(ui::paint_count_badge(count, ui::rgb(0, 0, 0), ui::rgb(255, 255, 255), "未提交的更改"));
            }
        });
    };
    gui.frame(draw);
    ASSERT_EQ(rects.size(), 4u);
    const float widths[] = {21, 21, 21, 30};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rects[i].width(), widths[i]);
        EXPECT_EQ(rects[i].height(), 20.0f);
    }
    // Hover 5 points inside the badge for 100; the tooltip is checked after two frames with the
    // pointer there.
    gui.move_to(ImVec2(rects[3].min.x + 5, rects[3].min.y + 5));
    gui.frame(draw);
    gui.frame(draw);
    // Dear ImGui names the first tooltip window ##Tooltip_00; WasActive tells that it was drawn in
    // the last frame.
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->WasActive);
}

TEST(SplitHandleUi, StoredRatioIsDrawnClampedAndKeptUntilDragged) {
    HeadlessGui gui;
    const RectF rect{{100, 100}, {506, 300}};
    float ratio = 0.9f;
    std::pair<RectF, RectF> panes;
    bool interactive = true;
    auto draw = [&] { in_canvas([&] { panes = ui::split_handle(rect, ratio, false, "worktree-groups", interactive); }); };
    gui.frame(draw);
    // The ratio 0.9 is drawn as 0.75 of the 400 points of space, that is 300, but the stored value
    // is left as it is.
    EXPECT_EQ(panes.first.max.x, 400.0f);
    EXPECT_EQ(panes.second.min.x, 406.0f);
    EXPECT_FLOAT_EQ(ratio, 0.9f);

    // Dragging past either end stops at a quarter and three quarters.
    gui.drag(ImVec2(403, 200), ImVec2(120, 200), draw);
    EXPECT_FLOAT_EQ(ratio, 0.25f);
    gui.frame(draw);
    // The handle now sits at 200 to 206, so this drag starts at its middle, 203; (300 - 100) / 400
    // = 0.5.
    gui.drag(ImVec2(203, 200), ImVec2(300, 200), draw);
    EXPECT_FLOAT_EQ(ratio, 0.5f);
    gui.frame(draw);
    // The handle is at 300 to 306; (500 - 100) / 400 = 1, stopped at 0.75.
    gui.drag(ImVec2(303, 200), ImVec2(500, 200), draw);
    EXPECT_FLOAT_EQ(ratio, 0.75f);

    // Not interactive: a drag changes nothing.
    interactive = false;
    ratio = 0.9f;
    gui.frame(draw);
    gui.drag(ImVec2(403, 200), ImVec2(200, 200), draw);
    EXPECT_FLOAT_EQ(ratio, 0.9f);
}

TEST(PanelHeaderUi, ContentAreaLiesBelowTheBandInsetByOnePoint) {
    HeadlessGui gui;
    RectF content;
    ImVec2 cursor_after;
    ImVec2 cursor_before;
    auto draw = [&] {
        in_canvas([&] {
            cursor_before = ImGui::GetCursorScreenPos();
            {
                ui::PanelArea area = ui::paint_panel_header(RectF{{50, 60}, {350, 260}}, "changed-files", "未暂存的更改");
                content = area.rect();
                EXPECT_EQ(ImGui::GetStyle().ItemSpacing.y, 0.0f);
                // Inside the area's scope the cursor starts at the content's top-left corner: one
                // point in from the left edge and 24 below the top.
                EXPECT_EQ(ImGui::GetCursorScreenPos().x, 51.0f);
                EXPECT_EQ(ImGui::GetCursorScreenPos().y, 84.0f);
            }
            // Read after the area has gone out of scope: the cursor is back where it was before
            // the header.
            cursor_after = ImGui::GetCursorScreenPos();
        });
    };
    gui.frame(draw);
    // The content is the rectangle inset by one point on the left, right and bottom, starting 24
    // points below its top.
    EXPECT_EQ(content, (RectF{{51, 84}, {349, 259}}));
    EXPECT_EQ(cursor_after.x, cursor_before.x);
    EXPECT_EQ(cursor_after.y, cursor_before.y);
}

TEST(FileIconUi, EveryKindPaintsItsBackground) {
    HeadlessGui gui;
    gui.frame([&] {
        in_canvas([&] {
            for (int kind = 0; kind <= 5; ++kind) {
                ImDrawList* list = ImGui::GetWindowDrawList();
                const int before = list->VtxBuffer.Size;
                // Icons 16 points square and 20 apart, one for each kind from 0 to 5.
                ui::paint_icon(RectF{{10.0f + 20 * kind, 10}, {26.0f + 20 * kind, 26}}, static_cast<FileIconKind>(kind));
                // Each kind must add vertices to the window's draw list.
                EXPECT_GT(list->VtxBuffer.Size, before) << kind;
            }
        });
    });
    EXPECT_EQ(ui::file_icon_background(FileIconKind::Modified), ui::rgb(237, 159, 26));
    EXPECT_EQ(ui::file_icon_background(FileIconKind::Copied), ui::rgb(58, 129, 190));
}

}  // namespace
}  // namespace tovik
