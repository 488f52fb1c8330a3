/*
 * Paints the program's widgets straight into the current window's draw list: text lines, file
 * icons, count badges, a spinner, panel headers and split handles. Each painter clips to its
 * rectangle through ClipScope. The painters that take layout space reserve it with a Dummy or an
 * ItemAdd, so hovering and the cursor still work. paint_panel_header returns a PanelArea that
 * spans the panel's contents: it opens a child window when built and closes it, restoring the
 * parent's cursor, when destroyed.
 */
#include "ui/painted_widgets.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "ui/fonts.hpp"
#include "ui/palette.hpp"

namespace tovik::ui {

namespace {

// Corner radii are whole points from 0 to 255.
float whole_radius(float r) { return std::clamp(std::round(r), 0.0f, 255.0f); }

// Pushes a clip rectangle intersected with the current one and pops it when the scope ends, so
// each push is paired with its pop.
struct ClipScope {
    explicit ClipScope(const RectF& rect) : list(ImGui::GetWindowDrawList()) {
        list->PushClipRect(to_im(rect.min), to_im(rect.max), true);
    }
    ~ClipScope() { list->PopClipRect(); }
    ImDrawList* list;
};

void paint_line_text(const RectF& rect, float left, std::string_view text, ImU32 colour, float points) {
    ClipScope clip(rect);
    ImFont* font = font_for_size(points);
    // Centres the text by taking the line height to be the font size: for a rectangle from y 100
    // to 124 at 12 points, the text starts at y 106.
    const float y = (rect.min.y + rect.max.y) * 0.5f - points * 0.5f;
    clip.list->AddText(font, points, ImVec2(left, y), colour, text.data(), text.data() + text.size());
}

}  // namespace

ImU32 file_icon_background(FileIconKind kind) {
    switch (kind) {
        case FileIconKind::Added: return kIconAdded;
        case FileIconKind::Deleted: return kIconDeleted;
        case FileIconKind::Moved: return kIconMoved;
        case FileIconKind::Copied: return kIconCopied;
        case FileIconKind::Conflicted: return kIconConflicted;
        case FileIconKind::Modified: break;
    }
    return kIconModified;
}

void paint_centered_text(const RectF& rect, std::string_view text) {
    paint_line_text(rect, rect.min.x, text, kCenteredTextColour, 12.0f);
}

// Text starts 6 points in from the left edge.
void paint_text(const RectF& rect, std::string_view text, ImU32 colour, FontFamily) {
    // Both families start with the CJK font, so they share the atlas font.
    paint_line_text(rect, rect.min.x + 6.0f, text, colour, 12.0f);
}

void spinner(float side) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(side, side));
    // The arc sits 2 points inside the reserved square and spans 4.2 radians. It turns 6 radians
    // per second by the ImGui clock and is worked out afresh from the time each frame, so no state
    // is stored.
    const float radius = side * 0.5f - 2.0f;
    const ImVec2 centre(at.x + side * 0.5f, at.y + side * 0.5f);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PathArcTo(centre, radius, start, start + 4.2f, 24);
    list->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
}

void paint_icon(const RectF& rect, FileIconKind kind) {
    ClipScope clip(rect);
    ImDrawList* list = clip.list;
    // Shapes are placed on a 16-unit grid scaled by the rectangle's width alone, so a 20-point
    // icon has u = 1.25 and its plus sign runs from 5 to 15 points.
    const float u = rect.width() / 16.0f;
    const ImVec2 o = to_im(rect.min);
    auto at = [&](float x, float y) { return ImVec2(o.x + x * u, o.y + y * u); };
    list->AddRectFilled(to_im(rect.min), to_im(rect.max), file_icon_background(kind), whole_radius(3.0f * u));
    const ImU32 white = kIconGlyphColour;
    switch (kind) {
        case FileIconKind::Added:
            list->AddLine(at(4, 8), at(12, 8), white, 2 * u);
            list->AddLine(at(8, 4), at(8, 12), white, 2 * u);
            break;
        case FileIconKind::Deleted:
            list->AddLine(at(4, 8), at(12, 8), white, 2 * u);
            break;
        case FileIconKind::Moved:
            list->AddLine(at(3.5f, 8), at(11.5f, 8), white, 2 * u);
            list->AddLine(at(8.5f, 5), at(11.5f, 8), white, 2 * u);
            list->AddLine(at(8.5f, 11), at(11.5f, 8), white, 2 * u);
            break;
        case FileIconKind::Copied:
            list->AddRect(at(4, 4), at(10, 10), white, 0.0f, 0, 1.2f * u);
            list->AddRect(at(6, 6), at(12, 12), white, 0.0f, 0, 1.2f * u);
            break;
        case FileIconKind::Conflicted:
            list->AddLine(at(8, 3.5f), at(8, 9), white, 2 * u);
            list->AddCircleFilled(at(8, 12), 1.1f * u, white);
            break;
        case FileIconKind::Modified:
            list->AddQuadFilled(at(4, 10), at(10, 4), at(12, 6), at(6, 12), white);
            list->AddTriangleFilled(at(3, 13), at(4, 10), at(6, 12), white);
            break;
    }
}

