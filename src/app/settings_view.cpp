/*
 * Draws the configuration tab with Dear ImGui on every frame: the active identity's line, the
 * framed binding panel, and the identity form with its saved identities, authentication entry
 * table, input grid, scope editor and action buttons. The drawing code only reads App state and
 * calls the action functions. Clicks made inside the entry table are collected first and applied
 * after the table is closed, so the entry vector never changes while it is being walked. Before
 * drawing, show_configuration_body reads the form's remote when a snapshot exists and none has
 * been read yet, and fills the form from the active identity when editor_form_filled is false.
 */
#include "app/settings_view.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/binding_panel.hpp"
#include "app/identity_actions.hpp"
#include "app/identity_editor_actions.hpp"
#include "identity/auth_urls.hpp"
#include "settings/identity_editor.hpp"
#include "ui/elided_text.hpp"
#include "ui/fonts.hpp"
#include "ui/palette.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// Colours for the error, success, hint and warning texts and for ordinary filled buttons;
// kFieldWidth is the width of every input in the form's two-column grid.
constexpr ImU32 kErrorRed = ui::rgb(175, 65, 35);
constexpr ImU32 kPanelGreen = ui::rgb(35, 125, 65);
constexpr ImU32 kHintGrey = ui::rgb(110, 110, 110);
constexpr ImU32 kWarning = ui::rgb(178, 100, 29);
constexpr ImU32 kNormalButton = ui::rgb(38, 111, 202);
constexpr float kFieldWidth = 400.0f;

// Pops the font right after the text, so the text that follows is drawn in the font that was
// current before.
void heading(const char* text) {
    ImGui::PushFont(ui::font_for(ui::TextStyle::Heading));
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
}

// The text goes in as a "%s" argument, so a '%' in user data shows as typed; it wraps at the
// current wrap position.
void coloured_wrapped(ImU32 colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(colour));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

// AllowWhenDisabled lets the tooltip appear on a button drawn between BeginDisabled and
// EndDisabled, which is how most of the buttons here explain why they are greyed out.
void hover(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// The hover colour is each channel times 1.12, capped at 1, and the pressed colour is each channel
// times 0.85; alpha is kept. For example, a channel of 0.8 becomes 0.896 on hover and 0.68 when
// pressed. The function returns clicked && enabled, so the result is false whenever enabled is
// false.
bool filled_button(const char* label, ImU32 fill, bool enabled = true) {
    const ImVec4 base = ImGui::ColorConvertU32ToFloat4(fill);
    const ImVec4 hovered(std::min(base.x * 1.12f, 1.0f), std::min(base.y * 1.12f, 1.0f), std::min(base.z * 1.12f, 1.0f),
                         base.w);
    ImGui::BeginDisabled(!enabled);
    ImGui::PushStyleColor(ImGuiCol_Button, base);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hovered);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(base.x * 0.85f, base.y * 0.85f, base.z * 0.85f, base.w));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::kWhite));
    const bool clicked = ImGui::Button(label);
    // Pops all four colours pushed above; this count must match the number of pushes.
    ImGui::PopStyleColor(4);
    ImGui::EndDisabled();
    return clicked && enabled;
}

// A turning arc one text line high, taking that room in the row.
void spinner() {
    // Dummy reserves a square one line high. The arc starts at 6 radians per second of ImGui time
    // and spans 1.5π, a three-quarter circle. Its radius is half the line minus 1.5, so the
    // 1.5-wide stroke stays inside the reserved square.
    const float size = ImGui::GetTextLineHeight();
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 c(top_left.x + size * 0.5f, top_left.y + size * 0.5f);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PathArcTo(c, size * 0.5f - 1.5f, start, start + IM_PI * 1.5f, 24);
    list->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 1.5f);
}

// One line of the binding panel.
void panel_line(const PanelLine& line) {
    // Strong lines use both the heading font and the strong colour; Weak, Error and Success lines
    // only change the colour; Normal lines use the default style.
    switch (line.tone) {
        case PanelTone::Strong:
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::kStrongText));
            ImGui::PushFont(ui::font_for(ui::TextStyle::Heading));
            ImGui::TextWrapped("%s", line.text.c_str());
            ImGui::PopFont();
            ImGui::PopStyleColor();
            break;
        case PanelTone::Weak: coloured_wrapped(kHintGrey, line.text); break;
        case PanelTone::Error: coloured_wrapped(kErrorRed, line.text); break;
        case PanelTone::Success: coloured_wrapped(kPanelGreen, line.text); break;
        case PanelTone::Normal: ImGui::TextWrapped("%s", line.text.c_str()); break;
    }
}

