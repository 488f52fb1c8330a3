/*
 * Keeps a map of slots for each GUI context, keyed by its address; a context's first lookup adds a
 * shutdown hook that erases its map.
 */
#include "ui/context_memory.hpp"

#include <unordered_map>

#include <imgui_internal.h>

namespace tovik::ui {

namespace {

using Slots = std::unordered_map<ImGuiID, std::any>;

// A function-local static, built on first use rather than at program start.
std::unordered_map<ImGuiContext*, Slots>& all_contexts() {
    static std::unordered_map<ImGuiContext*, Slots> contexts;
    return contexts;
}

void forget_context(ImGuiContext* ctx, ImGuiContextHook*) { all_contexts().erase(ctx); }

}  // namespace

std::any& context_memory(ImGuiID id) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    IM_ASSERT(ctx != nullptr);
    auto& contexts = all_contexts();
    auto it = contexts.find(ctx);
    if (it == contexts.end()) {
        // A later context may reuse this address; its slots must start empty.
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = forget_context;
        ImGui::AddContextHook(ctx, &hook);
        it = contexts.emplace(ctx, Slots{}).first;
    }
    // An unseen id gets a new, empty slot here.
    return it->second[id];
}

}  // namespace tovik::ui
