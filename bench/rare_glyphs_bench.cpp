// A history whose messages hold about 4,000 distinct characters beyond the
// common Chinese ones (rarer Chinese characters, the CJK extension A, Korean,
// Greek, Cyrillic, and the Latin letters with marks and Greek with tonos
// that the CJK font mostly lacks, drawn from a fallback font), scrolled
// through in a real window (run it under Xvfb: Mesa's software OpenGL) with
// the program's fonts as the window installs them. Each frame scrolls three rows of 600 on; the rows are drawn as the
// history table draws its text (a clipped list, one line of subject and
// author per row). Reports:
//  - frames until shown: for each row, the frames from the first one that
//    drew it until every character of it is drawn with its own glyph
//    (neither the fallback "?" nor a stand-in); "never" when some row's
//    characters never were;
//  - the frame times (from one frame's start to the next's): median and
//    worst, and the worst with the frame it came in;
//  - the font texture's height at the end.
//
// Usage: tovik_rare_glyphs_bench [ROWS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <fmt/format.h>

#include "platform/environment.hpp"
#include "ui/font_rules.hpp"
#include "ui/fonts.hpp"
#include "window/glfw_window_port.hpp"
#include "window/runner.hpp"

namespace tovik {
namespace {

using Clock = std::chrono::steady_clock;

std::string utf8_of(unsigned c) {
    char buf[5] = {};
    ImTextCharToUtf8(buf, c);
    return buf;
}

// The character pool: spread over the blocks as real names and messages
// would be, none of them among the common characters.
std::vector<unsigned> character_pool() {
    std::vector<unsigned> out;
    for (unsigned c = 0x6D00; c < 0x9F00 && out.size() < 1800; c += 7) out.push_back(c);   // rarer Chinese
    for (unsigned c = 0x3400; c < 0x4DB5 && out.size() < 2800; c += 5) out.push_back(c);   // extension A
    for (unsigned c = 0xAC00; c < 0xD7A3 && out.size() < 3800; c += 11) out.push_back(c);  // Korean
    // Greek without accents (0x03A2 is unassigned).
    for (unsigned c = 0x0391; c <= 0x03C9; ++c) {
        if (c != 0x03A2 && (c < 0x03AA || c > 0x03B0)) out.push_back(c);
    }
    for (unsigned c = 0x0410; c <= 0x044F; ++c) out.push_back(c);  // Cyrillic
    for (unsigned c = 0x0100; c <= 0x017F; ++c) out.push_back(c);  // Latin Extended-A
    // Greek with tonos and dialytika (0x0387, 0x038B and 0x038D are no
    // letters or unassigned).
    for (unsigned c = 0x0386; c <= 0x0390; ++c) {
        if (c != 0x0387 && c != 0x038B && c != 0x038D) out.push_back(c);
    }
    for (unsigned c = 0x03AA; c <= 0x03B0; ++c) out.push_back(c);
    return out;
}

struct Row {
    std::string text;
    std::vector<ImWchar> chars;
    int first_drawn = -1;
    int shown_at = -1;
    Clock::time_point first_drawn_time;
    double shown_after_ms = 0.0;
};

bool drawn_as_itself(const ImFont* font, ImWchar c) {
    const ImFontGlyph* g = font->FindGlyphNoFallback(c);
    // A stand-in samples a single texel.
    return g && !(g->Visible && g->U0 == g->U1 && g->V0 == g->V1);
}

class Bench final : public ui::NativeApp {
public:
    explicit Bench(int rows) {
        const std::vector<unsigned> pool = character_pool();
        size_t next = 0;
        for (int i = 0; i < rows; ++i) {
            Row row;
            row.text = fmt::format("{:07x} ", 0x1a2b3c0 + i);
            // A subject of eight characters, an author of two.
            for (int k = 0; k < 10; ++k) {
                const unsigned c = pool[next++ % pool.size()];
                if (k == 8) row.text += "  — ";
                row.text += utf8_of(c);
                row.chars.push_back(static_cast<ImWchar>(c));
            }
            rows_.push_back(std::move(row));
        }
        distinct_ = std::min(pool.size(), static_cast<size_t>(rows) * 10);
    }

