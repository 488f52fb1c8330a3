/*
 * Draws the repository picker bar with Dear ImGui every frame. "打开仓库" asks a folder picker: the
 * one stored in the ImGui context by set_folder_picker, or else the desktop dialog. It then starts
 * an open of the chosen folder. Where no dialog exists, it shows a row for typing the path, whose
 * state is a PathEntry kept in the same context. While an operation is busy, both buttons are
 * disabled and a spinner comes before the repository line.
 */
#include "app/picker_bar_view.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/app.hpp"
#include "app/jobs.hpp"
#include "app/recent_list.hpp"
#include "ui/context_memory.hpp"
#include "ui/painted_widgets.hpp"
#include "util/text.hpp"

namespace tovik::ui {

namespace {

constexpr const char* kPickerTitle = "选择 Git 仓库";

// The path typed in the window where the desktop has no folder dialog.
struct PathEntry {
    // Set when the dialog is unavailable; the row stays until it is cancelled or a path is opened.
    bool open = false;
    bool take_focus = false;  // the field takes the keyboard in its next frame
    std::string text;
};

// Both values live in the current ImGui context under hashed keys, so each GUI context has its own
// picker and its own typed path.
FolderPicker& folder_picker() { return context_value<FolderPicker>(ImHashStr("tovik-folder-picker")); }
PathEntry& path_entry() { return context_value<PathEntry>(ImHashStr("tovik-repo-path-entry")); }

platform::FolderPick pick_folder(const std::string& title) {
    // An empty std::function tests false, so the desktop dialog is used until a picker is set.
    if (const FolderPicker& picker = folder_picker()) return picker(title);
    return platform::pick_folder(title, platform::system_launchers());
}

bool toggle_button(const char* label, bool on) {
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    const bool clicked = ImGui::Button(label);
    if (on) ImGui::PopStyleColor();
    return clicked;
}

// A vertical line in the middle of `width` points of the row.
void vertical_separator(float width) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    ImGui::Dummy(ImVec2(width, height));
    // Flooring and then adding 0.5 puts the 1-pixel line on a pixel centre.
    const float x = std::floor(min.x + width * 0.5f) + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, min.y), ImVec2(x, min.y + height),
                                        ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
}

void spinner() {
    const float size = ImGui::GetFontSize();
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    ImGui::Dummy(ImVec2(size, height));
    const ImVec2 centre(min.x + size * 0.5f, min.y + height * 0.5f);
    // The arc's start angle grows with ImGui time, so redrawing every frame makes it turn. It
    // takes a font-size-wide slot in the row.
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PathArcTo(centre, size * 0.4f, start, start + 4.2f, 16);
    list->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
}

// The repository line, cut with an ellipsis at the row's end; its hover
// text is the open folder.
void repository_line(const App& app) {
    const std::string line = picker_repository_line(app);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // Clamped to 1, so the item rectangle keeps a positive width even when the row has no room
    // left.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float height = ImGui::GetFrameHeight();
    const ImRect rect(min, ImVec2(min.x + width, min.y + height));
    ImGui::ItemSize(rect);
    // A clipped item draws no text and gets no tooltip.
    if (!ImGui::ItemAdd(rect, ImGui::GetID("##repository-line"))) return;
    const float text_height = ImGui::GetFontSize();
    const float y = min.y + (height - text_height) * 0.5f;
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(min.x, y), ImVec2(rect.Max.x, y + text_height),
                              rect.Max.x, rect.Max.x, line.c_str(), line.c_str() + line.size(), nullptr);
    if (!app.repo.repo_path.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", app.repo.repo_path.c_str());
}

// Where no folder dialog exists, the folder is typed in.
void path_entry_row(App& app, PathEntry& entry) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("输入 Git 仓库文件夹路径：");
    ImGui::SameLine();
    // The field is min(available width − 120, 520) points wide.
    ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x - 120.0f, 520.0f));
    // Opened by "打开仓库": the path can be typed at once.
    if (entry.take_focus) {
        ImGui::SetKeyboardFocusHere();
        entry.take_focus = false;
    }
    const bool entered = ImGui::InputText("##tovik-repo-path", &entry.text, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    ImGui::BeginDisabled(app.op.busy);
    const bool open = ImGui::Button("打开");
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("取消")) {
        entry = PathEntry{};
        return;
    }
    // Enter opens as the button does. busy is checked again because the Enter key is not blocked
    // by the disabled button.
    if ((entered || open) && !app.op.busy && !trim(entry.text).empty()) {
        start_open_repository(app, entry.text);
        // Resetting the entry closes the row once the open has started.
        entry = PathEntry{};
    }
}

}  // namespace

void set_folder_picker(FolderPicker picker) { folder_picker() = std::move(picker); }

void repository_picker_bar(App& app) {
    PathEntry& entry = path_entry();
    ImGui::AlignTextToFramePadding();
    // The disabled block covers both the open button and the clone toggle, so neither can be used
    // while an operation runs.
    ImGui::BeginDisabled(app.op.busy);
    if (ImGui::Button("打开仓库")) {
        // The dialog is modal: this frame waits for the user's answer.
        const platform::FolderPick pick = pick_folder(kPickerTitle);
        switch (pick.outcome) {
            case platform::FolderPickOutcome::Chosen:
                entry = PathEntry{};
                start_open_repository(app, decode_utf8_lossy(pick.path));
                break;
            case platform::FolderPickOutcome::Unavailable:
                // With no dialog, the typed-path row opens and its field takes the keyboard in the
                // next frame.
                entry.open = true;
                entry.take_focus = true;
                break;
            case platform::FolderPickOutcome::Cancelled:
                break;
        }
    }
    ImGui::SameLine();
    if (toggle_button("克隆仓库", app.clone.clone_panel_open)) app.clone.clone_panel_open = !app.clone.clone_panel_open;
    ImGui::EndDisabled();

    // Extra spacing before the separator, which itself takes a slot 6 points wide.
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + 7.0f);
    vertical_separator(6.0f);
    ImGui::SameLine();
    if (app.op.busy) {
        spinner();
        ImGui::SameLine();
    }
    repository_line(app);

    if (entry.open) path_entry_row(app, entry);
}

}  // namespace tovik::ui
