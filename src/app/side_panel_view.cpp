#include "app/side_panel_view.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/branches_view.hpp"
#include "app/recent_list.hpp"
#include "app/recent_list_view.hpp"
#include "app/side_panel.hpp"
#include "ui/fonts.hpp"
#include "app/identity_actions.hpp"

namespace tovik::ui {

namespace {

void gap(float points) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    ImGui::Dummy(ImVec2(0.0f, std::max(points - spacing, 0.0f)));
}

// A full-width selectable whose text is drawn as data, so a label holding
// "##" or "%" shows as typed.
bool selectable_text(const std::string& text, bool selected) {
    const float height = ImGui::GetTextLineHeight();
    const bool clicked = ImGui::Selectable("##item", selected, 0, ImVec2(0.0f, height));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float y = (min.y + max.y - height) * 0.5f;
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(min.x, y), ImVec2(max.x, y + height), max.x, max.x,
                              text.c_str(), text.c_str() + text.size(), nullptr);
    return clicked;
}

void workspace_tabs(App& app) {
    for (size_t i = 0; i < kWorkspaceTabLabels.size(); ++i) {
        const std::string label(kWorkspaceTabLabels[i]);
        if (ImGui::Selectable(label.c_str(), static_cast<size_t>(app.repo.selected_tab) == i)) {
            app.repo.selected_tab = static_cast<WorkspaceTab>(i);
        }
    }
}

void identity_section(App& app) {
    ImGui::TextUnformatted("选择身份");
    ImGui::SetNextItemWidth(identity_picker_width(ImGui::GetContentRegionAvail().x));
    const std::string closed = identity_picker_text(app);
    std::optional<size_t> clicked;
    // A fixed id, so the open state does not follow the shown text.
    if (ImGui::BeginCombo("##tovik-identity-picker", closed.c_str())) {
        show_identity_picker(app.identity.identity_store, app.identity.identity_profiles, clicked);
        ImGui::EndCombo();
    }
    if (clicked) activate_identity(app, *clicked);
    if (app.identity.identity_profiles.empty() && ImGui::Button("创建身份")) begin_new_identity(app);
}

}  // namespace

void show_identity_picker(const IdentityStore& store, const std::vector<IdentityProfile>& profiles,
                          std::optional<size_t>& clicked) {
    if (profiles.empty()) {
        ImGui::TextUnformatted("请先在配置中创建身份");
        return;
    }
    for (size_t i = 0; i < profiles.size(); ++i) {
        const IdentityProfile& profile = profiles[i];
        ImGui::PushID(static_cast<int>(i));
        const bool checked = store.active_id && *store.active_id == profile.id;
        if (selectable_text(profile.label, checked)) clicked = i;
        if (ImGui::IsItemHovered()) {
            ImGui::SetTooltip("%s", fmt::format("{} <{}>", profile.name, profile.email).c_str());
        }
        ImGui::PopID();
    }
}

std::vector<RectF> show_sidebar(App& app) {
    ImGui::PushFont(font_for(TextStyle::Heading));
    ImGui::TextUnformatted("WORKSPACE");
    ImGui::PopFont();
    ImGui::Separator();

    workspace_tabs(app);

    gap(12.0f);
    identity_section(app);

    show_sidebar_branches(app);

    gap(16.0f);
    RecentRequests requests;
    std::vector<RectF> labels = show_recent_section(app, requests);

    carry_out_recent_requests(app, std::move(requests), std::chrono::steady_clock::now());

    // Tested after the requests: removing the open repository shows the
    // hint in the same frame. With a repository open, its box comes here.
    if (!app.repo.snapshot) {
        gap(16.0f);
        ImGui::TextWrapped("%s", "导入仓库后，文件状态、提交历史和远程分支会显示在这里。");
    }
    return labels;
}

}  // namespace tovik::ui
