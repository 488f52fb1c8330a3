#include "window/runner.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

// Windows' own OpenGL header stops at version 1.1; the later names used
// here (swizzles, one-channel textures, version queries) come from glext.h.
#define GLFW_INCLUDE_GLEXT
#include <imgui.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include "ui/fonts.hpp"
#include "ui/logo.hpp"
#include "util/worker_launcher.hpp"
#include "window/drawn_frame.hpp"
#include "window/frame_canvas.hpp"
#include "window/glfw_window_port.hpp"
#include "window/memory_return_rules.hpp"
#include "window/native_window.hpp"

namespace tovik::ui {

namespace {

std::string g_last_glfw_error;

void remember_glfw_error(int, const char* description) {
    g_last_glfw_error = description ? description : "unknown GLFW error";
}

std::string glfw_failure(const char* fallback) {
    return g_last_glfw_error.empty() ? std::string(fallback) : g_last_glfw_error;
}

std::optional<ImTextureID> upload_rgba_texture(const RgbaImage& image, const char*) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (!texture) return std::nullopt;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture));
}

// The font atlas holds coverage only, so it goes to the GPU as one byte per
// texel that the sampler reads as white with that coverage: a quarter of
// the memory and upload of the toolkit's RGBA texture. Without texture
// swizzles (before OpenGL 3.3) it goes as white RGBA texels.
// Glyphs taken in while the window runs change only their rows; when the
// texture must grow, the GPU copies its rows into the taller one.
class FontTexture {
public:
    FontTexture() {
        GLint major = 0;
        GLint minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        single_channel_ = major > 3 || (major == 3 && minor >= 3);
        gen_framebuffers_ = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(glfwGetProcAddress("glGenFramebuffers"));
        bind_framebuffer_ = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(glfwGetProcAddress("glBindFramebuffer"));
        framebuffer_texture_ =
            reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(glfwGetProcAddress("glFramebufferTexture2D"));
        delete_framebuffers_ =
            reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(glfwGetProcAddress("glDeleteFramebuffers"));
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side_);
    }
    ~FontTexture() { release(); }
    FontTexture(const FontTexture&) = delete;
    FontTexture& operator=(const FontTexture&) = delete;

    // Uploads the current atlas and then drops its pixels from memory.
    void upload() {
        release();
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        if (atlas->TexPixelsAlpha8 && !atlas->TexPixelsUseColors) {
            width_ = atlas->TexWidth;
            height_ = atlas->TexHeight;
            texture_ = make_texture(width_, height_);
            put(0, 0, width_, height_, atlas->TexPixelsAlpha8);
            atlas->SetTexID(std::bit_cast<ImTextureID>(static_cast<uintptr_t>(texture_)));
            // The texture grows only where the GPU can copy it.
            set_font_texture_height_limit(can_copy() ? max_side_ : height_);
        } else {
            ImGui_ImplOpenGL3_CreateFontsTexture();
            backend_owned_ = true;
            set_font_texture_height_limit(atlas->TexHeight);
        }
        atlas->ClearTexData();
    }

    // Takes in glyphs added to the atlas since the last upload or change.
    void apply(const FontTextureChange& change) {
        if (!texture_) return;
        if (change.grown_from && change.height > height_ && can_copy()) {
            const GLuint taller = make_texture(change.width, change.height);
            GLint last_read = 0;
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &last_read);
            GLuint framebuffer = 0;
            gen_framebuffers_(1, &framebuffer);
            bind_framebuffer_(GL_READ_FRAMEBUFFER, framebuffer);
            framebuffer_texture_(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
            GLint last_texture = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
            glBindTexture(GL_TEXTURE_2D, taller);
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width_, std::min(height_, *change.grown_from));
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
            bind_framebuffer_(GL_READ_FRAMEBUFFER, static_cast<GLuint>(last_read));
            delete_framebuffers_(1, &framebuffer);
            glDeleteTextures(1, &texture_);
            texture_ = taller;
            height_ = change.height;
            ImGui::GetIO().Fonts->SetTexID(std::bit_cast<ImTextureID>(static_cast<uintptr_t>(texture_)));
        }
        for (const FontTextureBand& band : change.bands) {
            if (band.x < 0 || band.y < 0 || band.x + band.width > width_ || band.y + band.height > height_) continue;
            put(band.x, band.y, band.width, band.height, band.coverage.data());
        }
    }

