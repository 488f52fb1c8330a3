// Measures the diff view on headless GUI frames: classifying a long diff
// once, and then the cost of one frame for a small and for huge diffs,
// scrolled to the top, the middle and the end; and for a file whose one
// line of megabytes changed (a minified bundle), scrolled sideways to the
// left, the middle and the right. Drawing a frame does not grow with the
// diff's length or its lines' once it is classified. The text is handed
// over as the program does (see Shown); the byte comparison that recognises
// a plain text as the classified one is reported on its own line.
//
// Every frame measurement also prints a line "frame\t<case>\t<us>" that
// bench/diff_view_compare.sh matches between two builds. The source builds
// against older versions of the view too (see line_count and Shown).
//
// Usage: tovik_diff_view_bench [frames per measurement]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "worktree/diff_view.hpp"

using namespace tovik;
using Clock = std::chrono::steady_clock;

namespace {

// `lines` changed lines in hunks of 40, each line with a tab and some text.
std::string make_diff(int lines) {
    std::string text = "diff --git a/big.txt b/big.txt\nindex 1111111..2222222 100644\n--- a/big.txt\n+++ b/big.txt\n";
    int written = 0;
    int old_line = 1;
    while (written < lines) {
        const int n = std::min(40, lines - written);
        text += fmt::format("@@ -{},{} +{},{} @@ fn section_{}()\n", old_line, n / 2 + 2, old_line, n - n / 2 + 2,
                            written / 40);
        text += fmt::format(" context before {}\n", old_line);
        for (int i = 0; i < n; ++i) {
            text += fmt::format("{}\tvalue_{} = compute({}, \"some text\"); // 注释 {}\n", i < n / 2 ? '-' : '+',
                                written + i, written + i, i);
        }
        text += fmt::format(" context after {}\n", old_line);
        written += n;
        old_line += n + 10;
    }
    return text;
}

// `before` changed into `after` on the one line of a file.
std::string one_line_diff(size_t bytes, char before, char after) {
    std::string text =
        "diff --git a/app.min.js b/app.min.js\nindex 1111111..2222222 100644\n--- a/app.min.js\n"
        "+++ b/app.min.js\n@@ -1 +1 @@\n";
    text.reserve(text.size() + 2 * bytes + 4);
    text += '-';
    text.append(bytes, before);
    text += "\n+";
    text.append(bytes, after);
    text += '\n';
    return text;
}

// The classified lines were a vector of records before they were read
// through DiffLines.
template <typename Parsed>
size_t line_count(const Parsed& parsed) {
    if constexpr (requires { parsed.lines(); })
        return parsed.lines().size();
    else
        return parsed.lines.size();
}

DiffViewTrace g_trace;
std::vector<HunkState> g_states;

// The text as the program hands it to the view: one that tells its
// revision, so a frame compares its bytes only after it changed. Older
// views took a plain string and compared it on every frame.
#if __has_include("util/tracked_text.hpp")
using Shown = TrackedText;
Shown shown_text(const std::string& text) { return TrackedText(text); }
#else
using Shown = std::string;
Shown shown_text(const std::string& text) { return text; }
#endif

void draw_frame(const Shown& text) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(1200.0f, 800.0f));
    ImGui::Begin("bench-host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    show_diff_view(text, true, true, g_states, &g_trace);
    ImGui::End();
    ImGui::Render();
}

ImGuiWindow* scroll_area() {
    for (ImGuiWindow* w : GImGui->Windows) {
        if (std::string(w->Name).find("diff-view-scroll") != std::string::npos) return w;
    }
    return nullptr;
}

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct FrameCost {
    double micros_per_frame = 0;
    int vertices = 0;
    size_t rows_built = 0;
};

