#include "window/drawn_frame.hpp"

#include <cstring>
#include <type_traits>

namespace tovik::ui {

namespace {

// Field by field, so no padding byte of the toolkit's records takes part.
template <typename T>
void put(std::vector<unsigned char>& out, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

void put_bytes(std::vector<unsigned char>& out, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    out.insert(out.end(), p, p + size);
}

void put_vertices(std::vector<unsigned char>& out, const ImVector<ImDrawVert>& vertices) {
    put(out, vertices.Size);
    for (const ImDrawVert& v : vertices) {
        put(out, v.pos.x);
        put(out, v.pos.y);
        put(out, v.uv.x);
        put(out, v.uv.y);
        put(out, v.col);
    }
}

void serialise(const ImDrawData& data, std::vector<unsigned char>& out) {
    out.clear();
    put(out, data.DisplayPos.x);
    put(out, data.DisplayPos.y);
    put(out, data.DisplaySize.x);
    put(out, data.DisplaySize.y);
    put(out, data.FramebufferScale.x);
    put(out, data.FramebufferScale.y);
    put(out, data.CmdListsCount);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        put_vertices(out, list.VtxBuffer);
        put(out, list.IdxBuffer.Size);
        put_bytes(out, list.IdxBuffer.Data, sizeof(ImDrawIdx) * static_cast<size_t>(list.IdxBuffer.Size));
        put(out, list.CmdBuffer.Size);
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            put(out, cmd.ClipRect.x);
            put(out, cmd.ClipRect.y);
            put(out, cmd.ClipRect.z);
            put(out, cmd.ClipRect.w);
            put(out, cmd.TextureId);
            put(out, cmd.VtxOffset);
            put(out, cmd.IdxOffset);
            put(out, cmd.ElemCount);
            put(out, cmd.UserCallback);
            put(out, cmd.UserCallbackData);
        }
    }
}

}  // namespace

bool DrawnFrame::take_if_changed(const ImDrawData& data) {
    serialise(data, scratch_);
    if (kept_valid_ && scratch_.size() == kept_.size() &&
        std::memcmp(scratch_.data(), kept_.data(), kept_.size()) == 0) {
        return false;
    }
    kept_.swap(scratch_);
    kept_valid_ = true;
    return true;
}

}  // namespace tovik::ui
