#include "window/frame_canvas.hpp"

#include <algorithm>
#include <cmath>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>

namespace tovik::ui {

namespace {

ScissorBox intersect(const ScissorBox& a, const ScissorBox& b) {
    const int x0 = std::max(a.x, b.x);
    const int y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w);
    const int y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return ScissorBox{};
    return ScissorBox{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::optional<ScissorBox> region_box(const ImDrawData& data, const DisplayRect& region, int fb_w, int fb_h) {
    if (data.FramebufferScale.x != 1.0f || data.FramebufferScale.y != 1.0f || data.DisplayPos.x != 0.0f ||
        data.DisplayPos.y != 0.0f)
        return std::nullopt;
    if (static_cast<int>(data.DisplaySize.x) != fb_w || static_cast<int>(data.DisplaySize.y) != fb_h)
        return std::nullopt;
    const int x0 = std::max(0, static_cast<int>(std::floor(region.x0)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(region.y0)) - 1);
    const int x1 = std::min(fb_w, static_cast<int>(std::ceil(region.x1)) + 1);
    const int y1 = std::min(fb_h, static_cast<int>(std::ceil(region.y1)) + 1);
    if (x1 <= x0 || y1 <= y0) return ScissorBox{};
    return ScissorBox{x0, fb_h - y1, x1 - x0, y1 - y0};
}

void narrow_commands_to(ImDrawData& data, const ScissorBox& box) {
    // The toolkit's OpenGL renderer's own arithmetic, step by step, so that
    // the boxes agree to the pixel.
    const int fb_height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
    const ImVec2 off = data.DisplayPos;
    const ImVec2 scale = data.FramebufferScale;
    for (int i = 0; i < data.CmdListsCount; ++i) {
        for (ImDrawCmd& cmd : data.CmdLists[i]->CmdBuffer) {
            if (cmd.UserCallback) continue;
            const ImVec2 clip_min((cmd.ClipRect.x - off.x) * scale.x, (cmd.ClipRect.y - off.y) * scale.y);
            const ImVec2 clip_max((cmd.ClipRect.z - off.x) * scale.x, (cmd.ClipRect.w - off.y) * scale.y);
            if (clip_max.x <= clip_min.x || clip_max.y <= clip_min.y) continue;
            const ScissorBox whole{
                static_cast<int>(clip_min.x), static_cast<int>(static_cast<float>(fb_height) - clip_max.y),
                static_cast<int>(clip_max.x - clip_min.x), static_cast<int>(clip_max.y - clip_min.y)};
            const ScissorBox part = intersect(whole, box);
            if (part.w == 0) {
                cmd.ClipRect = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
                continue;
            }
            // Whole pixels, unscaled and at the origin: these floats are
            // exact and the renderer's arithmetic gives `part` back.
            const auto f = [](int v) { return static_cast<float>(v); };
            cmd.ClipRect = ImVec4(f(part.x), f(fb_height - part.y - part.h), f(part.x + part.w), f(fb_height - part.y));
        }
    }
}

// Clears `box` of a framebuffer of `fb_w` x `fb_h` (the whole of it when
// the box covers it) to the window's colour and renders `data` there.
void FrameCanvas::render(ImDrawData& data, int fb_w, int fb_h, const ScissorBox& box) {
    glViewport(0, 0, fb_w, fb_h);
    const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    glScissor(box.x, box.y, box.w, box.h);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
}

FrameCanvas::Shown FrameCanvas::paint(ImDrawData& data, int fb_w, int fb_h, const FrameChange& change,
                                      bool region_presentable) {
    std::optional<ScissorBox> box;
    if (change.region && region_presentable) box = region_box(data, *change.region, fb_w, fb_h);
    const ScissorBox whole{0, 0, fb_w, fb_h};
    // Frames shown by copying a rectangle leave the back buffer as it is: it
    // is the picture. A swap leaves it undefined, so the first frame after
    // one that could be painted in part is painted whole and shown by a
    // copy, and the ones after it in part.
    if (box && back_buffer_current_ && back_w_ == fb_w && back_h_ == fb_h) {
        narrow_commands_to(data, *box);
        render(data, fb_w, fb_h, *box);
        ++partial_paints_;
        return Shown{false, *box};
    }
    render(data, fb_w, fb_h, whole);
    ++whole_paints_;
    back_buffer_current_ = box.has_value();
    back_w_ = fb_w;
    back_h_ = fb_h;
    return Shown{!box, whole};
}

}  // namespace tovik::ui
