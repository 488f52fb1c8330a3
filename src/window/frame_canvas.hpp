#pragma once
// Where the runner paints, so that a frame that changed in one rectangle
// repaints only that rectangle over a picture of the window kept from the
// frame before. Where the system copies a rectangle of the back buffer to
// the window (Mesa's GLX), the back buffer is that picture: it is not
// swapped while frames are shown that way. Elsewhere the picture is an
// OpenGL framebuffer object, copied whole to the back buffer before each
// swap (a swap leaves the back buffer's pixels undefined); it costs one
// window's pixels of memory, so it is made only once a frame could use it.

#include <optional>

#include <imgui.h>

#include "window/drawn_frame.hpp"

namespace tovik::ui {

// A rectangle of framebuffer pixels as OpenGL's scissor box takes it: x and
// y from the bottom-left corner.
struct ScissorBox {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// The pixels that `region` may touch, as a scissor box of a framebuffer of
// `fb_w` x `fb_h`, a pixel wider on every side; none when the draw data's
// coordinates are not the framebuffer's pixels (scaled or offset), where
// the toolkit's rounding of clip rectangles could not be matched exactly.
std::optional<ScissorBox> region_box(const ImDrawData& data, const DisplayRect& region, int fb_w, int fb_h);

// Narrows every command of `data` to `box`: after it, the toolkit's renderer
// sets for each command the scissor box it sets for the unchanged data,
// intersected with `box` (and skips the commands outside it), so painting
// the box over a picture of the frame before gives the pixels that painting
// the whole frame gives. Needs the draw data that `region_box` accepted.
void narrow_commands_to(ImDrawData& data, const ScissorBox& box);

class FrameCanvas {
public:
    FrameCanvas();
    ~FrameCanvas();
    FrameCanvas(const FrameCanvas&) = delete;
    FrameCanvas& operator=(const FrameCanvas&) = delete;

    // How a painted frame goes to the window: by swapping the buffers, or
    // by copying `region` of the back buffer to it.
    struct Shown {
        bool swap = true;
        ScissorBox region;
    };

    // Paints `data` for a framebuffer of `fb_w` x `fb_h`: only
    // `change.region` where it is set and the picture is current, else the
    // whole frame. With `region_presentable` (the caller can copy a
    // rectangle of the back buffer to the window), the back buffer is the
    // picture; else a framebuffer object is, copied whole to the back buffer.
    Shown paint(ImDrawData& data, int fb_w, int fb_h, const FrameChange& change, bool region_presentable);

    // How many frames were painted whole and in part (for tests and benches).
    int whole_paints() const { return whole_paints_; }
    int partial_paints() const { return partial_paints_; }

private:
    bool make_picture(int fb_w, int fb_h);
    void drop_picture();
    void clear_and_render(ImDrawData& data, int fb_w, int fb_h);
    void render_in_part(ImDrawData& data, int fb_w, int fb_h, const ScissorBox& box);

    struct Functions;
    Functions* gl_ = nullptr;  // null: no framebuffer objects here
    unsigned framebuffer_ = 0;
    unsigned texture_ = 0;
    int picture_w_ = 0;
    int picture_h_ = 0;
    bool picture_current_ = false;
    bool back_buffer_current_ = false;
    int back_w_ = 0;
    int back_h_ = 0;
    int whole_paints_ = 0;
    int partial_paints_ = 0;
};

}  // namespace tovik::ui
