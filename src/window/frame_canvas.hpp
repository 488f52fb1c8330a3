#pragma once
// Where the runner paints, so that a frame that changed in one rectangle
// repaints only that rectangle over a picture of the window kept from the
// frame before. The picture is the back buffer, where the system copies a
// rectangle of it to the window (Mesa's GLX): it is not swapped while
// frames are shown that way. Elsewhere every frame that changed is painted
// whole and swapped, as a swap leaves the back buffer undefined.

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
    // How a painted frame goes to the window: by swapping the buffers, or
    // by copying `region` of the back buffer to it.
    struct Shown {
        bool swap = true;
        ScissorBox region;
    };

    // Paints `data` for a framebuffer of `fb_w` x `fb_h`: only
    // `change.region` where it is set, the caller can copy a rectangle of
    // the back buffer to the window (`region_presentable`) and the back
    // buffer holds the frame before; else the whole frame.
    Shown paint(ImDrawData& data, int fb_w, int fb_h, const FrameChange& change, bool region_presentable);

    // How many frames were painted whole and in part (for tests and benches).
    int whole_paints() const { return whole_paints_; }
    int partial_paints() const { return partial_paints_; }

private:
    void render(ImDrawData& data, int fb_w, int fb_h, const ScissorBox& box);

    bool back_buffer_current_ = false;
    int back_w_ = 0;
    int back_h_ = 0;
    int whole_paints_ = 0;
    int partial_paints_ = 0;
};

}  // namespace tovik::ui
