/*
 * Draws the about tab: show_about_tab indents and calls about_frame, which writes the heading and
 * then a white rounded frame whose height is taken from the page drawn inside it. about_page
 * stacks the logo, the bold product name, the version, the tagline, a separator and the two-row
 * grid from about_links. Clicking the website link goes through a replaceable opener kept in
 * per-context memory, and falls back to the system's default program when none is set.
 */
#include "app/about_view.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "platform/desktop.hpp"
#include "ui/context_memory.hpp"
#include "ui/fonts.hpp"
#include "ui/layout.hpp"
#include "ui/logo.hpp"
#include "ui/painted_widgets.hpp"
#include "ui/palette.hpp"
#include "util/product.hpp"

namespace tovik::ui {

namespace {

constexpr float kMaxWidth = 620.0f;
constexpr float kFrameMargin = 24.0f;

// Keyed by the hash of a fixed string; an empty function converts to false, which open_address
// reads as no opener set.
AddressOpener& address_opener() { return context_value<AddressOpener>(ImHashStr("tovik-address-opener")); }

// A set opener gets the address and nothing else runs; without one the system launchers open it
// and their result is dropped.
void open_address(const std::string& address) {
    if (const AddressOpener& opener = address_opener()) {
        opener(address);
        return;
    }
    // A failed launch has nowhere to be reported from this page.
    (void)platform::open_with_default_program(address, platform::system_launchers());
}

// Text drawn twice, a fraction of a point apart, reads as bold.
void bold_text(const char* text, float points, ImU32 colour) {
    ImGui::PushFont(font_for_size(points));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::TextUnformatted(text);
    // The second copy is the same font, size and colour, shifted 0.8 points right, so it overlaps
    // the line TextUnformatted just drew.
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(pos.x + 0.8f, pos.y), colour,
                                        text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void hyperlink(const char* address) {
    ImGui::PushStyleColor(ImGuiCol_Text, kLinkColour);
    ImGui::TextUnformatted(address);
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        // The underline sits 1 point above the item's bottom edge and is drawn only while the link
        // is hovered.
        ImGui::GetWindowDrawList()->AddLine(ImVec2(r.Min.x, r.Max.y - 1.0f), ImVec2(r.Max.x, r.Max.y - 1.0f),
                                            kLinkColour, 1.0f);
        ImGui::SetTooltip("%s", address);
        // The desktop's launcher decides where the page opens; a modifier or
        // the middle button asks for the same address.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Middle)) {
            open_address(address);
        }
    }
}

}  // namespace

void set_address_opener(AddressOpener opener) { address_opener() = std::move(opener); }

void about_links() {
    const char* labels[] = {"开发者：", "官方网站："};
    float label_width = 0.0f;
    // The widest label sets the column, so both values start at the same x.
    for (const char* label : labels) label_width = std::max(label_width, ImGui::CalcTextSize(label).x);
    // Two columns 18 points apart, rows 12 points apart.
    auto value_column = [label_width](const char* label) {
        // Gap = widest label - this label + 18; with labels 60 and 80 points wide the first gets
        // 38, the second 18, and both values start 98 points in.
        ImGui::SameLine(0.0f, label_width - ImGui::CalcTextSize(label).x + 18.0f);
    };

    ImGui::PushID("tovik-about-grid");
    ImGui::TextUnformatted(labels[0]);
    value_column(labels[0]);
    ImGui::TextUnformatted(kDeveloperName);
    spacer(12.0f - ImGui::GetStyle().ItemSpacing.y * 2.0f);
    ImGui::TextUnformatted(labels[1]);
    value_column(labels[1]);
    hyperlink(kDeveloperWebsite);
    ImGui::PopID();
}

void about_page() {
    if (const std::optional<LogoTexture> logo = load_logo_texture()) {
        // Scaled to fit a 56-point box, keeping its proportions.
        const float w = logo->width;
        const float h = logo->height;
        // A 112×56 logo gives scale min(0.5, 1) = 0.5 and is drawn 56×28; when both sides are zero
        // both ratios are infinite and the scale falls back to 1.
        float scale = std::min(56.0f / w, 56.0f / h);
        if (!std::isfinite(scale)) scale = 1.0f;
        ImGui::Image(logo->id, ImVec2(w * scale, h * scale));
        spacer(8.0f);
    }
    bold_text(kProductName, 30.0f, kProductColour);
    ImGui::TextUnformatted(kVersionText);
    spacer(8.0f);
    ImGui::TextUnformatted(kProductTagline);
    spacer(18.0f);
    {
        // A separator with 6 points of room.
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const float width = ImGui::CalcItemWidth();
        // The dummy reserves the 6 points; the line is drawn through their middle, 3 points down.
        ImGui::Dummy(ImVec2(width, 6.0f));
        ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, pos.y + 3.0f), ImVec2(pos.x + width, pos.y + 3.0f),
                                            ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
    }
    spacer(12.0f);
    about_links();
}

void about_frame() {
    // Capped at 620 points, narrower when the region is narrower.
    const float width = std::min(kMaxWidth, ImGui::GetContentRegionAvail().x);
    ImGui::PushFont(font_for(TextStyle::Heading));
    ImGui::TextUnformatted("关于 tovik");
    ImGui::PopFont();
    spacer(18.0f);

    // The page is drawn first on the upper layer, then the frame behind it,
    // sized to what the page took.
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Channel 1 is composited over channel 0 at the merge, so the frame can be added after the
    // page and still lie behind it.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    const ImVec2 frame_min = ImGui::GetCursorScreenPos();
    // Kept at least 1 so the item width and wrap position stay positive when the region is
    // narrower than both margins.
    const float inner_width = std::max(1.0f, width - 2 * kFrameMargin);
    ImGui::SetCursorScreenPos(ImVec2(frame_min.x + kFrameMargin, frame_min.y + kFrameMargin));
    ImGui::BeginGroup();
    // Clipped to the frame's width, unbounded downward since the page height is not yet known.
    ImGui::PushClipRect(ImVec2(frame_min.x, frame_min.y), ImVec2(frame_min.x + width, FLT_MAX), true);
    ImGui::PushItemWidth(inner_width);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner_width);
    // The page's own rows stay inside the frame's inner width.
    ImGui::Dummy(ImVec2(inner_width, 0.0f));
    about_page();
    ImGui::PopTextWrapPos();
    ImGui::PopItemWidth();
    ImGui::PopClipRect();
    ImGui::EndGroup();
    // After EndGroup the group is the last item, so its rectangle's bottom is where the page
    // ended.
    const float page_bottom = ImGui::GetItemRectMax().y;
    list->ChannelsSetCurrent(0);
    const ImVec2 frame_max(frame_min.x + width, page_bottom + kFrameMargin);
    // Filled and outlined with the same 8-point rounding.
    list->AddRectFilled(frame_min, frame_max, kWhite, 8.0f);
    list->AddRect(frame_min, frame_max, kFrameBorder, 8.0f, 0, 1.0f);
    list->ChannelsMerge();
    // The cursor goes to the frame's bottom and a full-width zero-height dummy records the frame's
    // extent for whatever follows in the window.
    ImGui::SetCursorScreenPos(ImVec2(frame_min.x, frame_max.y));
    ImGui::Dummy(ImVec2(width, 0.0f));
}

void show_about_tab() {
    ImGui::Dummy(ImVec2(0.0f, 16.0f));
    ImGui::Indent(18.0f);
    about_frame();
    ImGui::Unindent(18.0f);
}

}  // namespace tovik::ui

