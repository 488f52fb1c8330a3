/*
 * Draws the bind-remote dialog with Dear ImGui: a heading, the repository path, an address field
 * edited in place, notes on the active identity and a missing commit, and three buttons. The
 * buttons' enabled states come from bind_remote_button_states. The caller's action is set only
 * when an enabled button is clicked, so the host reads both the address and the action after the
 * frame.
 */
#include "sync/bind_remote_view.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_stdlib.h>
#include <fmt/format.h>

#include "ui/fonts.hpp"
#include "ui/layout.hpp"
#include "ui/palette.hpp"

namespace tovik::ui {

namespace {

constexpr float kSeparatorSpacing = 6.0f;

void separator(float width) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, kSeparatorSpacing));
    // Flooring the strip's midpoint and adding 0.5 puts the 1-pixel line on a pixel centre,
    // halfway down the reserved 6-pixel strip, so it draws sharp.
    const float y = std::floor(p.y + kSeparatorSpacing * 0.5f) + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, y), ImVec2(p.x + width, y), ImGui::GetColorU32(ImGuiCol_Separator),
                                        1.0f);
}

void warning(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, kSyncWarningRed);
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

bool button(const char* label, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label);
    ImGui::EndDisabled();
    // The click is combined with `enabled`, so a disabled button never reports a press.
    return clicked && enabled;
}

}  // namespace

void bind_remote_buttons(BindRemoteAction& action, const std::string& address, bool has_commit,
                         const std::optional<std::string>& identity_label) {
    const BindRemoteButtonStates states = bind_remote_button_states(address, has_commit, identity_label.has_value());
    if (button("取消", true)) action = BindRemoteAction::Cancel;
    ImGui::SameLine();
    if (button("仅绑定", states.bind_only)) action = BindRemoteAction::BindOnly;
    ImGui::SameLine();
    if (button("绑定并推送", states.bind_and_push)) action = BindRemoteAction::BindAndPush;
}

void bind_remote_dialog(const BindRemoteDialogItems& items, std::string& address, BindRemoteAction& action) {
    // The width is the screen width minus a 48-pixel margin, clamped to 320 to 560. An 800-wide
    // screen gives 560, a 500-wide one 452, and a 300-wide one 320.
    const float width = std::clamp(chrome_screen_rect().width() - 48.0f, 320.0f, 560.0f);
    // This zero-height dummy widens the window to the full width before any wrapped text is laid
    // out.
    ImGui::Dummy(ImVec2(width, 0.0f));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushFont(font_for(TextStyle::Heading));
    ImGui::TextUnformatted("绑定远程仓库");
    ImGui::PopFont();
    separator(width);
    ImGui::TextWrapped("%s", fmt::format("本地仓库：{}", items.repo_path).c_str());
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputTextWithHint("##origin-address", "https://gitee.com/用户名/仓库.git", &address);
    if (!items.identity_label) {
        warning("尚未启用身份。使用当前身份推送前，请先在左侧选择身份。");
    } else {
        ImGui::TextWrapped("%s", fmt::format("HTTPS 推送将使用当前身份“{}”保存的令牌；SSH 地址使用系统 SSH 凭据。",
                                             *items.identity_label)
                                     .c_str());
    }
    if (!items.has_commit) warning("当前仓库还没有提交。可以仅绑定远程，提交文件后再推送。");
    ImGui::PopTextWrapPos();
    separator(width);
    bind_remote_buttons(action, address, items.has_commit, items.identity_label);
}

}  // namespace tovik::ui
