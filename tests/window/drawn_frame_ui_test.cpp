#include "window/drawn_frame.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/app.hpp"
#include "app/jobs.hpp"
#include "window/app_window.hpp"
#include "ui/headless_gui.hpp"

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
