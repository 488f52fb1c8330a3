// Measures the branch lists on headless GUI frames (the program's style and
// CJK font where one is installed) for growing numbers of remote-tracking
// branches whose names are long enough to be cut with "…": the side panel
// (local and remote rows) and the branches tab (a cut line and two buttons a
// row), each scrolled to the top, the middle and the end. Then the cut of
// one long text alone, against measuring the whole prefix again for each
// character taken off (the plainest way to find the cut).
//
// Usage: tovik_branch_lists_bench [frames per measurement]

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/branches_view.hpp"
#include "ui/elided_text.hpp"
#include "ui/font_rules.hpp"
#include "ui/fonts.hpp"

using namespace tovik;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::shared_ptr<const RepoSnapshot> make_snapshot(int remote_branches) {
    auto snapshot = std::make_shared<RepoSnapshot>();
    snapshot->path = "/nonexistent/bench-repo";
    snapshot->head = "main";
    snapshot->head_oid = std::string(40, 'a');
    for (int i = 0; i < 10; ++i) {
        const std::string name = i == 0 ? "main" : fmt::format("feature/local-work-{:02}", i);
        snapshot->local_branch_oids[name] = std::string(40, 'b');
        snapshot->local_branches.push_back(name);
    }
    for (int i = 0; i < remote_branches; ++i) {
        snapshot->remote_branch_oids[fmt::format(
            "origin/team-{:02}/功能分支-a-rather-long-topic-name-that-does-not-fit-{:06}", i % 40, i)] =
            std::string(40, 'c');
    }
    return snapshot;
}

enum class Panel { Side, BranchesTab };

void draw_frame(App& app, Panel panel) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    if (panel == Panel::Side) {
        // As wide as the side panel, scrolling as its body does.
        ImGui::SetNextWindowSize(ImVec2(260.0f, 900.0f));
        ImGui::Begin("##bench-side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        show_sidebar_branches(app);
    } else {
        ImGui::SetNextWindowSize(ImVec2(900.0f, 900.0f));
        ImGui::Begin("##bench-tab", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        show_branches_body(app);
    }
    ImGui::End();
    ImGui::Render();
}

// The window that scrolls the rows: the side panel's own, or the tab's body.
ImGuiWindow* scrolled_window(Panel panel) {
    for (ImGuiWindow* w : GImGui->Windows) {
        const std::string_view name = w->Name;
        if (panel == Panel::Side && name == "##bench-side") return w;
        if (panel == Panel::BranchesTab && name.find("##branches-body") != std::string_view::npos) return w;
    }
    return nullptr;
}

double frame_ms(App& app, Panel panel, float scroll_fraction, int frames) {
    draw_frame(app, panel);
    draw_frame(app, panel);
    ImGuiWindow* window = scrolled_window(panel);
    if (!window) std::abort();
    window->Scroll.y = window->ScrollMax.y * scroll_fraction;
    window->ScrollTarget.y = FLT_MAX;
    draw_frame(app, panel);
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        const Clock::time_point start = Clock::now();
        draw_frame(app, panel);
        times.push_back(ms_since(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

// The cut found by measuring the whole prefix again for each character.
std::string cut_per_character(std::string_view text, float width) {
    if (text_width(text) <= width) return std::string(text);
    const float room = width - text_width("…");
    size_t end = text.size();
    while (end > 0) {
        do {
            --end;
        } while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
        if (text_width(text.substr(0, end)) <= room) break;
    }
    return std::string(text.substr(0, end)) + "…";
}

template <typename F>
double best_ms(int rounds, F&& f) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const Clock::time_point start = Clock::now();
        f();
        best = std::min(best, ms_since(start));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1440.0f, 900.0f);
    io.DeltaTime = 1.0f / 60.0f;
    ui::apply_app_style();
    ui::install_chosen_font(choose_first_cjk_font(cjk_font_candidates(std::nullopt)), std::nullopt, 1.0f);
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    std::printf("CJK font: %s\n", ui::cjk_font_installed() ? "yes" : "no (the toolkit's own)");

    std::printf("\n%-16s %-14s %10s %10s %10s   (median ms per frame)\n", "remote branches", "panel", "top", "middle",
                "end");
    for (int count : {100, 2000, 10000}) {
        const std::shared_ptr<const RepoSnapshot> snapshot = make_snapshot(count);
        for (Panel panel : {Panel::Side, Panel::BranchesTab}) {
            double ms[3];
            int k = 0;
            for (float scroll : {0.0f, 0.5f, 1.0f}) {
                App app;
                app.repo.repo_path = snapshot->path;
                app.repo.snapshot = snapshot;
                ms[k++] = frame_ms(app, panel, scroll, frames);
            }
            std::printf("%-16d %-14s %10.2f %10.2f %10.2f\n", count,
                        panel == Panel::Side ? "side panel" : "branches tab", ms[0], ms[1], ms[2]);
        }
    }

    std::printf("\n%-12s %-8s %14s %18s   (best of 5, cut to 300 points)\n", "characters", "kind", "cut ms",
                "per character ms");
    ImGui::NewFrame();
    for (int length : {1000, 4000, 16000}) {
        for (const char* kind : {"ASCII", "mixed"}) {
            // `length` characters: ASCII, or as many Chinese as ASCII ones.
            std::string text;
            for (int i = 0; i < length; ++i) text += kind[0] == 'A' || i % 2 ? "b" : "分";
            const std::string cut = ui::elide_to_width(text, 300.0f);
            if (cut != cut_per_character(text, 300.0f)) std::abort();
            const double fast = best_ms(5, [&] { (void)ui::elide_to_width(text, 300.0f); });
            const double slow = best_ms(length > 4000 ? 1 : 5, [&] { (void)cut_per_character(text, 300.0f); });
            std::printf("%-12d %-8s %14.3f %18.3f\n", length, kind, fast, slow);
        }
    }
    ImGui::EndFrame();
    ImGui::DestroyContext();
    return 0;
}