// Frames after scrolling down by `scroll_fraction` of the content's height,
// or sideways by that of its width.
FrameCost measure(const Shown& text, float scroll_fraction, int frames, bool sideways = false) {
    draw_frame(text);  // classifies the text (once) and creates the windows
    if (ImGuiWindow* area = scroll_area()) {
        if (sideways)
            ImGui::SetScrollX(area, scroll_fraction * g_trace.layout.content_width);
        else
            ImGui::SetScrollY(area, scroll_fraction * g_trace.layout.content_height);
    }
    draw_frame(text);
    draw_frame(text);
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) draw_frame(text);
    FrameCost cost;
    cost.micros_per_frame = micros_since(start) / frames;
    cost.vertices = ImGui::GetDrawData()->TotalVtxCount;
    cost.rows_built = g_trace.rows.end - g_trace.rows.first;
    return cost;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280.0f, 860.0f);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::StyleColorsLight();

    std::printf("%-26s %10s %12s %10s %8s\n", "diff", "lines", "us/frame", "vertices", "rows");
    const std::vector<int> sizes = {40, 1000, 50000, 500000};
    for (int lines : sizes) {
        const std::string plain = make_diff(lines);
        const Shown text = shown_text(plain);
        const std::string& raw = text;
        {
            const auto start = Clock::now();
            const ParsedDiff parsed = parse_diff(raw);
            std::printf("classify %-17s %10zu %12.0f   (once per text, %.1f MB)\n",
                        fmt::format("{} lines", lines).c_str(), line_count(parsed), micros_since(start),
                        static_cast<double>(raw.size()) / 1e6);
        }
        const auto first = Clock::now();
        draw_frame(text);
        std::printf("first frame (classifies)   %10zu %12.0f\n", line_count(*g_trace.parsed), micros_since(first));
        {
            // The step that reads the whole text: recognising it as the one
            // already classified. A view handed a plain string takes it on
            // every frame, one handed a text that tells its revision only
            // after the text changed.
            const std::string copy = raw;
            const int rounds = std::max(1, frames / 10);
            int equal = 0;
            const auto start = Clock::now();
            for (int i = 0; i < rounds; ++i) {
                equal += g_trace.parsed->text == copy;
                asm volatile("" ::: "memory");
            }
            std::printf("  same-text check           %10s %12.1f   (in a frame only if the text is plain)\n",
                        equal == rounds ? "" : "?", micros_since(start) / rounds);
        }
        const char* where[] = {"top", "middle", "end"};
        const float fractions[] = {0.0f, 0.5f, 1.0f};
        for (int i = 0; i < 3; ++i) {
            if (lines <= 40 && i > 0) break;
            const FrameCost cost = measure(text, fractions[i], frames);
            std::printf("frame, scrolled to %-7s %10zu %12.1f %10d %8zu\n", where[i], line_count(*g_trace.parsed),
                        cost.micros_per_frame, cost.vertices, cost.rows_built);
            std::printf("frame\t%d lines, %s\t%.2f\n", lines, where[i], cost.micros_per_frame);
        }
    }

    // One line of a file changed: 'x' into 'y', two rows of `megabytes` each.
    const int long_frames = std::max(3, frames / 100);
    for (const int megabytes : {1, 10}) {
        const Shown text = shown_text(one_line_diff(static_cast<size_t>(megabytes) * 1000 * 1000, 'x', 'y'));
        const auto first = Clock::now();
        draw_frame(text);
        std::printf("two %2d MB rows: first frame (classifies) %12.0f us\n", megabytes, micros_since(first));
        const char* where[] = {"left", "middle", "right"};
        const float fractions[] = {0.0f, 0.5f, 1.0f};
        for (int i = 0; i < 3; ++i) {
            const FrameCost cost = measure(text, fractions[i], long_frames, true);
            std::printf("frame, two %2d MB rows, scrolled %-6s %12.1f %10d\n", megabytes, where[i],
                        cost.micros_per_frame, cost.vertices);
            std::printf("frame\ttwo %d MB rows, %s\t%.2f\n", megabytes, where[i], cost.micros_per_frame);
        }
    }
    ImGui::DestroyContext();
    return 0;
}
