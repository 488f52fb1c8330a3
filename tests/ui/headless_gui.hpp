#pragma once
// Dear ImGui frames without a window or renderer: a context with a display
// size and a built font atlas. Pointer input is set per frame; the fake
// port gets the matching press and release events.

#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/fake_window_port.hpp"
#include "util/text.hpp"

namespace tovik::test {

class HeadlessGui {
public:
    explicit HeadlessGui(ImVec2 display = ImVec2(1440.0f, 900.0f)) {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    }
    ~HeadlessGui() { ImGui::DestroyContext(context_); }
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    ImGuiIO& io() { return ImGui::GetIO(); }

    // Runs one frame with `draw` between the new-frame and render steps.
    void frame(const std::function<void()>& draw) {
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        port.events().clear();
        port.ime().clear();
    }

    // Pointer helpers: each sets this frame's input; the next frame() uses it.
    void move_to(ImVec2 p) { io().MousePos = p; }
    void press_at(ImVec2 p) {
        io().MousePos = p;
        io().MouseDown[0] = true;
        port.events().push_back({WindowInputEvent::Kind::PrimaryPress, {p.x, p.y}});
    }
    void release_at(ImVec2 p) {
        io().MousePos = p;
        io().MouseDown[0] = false;
        port.events().push_back({WindowInputEvent::Kind::PrimaryRelease, {p.x, p.y}});
    }
    void press_escape() { port.events().push_back({WindowInputEvent::Kind::EscapePress, {}}); }

    // A whole drag with frames in between; `draw` is the frame's drawing.
    void drag(ImVec2 from, ImVec2 to, const std::function<void()>& draw) {
        press_at(from);
        frame(draw);
        move_to(ImVec2((from.x + to.x) * 0.5f, (from.y + to.y) * 0.5f));
        frame(draw);
        move_to(to);
        frame(draw);
        release_at(to);
        frame(draw);
    }

    FakeWindowPort port;

private:
    ImGuiContext* context_ = nullptr;
};

// The lines of a log the toolkit's widgets wrote, joined by newlines;
// empty lines and separators (logged as lines of dashes) left out. With
// `trim_each`, each line's surrounding white space is taken off first.
inline std::string log_lines(std::string_view text, bool trim_each = false) {
    std::string lines;
    for (std::string_view line : split_lines(text)) {
        if (trim_each) line = trim(line);
        if (line.empty() || line.find_first_not_of('-') == std::string_view::npos) continue;
        if (!lines.empty()) lines += '\n';
        lines += line;
    }
    return lines;
}

// What the toolkit's own widgets logged in one frame of `draw`, drawn
// inside a plain 1200x800 window at the origin.
inline std::string logged_text(HeadlessGui& gui, const std::function<void()>& draw) {
    std::string text;
    gui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 800));
        ImGui::Begin("log", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::LogToBuffer();
        draw();
        text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    });
    return text;
}

// The same as lines, separators left out.
inline std::string logged_lines(HeadlessGui& gui, const std::function<void()>& draw) {
    return log_lines(logged_text(gui, draw));
}

// A check box as the toolkit paints it: a square in the frame colour and,
// when outlined, a rectangle in the border colour along its edges.
struct DrawnCheckBox {
    ImVec2 min;
    ImVec2 max;
    bool outlined = false;
};

// The unhovered check boxes in what `window` drew this frame, in the
// current style's colours.
inline std::vector<DrawnCheckBox> drawn_check_boxes(const ImGuiWindow& window) {
    const ImU32 frame = ImGui::GetColorU32(ImGuiCol_FrameBg);
    const ImU32 border = ImGui::GetColorU32(ImGuiCol_Border);
    const ImVector<ImDrawVert>& v = window.DrawList->VtxBuffer;
    // The outline's stroke runs round each corner a pixel or two off it.
    auto stroked_near = [&](ImVec2 corner) {
        for (const ImDrawVert& p : v) {
            if (p.col == border && std::fabs(p.pos.x - corner.x) <= 2.5f && std::fabs(p.pos.y - corner.y) <= 2.5f)
                return true;
        }
        return false;
    };
    std::vector<DrawnCheckBox> boxes;
    // A filled rectangle without rounding is four corners in a row:
    // top left, top right, bottom right, bottom left.
    for (int i = 0; i + 3 < v.Size; ++i) {
        const ImVec2 a = v[i].pos;
        const ImVec2 c = v[i + 2].pos;
        const float side = c.x - a.x;
        if (v[i].col != frame || v[i + 1].col != frame || v[i + 2].col != frame || v[i + 3].col != frame) continue;
        if (side < 8.0f || c.y - a.y != side) continue;
        if (v[i + 1].pos.x != c.x || v[i + 1].pos.y != a.y || v[i + 3].pos.x != a.x || v[i + 3].pos.y != c.y) continue;
        const bool outlined =
            stroked_near(a) && stroked_near(ImVec2(c.x, a.y)) && stroked_near(c) && stroked_near(ImVec2(a.x, c.y));
        boxes.push_back(DrawnCheckBox{a, c, outlined});
    }
    return boxes;
}

// The code points of UTF-8 text, as the toolkit reads them.
inline std::vector<ImWchar> code_points(const std::string& utf8) {
    std::vector<ImWchar> out;
    const char* p = utf8.c_str();
    while (*p) {
        unsigned int c = 0;
        p += ImTextCharFromUtf8(&c, p, nullptr);
        out.push_back(static_cast<ImWchar>(c));
    }
    return out;
}

}  // namespace tovik::test