void show_binding_check_status() {
    spinner();
    ImGui::SameLine();
    ImGui::TextUnformatted("正在验证当前身份能否读取仓库远程…");
}

// The row shows a fixed failure sentence. The detailed message reaches the status line only when
// "查看原因" is clicked.
void show_binding_check_failure(const std::string& message, ImU32 colour, App& app) {
    coloured_wrapped(colour, "远程验证失败，请检查当前身份的认证或网络连接。");
    if (ImGui::SmallButton("查看原因")) set_status(app, message);
}

// Rows are drawn in a fixed order: the model's lines, then the spinner row, then the failure row,
// then the edit button. The 7-pixel vertical spacing is popped at the end, so it applies only to
// the panel.
void show_binding_panel_body(App& app) {
    const BindingPanelModel model = binding_panel_model(app);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 7.0f));
    for (const PanelLine& line : model.lines) panel_line(line);
    if (model.checking) show_binding_check_status();
    if (model.failure) show_binding_check_failure(*model.failure, kErrorRed, app);
    if (model.edit_button && ImGui::Button("编辑当前身份")) open_repo_saved_auth(app);
    ImGui::PopStyleVar();
}

// ---- Identity list ----

void show_active_identity_line(App& app) {
    // With no active profile, a fixed placeholder replaces the label, name and email.
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    const std::string text = active ? fmt::format("当前启用：{} · {} <{}>", active->label, active->name, active->email)
                                    : std::string("尚未启用提交身份");
    // The identity's texts are the user's: cut to the room the button leaves.
    ImGui::AlignTextToFramePadding();
    // The text gets the available width minus the button's width, so "新建身份" stays on the same row.
    ui::elided_text(text, ImGui::GetContentRegionAvail().x - ui::buttons_width({"新建身份"}));
    ImGui::SameLine();
    // A null profile loads an empty form for a new identity.
    if (filled_button("新建身份", kNormalButton)) load_profile_into_form(app, nullptr);
}

void identity_list_rows(App& app, const IdentityProfile& profile, size_t index) {
    // active_id is compared as an optional, so this is false when no identity is active.
    const bool active = app.identity.identity_store.active_id == profile.id;
    // The reserved width is measured with the label this row actually shows ("已启用" or "启用").
    const float buttons = ui::buttons_width({active ? "已启用" : "启用", "编辑", "删除身份"});
    ImGui::AlignTextToFramePadding();
    ui::elided_text(fmt::format("{} · {} <{}>", profile.label, profile.name, profile.email),
                    ImGui::GetContentRegionAvail().x - buttons);
    ImGui::SameLine();
    if (active) {
        ImGui::BeginDisabled();
        ImGui::Button("已启用");
        ImGui::EndDisabled();
    } else if (ImGui::Button("启用")) {
        activate_identity(app, index);
    }
    ImGui::SameLine();
    if (ImGui::Button("编辑")) {
        // The form receives a pointer to a local copy rather than to a list element.
        const IdentityProfile copy = profile;
        load_profile_into_form(app, &copy);
    }
    ImGui::SameLine();
    if (filled_button("删除身份", ui::kDangerColour)) delete_identity_profile(app, index);
    hover("删除本地身份与令牌，并解除其仓库绑定；不改动仓库文件或已有提交");
}

void show_identity_list(App& app) {
    // The loop walks a copy of the profiles, so activating or deleting an identity during the loop
    // does not invalidate it. The index passed to each action is the index in the list as it was
    // at the start of the frame.
    const std::vector<IdentityProfile> profiles = app.identity.identity_profiles;
    for (size_t i = 0; i < profiles.size(); ++i) {
        // PushID(i) keeps the buttons unique, since every row uses the same labels.
        ImGui::PushID(static_cast<int>(i));
        identity_list_rows(app, profiles[i], i);
        ImGui::PopID();
    }
}

// ---- The form ----

struct TableActions {
    // Indexes clicked during the table pass. The caller applies them after EndChild, and remove
    // takes precedence over select.
    std::optional<size_t> select;
    std::optional<size_t> remove;
};

