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
#include "git/git_runner.hpp"
#include "identity/git_https_server.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"
#include "ui/font_rules.hpp"
#include "ui/fonts.hpp"
#include "window/app_window.hpp"
#include "window/glfw_window_port.hpp"
#include "window/runner.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {
namespace {

// Runs a program found on PATH; its standard output, or a failure text.
Result<std::string> run_tool(const char* name, const std::vector<std::string>& args) {
    const Result<std::string> program = platform::find_program_in_path(name, platform::get_env("PATH").value_or(""));
    if (!program) return Failure{fmt::format("{} not found: {}", name, program.error())};
    auto out = run_program_process(program, ".", args, {}, 30);
    if (!out) return Failure{out.error()};
    if (out->exit_code != 0) return Failure{fmt::format("{} exited {}: {}", name, out->exit_code, out->stderr_bytes)};
    return out->stdout_bytes;
}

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
        if (auto shot = run_tool("import", {"-window", "root", png_}); !shot) {
            verdict_.screen_report = shot.error();
            return false;
        }
        const std::string format =
            fmt::format("%[fx:int(255*p{{{0},{1}}}.r+0.5)],%[fx:int(255*p{{{0},{1}}}.g+0.5)],"
                        "%[fx:int(255*p{{{0},{1}}}.b+0.5)]",
                        x, y);
        auto info = run_tool("convert", {png_, "-format", format, "info:"});
        if (!info) {
            verdict_.screen_report = info.error();
            return false;
        }
        unsigned r = 0;
        unsigned g = 0;
        unsigned b = 0;
        const bool parsed = std::sscanf(info->c_str(), "%u,%u,%u", &r, &g, &b) == 3;
        const ImVec4 want = ImGui::ColorConvertU32ToFloat4(ImGui::GetColorU32(ImGuiCol_PlotHistogram));
        const auto channel = [](float c) { return static_cast<unsigned>(c * 255.0f + 0.5f); };
        verdict_.screen_report = fmt::format("pixel ({},{}) inside the progress bar is rgb({},{},{}), its fill rgb({},{},{})",
                                             x, y, r, g, b, channel(want.x), channel(want.y), channel(want.z));
        const auto near = [](unsigned a, unsigned b) { return a + 2 >= b && b + 2 >= a; };
        verdict_.screen_ok = parsed && near(r, channel(want.x)) && near(g, channel(want.y)) && near(b, channel(want.z));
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

    ui::NativeOptions options;
    options.title = "tovik-clone-preview";
    options.inner_size = {1200.0f, 720.0f};
    options.min_inner_size = {1050.0f, 680.0f};
    options.decorated = false;

    Verdict verdict;
    const Status status = ui::run_native("tovik", options, [&](ui::CreationContext& context) {
        ui::apply_app_style();
        std::optional<CjkFontFile> font = load_first_cjk_font(cjk_font_candidates(platform::get_env("WINDIR")));
        std::shared_ptr<const CjkFontFile> shared;
        if (font) shared = std::make_shared<const CjkFontFile>(std::move(*font));
        ui::install_fonts(std::move(shared), context.port ? context.port->pixels_per_point() : 1.0f);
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

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SCREENSHOT.png\n", argv[0]);
        return 2;
    }
    return tovik::run(argv[1]);
}