RectF paint_count_badge(uint32_t count, ImU32 fill, ImU32 text_colour, const char* hover_text) {
    const std::string text = count_badge_text(count);
    const ImVec2 size(count_badge_width(count), kInteractHeight);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    const RectF rect{from_im(min), {min.x + size.x, min.y + size.y}};
    {
        ClipScope clip(rect);
        clip.list->AddRectFilled(to_im(rect.min), to_im(rect.max), fill, whole_radius(size.y * 0.5f));
        const float points = 11.0f;
        ImFont* font = font_for_size(points);
        const ImVec2 text_size = font->CalcTextSizeA(points, FLT_MAX, 0.0f, text.c_str());
        const ImVec2 pos(min.x + (size.x - text_size.x) * 0.5f, min.y + (size.y - text_size.y) * 0.5f);
        clip.list->AddText(font, points, pos, text_colour, text.c_str());
    }
    // IsItemHovered refers to the Dummy above. The text goes through %s, so it is never read as a
    // format, and null or empty text shows no tooltip.
    if (hover_text && *hover_text && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover_text);
    return rect;
}

PanelArea::PanelArea(const RectF& content, const char* id) : rect_(content) {
    parent_cursor_ = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(to_im(content.min));
    const ImVec2 size(std::max(content.width(), 1.0f), std::max(content.height(), 1.0f));
    // The destructor calls EndChild whether or not BeginChild reported the child visible, as ImGui
    // requires; visible_ only records that result.
    visible_ = ImGui::BeginChild(id, size, false, ImGuiWindowFlags_NoBackground);
    // Items inside the panel get no vertical spacing. The destructor pops this style before
    // EndChild, the reverse of the order it was pushed in.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
}

PanelArea::~PanelArea() {
    ImGui::PopStyleVar();
    ImGui::EndChild();
    // The panel does not take part in the surrounding layout.
    ImGui::SetCursorScreenPos(parent_cursor_);
}

PanelArea paint_panel_header(const RectF& rect, const char* id, std::string_view title) {
    {
        ClipScope clip(rect);
        ImDrawList* list = clip.list;
        list->AddRectFilled(to_im(rect.min), to_im(rect.max), kPanelBackground);
        list->AddRectFilled(to_im(rect.min), ImVec2(rect.max.x, rect.min.y + kPanelBandHeight), kPanelBandColour);
        // A one-point outline drawn on the rectangle's inside edge.
        list->AddRect(ImVec2(rect.min.x + 0.5f, rect.min.y + 0.5f), ImVec2(rect.max.x - 0.5f, rect.max.y - 0.5f),
                      kPanelBorderColour, 0.0f, 0, 1.0f);
        // The separator sits half a point below the band's edge, so a one-point line falls on a
        // whole row.
        const float band_y = rect.min.y + kPanelBandHeight;
        list->AddLine(ImVec2(rect.min.x, band_y + 0.5f), ImVec2(rect.max.x, band_y + 0.5f), kPanelBorderColour, 1.0f);
    }
    paint_text({rect.min, {rect.max.x, rect.min.y + kPanelBandHeight}}, title, kPanelTitleColour,
               FontFamily::Proportional);
    // The content is inset one point on the left, right and bottom and starts one point below the
    // separator, so children do not draw over the outline.
    const RectF content{{rect.min.x + 1.0f, rect.min.y + kPanelBandHeight + 1.0f},
                        {rect.max.x - 1.0f, rect.max.y - 1.0f}};
    return PanelArea(content, id);
}

std::pair<RectF, RectF> split_handle(const RectF& rect, float& ratio, bool stacked, const char* id, bool interactive,
                                     SplitMinimums minimums) {
    const SplitLayout layout = split_layout(rect, ratio, stacked, minimums);
    bool active = false;
    // When the handle is not interactive it is only drawn, never sensed, and keeps its idle
    // colour.
    if (interactive) {
        ImGui::PushID(id);
        const ImGuiID handle_id = ImGui::GetID("handle");
        ImGui::PopID();
        // The sensing area is the handle grown 3 points on each side, 12 points across for the
        // 6-point handle, clipped to the split rectangle.
        ImRect sense(layout.handle.min.x - 3.0f, layout.handle.min.y - 3.0f, layout.handle.max.x + 3.0f,
                     layout.handle.max.y + 3.0f);
        sense.ClipWithFull(ImRect(to_im(rect.min), to_im(rect.max)));
        if (ImGui::ItemAdd(sense, handle_id)) {
            bool hovered = false;
            bool held = false;
            ImGui::ButtonBehavior(sense, handle_id, &hovered, &held);
            active = hovered || held;
            if (active) ImGui::SetMouseCursor(stacked ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
            const ImVec2 mouse = ImGui::GetIO().MousePos;
            if (held && ImGui::IsMousePosValid(&mouse)) {
                // The new ratio is written back for the caller, but the rectangles returned below
                // come from the layout computed before the drag, so a drag shows on the next
                // frame.
                ratio = split_ratio_for_pointer(rect, stacked, stacked ? mouse.y : mouse.x);
            }
        }
    }
    ClipScope clip(rect);
    const RectF& h = layout.handle;
    clip.list->AddRectFilled(to_im(h.min), to_im(h.max), active ? kSplitActiveColour : kPanelBandColour);
    if (stacked) {
        const float y = (h.min.y + h.max.y) * 0.5f;
        clip.list->AddLine(ImVec2(h.min.x, y), ImVec2(h.max.x, y), kPanelBorderColour, 1.0f);
    } else {
        const float x = (h.min.x + h.max.x) * 0.5f;
        clip.list->AddLine(ImVec2(x, h.min.y), ImVec2(x, h.max.y), kPanelBorderColour, 1.0f);
    }
    return {layout.first, layout.second};
}

}  // namespace tovik::ui
