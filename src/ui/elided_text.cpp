#include "ui/elided_text.hpp"

#include <algorithm>
#include <vector>

#include <imgui_internal.h>

#include "ui/layout.hpp"

namespace tovik::ui {

namespace {

constexpr char kEllipsis[] = "…";

float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false).x; }

// Start of the UTF-8 character before `end`.
size_t previous_boundary(std::string_view text, size_t end) {
    size_t i = end;
    while (i > 0) {
        --i;
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) break;
    }
    return i;
}

// Whether every character's lead byte is followed by all the continuation
// bytes it announces. The toolkit then reads each character on its own, a
// prefix that ends at a character's start measures what the same
// characters measure inside the whole text, and a longer prefix is never
// narrower. In a broken sequence the toolkit takes the bytes after it into
// the broken character, so a prefix cut there can measure more than a
// longer one.
bool whole_characters(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i++]);
        size_t tail = 0;
        if (lead >= 0xC0 && lead < 0xF8) tail = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
        for (size_t k = 0; k < tail; ++k, ++i) {
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return false;
        }
    }
    return true;
}

// The end of the longest prefix that ends at a character's start (the
// whole text excluded) and measures at most `room`; 0 when none does.
size_t fitting_prefix_end(std::string_view text, float room) {
    if (!whole_characters(text)) {
        // One measure per character, from the end.
        size_t end = text.size();
        while (end > 0) {
            end = previous_boundary(text, end);
            if (text_width(text.substr(0, end)) <= room) break;
        }
        return end;
    }
    // The prefixes grow no narrower as they get longer: a binary search over
    // the characters' starts. The first byte counts as a start whatever it
    // is, and so does 0 in an empty text (cut when there is no room at all).
    std::vector<size_t> starts = {0};
    starts.reserve(text.size() + 1);
    for (size_t i = 1; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    // starts[0] (0) is the answer when nothing longer fits; find the last
    // start past it whose prefix fits.
    size_t low = 0;               // fits, or the fallback
    size_t high = starts.size();  // the first start known not to fit
    while (high - low > 1) {
        const size_t middle = low + (high - low) / 2;
        if (text_width(text.substr(0, starts[middle])) <= room) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return starts[low];
}

}  // namespace

std::string elide_to_width(std::string_view text, float width) {
    if (text_width(text) <= width) return std::string(text);
    const float room = width - text_width(kEllipsis);
    const size_t end = fitting_prefix_end(text, room);
    return std::string(text.substr(0, end)) + kEllipsis;
}

bool elided_text(std::string_view text, float width) {
    const std::string shown = elide_to_width(text, std::max(width, 0.0f));
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    const bool cut = shown != text;
    if (cut && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) tooltip(text);
    return cut;
}

float buttons_width(std::initializer_list<const char*> labels) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float width = 0.0f;
    for (const char* label : labels) {
        width += style.ItemSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x + style.FramePadding.x * 2.0f;
    }
    return width;
}

bool text_selectable(const char* id, std::string_view text, bool selected, ImGuiSelectableFlags flags) {
    const ImVec2 size(text_width(text), ImGui::GetTextLineHeight());
    // A list that sizes itself to its entries (a combo's) grows at most to
    // half the window for one long text.
    const ImVec2 natural(std::min(size.x, ImGui::GetIO().DisplaySize.x * 0.5f), size.y);
    const bool clicked = ImGui::Selectable(id, selected, flags | ImGuiSelectableFlags_SpanAvailWidth, natural);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float right = std::min(max.x, ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x);
    const float y = (min.y + max.y - size.y) * 0.5f;
    const char* begin = text.data();
    const char* end = begin + text.size();
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(min.x, y), ImVec2(right, y + size.y), right, right,
                              begin, end, &size);
    if (size.x > right - min.x && ImGui::IsItemHovered()) tooltip(text);
    return clicked;
}

bool begin_text_combo(const char* id, std::string_view text) {
    // The frame's place, taken before an open combo begins its list window.
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = ImGui::CalcItemWidth();
    const float height = ImGui::GetFrameHeight();
    const bool open = ImGui::BeginCombo(id, "");
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const float right = std::max(pos.x + padding.x, pos.x + width - height);
    const char* begin = text.data();
    ImGui::RenderTextEllipsis(list, ImVec2(pos.x + padding.x, pos.y + padding.y), ImVec2(right, pos.y + height), right,
                              right, begin, begin + text.size(), nullptr);
    return open;
}

}  // namespace tovik::ui
