#pragma once
// What the window shows: the draw data of the frame drawn last, kept as a
// hash of its buffers and as the triangles each command paints. A frame
// that hashes the same, or paints the same triangles under the same
// commands, would paint the same pixels, so the runner skips its rendering
// and buffer swap; the frame's input, polling and steps have run all the
// same. A frame that differs only in some triangles (an idle
// window whose one label counts the seconds) repaints only the rectangle
// those triangles covered before and cover now: with software OpenGL,
// painting the whole window once a second was most of an idle window's cost.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <imgui.h>

namespace tovik::ui {

// A rectangle in the draw data's display coordinates, [x0, x1) x [y0, y1).
struct DisplayRect {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};

struct FrameChange {
    bool changed = false;
    // When changed: the only place whose pixels can differ, or none when
    // the whole frame must be painted (its commands, their clip rectangles
    // or textures, or the display changed).
    std::optional<DisplayRect> region;
};

class DrawnFrame {
public:
    // How `data` differs from the frame kept; `data` becomes the kept frame
    // (the caller then paints it, whole or the region).
    FrameChange take(const ImDrawData& data);
    bool take_if_changed(const ImDrawData& data) { return take(data).changed; }
    // The next frame counts as changed everywhere whatever it holds: the
    // window's pixels were lost (exposed, resized) or a texture's pixels
    // changed under the same id.
    void forget() { kept_valid_ = false; }

private:
    // What is kept of a triangle, or of a run of neighbouring triangles in
    // a command of very many: a hash of the vertices (where the hashes
    // agree the frame counts as unchanged, as the whole frame's check does)
    // and the whole pixels they span, from which the changed region is
    // made. Sixteen bytes, not the sixty of a triangle's vertices, and at
    // most a thousand or so a command: a long table's frame has tens of
    // thousands of triangles, and two frames are kept.
    struct Triangle {
        uint64_t hash = 0;
        int16_t x0 = 0;
        int16_t y0 = 0;
        int16_t x1 = 0;
        int16_t y1 = 0;
    };
    struct Command {
        ImVec4 clip;
        ImTextureID texture = nullptr;
        ImDrawCallback callback = nullptr;
        void* callback_data = nullptr;
        uint32_t first = 0;  // into `triangles`
        uint32_t end = 0;
    };
    struct Frame {
        ImVec2 display_pos;
        ImVec2 display_size;
        ImVec2 framebuffer_scale;
        std::vector<Command> commands;
        std::vector<Triangle> triangles;
        bool malformed = false;  // an index past its list's vertices
    };

    static void read(const ImDrawData& data, Frame& into);
    std::optional<DisplayRect> region_between(const Frame& before, const Frame& now, bool& any) const;

    Frame kept_;
    uint64_t kept_hash_ = 0;
    Frame next_;
    bool kept_valid_ = false;
};

}  // namespace tovik::ui