// The table fills five columns: a header row, then for each form entry its scope kind, its
// selectable address, its login, its state and a remove button. Each NextColumn moves to the next
// cell.
void show_auth_entry_table(const App& app, const std::vector<AuthEntry>& saved, const std::optional<std::string>& remote,
                           TableActions& actions) {
    const App::Settings& s = app.settings;
    for (const char* title : {"范围", "HTTPS 地址", "登录名", "状态", "操作"}) {
        ImGui::TextUnformatted(title);
        ImGui::NextColumn();
    }
    for (size_t i = 0; i < s.editor_auth_entries.size(); ++i) {
        const AuthEntry& entry = s.editor_auth_entries[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::TextUnformatted(is_site_scope_url(entry.url) ? "站点共享" : "单仓库");
        ImGui::NextColumn();
        const bool selected = s.selected_entry == i;
        if (ui::text_selectable("##address", entry.url, selected)) actions.select = i;
        hover("选择此条认证进行编辑");
        ImGui::NextColumn();
        ImGui::TextUnformatted(entry.username.c_str());
        ImGui::NextColumn();
        std::string state;
        if (selected && (trim(s.auth_url_input) != entry.url || trim(s.auth_username_input) != entry.username)) {
            state = "编辑中";
        } else if (std::any_of(saved.begin(), saved.end(),
                               [&](const AuthEntry& e) { return is_same_auth_entry(e, entry); })) {
            state = "已保存";
        } else {
            state = "待保存";
        }
        // When the remote was read and this entry's URL covers it, the state gets the "适用当前仓库"
        // suffix.
        if (remote && auth_url_covers_or_false(entry.url, *remote)) state = fmt::format("{} · 适用当前仓库", state);
        ImGui::TextUnformatted(state.c_str());
        ImGui::NextColumn();
        if (filled_button("移除", kNormalButton)) actions.remove = i;
        hover("从此身份移除这一条；保存身份后清理对应令牌");
        ImGui::NextColumn();
        ImGui::PopID();
    }
}

// The label goes in column 0 and the input in column 1. `edited` is overwritten on every call, so
// each check of it must come right after the field it belongs to.
void labelled_field(const char* label, const char* id, const char* hint, std::string& value, bool& edited,
                    ImGuiInputTextFlags flags = 0) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::NextColumn();
    ImGui::SetNextItemWidth(kFieldWidth);
    edited = ImGui::InputTextWithHint(id, hint, &value, flags);
    ImGui::NextColumn();
}

void show_identity_fields(App& app) {
    App::Settings& s = app.settings;
    bool edited = false;
    labelled_field("身份备注（仅用于区分）", "##label", "例如：工作 / 个人", s.label_input, edited);
    labelled_field("提交姓名", "##name", "", s.name_input, edited);
    labelled_field("提交邮箱", "##email", "", s.email_input, edited);
    labelled_field("当前认证 HTTPS 地址", "##auth-url", "仓库或站点地址，例如 https://gitee.com/用户/仓库.git",
                   s.auth_url_input, edited);
    // This notice refers only to the URL field, because the next call resets `edited`.
    if (edited) s.settings_notice = "认证地址尚未保存；更换地址会新增仓库认证。";
    // Uses this frame's URL input, already edited above, so the login field's label and hint
    // switch as soon as a Gitee address is typed.
    const bool gitee = lies_on_gitee(trim(s.auth_url_input));
    labelled_field(gitee ? "Gitee 登录名（个人空间地址）" : "当前认证用户名", "##auth-user",
                   gitee ? "令牌所属账号的个人空间地址（login），不是昵称或仓库所有者" : "Git 平台登录用户名，不是提交姓名",
                   s.auth_username_input, edited);
    if (edited) s.settings_notice = "认证用户名尚未保存；复用令牌需要提交姓名、邮箱、认证登录名及站点一致。";
    labelled_field("当前认证访问令牌", "##token", "留空使用上次保存令牌", s.token_input, edited,
                   ImGuiInputTextFlags_Password);
    // Clearing the token field sets no notice, so the previous notice stays.
    if (edited && !s.token_input.empty()) s.settings_notice = "新令牌尚未保存。";
}

void show_identity_actions(App& app) {
    // Both save buttons are disabled while an identity check task exists.
    const bool idle = !app.identity.identity_check_task;
    if (filled_button("保存身份", kNormalButton, idle)) save_identity(app, false);
    ImGui::SameLine();
    if (filled_button("保存并启用", kNormalButton, idle)) save_identity(app, true);
    ImGui::SameLine();
    // Deleting the token is allowed only when no new token is typed and the selected entry is a
    // saved one; the hover tells the user to clear the typed token first.
    const bool deletable = idle && app.settings.token_input.empty() && saved_selected_entry(app).has_value();
    if (filled_button("删除当前认证令牌", kNormalButton, deletable)) delete_selected_entry_token(app);
    hover("先清空尚未保存的新令牌，再删除当前已保存令牌");
}

