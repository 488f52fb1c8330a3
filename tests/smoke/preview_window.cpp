/*
 * Shared plumbing for the window previews: `preview_main` checks the command line and calls the
 * test's `run`, which opens the window through `run_preview_window`. The app's frames capture the
 * screen with tools found on PATH and record what they find in a `PreviewVerdict`.
 * `preview_exit_code` then folds the window's status and that verdict into the exit code.
 */
#include "smoke/preview_window.hpp"

#include <cstdio>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "git/git_runner.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "ui/font_rules.hpp"
#include "ui/fonts.hpp"
#include "window/glfw_window_port.hpp"

namespace tovik::test {

Result<std::string> run_tool(const char* name, const std::vector<std::string>& args) {
    // An unset PATH is searched as empty, so the lookup fails and the failure names the tool.
    const Result<std::string> program = platform::find_program_in_path(name, platform::get_env("PATH").value_or(""));
    if (!program) return Failure{fmt::format("{} not found: {}", name, program.error())};
    auto out = run_program_process(program, ".", args, {}, 30);
    if (!out) return Failure{out.error()};
    // A nonzero exit becomes a failure carrying the tool's standard error, so callers only ever
    // see output from a successful run.
    if (out->exit_code != 0) return Failure{fmt::format("{} exited {}: {}", name, out->exit_code, out->stderr_bytes)};
    return out->stdout_bytes;
}

Status capture_screen(const std::string& png) {
    Result<std::string> shot = run_tool("import", {"-window", "root", png});
    if (!shot) return shot.take_failure();
    return ok_status();
}

Result<ScreenPixel> capture_screen_pixel(const std::string& png, int x, int y) {
    if (Status shot = capture_screen(png); !shot) return shot.take_failure();
    // Doubled braces print literal ones: for (10, 5) the expression reads p{10,5}.r, scaled to
    // 0–255 and rounded by the +0.5 before int; %k prints the capture's colour count first.
    const std::string format = fmt::format(
        "%k %[fx:int(255*p{{{0},{1}}}.r+0.5)],%[fx:int(255*p{{{0},{1}}}.g+0.5)],"
        "%[fx:int(255*p{{{0},{1}}}.b+0.5)]",
        x, y);
    Result<std::string> info = run_tool("convert", {png, "-format", format, "info:"});
    if (!info) return info.take_failure();
    ScreenPixel pixel;
    // All four numbers must parse, otherwise the tool's raw text goes into the failure.
    if (std::sscanf(info->c_str(), "%u %u,%u,%u", &pixel.colours, &pixel.r, &pixel.g, &pixel.b) != 4)
        return Failure{fmt::format("convert printed \"{}\" for pixel ({},{})", *info, x, y)};
    return pixel;
}

Status run_preview_window(const std::string& title, Vec2f inner_size, Vec2f min_inner_size,
                          const std::function<std::unique_ptr<ui::NativeApp>()>& create) {
    ui::NativeOptions options;
    options.title = title;
    options.inner_size = inner_size;
    options.min_inner_size = min_inner_size;
    options.decorated = false;
    return ui::run_native("tovik", options, [&](ui::CreationContext& context) {
        ui::apply_app_style();
        std::optional<CjkFontFile> font = load_first_cjk_font(cjk_font_candidates(platform::get_env("WINDIR")));
        std::shared_ptr<const CjkFontFile> shared;
        if (font) shared = std::make_shared<const CjkFontFile>(std::move(*font));
        // Without a port the fonts are built at a scale of 1.
        ui::install_fonts(std::move(shared), context.port ? context.port->pixels_per_point() : 1.0f);
        return create();
    });
}

int preview_exit_code(const Status& run, const PreviewVerdict& verdict) {
    if (!run.ok()) {
        std::fprintf(stderr, "FAIL: %s\n", run.error().c_str());
        return 1;
    }
    std::printf("screen: %s\n", verdict.screen_report.c_str());
    for (const std::string& failure : verdict.failures) std::fprintf(stderr, "FAIL: %s\n", failure.c_str());
    if (!verdict.finished) std::fprintf(stderr, "FAIL: the window closed before the checks ran\n");
    // A verdict never marked finished fails even with no listed failures.
    return verdict.finished && verdict.failures.empty() ? 0 : 1;
}

int preview_main(int argc, char** argv, const std::function<int(const std::string& png)>& run) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SCREENSHOT.png\n", argv[0]);
        return 2;
    }
    return run(argv[1]);
}

}  // namespace tovik::test
