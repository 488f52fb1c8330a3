#pragma once
// What the window shows: a hash of the draw data of the frame drawn last. A
// frame whose draw data (vertices, indices, commands with their clip
// rectangles and textures, display size and scale) hashes the same would
// paint the same pixels, so the runner skips its rendering and buffer swap;
// the frame's input, polling and steps have run all the same. A hash rather
// than a copy: an idle window compares every frame, and reading the buffers
// once costs less than copying and comparing them.

#include <cstdint>

#include <imgui.h>

namespace tovik::ui {

class DrawnFrame {
public:
    // Whether `data` paints something else than the frame kept; when it does,
    // `data` becomes the kept frame (the caller then draws it).
    bool take_if_changed(const ImDrawData& data);
    // The next frame counts as changed whatever it holds: the window's pixels
    // were lost (exposed, resized) or a texture's pixels changed under the
    // same id.
    void forget() { kept_valid_ = false; }

private:
    uint64_t kept_ = 0;
    bool kept_valid_ = false;
};

}  // namespace tovik::ui
