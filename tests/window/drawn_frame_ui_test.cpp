#include "window/drawn_frame.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/jobs.hpp"
#include "ui/headless_gui.hpp"
#include "window/app_window.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;

// The main window's frames as the runner sees them: each returns whether
// the runner would draw it (its draw data differs from the frame drawn last).
class Frames {
public:
    explicit Frames(App& app) : app_(app) {}
    bool next() {
        gui.frame([&] { ui::update(app_, gui.port); });
        return drawn.take_if_changed(*ImGui::GetDrawData());
    }
    // Runs frames until one is not drawn; false when none settles.
    bool settle() {
        for (int i = 0; i < 10; ++i) {
            if (!next()) return true;
        }
        return false;
    }

    test::HeadlessGui gui;
    ui::DrawnFrame drawn;

private:
    App& app_;
};

// Over the close button of the title bar (46 wide, 11 in from the right).
const ImVec2 kOverClose{1440.0f - 11.0f - 23.0f, 16.0f};
const ImVec2 kNowhere{-100.0f, -100.0f};

// A small draw data of two lists, built by hand, and one change at a time
// to each part that decides the pixels: each makes the frame one to draw.
struct HandMadeFrame {
    ImDrawList first{nullptr};
    ImDrawList second{nullptr};
    ImDrawList* lists[2] = {&first, &second};
    ImDrawData data;

    HandMadeFrame() {
        for (ImDrawList* list : lists) {
            const ImU32 colour = list == &first ? 0xFF336699u : 0xFF000000u;
            for (int i = 0; i < 4; ++i) {
                list->VtxBuffer.push_back(ImDrawVert{ImVec2(float(i), 2.0f * float(i)), ImVec2(0.5f, 0.25f), colour});
            }
            for (ImDrawIdx index : {0, 1, 2, 0, 2, 3}) list->IdxBuffer.push_back(index);
            ImDrawCmd cmd;
            cmd.ClipRect = ImVec4(0.0f, 0.0f, 100.0f, 50.0f);
            cmd.TextureId = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(7));
            cmd.ElemCount = 6;
            list->CmdBuffer.push_back(cmd);
        }
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 2;
        data.DisplaySize = ImVec2(1440.0f, 900.0f);
        data.FramebufferScale = ImVec2(1.0f, 1.0f);
    }
};

