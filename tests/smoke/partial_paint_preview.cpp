// The whole program's frame in a real window while the tool bar's remote
// state counts seconds: the frames where only that label changes are
// painted in part (only its rectangle, over the picture kept of the window),
// and a screen painted that way must equal the screen painted whole.
//
// The label reads "… 5 秒前", "… 15 秒前" (longer, over the same place) or
// a failure's words. Each is painted whole and captured (a small window
// shown for one frame and gone the next makes both frames paint whole),
// then each in turn is painted in part over another and captured again.
// Checks: the captures of each label hold the same pixels, and the frames
// between were painted in part; the toolkit's clock kept the wall clock's
// time over the frames without input. The last capture is left in the PNG
// named on the command line. Exit code 0 only when all holds. Needs an X
// display.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include <imgui.h>
#include <fmt/format.h>

#include "app/app.hpp"
#include "smoke/preview_window.hpp"
#include "window/app_window.hpp"
#include "window/runner.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using Verdict = test::PreviewVerdict;

constexpr Vec2f kWindowSize{1200.0f, 760.0f};

// The pixels of a capture, as a digest of them alone (not of the file).
Result<std::string> pixel_digest(const std::string& png) { return test::run_tool("identify", {"-format", "%#", png}); }

class Preview final : public ui::NativeApp {
public:
    Preview(std::string png, Verdict& verdict) : png_(std::move(png)), verdict_(verdict) {}

    void update(WindowPort& port) override {
        ++frame_;
        if (frame_ == 1) {
            started_ = std::chrono::steady_clock::now();
            gui_started_ = ImGui::GetTime();
        }
        port.request_repaint_after(50ms);
        // Steps of six frames: the label, whether the step starts by
        // painting whole, and which capture its last frame takes.
        struct Step {
            int label;
            bool whole;
            int capture;  // -1: none
        };
        // After painting whole, the first label change may be painted whole
        // too (the window then starts keeping its picture again).
        static constexpr Step kSteps[] = {
            {0, false, -1}, {1, false, -1},                 // the window starts keeping its picture
            {0, true, 0},   {1, true, 1},   {2, true, 2},   // each painted whole
            {1, false, -1},                                 // the picture kept again
            {0, false, 3},  {2, false, 4},  {1, false, 5},  // each painted in part over another
        };
        const int index = (frame_ - 1) / 6;
        const int in_step = (frame_ - 1) % 6;
        if (index >= static_cast<int>(std::size(kSteps))) return;
        const Step& step = kSteps[index];
        app_.sync.monitor.remote_state = label_state(step.label);
        ui::update(app_, port);
        if (step.whole && in_step == 0) {
            ImGui::SetNextWindowPos(ImVec2(300.0f, 300.0f));
            ImGui::Begin("marker", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::TextUnformatted("marker");
            ImGui::End();
        }
        if (in_step != 5) return;
        if (index == kFirstInPart - 1) counts_before_parts_ = ui::paint_counts();
        if (step.capture < 0) return;
        const bool last = step.capture == kShots - 1;
        shots_[step.capture] = capture(last ? png_ : fmt::format("{}.{}.png", png_, step.capture));
        labels_[step.capture] = step.label;
        if (last) {
            check();
            verdict_.finished = true;
            port.send(window_command::Close{});
        }
    }

private:
    Result<std::string> capture(const std::string& png) {
        if (Status shot = test::capture_screen(png); !shot) return shot.take_failure();
        return pixel_digest(png);
    }

    // "… 5 秒前", "… 15 秒前" (one digit more), a failure's label (other
    // words, another colour).
    static RemoteCheckState label_state(int label) {
        if (label == 2) return remote_check::Failed{"远程检测失败 · 查看原因", "fatal: unable to access"};
        const auto ago = std::chrono::seconds(label == 0 ? 5 : 15);
        return remote_check::Reachable{std::chrono::steady_clock::now() - ago, false};
    }

    void check() {
        // Most frames had no input, so the backend did not read the clock
        // in them: the toolkit's time must still follow the wall clock.
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        const double gui = ImGui::GetTime() - gui_started_;
        if (std::abs(gui - wall) > 0.25 * wall)
            verdict_.failures.push_back(fmt::format("the toolkit counted {:.2f} s while {:.2f} s passed", gui, wall));
        const ui::PaintCounts now = ui::paint_counts();
        const int whole = now.whole - counts_before_parts_.whole;
        const int part = now.partial - counts_before_parts_.partial;
        verdict_.screen_report = fmt::format("{} frames painted whole and {} in part at the end", whole, part);
        if (whole != 0 || part < 3)
            verdict_.failures.push_back("the changing label was not painted in part: " + verdict_.screen_report);
        for (int part_shot = 3; part_shot < kShots; ++part_shot) {
            const Result<std::string>& painted_whole = shots_[labels_[part_shot]];
            const Result<std::string>& painted_in_part = shots_[part_shot];
            if (!painted_whole || !painted_in_part) {
                verdict_.failures.push_back("no capture: " +
                                            (painted_whole ? painted_in_part.error() : painted_whole.error()));
            } else if (*painted_whole != *painted_in_part) {
                verdict_.failures.push_back(fmt::format(
                    "label {}: the screen painted in part differs from the one painted whole", labels_[part_shot]));
            }
        }
    }

    static constexpr int kShots = 6;
    static constexpr int kFirstInPart = 6;  // the step that takes shot 3
    App app_;
    std::string png_;
    Verdict& verdict_;
    int frame_ = 0;
    Result<std::string> shots_[kShots] = {Failure{"not captured"}, Failure{"not captured"}, Failure{"not captured"},
                                          Failure{"not captured"}, Failure{"not captured"}, Failure{"not captured"}};
    int labels_[kShots] = {};
    ui::PaintCounts counts_before_parts_;
    std::chrono::steady_clock::time_point started_;
    double gui_started_ = 0.0;
};

int run(const std::string& png) {
    Verdict verdict;
    const Status status = test::run_preview_window("tovik-partial-paint", kWindowSize, {1024.0f, 700.0f},
                                                   [&] { return std::make_unique<Preview>(png, verdict); });
    return test::preview_exit_code(status, verdict);
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) { return tovik::test::preview_main(argc, argv, tovik::run); }
