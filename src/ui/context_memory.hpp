#pragma once
// Values kept per GUI context between frames, under a fixed id, for things
// that are neither a window's nor the application record's: the logo
// texture, the chrome's remembered press, the font set. They go away with
// the context.

#include <any>

#include <imgui.h>

namespace tovik::ui {

// The slot for `id` in the current context; empty until first set.
std::any& context_memory(ImGuiID id);

// The value of type T under `id`, default-constructed on first use.
template <typename T>
T& context_value(ImGuiID id) {
    std::any& slot = context_memory(id);
    if (T* value = std::any_cast<T>(&slot)) return *value;
    slot = T{};
    return *std::any_cast<T>(&slot);
}

}  // namespace tovik::ui