private:
    bool can_copy() const {
        return gen_framebuffers_ && bind_framebuffer_ && framebuffer_texture_ && delete_framebuffers_;
    }

    // A texture of `width` x `height` texels whose contents are not yet set.
    GLuint make_texture(int width, int height) {
        GLint last_texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        if (single_channel_) {
            const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
        return texture;
    }

    // Sets a rectangle of texels from one coverage byte each.
    void put(int x, int y, int width, int height, const unsigned char* coverage) {
        if (width <= 0 || height <= 0) return;
        GLint last_texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (single_channel_) {
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RED, GL_UNSIGNED_BYTE, coverage);
        } else {
            std::vector<uint32_t> texels(static_cast<size_t>(width) * static_cast<size_t>(height));
            for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0x00FFFFFFu | (uint32_t{coverage[i]} << 24);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        }
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
    }

    void release() {
        if (texture_) glDeleteTextures(1, &texture_);
        texture_ = 0;
        if (backend_owned_) ImGui_ImplOpenGL3_DestroyFontsTexture();
        backend_owned_ = false;
    }

    bool single_channel_ = false;
    bool backend_owned_ = false;
    GLuint texture_ = 0;
    int width_ = 0;
    int height_ = 0;
    GLint max_side_ = 0;
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers_ = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer_ = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebuffer_texture_ = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers_ = nullptr;
};

// Glyphs made on a worker wake the loop, which takes them in between frames.
class GlyphArrivalWakeup {
public:
    GlyphArrivalWakeup() {
        set_glyph_arrival_signal([] { glfwPostEmptyEvent(); });
    }
    ~GlyphArrivalWakeup() { set_glyph_arrival_signal(nullptr); }
    GlyphArrivalWakeup(const GlyphArrivalWakeup&) = delete;
    GlyphArrivalWakeup& operator=(const GlyphArrivalWakeup&) = delete;
};

class GlfwSession {
public:
    GlfwSession() : ok_(glfwInit() == GLFW_TRUE) {}
    ~GlfwSession() {
        if (ok_) glfwTerminate();
    }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

struct WindowHandle {
    GLFWwindow* window = nullptr;
    ~WindowHandle() {
        if (window) glfwDestroyWindow(window);
    }
};

float primary_monitor_scale() {
    float xs = 1.0f;
    float ys = 1.0f;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &xs, &ys);
    return xs > 0.0f && std::isfinite(xs) ? xs : 1.0f;
}

// Set by the system when the window's pixels must be painted again (it was
// exposed or resized): the next frame draws even if nothing changed.
bool g_window_needs_paint = true;

void on_window_refresh(GLFWwindow*) { g_window_needs_paint = true; }

PaintCounts g_paint_counts;

void run_frames(GLFWwindow* window, GlfwWindowPort& port, NativeApp& app) {
    ImGuiIO& io = ImGui::GetIO();
    GlyphArrivalWakeup glyph_wakeup;
    FontTexture font_texture;
    font_texture.upload();
    DrawnFrame drawn;
    FrameCanvas canvas;
    const RegionPresenter present_region = native_region_presenter(window);
    g_paint_counts = PaintCounts{};
    g_window_needs_paint = true;
    glfwSetWindowRefreshCallback(window, on_window_refresh);
    bool was_focused = port.facts().focused;
    int drawn_fb_w = -1;
    int drawn_fb_h = -1;
    // The window's OpenGL buffers can take a new size of the window only at
    // the first paint after a swap (Mesa's software GLX reads the window's
    // size when a swap has marked its buffers stale, and frames shown by
    // copying a rectangle mark nothing). The first frame painted for a new
    // size may so land in buffers of the size before: anchored at their
    // bottom-left corner, the picture shows shifted by the difference, cut
    // or with a strip of the old one. The frame after it is painted whole
    // once more, into buffers that the first one's swap made current.
    bool paint_again_for_size = false;
    double wait_seconds = 0.0;
    bool wait_for_input_only = false;
    FreeMemoryReturn free_memory(platform_allocator_calls(), worker_launcher(), std::chrono::steady_clock::now());
    for (;;) {
        if (wait_for_input_only) {
            glfwWaitEvents();
        } else if (wait_seconds > 0.0) {
            glfwWaitEventsTimeout(wait_seconds);
        } else {
            glfwPollEvents();
        }
        port.begin_frame();

        if (std::fabs(port.pixels_per_point() - fonts_pixels_per_point()) > 0.001f) {
            rebuild_fonts(port.pixels_per_point());
            font_texture.upload();
            // The new texture may come back under the old id.
            drawn.forget();
        }
        if (const std::optional<FontTextureChange> glyphs = take_font_texture_change()) {
            font_texture.apply(*glyphs);
            if (glyphs->grown_from) drawn.forget();
        }

        ImGui_ImplOpenGL3_NewFrame();
        if (port.gui_backend_frame_due()) {
            ImGui_ImplGlfw_NewFrame();
            port.gui_backend_frame_ran(io);
        } else {
            port.quiet_gui_frame(io);
        }
        port.adjust_gui_input(io);
        ImGui::NewFrame();

        // A close request seen by this frame and not refused by it ends the run.
        const bool close_seen = port.close_requested();
        app.update(port);

        ImGui::Render();
        const int fb_w = port.framebuffer_width();
        const int fb_h = port.framebuffer_height();
        // Painting an unchanged frame again is most of an idle window's cost
        // (with software OpenGL nearly all of it), so only a frame that looks
        // different, or a window whose pixels the system dropped, is painted,
        // and a frame that differs in one place is painted only there.
        const bool focused = port.facts().focused;
        const bool resized = fb_w != drawn_fb_w || fb_h != drawn_fb_h;
        if (g_window_needs_paint || focused != was_focused || resized || paint_again_for_size) drawn.forget();
        ImDrawData& draw_data = *ImGui::GetDrawData();
        if (const FrameChange change = drawn.take(draw_data); change.changed) {
            const FrameCanvas::Shown shown = canvas.paint(draw_data, fb_w, fb_h, change, present_region != nullptr);
            if (shown.swap) {
                glfwSwapBuffers(window);
            } else {
                present_region(shown.region.x, shown.region.y, shown.region.w, shown.region.h);
            }
            g_window_needs_paint = false;
            paint_again_for_size = resized;
            was_focused = focused;
            drawn_fb_w = fb_w;
            drawn_fb_h = fb_h;
            g_paint_counts = PaintCounts{canvas.whole_paints(), canvas.partial_paints()};
            free_memory.painted();
        }
        // After the paint, so the first frame is not held up by it.
        note_drawn_glyphs(draw_data);

        if (close_seen && port.close_requested()) return;
        port.end_frame();
        // As the frame ends: its own allocations are done by the time the
        // hand-back takes the allocator's locks.
        free_memory.step(std::chrono::steady_clock::now());

        // The toolkit settles hover and release states one frame after the
        // input that changed them, and a close request needs its frame.
        wait_for_input_only = false;
        if (port.had_input() || port.close_requested() || paint_again_for_size) {
            wait_seconds = 0.0;
        } else if (const auto delay = port.requested_delay()) {
            wait_seconds = std::chrono::duration<double>(*delay).count();
        } else {
            wait_for_input_only = true;
        }
    }
}

}  // namespace

