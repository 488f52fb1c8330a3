// The clone dialog in the real window in the middle of a clone, for a look
// at it and a screenshot: the loopback HTTPS server of the tests sends a
// repository of a few hundred files slowly, so the clone started from the
// dialog stays in its receiving phase for a while. Once a progress message with a
// percentage has arrived, the screen is captured with `import` into the PNG
// named on the command line and checked: the progress bar's fill is where
// the window drew it. Then the window closes.
//
// Exit code 0 only when the dialog showed a percentage and the captured
// screen shows its bar. Needs an X display.

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/clone_actions.hpp"
#include "identity/git_https_server.hpp"
#include "smoke/preview_window.hpp"
#include "support/test_support.hpp"
#include "window/app_window.hpp"
#include "window/runner.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {
namespace {

struct Verdict {
    bool finished = false;
    bool screen_ok = false;
    std::string progress = "no progress message";
    std::string screen_report = "no screen captured";
};

class Preview final : public ui::NativeApp {
public:
    Preview(std::string url, std::string folder, std::string png, Verdict& verdict)
        : png_(std::move(png)), verdict_(verdict) {
        app_.clone.clone_panel_open = true;
        app_.clone.clone_url_input = std::move(url);
        app_.clone.clone_folder_input = std::move(folder);
        app_.status.status_text = "就绪";
    }

    void update(WindowPort& port) override {
        ++frame_;
        if (frame_ == 2) start_clone(app_);
        ui::update(app_, port);
        if (verdict_.finished) return;
        const bool showing = app_.op.busy && app_.clone.clone_progress_text && app_.clone.clone_progress_text->fraction;
        if (showing) {
            verdict_.progress = app_.clone.clone_progress_text->text;
            ++showing_frames_;
        }
        // A few frames after the bar first shows, the screen holds it.
        if (showing_frames_ >= 4) verdict_.finished = capture(port) || showing_frames_ >= 40;
        if (frame_ >= kLastFrame) verdict_.finished = true;
        if (verdict_.finished) port.send(window_command::Close{});
    }

private:
    static constexpr int kLastFrame = 1200;

    // Where this frame drew the progress bar's fill, in points.
    std::optional<ImRect> bar_rect() const {
        const ImU32 fill = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
        std::optional<ImRect> rect;
        for (ImGuiWindow* window : GImGui->Windows) {
            if (!window->WasActive) continue;
            for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
                if (v.col != fill) continue;
                if (!rect) rect = ImRect(v.pos, v.pos);
                rect->Add(v.pos);
            }
        }
        return rect;
    }

    bool capture(WindowPort& port) {
        const std::optional<ImRect> bar = bar_rect();
        const WindowFacts facts = port.facts();
        if (!bar) {
            verdict_.screen_report = "the frame drew no progress bar";
            return false;
        }
        if (!facts.inner_rect || facts.points_per_pixel <= 0.0f) {
            verdict_.screen_report = "the window's place is unknown";
            return false;
        }
        const ImVec2 centre((bar->Min.x + bar->Max.x) * 0.5f, (bar->Min.y + bar->Max.y) * 0.5f);
        // The bar's text sits in its middle: look a little inside its left end.
        const int x = static_cast<int>((facts.inner_rect->min.x + bar->Min.x + 3.0f) / facts.points_per_pixel);
        const int y = static_cast<int>((facts.inner_rect->min.y + centre.y) / facts.points_per_pixel);
        const Result<test::ScreenPixel> pixel = test::capture_screen_pixel(png_, x, y);
        if (!pixel) {
            verdict_.screen_report = pixel.error();
            return false;
        }
        const auto [colours, r, g, b] = *pixel;
        const ImVec4 want = ImGui::ColorConvertU32ToFloat4(ImGui::GetColorU32(ImGuiCol_PlotHistogram));
        const auto channel = [](float c) { return static_cast<unsigned>(c * 255.0f + 0.5f); };
        verdict_.screen_report = fmt::format("pixel ({},{}) inside the progress bar is rgb({},{},{}), its fill rgb({},{},{})",
                                             x, y, r, g, b, channel(want.x), channel(want.y), channel(want.z));
        const auto near = [](unsigned a, unsigned b) { return a + 2 >= b && b + 2 >= a; };
        verdict_.screen_ok = near(r, channel(want.x)) && near(g, channel(want.y)) && near(b, channel(want.z));
        return verdict_.screen_ok;
    }

    App app_;
    std::string png_;
    Verdict& verdict_;
    int frame_ = 0;
    int showing_frames_ = 0;
};

int run(const std::string& png) {
    auto server = std::make_unique<test::GitHttpsServer>(std::vector<std::string>{"project.git"},
                                                         std::vector<test::PrivateRepo>{}, std::vector<std::string>{},
                                                         test::ServerFaults{{}, {}, {}, {"project.git"}});
    // A few hundred files that do not compress to nothing: receiving them
    // slowly takes long enough for git's progress to report percentages.
    const test::TempDir work("tovik-clone-preview-work");
    test::init_repo(work.path());
    uint64_t seed = 88172645463325252ull;
    for (int i = 0; i < 400; ++i) {
        std::string content;
        for (int k = 0; k < 256; ++k) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            content += fmt::format("{:016x}\n", seed);
        }
        test::write_file(work / fmt::format("src/file{:03}.txt", i), content);
    }
    test::commit_all(work.path(), "many files");
    test::git(work.path(), {"push", "-q", "--force", server->repo_path("project.git"), "main"});
    test::TempDir dir("tovik-clone-preview");

    Verdict verdict;
    const Status status = test::run_preview_window("tovik-clone-preview", {1200.0f, 720.0f}, {1050.0f, 680.0f}, [&] {
        return std::make_unique<Preview>(server->url("project.git"), dir.str(), png, verdict);
    });
    if (!status.ok()) {
        std::fprintf(stderr, "FAIL: %s\n", status.error().c_str());
        return 1;
    }
    std::printf("progress: %s\nscreen: %s\n", verdict.progress.c_str(), verdict.screen_report.c_str());
    if (!verdict.screen_ok) std::fprintf(stderr, "FAIL: the captured screen does not show the progress bar\n");
    // The stalled clone is still waiting: the server's end breaks its
    // connection, and the clone's worker is let finish before the exit.
    server.reset();
    (void)worker_launcher().wait_until_idle(std::chrono::seconds(20));
    return verdict.screen_ok ? 0 : 1;
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) { return tovik::test::preview_main(argc, argv, tovik::run); }
