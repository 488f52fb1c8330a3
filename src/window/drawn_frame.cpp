#include "window/drawn_frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace tovik::ui {

namespace {

// Four floats and a colour, no padding between them: the buffers are
// hashed as they lie in memory.
static_assert(sizeof(ImDrawVert) == 4 * sizeof(float) + sizeof(ImU32));

bool same_vec2(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }
bool same_vec4(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

struct Bounds {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    bool empty = true;

    void add(ImVec2 p) {
        if (empty) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
            empty = false;
            return;
        }
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    void add(const Bounds& b) {
        if (b.empty) return;
        add(ImVec2(b.x0, b.y0));
        add(ImVec2(b.x1, b.y1));
    }
    // Only what a command's clip rectangle lets through can be painted.
    Bounds clipped(const ImVec4& clip) const {
        Bounds out = *this;
        if (empty) return out;
        out.x0 = std::max(x0, clip.x);
        out.y0 = std::max(y0, clip.y);
        out.x1 = std::min(x1, clip.z);
        out.y1 = std::min(y1, clip.w);
        out.empty = !(out.x0 < out.x1 && out.y0 < out.y1);
        return out;
    }
};

// A 64-bit hash fed eight bytes at a time. It need not resist anyone: it
// only has to tell two frames apart, and a frame that differs from the one
// before in any byte changes it.
class FrameHash {
public:
    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        word(size);
        // Four lanes of 32 bytes a step: each lane's multiplies wait only for
        // that lane's, so a frame's buffers hash at several words a cycle.
        if (size >= 32) {
            uint64_t lanes[4] = {state_, state_ ^ 1, state_ ^ 2, state_ ^ 3};
            for (; size >= 32; p += 32, size -= 32) {
                for (uint64_t& lane : lanes) {
                    uint64_t w;
                    std::memcpy(&w, p + 8 * (&lane - lanes), 8);
                    lane = mix(lane, w);
                }
            }
            for (uint64_t lane : lanes) word(lane);
        }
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
    static uint64_t mix(uint64_t state, uint64_t w) {
        state ^= w * 0x9E3779B97F4A7C15ULL;
        return (state << 31 | state >> 33) * 0xBF58476D1CE4E5B9ULL;
    }
    void word(uint64_t w) { state_ = mix(state_, w); }
    uint64_t state_ = 0x243F6A8885A308D3ULL;
};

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

template <typename Triangle>
bool same_triangle(const Triangle& a, const Triangle& b) {
    return a.hash == b.hash && a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// The most records kept of one command.
constexpr size_t kMaxRecords = 1024;

int16_t to_pixel(float v, bool up) {
    const float r = up ? std::ceil(v) : std::floor(v);
    if (!(r > -32768.0f)) return -32768;  // NaN too
    if (r > 32767.0f) return 32767;
    return static_cast<int16_t>(r);
}

}  // namespace

void DrawnFrame::read(const ImDrawData& data, Frame& into) {
    into.display_pos = data.DisplayPos;
    into.display_size = data.DisplaySize;
    into.framebuffer_scale = data.FramebufferScale;
    into.commands.clear();
    into.triangles.clear();
    into.malformed = false;
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        const auto vertices = static_cast<size_t>(list.VtxBuffer.Size);
        const auto indices = static_cast<size_t>(list.IdxBuffer.Size);
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            Command command;
            command.clip = cmd.ClipRect;
            command.texture = cmd.TextureId;
            command.callback = cmd.UserCallback;
            command.callback_data = cmd.UserCallbackData;
            command.first = static_cast<uint32_t>(into.triangles.size());
            if (!cmd.UserCallback) {
                const size_t first_index = cmd.IdxOffset;
                const size_t count = size_t{cmd.ElemCount} / 3 * 3;
                if (first_index > indices || count > indices - first_index) {
                    into.malformed = true;
                } else {
                    const ImDrawIdx* index = list.IdxBuffer.Data + first_index;
                    // A command of many triangles (a long table's rows) is
                    // kept as runs of neighbouring triangles, so what is kept
                    // stays small: a change there repaints its whole run.
                    const size_t triangles = count / 3;
                    const size_t per_record = std::max<size_t>(1, (triangles + kMaxRecords - 1) / kMaxRecords);
                    for (size_t t = 0; t < triangles; t += per_record) {
                        const size_t end = std::min(triangles, t + per_record);
                        FrameHash h;
                        bool first = true;
                        ImVec2 lo(0.0f, 0.0f);
                        ImVec2 hi(0.0f, 0.0f);
                        for (size_t k = t * 3; k < end * 3; ++k) {
                            const size_t v = size_t{index[k]} + cmd.VtxOffset;
                            if (v >= vertices) {
                                into.malformed = true;
                                continue;
                            }
                            const ImDrawVert& vertex = list.VtxBuffer.Data[v];
                            h.bytes(&vertex, sizeof vertex);
                            if (first) {
                                lo = hi = vertex.pos;
                                first = false;
                            } else {
                                lo = ImVec2(std::min(lo.x, vertex.pos.x), std::min(lo.y, vertex.pos.y));
                                hi = ImVec2(std::max(hi.x, vertex.pos.x), std::max(hi.y, vertex.pos.y));
                            }
                        }
                        into.triangles.push_back(Triangle{h.result(), to_pixel(lo.x, false), to_pixel(lo.y, false),
                                                          to_pixel(hi.x, true), to_pixel(hi.y, true)});
                    }
                }
            }
            command.end = static_cast<uint32_t>(into.triangles.size());
            into.commands.push_back(command);
        }
    }
}

