#include "window/drawn_frame.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tovik::ui {

namespace {

// A 64-bit hash fed eight bytes at a time. It need not resist anyone: it
// only has to tell two frames apart, and a frame that differs from the one
// before in any byte changes it.
class FrameHash {
public:
    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        word(size);
        for (; size >= 8; p += 8, size -= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            word(w);
        }
        if (size > 0) {
            uint64_t w = 0;
            std::memcpy(&w, p, size);
            word(w);
        }
    }
    // Field by field, so no padding byte of the toolkit's records takes part.
    template <typename T>
    void value(const T& v) {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);
        uint64_t w = 0;
        std::memcpy(&w, &v, sizeof v);
        word(w);
    }
    uint64_t result() const {
        uint64_t h = state_;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDULL;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ULL;
        h ^= h >> 33;
        return h;
    }

private:
    void word(uint64_t w) {
        state_ ^= w * 0x9E3779B97F4A7C15ULL;
        state_ = (state_ << 31 | state_ >> 33) * 0xBF58476D1CE4E5B9ULL;
    }
    uint64_t state_ = 0x243F6A8885A308D3ULL;
};

// Four floats and a colour, no padding between them: the buffer is hashed
// as it lies in memory.
static_assert(sizeof(ImDrawVert) == 4 * sizeof(float) + sizeof(ImU32));

uint64_t hash_of(const ImDrawData& data) {
    FrameHash h;
    h.value(data.DisplayPos.x);
    h.value(data.DisplayPos.y);
    h.value(data.DisplaySize.x);
    h.value(data.DisplaySize.y);
    h.value(data.FramebufferScale.x);
    h.value(data.FramebufferScale.y);
    h.value(data.CmdListsCount);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        h.bytes(list.VtxBuffer.Data, sizeof(ImDrawVert) * static_cast<size_t>(list.VtxBuffer.Size));
        h.bytes(list.IdxBuffer.Data, sizeof(ImDrawIdx) * static_cast<size_t>(list.IdxBuffer.Size));
        h.value(list.CmdBuffer.Size);
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            h.value(cmd.ClipRect.x);
            h.value(cmd.ClipRect.y);
            h.value(cmd.ClipRect.z);
            h.value(cmd.ClipRect.w);
            h.value(cmd.TextureId);
            h.value(cmd.VtxOffset);
            h.value(cmd.IdxOffset);
            h.value(cmd.ElemCount);
            h.value(cmd.UserCallback);
            h.value(cmd.UserCallbackData);
        }
    }
    return h.result();
}

}  // namespace

bool DrawnFrame::take_if_changed(const ImDrawData& data) {
    const uint64_t hash = hash_of(data);
    if (kept_valid_ && hash == kept_) return false;
    kept_ = hash;
    kept_valid_ = true;
    return true;
}

}  // namespace tovik::ui