void show_auth_scope_editor(const std::string& remote, App& app) {
    ImGui::TextWrapped("%s", fmt::format("当前仓库用于验证的远程地址：{}", remote).c_str());
    if (ImGui::Button("使用当前仓库地址")) use_current_repository_address(app, remote);
    hover("如尚无匹配认证，会新增一条，不会覆盖其他仓库认证");
    // The shared Gitee scope button appears only when the remote is on Gitee and the URL input is
    // not already the site-root scope.
    if (lies_on_gitee(remote) && !is_same_scope(trim(app.settings.auth_url_input), kGiteeSiteRoot)) {
        ImGui::SameLine();
        if (ImGui::Button("此身份的 Gitee 仓库共用认证")) use_gitee_site_scope(app, remote);
        hover(fmt::format("明确选择后，将认证作用范围设为 {}；当前仓库的单独认证会被替换，已有令牌可沿用", kGiteeHost).c_str());
    }
}

void show_verify_button(App& app) {
    // While a check runs, the button shows "正在验证远程…" with a spinner beside it. When the button is
    // disabled and no check runs, a grey hint explains why instead.
    const bool running = app.identity.identity_check_task.has_value();
    const bool enabled = verify_button_enabled(app);
    if (filled_button(running ? "正在验证远程…" : "保存并验证关联当前仓库", kNormalButton, enabled)) {
        save_and_verify_current_repository(app);
    }
    hover("保存并启用此身份，然后用令牌检测当前仓库远程并关联");
    if (running) {
        ImGui::SameLine();
        spinner();
    } else if (!enabled) {
        coloured_wrapped(kHintGrey, "请先编辑当前启用的身份；新身份可直接关联尚未绑定的仓库。");
    }
}

void show_identity_form(App& app) {
    App::Settings& s = app.settings;
    // "###" makes the header's ID ignore the count in its title, so its open state survives adding
    // or removing identities.
    const std::string saved_title = fmt::format("已保存身份（{}）###saved-identities", app.identity.identity_profiles.size());
    if (ImGui::CollapsingHeader(saved_title.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) show_identity_list(app);

    heading(s.editing_id ? "编辑身份" : "新建身份");

    std::optional<std::string> remote;
    // form_remote has three states: empty means not read yet, an error means the read failed, and
    // a value means the read succeeded. `remote` is set only in the last case.
    if (s.form_remote && *s.form_remote) remote = **s.form_remote;
    const std::string entries_title = fmt::format("已添加的认证地址（{}）###auth-entries", s.editor_auth_entries.size());
    TableActions actions;
    if (ImGui::CollapsingHeader(entries_title.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
        std::vector<AuthEntry> saved;
        // The saved entries come from the stored profile whose id is being edited. A new identity
        // has none, so each of its rows is "已保存" only when selected-and-unchanged rules do not
        // apply, otherwise "待保存".
        if (s.editing_id) {
            for (const IdentityProfile& profile : app.identity.identity_profiles) {
                if (profile.id == *s.editing_id) saved = effective_auth_entries(profile);
            }
        }
        // Height is the row count including the header times (frame height + 8), plus 12, capped
        // at 220. For example, 3 entries with a frame height of 20 give 4 × 28 + 12 = 124.
        const float rows = static_cast<float>(s.editor_auth_entries.size() + 1);
        const float height = std::min(rows * (ImGui::GetFrameHeight() + 8.0f) + 12.0f, 220.0f);
        ImGui::BeginChild("##auth-entry-scroll", ImVec2(0.0f, height), false);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14.0f, 8.0f));
        ImGui::Columns(5, "##auth-entry-grid", true);
        show_auth_entry_table(app, saved, remote, actions);
        ImGui::Columns(1);
        ImGui::PopStyleVar();
        ImGui::EndChild();
    }
    // Applied after EndChild, so the entry vector is not changed while the table iterates it.
    if (actions.remove) {
        remove_form_entry(app, *actions.remove);
    } else if (actions.select) {
        select_auth_entry(app, true, *actions.select);
    }
    if (ImGui::Button("新增仓库认证")) select_auth_entry(app, false, 0);

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(16.0f, 12.0f));
    ImGui::Columns(2, "##identity-grid", false);
    // Column 0 holds the labels at a fixed 190 pixels; the inputs use kFieldWidth.
    ImGui::SetColumnWidth(0, 190.0f);
    show_identity_fields(app);
    ImGui::Columns(1);
    ImGui::PopStyleVar();

    if (lies_on_gitee(trim(s.auth_url_input))) {
        coloured_wrapped(kHintGrey, "Gitee 登录名须为令牌所属成员账号的 login，令牌须有仓库访问权限。");
    }
    // Re-reading replaces the stored result, including an earlier error. It is offered only with a
    // snapshot loaded.
    if (app.repo.snapshot && ImGui::Button("重新读取当前仓库远程")) s.form_remote = read_form_remote(app);

    if (s.form_remote && *s.form_remote) {
        const std::string u = **s.form_remote;
        show_auth_scope_editor(u, app);
        // This warning appears only for an existing identity, when neither a form entry nor the
        // URL being typed covers the current remote.
        if (s.editing_id && !best_form_entry(s.editor_auth_entries, u) &&
            !auth_url_covers_or_false(trim(s.auth_url_input), u)) {
            coloured_wrapped(kWarning, "正在编辑的身份表单中没有匹配当前仓库的认证；可使用当前仓库地址添加。");
        }
    } else if (s.form_remote) {
        // A failed read shows its error text in the warning colour in place of the scope editor.
        coloured_wrapped(kWarning, s.form_remote->error());
    }

    show_identity_actions(app);
    // The verify button appears only after the remote was read successfully.
    if (s.form_remote && *s.form_remote) show_verify_button(app);
    if (!s.settings_notice.empty()) ImGui::TextWrapped("%s", s.settings_notice.c_str());
    // The count of old tokens still waiting to be deleted for the profile being edited.
    if (s.editing_id) {
        for (const IdentityProfile& profile : app.identity.identity_profiles) {
            if (profile.id != *s.editing_id || profile.pending_token_deletes.empty()) continue;
            coloured_wrapped(kWarning, fmt::format("{} 条旧认证令牌仍待清理；再次保存身份可重试。",
                                                   profile.pending_token_deletes.size()));
        }
    }
}

}  // namespace

