// The diff view of a commit in a real window, for a look at it and a
// screenshot: a temporary repository gets one commit that changes a file in
// two hunks, the first hunk is taken back by hand in the working tree, the
// commit's diff of that file is loaded by the real loader (states
// [RolledBack, Revertible]) and drawn with the hunk actions on, filling the
// window. After a few frames the screen is captured with `import` into the
// PNG named on the command line and checked; then the window closes.
//
// Exit code 0 only when the states, what the view drew and the captured
// screen are all as expected. Needs an X display.

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include <fmt/format.h>

#include "smoke/preview_window.hpp"
#include "support/test_support.hpp"
#include "window/runner.hpp"
#include "util/channel.hpp"
#include "worktree/diff_load.hpp"
#include "worktree/diff_view.hpp"

namespace tovik {
namespace {

using S = HunkState;

// Twelve lines with lines 2 and 11 given: far enough apart for two hunks.
std::string twelve(const std::string& at2, const std::string& at11) {
    std::string out;
    for (int i = 1; i <= 12; ++i) {
        if (i == 2) out += at2 + "\n";
        else if (i == 11) out += at11 + "\n";
        else out += fmt::format("第{}行\tline {}\n", i, i);
    }
    return out;
}

const char* state_name(S s) {
    switch (s) {
        case S::Revertible: return "Revertible";
        case S::RolledBack: return "RolledBack";
        case S::NotRevertible: return "NotRevertible";
    }
    return "?";
}

std::string states_text(const std::vector<S>& states) {
    std::string out = "[";
    for (size_t i = 0; i < states.size(); ++i) out += (i ? ", " : "") + std::string(state_name(states[i]));
    return out + "]";
}

struct Verdict : test::PreviewVerdict {
    bool screen_ok = false;
};

class Preview final : public ui::NativeApp {
public:
    Preview(DiffLoad load, std::string png, Verdict& verdict)
        : load_(std::move(load)), png_(std::move(png)), verdict_(verdict) {}

    void update(WindowPort& port) override {
        ++frame_;
        port.request_repaint_after(std::chrono::milliseconds(50));
        draw();
        // Frame 1 settles the layout; from frame 3 on the screen holds a
        // finished frame (the one before this) to capture.
        if (frame_ >= 3 && !verdict_.finished) {
            check_trace();
            verdict_.finished = capture(port) || frame_ >= kLastFrame;
            if (verdict_.finished) port.send(window_command::Close{});
        }
    }

private:
    static constexpr int kLastFrame = 40;

    void draw() {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->Pos);
        ImGui::SetNextWindowSize(viewport->Size);
        ImGui::Begin("diff-preview", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
        show_diff_view(load_.text, true, true, load_.hunk_states, &trace_);
        ImGui::End();
    }

    void expect(bool ok, const std::string& what) {
        if (!ok) verdict_.failures.push_back(what);
    }

    // What the view drew: a label on the rolled-back hunk, an enabled button
    // on the other, and the whole-file button shown but disabled.
    void check_trace() {
        if (trace_checked_) return;
        trace_checked_ = true;
        expect(trace_.cells.size() == 2, fmt::format("{} hunk cells drawn, expected 2", trace_.cells.size()));
        if (trace_.cells.size() == 2) {
            const auto& first = trace_.cells[0];
            const auto& second = trace_.cells[1];
            expect(first.hunk_index == 0 && first.cell == HunkCell::RolledBackLabel,
                   "the first hunk does not show the rolled-back label");
            expect(second.hunk_index == 1 && second.cell == HunkCell::RollbackButton && second.enabled,
                   "the second hunk does not show an enabled rollback button");
        }
        expect(trace_.file_button_shown && !trace_.file_button_enabled,
               "the whole-file button is not shown disabled");
        expect(!trace_.dark, "the view drew the dark palette");
    }

    // Captures the screen and checks it: many colours, and the hunk-header
    // background beside the second hunk's button. False while the capture
    // does not show it yet.
    bool capture(WindowPort& port) {
        if (trace_.cells.size() != 2) return false;
        const WindowFacts facts = port.facts();
        if (!facts.inner_rect || facts.points_per_pixel <= 0.0f) return false;
        const DiffViewRect& cell = trace_.cells[1].rect;
        const int x = static_cast<int>((facts.inner_rect->min.x + cell.min_x - 12.0f) / facts.points_per_pixel);
        const int y = static_cast<int>((facts.inner_rect->min.y + (cell.min_y + cell.max_y) * 0.5f) /
                                       facts.points_per_pixel);

        const Result<test::ScreenPixel> pixel = test::capture_screen_pixel(png_, x, y);
        if (!pixel) {
            verdict_.screen_report = pixel.error();
            return false;
        }
        const auto [colours, r, g, b] = *pixel;
        const DiffRgba want = diff_palette(false).hunk_background;
        verdict_.screen_report = fmt::format("{} colours; pixel ({},{}) in the second hunk's header row is rgb({},{},{}), "
                                     "hunk-header background rgb({},{},{})",
                                     colours, x, y, r, g, b, want.r, want.g, want.b);
        verdict_.screen_ok = colours > 20 && r == want.r && g == want.g && b == want.b;
        return verdict_.screen_ok;
    }

    DiffLoad load_;
    std::string png_;
    Verdict& verdict_;
    DiffViewTrace trace_;
    int frame_ = 0;
    bool trace_checked_ = false;
};

// The commit's diff of f.txt with the first hunk taken back by hand.
Result<DiffLoad> prepare(const test::TempDir& dir) {
    test::init_repo(dir.path());
    test::write_file(dir / "f.txt", twelve("标题：旧的说明", "line11"));
    test::commit_all(dir.path(), "base");
    test::write_file(dir / "f.txt", twelve("标题：新的说明", "CHANGED 11"));
    const std::string commit = test::commit_all(dir.path(), "two hunks");
    test::write_file(dir / "f.txt", twelve("标题：旧的说明", "CHANGED 11"));

    auto [tx, rx] = make_channel<DiffLoadResult>();
    load_commit_diff_job(std::move(tx), dir.str(), commit, std::string("f.txt"), 1);
    Received<DiffLoadResult> got = rx.try_recv();
    if (!got.has_value()) return Failure{"the commit diff load sent nothing"};
    return std::move(*got.value);
}

int run(const std::string& png) {
    test::TempDir dir("tovik-diff-preview");
    Result<DiffLoad> load = prepare(dir);
    if (!load) {
        std::fprintf(stderr, "FAIL: the commit diff did not load: %s\n", load.error().c_str());
        return 1;
    }
    const std::vector<S> want{S::RolledBack, S::Revertible};
    std::printf("hunk states %s\n", states_text(load->hunk_states).c_str());
    if (load->hunk_states != want) {
        std::fprintf(stderr, "FAIL: hunk states %s, expected %s\n", states_text(load->hunk_states).c_str(),
                     states_text(want).c_str());
        return 1;
    }

    Verdict verdict;
    const Status status = test::run_preview_window("tovik-diff-preview", {900.0f, 480.0f}, {400.0f, 300.0f}, [&] {
        return std::make_unique<Preview>(std::move(*load), png, verdict);
    });
    if (!verdict.screen_ok) verdict.failures.push_back("the captured screen is not the diff view");
    return test::preview_exit_code(status, verdict);
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) { return tovik::test::preview_main(argc, argv, tovik::run); }