TEST(DrawnFrame, EveryPartOfTheDrawDataThatPaintsCounts) {
    struct Case {
        const char* what;
        std::function<void(HandMadeFrame&)> change;
    };
    const Case cases[] = {
        {"a vertex moved by a fraction", [](HandMadeFrame& f) { f.second.VtxBuffer[3].pos.x += 0.125f; }},
        {"a texture coordinate", [](HandMadeFrame& f) { f.first.VtxBuffer[0].uv.y = 0.75f; }},
        {"a vertex colour's alpha", [](HandMadeFrame& f) { f.second.VtxBuffer[1].col ^= 0x01000000u; }},
        {"an index", [](HandMadeFrame& f) { f.first.IdxBuffer[5] = 1; }},
        {"one more triangle",
         [](HandMadeFrame& f) {
             for (ImDrawIdx index : {1, 2, 3}) f.second.IdxBuffer.push_back(index);
             f.second.CmdBuffer[0].ElemCount += 3;
         }},
        {"a clip rectangle", [](HandMadeFrame& f) { f.second.CmdBuffer[0].ClipRect.w = 49.0f; }},
        {"a texture",
         [](HandMadeFrame& f) {
             f.first.CmdBuffer[0].TextureId = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(8));
         }},
        {"a command's element count", [](HandMadeFrame& f) { f.second.CmdBuffer[0].ElemCount = 3; }},
        {"a command's first index",
         [](HandMadeFrame& f) {
             f.second.CmdBuffer[0].IdxOffset = 3;
             f.second.CmdBuffer[0].ElemCount = 3;
         }},
        {"the lists swapped", [](HandMadeFrame& f) { std::swap(f.lists[0], f.lists[1]); }},
        {"one list fewer", [](HandMadeFrame& f) { f.data.CmdListsCount = 1; }},
        {"the display size", [](HandMadeFrame& f) { f.data.DisplaySize.x = 1441.0f; }},
        {"the framebuffer scale", [](HandMadeFrame& f) { f.data.FramebufferScale = ImVec2(2.0f, 2.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::DrawnFrame drawn;
        HandMadeFrame base;
        EXPECT_TRUE(drawn.take_if_changed(base.data));
        HandMadeFrame same;
        EXPECT_FALSE(drawn.take_if_changed(same.data));
        HandMadeFrame changed;
        c.change(changed);
        EXPECT_TRUE(drawn.take_if_changed(changed.data));
        EXPECT_FALSE(drawn.take_if_changed(changed.data));
        // And back.
        EXPECT_TRUE(drawn.take_if_changed(base.data));
    }
}

// One list of one command that draws a row of 10x10 quads, 20 apart from
// x = 0, at y = 10, inside the clip rectangle (0, 0)-(100, 50); a quad is
// changed, added or taken away by its place in the row.
struct QuadRow {
    ImDrawList list{nullptr};
    ImDrawList* lists[1] = {&list};
    ImDrawData data;
    std::vector<float> xs;

    explicit QuadRow(std::vector<float> lefts = {0, 20, 40, 60, 80}) : xs(std::move(lefts)) { build(); }
    void build() {
        list.VtxBuffer.clear();
        list.IdxBuffer.clear();
        list.CmdBuffer.clear();
        for (float x : xs) {
            const auto base = static_cast<ImDrawIdx>(list.VtxBuffer.Size);
            for (ImVec2 corner : {ImVec2(0, 0), ImVec2(10, 0), ImVec2(10, 10), ImVec2(0, 10)}) {
                list.VtxBuffer.push_back(ImDrawVert{ImVec2(x + corner.x, 10 + corner.y), ImVec2(0, 0), 0xFF000000u});
            }
            for (int k : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(static_cast<ImDrawIdx>(base + k));
        }
        ImDrawCmd cmd;
        cmd.ClipRect = ImVec4(0.0f, 0.0f, 100.0f, 50.0f);
        cmd.ElemCount = static_cast<unsigned>(list.IdxBuffer.Size);
        list.CmdBuffer.push_back(cmd);
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.DisplaySize = ImVec2(200.0f, 100.0f);
        data.FramebufferScale = ImVec2(1.0f, 1.0f);
    }
};

TEST(DrawnFrame, OnlyWhereTrianglesChangedIsRepainted) {
    struct Case {
        const char* what;
        std::function<void(QuadRow&)> change;
        std::optional<ui::DisplayRect> region;  // none: the whole frame
    };
    const auto same_region = [](const ui::DisplayRect& a, const ui::DisplayRect& b) {
        return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
    };
    const Case cases[] = {
        {"the middle quad's colour", [](QuadRow& r) { r.list.VtxBuffer[8].col = 0xFF0000FFu; },
         ui::DisplayRect{40, 10, 50, 20}},
        // A label grown by one character: the quads after it moved.
        {"a quad inserted after the second",
         [](QuadRow& r) {
             r.xs = {0, 20, 30, 50, 70, 90};
             r.build();
         },
         ui::DisplayRect{30, 10, 100, 20}},
        // Neighbours of a changed quad that did not change are not repainted.
        {"the second quad moved down",
         [](QuadRow& r) {
             for (int v = 4; v < 8; ++v) r.list.VtxBuffer[v].pos.y += 5;
         },
         ui::DisplayRect{20, 10, 30, 25}},
        {"the last quad taken away",
         [](QuadRow& r) {
             r.xs.pop_back();
             r.build();
         },
         ui::DisplayRect{80, 10, 90, 20}},
        // Only what the clip rectangle lets through can change.
        {"the last quad moved past the clip rectangle",
         [](QuadRow& r) {
             for (int v = 16; v < 20; ++v) r.list.VtxBuffer[v].pos.x += 15;
         },
         ui::DisplayRect{80, 10, 100, 20}},
        {"the clip rectangle", [](QuadRow& r) { r.list.CmdBuffer[0].ClipRect.z = 90.0f; }, std::nullopt},
        {"the texture",
         [](QuadRow& r) {
             static int other_texture = 0;
             r.list.CmdBuffer[0].TextureId = &other_texture;
         },
         std::nullopt},
        {"a second command",
         [](QuadRow& r) {
             r.list.CmdBuffer[0].ElemCount -= 6;
             ImDrawCmd more = r.list.CmdBuffer[0];
             more.IdxOffset = more.ElemCount;
             more.ElemCount = 6;
             r.list.CmdBuffer.push_back(more);
         },
         std::nullopt},
        {"the display size", [](QuadRow& r) { r.data.DisplaySize.y = 101.0f; }, std::nullopt},
        {"an index past the vertices", [](QuadRow& r) { r.list.IdxBuffer[4] = 99; }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::DrawnFrame drawn;
        QuadRow base;
        ASSERT_TRUE(drawn.take(base.data).changed);
        QuadRow changed;
        c.change(changed);
        const ui::FrameChange change = drawn.take(changed.data);
        EXPECT_TRUE(change.changed);
        ASSERT_EQ(change.region.has_value(), c.region.has_value());
        if (c.region) {
            EXPECT_TRUE(same_region(*change.region, *c.region))
                << change.region->x0 << "," << change.region->y0 << " - " << change.region->x1 << ","
                << change.region->y1;
        }
    }

    // A change wholly outside the clip rectangle paints nothing.
    ui::DrawnFrame drawn;
    QuadRow base({0, 20, 120});
    ASSERT_TRUE(drawn.take(base.data).changed);
    QuadRow moved({0, 20, 140});
    EXPECT_FALSE(drawn.take(moved.data).changed);
}

TEST(DrawnFrame, TheCountingSecondsOfTheRemoteStateRepaintOnlyTheirLabel) {
    App app;
    Frames frames(app);
    frames.gui.move_to(kNowhere);
    const Instant now = std::chrono::steady_clock::now();
    app.sync.monitor.remote_state = remote_check::Reachable{now - 5s, false};
    ASSERT_TRUE(frames.settle());
    app.sync.monitor.remote_state = remote_check::Reachable{now - 15s, false};
    frames.gui.frame([&] { ui::update(app, frames.gui.port); });
    const ui::FrameChange change = frames.drawn.take(*ImGui::GetDrawData());
    ASSERT_TRUE(change.changed);
    ASSERT_TRUE(change.region.has_value());
    // The label sits in the tool bar's right part; a few hundred points of
    // one line are all that change, of the 1440x900 window.
    const ui::DisplayRect& r = *change.region;
    EXPECT_LT(r.y1 - r.y0, 30.0f);
    EXPECT_LT(r.x1 - r.x0, 400.0f);
    EXPECT_GT(r.x0, 720.0f);
    EXPECT_FALSE(frames.next());
}

TEST(DrawnFrame, AnUnchangedFrameIsNotDrawnAndAHoverIsDrawnInTheNextFrame) {
    App app;
    Frames frames(app);
    frames.gui.move_to(kNowhere);
    EXPECT_TRUE(frames.next());
    ASSERT_TRUE(frames.settle());
    EXPECT_FALSE(frames.next());
    EXPECT_FALSE(frames.next());

    // The first frame after the pointer moved shows the hover (widgets may
    // settle in a frame more, as after any input).
    frames.gui.move_to(kOverClose);
    EXPECT_TRUE(frames.next());
    ASSERT_TRUE(frames.settle());
    frames.gui.move_to(kNowhere);
    EXPECT_TRUE(frames.next());
    ASSERT_TRUE(frames.settle());

    // Pixels the system dropped are painted again even though nothing changed.
    frames.drawn.forget();
    EXPECT_TRUE(frames.next());
    EXPECT_FALSE(frames.next());
}

TEST(DrawnFrame, AResultIsDrawnInTheFrameThatTakesItIn) {
    App app;
    Frames frames(app);
    frames.gui.move_to(kNowhere);
    ASSERT_TRUE(frames.settle());

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> sent;
    std::future<void> was_sent = sent.get_future();
    ASSERT_TRUE(start_operation(app, "正在打开仓库…", [released, &sent](OperationGuard& guard) {
        released.wait();
        guard.send(OperationResult(Failure{"打不开这个文件夹"}));
        sent.set_value();
    }));
    EXPECT_TRUE(frames.next());  // the busy text
    frames.next();

    release.set_value();
    was_sent.wait();
    EXPECT_TRUE(frames.next());
    EXPECT_FALSE(app.op.busy);
    ASSERT_TRUE(frames.settle());
    EXPECT_FALSE(frames.next());
}

TEST(DrawnFrame, TheTurningRefreshIconIsDrawnEveryFrame) {
    App app;
    Frames frames(app);
    frames.gui.move_to(kNowhere);
    ASSERT_TRUE(frames.settle());
    const Instant now = std::chrono::steady_clock::now();
    app.op.refresh_spin_start = now;
    app.op.refresh_spin_end = now + 10s;
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(frames.next()) << "frame " << i;
    }
    app.op.refresh_spin_start.reset();
    app.op.refresh_spin_end.reset();
    EXPECT_TRUE(frames.next());
    EXPECT_FALSE(frames.next());
}

}  // namespace
}  // namespace tovik
