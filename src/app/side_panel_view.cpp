/*
 * Draws the side panel on each frame: the title, the workspace tab selectors, the identity picker,
 * the branch lists, the recent repositories, and then either a hint or the open repository's box.
 * Clicks in the recent list are gathered into RecentRequests while drawing and carried out right
 * after the section. The repository box offers to bind an origin when the snapshot has no remote
 * at all. Otherwise it shows the active identity's binding status, then verify or bind-as-public
 * buttons when the repository is not yet bound to that identity.
 */
#include "app/side_panel_view.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/binding_panel.hpp"
#include "app/branches_view.hpp"
#include "app/identity_actions.hpp"
#include "app/recent_list.hpp"
#include "app/recent_list_view.hpp"
#include "app/side_panel.hpp"
#include "settings/repo_bindings.hpp"
#include "ui/elided_text.hpp"
#include "ui/fonts.hpp"
#include "ui/layout.hpp"
#include "ui/palette.hpp"

namespace tovik::ui {

namespace {

// A full-width selectable whose text is drawn as data, so a label holding
// "##" or "%" shows as typed.
bool selectable_text(const std::string& text, bool selected) {
    // The selectable uses the fixed ID "##item", so its ID does not depend on the text. The text
    // is then drawn one line high, vertically centred, and cut with an ellipsis at the item's
    // right edge.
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
    // The tab's index in kWorkspaceTabLabels is cast directly to WorkspaceTab, so the two must
    // stay numbered alike.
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
    // The picker only records the clicked index; activation happens after EndCombo closes the
    // popup.
    std::optional<size_t> clicked;
    // A fixed id, so the open state does not follow the shown text.
    if (begin_text_combo("##tovik-identity-picker", closed)) {
        show_identity_picker(app.identity.identity_store, app.identity.identity_profiles, clicked);
        ImGui::EndCombo();
    }
    if (clicked) activate_identity(app, *clicked);
    if (app.identity.identity_profiles.empty() && ImGui::Button("创建身份")) begin_new_identity(app);
}

void hover_text(const std::string& text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text.c_str());
}

// What the active identity can do with the open repository, and the next
// step: binding a remote, or binding the repository to the identity.
void current_repository_box(App& app) {
    const std::shared_ptr<const RepoSnapshot> snapshot = app.repo.snapshot;
    if (!snapshot) return;
    // The repository counts as having no remote only when it has no origin URL, no upstream and no
    // remote branch object IDs.
    const bool no_remote = !snapshot->origin_url && !snapshot->upstream && snapshot->remote_branch_oids.empty();
    if (no_remote && !app.repo.repo_path.empty()) {
        gap(8.0f);
        ImGui::TextWrapped("%s", "当前仓库尚未绑定远程仓库。");
        // Disabled while an operation is busy or while add_origin_url is already set, since the
        // empty string assigned below marks the prompt as started.
        const bool enabled = !app.op.busy && !app.sync.add_origin_url;
        ImGui::BeginDisabled(!enabled);
        const bool clicked = ImGui::Button("绑定远程并推送…");
        ImGui::EndDisabled();
        hover_text("填写远程地址后绑定为 origin；HTTPS 地址使用当前身份保存的令牌推送");
        // The conditions are checked again at click time, against the current snapshot.
        if (clicked && !app.op.busy && !app.sync.add_origin_url && app.repo.snapshot &&
            !app.repo.snapshot->origin_url && !app.repo.snapshot->upstream &&
            app.repo.snapshot->remote_branch_oids.empty()) {
            app.sync.add_origin_url = std::string();
        }
        ImGui::TextDisabled("%s", "绑定后可直接使用当前身份推送。");
        return;
    }
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    if (!active || app.repo.repo_path.empty()) return;
    const auto [label, hover] = recent_item_binding_texts(app, app.repo.repo_path);
    // The red warning appears for every label other than token access or public.
    if (label != kTokenAccessLabel && label != kPublicStatusLabel) {
        gap(8.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(rgb(175, 65, 35)));
        ImGui::TextWrapped("%s", fmt::format("当前仓库：{}", label).c_str());
        ImGui::PopStyleColor();
        hover_text(hover);
        ImGui::TextWrapped("%s", "此仓库仅在“全部仓库”中显示。");
    }
    // Nothing more is shown when the repository is already bound to the active identity.
    if (bound_to_identity(app, app.repo.repo_path, active->id)) return;
    std::string owner = "未绑定";
    // The owner is the label of the bound identity. It stays "未绑定" when there is no binding or
    // when no profile has the binding's id.
    if (const std::optional<size_t> index = binding_of(app, app.repo.repo_path)) {
        const std::string& id = app.settings.binding_store.bindings[*index].identity_id;
        for (const IdentityProfile& profile : app.identity.identity_profiles) {
            if (profile.id == id) owner = profile.label;
        }
    }
    gap(8.0f);
    ImGui::TextWrapped("%s", fmt::format("当前仓库归属：{}", owner).c_str());
    const bool checking = app.identity.identity_check_task.has_value();
    ImGui::BeginDisabled(checking);
    const bool verify = ImGui::Button("验证并关联当前身份");
    ImGui::EndDisabled();
    hover_text("立即验证当前身份能否读取远程；公开仓库会自动改用匿名访问验证，不需要令牌；私密仓库才使用当前身份的认证");
    // Returns right after starting verification, so the public-binding button is not drawn in the
    // same frame.
    if (verify && !checking) {
        verify_and_bind_current_repository(app);
        return;
    }
    if (checking) {
        ImGui::TextDisabled("%s", "正在验证远程访问…");
        return;
    }
    // The public binding is disabled while busy and is stamped with the current steady-clock time.
    ImGui::BeginDisabled(app.op.busy);
    const bool as_public = ImGui::SmallButton("仅关联为公开仓库");
    ImGui::EndDisabled();
    hover_text("不验证令牌，直接把此仓库关联到当前身份并标记为公开仓库；公开项目可直接拉取，推送仍需有写入权限的账号");
    if (as_public && !app.op.busy) bind_open_repository_as_public(app, std::chrono::steady_clock::now());
}

}  // namespace

void show_identity_picker(const IdentityStore& store, const std::vector<IdentityProfile>& profiles,
                          std::optional<size_t>& clicked) {
    // An empty list shows a prompt instead of items, and `clicked` is left unchanged.
    if (profiles.empty()) {
        ImGui::TextUnformatted("请先在配置中创建身份");
        return;
    }
    for (size_t i = 0; i < profiles.size(); ++i) {
        const IdentityProfile& profile = profiles[i];
        ImGui::PushID(static_cast<int>(i));
        // An item is checked only when an identity is active and its id equals this profile's id;
        // the tooltip shows the name and email.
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

    // Requests are carried out before the snapshot test below, with the current steady-clock time.
    carry_out_recent_requests(app, std::move(requests), std::chrono::steady_clock::now());

    // Tested after the requests: removing the open repository shows the
    // hint in the same frame. With a repository open, its box comes here.
    if (!app.repo.snapshot) {
        gap(16.0f);
        ImGui::TextWrapped("%s", "导入仓库后，文件状态、提交历史和远程分支会显示在这里。");
    } else {
        current_repository_box(app);
    }
    // The label rectangles collected by show_recent_section.
    return labels;
}

}  // namespace tovik::ui