// Null when the whole frame must be painted; `any` says whether anything
// differs at all.
std::optional<DisplayRect> DrawnFrame::region_between(const Frame& before, const Frame& now, bool& any) const {
    any = true;
    if (before.malformed || now.malformed) return std::nullopt;
    if (!same_vec2(before.display_pos, now.display_pos) || !same_vec2(before.display_size, now.display_size) ||
        !same_vec2(before.framebuffer_scale, now.framebuffer_scale) || before.commands.size() != now.commands.size())
        return std::nullopt;
    Bounds changed;
    bool differs = false;
    for (size_t i = 0; i < now.commands.size(); ++i) {
        const Command& a = before.commands[i];
        const Command& b = now.commands[i];
        if (!same_vec4(a.clip, b.clip) || a.texture != b.texture || a.callback != b.callback ||
            a.callback_data != b.callback_data)
            return std::nullopt;
        const Triangle* old_first = before.triangles.data() + a.first;
        const Triangle* new_first = now.triangles.data() + b.first;
        const size_t old_count = a.end - a.first;
        const size_t new_count = b.end - b.first;
        // What lies between the common start and the common end is all that
        // can paint differently: the triangles around it are the same and
        // paint in the same order.
        size_t prefix = 0;
        const size_t shorter = std::min(old_count, new_count);
        while (prefix < shorter && same_triangle(old_first[prefix], new_first[prefix])) ++prefix;
        if (prefix == old_count && prefix == new_count) continue;
        size_t suffix = 0;
        while (suffix < shorter - prefix &&
               same_triangle(old_first[old_count - 1 - suffix], new_first[new_count - 1 - suffix]))
            ++suffix;
        differs = true;
        // A callback command paints what it likes.
        if (b.callback) return std::nullopt;
        Bounds command_bounds;
        const auto add = [&command_bounds](const Triangle& t) {
            command_bounds.add(ImVec2(t.x0, t.y0));
            command_bounds.add(ImVec2(t.x1, t.y1));
        };
        for (size_t k = prefix; k < old_count - suffix; ++k) add(old_first[k]);
        for (size_t k = prefix; k < new_count - suffix; ++k) add(new_first[k]);
        changed.add(command_bounds.clipped(b.clip));
    }
    any = differs && !changed.empty;
    if (!any) return DisplayRect{};
    return DisplayRect{changed.x0, changed.y0, changed.x1, changed.y1};
}

FrameChange DrawnFrame::take(const ImDrawData& data) {
    // Reading the buffers once into a hash is the cheap check every idle
    // frame makes; only a frame that hashes differently is taken apart
    // into triangles to find where it changed.
    const uint64_t hash = hash_of(data);
    if (kept_valid_ && hash == kept_hash_) return FrameChange{};
    kept_hash_ = hash;
    read(data, next_);
    FrameChange change;
    if (!kept_valid_) {
        change.changed = true;
    } else {
        bool any = false;
        std::optional<DisplayRect> region = region_between(kept_, next_, any);
        change.changed = any;
        if (any) change.region = region;
    }
    std::swap(kept_, next_);
    kept_valid_ = true;
    return change;
}

}  // namespace tovik::ui
