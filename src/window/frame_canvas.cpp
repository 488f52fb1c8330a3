#include "window/frame_canvas.hpp"

#include <algorithm>
#include <cmath>

// Windows' own OpenGL header stops at version 1.1: the framebuffer objects'
// names and function types come from glext.h, the functions from the driver.
#define GLFW_INCLUDE_GLEXT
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

struct FrameCanvas::Functions {
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebuffer_texture_2d = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status = nullptr;
    PFNGLBLITFRAMEBUFFERPROC blit_framebuffer = nullptr;

    bool load() {
        gen_framebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(glfwGetProcAddress("glGenFramebuffers"));
        delete_framebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(glfwGetProcAddress("glDeleteFramebuffers"));
        bind_framebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(glfwGetProcAddress("glBindFramebuffer"));
        framebuffer_texture_2d =
            reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(glfwGetProcAddress("glFramebufferTexture2D"));
        check_framebuffer_status =
            reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(glfwGetProcAddress("glCheckFramebufferStatus"));
        blit_framebuffer = reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(glfwGetProcAddress("glBlitFramebuffer"));
        return gen_framebuffers && delete_framebuffers && bind_framebuffer && framebuffer_texture_2d &&
               check_framebuffer_status && blit_framebuffer;
    }
};

FrameCanvas::FrameCanvas() {
    // Framebuffer objects are core from OpenGL 3.0; before it the version
    // query itself fails and leaves 0.
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    while (glGetError() != GL_NO_ERROR) {}
    if (major < 3) return;
    auto* functions = new Functions;
    if (functions->load()) {
        gl_ = functions;
    } else {
        delete functions;
    }
}

FrameCanvas::~FrameCanvas() {
    drop_picture();
    delete gl_;
}

void FrameCanvas::drop_picture() {
    if (framebuffer_) gl_->delete_framebuffers(1, &framebuffer_);
    if (texture_) glDeleteTextures(1, &texture_);
    framebuffer_ = 0;
    texture_ = 0;
    picture_w_ = picture_h_ = 0;
    picture_current_ = false;
}

bool FrameCanvas::make_picture(int fb_w, int fb_h) {
    drop_picture();
    if (!gl_ || fb_w <= 0 || fb_h <= 0) return false;
    GLint last_texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, fb_w, fb_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
    gl_->gen_framebuffers(1, &framebuffer_);
    gl_->bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl_->framebuffer_texture_2d(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    const bool complete = gl_->check_framebuffer_status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl_->bind_framebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        drop_picture();
        // Not tried again: the driver will not make it the next time either.
        delete gl_;
        gl_ = nullptr;
        return false;
    }
    picture_w_ = fb_w;
    picture_h_ = fb_h;
    return true;
}

void FrameCanvas::clear_and_render(ImDrawData& data, int fb_w, int fb_h) {
    glViewport(0, 0, fb_w, fb_h);
    const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
}

void FrameCanvas::render_in_part(ImDrawData& data, int fb_w, int fb_h, const ScissorBox& box) {
    narrow_commands_to(data, box);
    glViewport(0, 0, fb_w, fb_h);
    const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    glScissor(box.x, box.y, box.w, box.h);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
    ++partial_paints_;
}

FrameCanvas::Shown FrameCanvas::paint(ImDrawData& data, int fb_w, int fb_h, const FrameChange& change,
                                      bool region_presentable) {
    std::optional<ScissorBox> box;
    if (change.region) box = region_box(data, *change.region, fb_w, fb_h);
    const ScissorBox whole{0, 0, fb_w, fb_h};
    if (region_presentable) {
        // Frames shown by copying a rectangle leave the back buffer as it
        // is: it is the picture. A swap leaves it undefined, so the first
        // frame after one that could be painted in part is painted whole
        // and shown by a copy, and the ones after it in part.
        if (box && back_buffer_current_ && back_w_ == fb_w && back_h_ == fb_h) {
            render_in_part(data, fb_w, fb_h, *box);
            return Shown{false, *box};
        }
        clear_and_render(data, fb_w, fb_h);
        ++whole_paints_;
        back_buffer_current_ = box.has_value();
        back_w_ = fb_w;
        back_h_ = fb_h;
        return Shown{!box, whole};
    }
    if (!gl_) box.reset();
    // The picture follows the window's size; a new one holds nothing yet.
    if ((box || framebuffer_) && (picture_w_ != fb_w || picture_h_ != fb_h)) make_picture(fb_w, fb_h);
    if (!framebuffer_) {
        clear_and_render(data, fb_w, fb_h);
        ++whole_paints_;
        return Shown{true, whole};
    }
    gl_->bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
    if (box && picture_current_) {
        render_in_part(data, fb_w, fb_h, *box);
    } else {
        clear_and_render(data, fb_w, fb_h);
        ++whole_paints_;
    }
    picture_current_ = true;
    // The scissor test is off again (the renderer restores it): the copy is whole.
    gl_->bind_framebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    gl_->bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl_->blit_framebuffer(0, 0, fb_w, fb_h, 0, 0, fb_w, fb_h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl_->bind_framebuffer(GL_FRAMEBUFFER, 0);
    return Shown{true, whole};
}

}  // namespace tovik::ui