PaintCounts paint_counts() { return g_paint_counts; }

Status run_native(const std::string& app_name, const NativeOptions& options, const AppCreator& create) {
    g_last_glfw_error.clear();
    glfwSetErrorCallback(remember_glfw_error);
    GlfwSession session;
    if (!session.ok()) return Failure{glfw_failure("cannot initialise the windowing system")};

    const float scale = primary_monitor_scale();
    if (options.before_window) options.before_window(scale);
    glfwWindowHint(GLFW_DECORATED, options.decorated ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, options.resizable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, options.transparent ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_MAXIMIZED, options.maximized ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_SAMPLES, 0);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, app_name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, app_name.c_str());

    WindowHandle handle;
    handle.window = glfwCreateWindow(static_cast<int>(std::lround(options.inner_size.x * scale)),
                                     static_cast<int>(std::lround(options.inner_size.y * scale)), options.title.c_str(),
                                     nullptr, nullptr);
    if (!handle.window) return Failure{glfw_failure("cannot create the window")};
    GLFWwindow* window = handle.window;
    glfwSetWindowSizeLimits(window, static_cast<int>(std::lround(options.min_inner_size.x * scale)),
                            static_cast<int>(std::lround(options.min_inner_size.y * scale)), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
    if (!options.icon.rgba.empty() && options.icon.width > 0 && options.icon.height > 0) {
        GLFWimage icon{options.icon.width, options.icon.height, const_cast<unsigned char*>(options.icon.rgba.data())};
        glfwSetWindowIcon(window, 1, &icon);
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(options.vsync ? 1 : 0);

    IMGUI_CHECKVERSION();
    ImGuiContext* gui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Nothing of the window is kept between runs.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Tab and the arrow keys move the keyboard focus, Space and Enter
    // activate what has it: rows and buttons answer the keyboard as a click.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;

    GlfwWindowPort port(window);
    if (!ImGui_ImplGlfw_InitForOpenGL(window, true)) {
        ImGui::DestroyContext(gui);
        return Failure{"cannot attach the GUI to the window"};
    }
    port.install_input_hooks();
    if (!ImGui_ImplOpenGL3_Init(nullptr)) {
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext(gui);
        return Failure{"cannot start the OpenGL renderer"};
    }
    set_texture_uploader(upload_rgba_texture);
    // The renderer's shaders and buffers now; the font texture is ours, made
    // once the application has installed its fonts.
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();

    {
        CreationContext context{window, gui, &port};
        std::unique_ptr<NativeApp> app = create(context);
        if (app) run_frames(window, port, *app);
        // The application goes before the GUI context and the window it drew on.
    }

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(gui);
    return ok_status();
}

}  // namespace tovik::ui