void show_binding_panel(App& app) {
    // Both a snapshot and an attempted remote read are required; the remote read may have failed.
    if (!app.repo.snapshot || !app.settings.form_remote) return;
    // A frame drawn around a group: a child window cannot size itself to
    // its content in this toolkit version.
    constexpr float kMargin = 6.0f;
    // The panel is drawn as a group inset by kMargin, with its width at least 40. The text wraps
    // at the right edge minus the margin; PushTextWrapPos takes window-local x, hence local_x.
    // After the group closes, its rectangle gives the bottom of the border.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 40.0f);
    const float local_x = ImGui::GetCursorPosX();
    ImGui::SetCursorScreenPos(ImVec2(start.x + kMargin, start.y + kMargin));
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(local_x + width - kMargin);
    show_binding_panel_body(app);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + kMargin;
    ImGui::GetWindowDrawList()->AddRect(start, ImVec2(start.x + width, bottom), ui::kGroupBorder, 4.0f);
    // Moves the cursor below the frame. The Dummy then registers the frame's width and places the
    // next item under it.
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
    ImGui::Dummy(ImVec2(width, 0.0f));
}

void show_configuration_body(App& app) {
    App::Settings& s = app.settings;
    // Reads the remote only while none is stored. After a failed read, the error stays until the
    // re-read button is used.
    if (app.repo.snapshot && !s.form_remote) s.form_remote = read_form_remote(app);
    // Until the form is filled, it is loaded from a copy of the active profile, or empty when none
    // is active.
    if (!s.editor_form_filled) {
        const IdentityProfile* active = active_profile(app.identity.identity_store);
        const std::optional<IdentityProfile> copy = active ? std::optional<IdentityProfile>(*active) : std::nullopt;
        load_profile_into_form(app, copy ? &*copy : nullptr);
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8.0f));
    heading("配置");
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::kPanelTitleColour));
    ImGui::TextUnformatted("身份与认证");
    ImGui::PopStyleColor();
    ImGui::TextWrapped("提交身份决定提交署名；HTTPS 用户名和令牌用于远程认证。不会修改全局 Git 配置。");
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::Separator();
    ImGui::PopStyleVar();

    show_active_identity_line(app);
    if (s.form_remote && app.repo.snapshot) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        show_binding_panel(app);
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    // A 0×0 child takes the rest of the window, so the form scrolls on its own under the fixed
    // header and binding panel.
    ImGui::BeginChild("##identity-panel-scroll", ImVec2(0.0f, 0.0f), false);
    show_identity_form(app);
    ImGui::EndChild();
}

}  // namespace tovik