    void update(WindowPort& port) override {
        const Clock::time_point now = Clock::now();
        if (frame_ > 0) frame_times_.push_back(std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
        ++frame_;
        port.request_repaint_after(std::chrono::milliseconds(1));
        ImFont* font = ui::font_for(ui::TextStyle::Body);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("history", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PushFont(font);
        const float row_height = ImGui::GetTextLineHeightWithSpacing();
        ImGui::SetScrollY(static_cast<float>(std::max(0, frame_ - 10) * 3) * row_height);
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows_.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                Row& row = rows_[static_cast<size_t>(i)];
                ImGui::TextUnformatted(row.text.c_str());
                if (row.first_drawn < 0) {
                    row.first_drawn = frame_;
                    row.first_drawn_time = now;
                }
                if (row.shown_at < 0 && std::all_of(row.chars.begin(), row.chars.end(),
                                                    [&](ImWchar c) { return drawn_as_itself(font, c); })) {
                    row.shown_at = frame_;
                    row.shown_after_ms = std::chrono::duration<double, std::milli>(now - row.first_drawn_time).count();
                }
            }
        }
        const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() && frame_ > 20;
        ImGui::PopFont();
        ImGui::End();
        if (at_end) ++frames_at_end_;
        if (!reported_ && (frames_at_end_ > 60 || frame_ > 5000)) {
            reported_ = true;
            report();
            port.send(window_command::Close{});
        }
    }

private:
    void report() {
        std::vector<int> waits;
        std::vector<double> wait_ms;
        int never = 0;
        int seen = 0;
        for (const Row& row : rows_) {
            if (row.first_drawn < 0) continue;
            ++seen;
            if (row.shown_at < 0) {
                ++never;
                for (ImWchar c : row.chars) {
                    if (!drawn_as_itself(ui::font_for(ui::TextStyle::Body), c)) std::printf("not shown: U+%04X\n", c);
                }
            } else {
                waits.push_back(row.shown_at - row.first_drawn);
                wait_ms.push_back(row.shown_after_ms);
            }
        }
        std::sort(waits.begin(), waits.end());
        std::sort(wait_ms.begin(), wait_ms.end());
        std::vector<double> times = frame_times_;
        std::sort(times.begin(), times.end());
        const auto worst = std::max_element(frame_times_.begin(), frame_times_.end());
        std::printf("rows %zu, distinct characters about %zu, frames %d\n", rows_.size(), distinct_, frame_);
        if (waits.empty()) {
            std::printf("frames until shown: never (%d of %d rows drawn never showed their characters)\n", never, seen);
        } else {
            std::printf("frames until shown: median %d, 95th %d, worst %d; rows never shown %d of %d\n",
                        waits[waits.size() / 2], waits[waits.size() * 95 / 100], waits.back(), never, seen);
            std::printf("time until shown: median %.1f ms, 95th %.1f ms, worst %.1f ms\n", wait_ms[wait_ms.size() / 2],
                        wait_ms[wait_ms.size() * 95 / 100], wait_ms.back());
        }
        if (!times.empty()) {
            std::printf("frame time: median %.2f ms, 99th %.2f ms, worst %.2f ms (frame %ld)\n",
                        times[times.size() / 2], times[times.size() * 99 / 100], *worst,
                        static_cast<long>(worst - frame_times_.begin()) + 2);
        }
        // The first frames include the renderer's own start.
        if (frame_times_.size() > 10) {
            const auto scrolled = std::max_element(frame_times_.begin() + 10, frame_times_.end());
            std::printf("worst frame time from the 12th frame on: %.2f ms (frame %ld)\n", *scrolled,
                        static_cast<long>(scrolled - frame_times_.begin()) + 2);
        }
        std::printf("font texture height at the end: %d rows\n", ImGui::GetIO().Fonts->TexHeight);
        std::fflush(stdout);
    }

    std::vector<Row> rows_;
    size_t distinct_ = 0;
    int frame_ = 0;
    int frames_at_end_ = 0;
    bool reported_ = false;
    Clock::time_point last_;
    std::vector<double> frame_times_;
};

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
    using namespace tovik;
    const int rows = argc > 1 ? std::max(50, std::atoi(argv[1])) : 600;
    ui::NativeOptions options;
    options.title = "tovik-rare-glyphs";
    options.inner_size = {1200.0f, 800.0f};
    options.min_inner_size = {400.0f, 300.0f};
    options.decorated = false;
    options.vsync = false;
    const std::optional<CjkFontChoice> choice = choose_first_cjk_font(cjk_font_candidates(platform::get_env("WINDIR")));
    if (!choice) {
        std::fputs("no CJK font installed\n", stderr);
        return 1;
    }
    const Status status = ui::run_native("tovik-rare-glyphs", options, [&](ui::CreationContext& context) {
        ui::apply_app_style();
        ui::set_fallback_fonts(fallback_font_candidates(platform::get_env("WINDIR")));
        ui::install_chosen_font(choice, std::nullopt, context.port ? context.port->pixels_per_point() : 1.0f);
        return std::make_unique<Bench>(rows);
    });
    if (!status.ok()) {
        std::fprintf(stderr, "Error: %s\n", status.error().c_str());
        return 1;
    }
    return 0;
}
