// Drawing of the diff view. Rows are painted straight into the scroll
// area's draw list and sense no pointer input; only the rollback buttons
// are widgets. Only the rows inside the viewport are built, and of each
// only the characters in view, so a frame costs the same for a diff of ten
// lines or of a hundred thousand, of short lines or of lines of megabytes.

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/context_memory.hpp"
#include "ui/fonts.hpp"
#include "worktree/diff_view.hpp"

namespace tovik {

namespace {

// What a host area keeps between frames: its classified text, and where
// the text marks of its long lines fall in the font they were drawn with.
struct AreaMemory {
    std::shared_ptr<const ParsedDiff> parsed;
    // The revision of the text `parsed` was made from, when the caller told
    // it: while the text keeps it, its megabytes need not be compared again.
    uint64_t revision = 0;
    // The font the offsets below were measured in. Its glyph count and
    // fallback advance change when glyphs are taken into the atlas.
    const ImFont* font = nullptr;
    float size = 0;
    int glyphs = 0;
    float fallback_advance = 0;
    // Per long line: the distance from the text's start to each text mark,
    // the line's start (0) first and its end last.
    std::unordered_map<size_t, std::vector<double>> mark_x;
    // The drawn width of the widest line's text: where the scroll range
    // ends. Columns times a glyph's width would not do: a font's glyphs
    // need not all be as wide, nor a wide character twice a narrow one.
    std::optional<double> widest;
};

using ParsedStore = std::unordered_map<ImGuiID, AreaMemory>;

// One classified text per host area, for as long as the GUI context lives.
ParsedStore& parsed_store() { return ui::context_value<ParsedStore>(ImHashStr("tovik-diff-view-parsed")); }

constexpr const char* kParsedId = "diff-view-parsed";
constexpr const char* kScrollId = "diff-view-scroll";
constexpr const char* kMinusSign = "−";  // U+2212

ImU32 to_u32(DiffRgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// The toolkit has no dark-mode switch of its own; a theme whose window
// background is dark is treated as the dark theme.
bool theme_is_dark() {
    const ImVec4 bg = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
    return 0.2126f * bg.x + 0.7152f * bg.y + 0.0722f * bg.z < 0.5f;
}

struct RowColours {
    ImU32 background = 0;
    ImU32 text = 0;
    ImU32 gutter = 0;
};

struct Colours {
    ImU32 separator = 0;
    ImU32 dim = 0;
    ImU32 rolled_back = 0;
    RowColours by_kind[6];
};

Colours view_colours(bool dark) {
    const DiffPalette p = diff_palette(dark);
    Colours c;
    c.separator = to_u32(p.separator);
    c.dim = to_u32(p.dim_text);
    c.rolled_back = to_u32(p.rolled_back_text);
    // Context rows wear the theme's text-entry background; a see-through
    // one (as in the toolkit's own dark theme) would let the panel show
    // through, so the theme's default is used then.
    const ImVec4 field = ImGui::GetStyleColorVec4(ImGuiCol_FrameBg);
    const ImU32 context_bg = field.w >= 1.0f ? ImGui::ColorConvertFloat4ToU32(field) : to_u32(p.context_background);
    const ImU32 normal_text = ImGui::ColorConvertFloat4ToU32(ImGui::GetStyleColorVec4(ImGuiCol_Text));
    const ImU32 neutral = to_u32(p.neutral_background);
    auto set = [&](DiffLineKind kind, ImU32 bg, ImU32 text, ImU32 gutter) {
        c.by_kind[static_cast<size_t>(kind)] = RowColours{bg, text, gutter};
    };
    set(DiffLineKind::Context, context_bg, normal_text, neutral);
    set(DiffLineKind::Addition, to_u32(p.addition_background), to_u32(p.addition_text),
        to_u32(p.addition_background));
    set(DiffLineKind::Deletion, to_u32(p.deletion_background), to_u32(p.deletion_text),
        to_u32(p.deletion_background));
    set(DiffLineKind::HunkHeaderLine, to_u32(p.hunk_background), to_u32(p.hunk_text), to_u32(p.hunk_background));
    set(DiffLineKind::Other, neutral, c.dim, neutral);
    set(DiffLineKind::NoNewlineMarker, neutral, c.dim, neutral);
    return c;
}

const RowColours& colours_of(const Colours& c, DiffLineKind kind) {
    const auto i = static_cast<size_t>(kind);
    return c.by_kind[i < 6 ? i : static_cast<size_t>(DiffLineKind::Other)];
}

struct TableFont {
    ImFont* font = nullptr;
    float size = 12.0f;

    float width(const char* begin, const char* end = nullptr) const {
        return font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end).x;
    }
    float top_in(float row_top) const { return row_top + std::floor((kDiffRowHeight - size) * 0.5f); }
    // How far a character moves the pen, as the toolkit draws it (a
    // carriage return draws nothing and takes no room).
    double advance(const DiffChar& c) const {
        if (c.shown == U'\r') return 0.0;
        return static_cast<double>(c.count) * static_cast<double>(font->GetCharAdvance(static_cast<ImWchar>(c.shown))) *
               static_cast<double>(size / font->FontSize);
    }
};

// Forgets what was measured in another font than `f`.
void follow_font(AreaMemory& memory, const TableFont& f) {
    if (memory.font != f.font || memory.size != f.size || memory.glyphs != f.font->Glyphs.Size ||
        memory.fallback_advance != f.font->FallbackAdvanceX) {
        memory.mark_x.clear();
        memory.widest.reset();
        memory.font = f.font;
        memory.size = f.size;
        memory.glyphs = f.font->Glyphs.Size;
        memory.fallback_advance = f.font->FallbackAdvanceX;
    }
}

// The distance from a long line's start to each of its text marks, its
// start first and its end last: one walk over the line, kept until the text
// or the font changes.
const std::vector<double>& mark_offsets(AreaMemory& memory, const TableFont& f, size_t index, std::string_view shown,
                                        std::span<const DiffTextMark> marks) {
    follow_font(memory, f);
    std::vector<double>& xs = memory.mark_x[index];
    if (!xs.empty()) return xs;
    xs.reserve(marks.size() + 2);
    xs.push_back(0.0);
    double x = 0.0;
    size_t column = 0;
    size_t next = 0;  // the mark the walk reaches next
    for (size_t pos = 0; pos < shown.size();) {
        const DiffChar c = next_diff_char(shown, pos, column);
        column += c.columns;
        x += f.advance(c);
        if (next < marks.size() && pos == marks[next].offset) {
            xs.push_back(x);
            ++next;
        }
    }
    // One entry per mark whatever the walk met, then the end.
    xs.resize(marks.size() + 1, x);
    xs.push_back(x);
    return xs;
}

// The drawn width of the widest line's text: a long line's from its marks'
// walk, which drawing it reuses, a short one's by a walk of its own. Once
// per text and font, never per frame.
double widest_text(AreaMemory& memory, const TableFont& f) {
    follow_font(memory, f);
    if (memory.widest) return *memory.widest;
    const ParsedDiff& parsed = *memory.parsed;
    const DiffLines lines = parsed.lines();
    double widest = 0.0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view shown;
        lines.without_text(i, shown);
        const std::span<const DiffTextMark> marks = diff_text_marks(parsed, i);
        double width = 0.0;
        if (!marks.empty()) {
            width = mark_offsets(memory, f, i, shown, marks).back();
        } else {
            size_t column = 0;
            for (size_t pos = 0; pos < shown.size();) {
                const DiffChar c = next_diff_char(shown, pos, column);
                column += c.columns;
                width += f.advance(c);
            }
        }
        widest = std::max(widest, width);
    }
    memory.widest = widest;
    return widest;
}

// The part of a line's display form that meets [left, right), distances
// from the text's start: whole characters, built from the mark before
// `left`.
DiffTextSlice visible_text(AreaMemory& memory, const TableFont& f, size_t index, std::string_view shown, double left,
                           double right) {
    const std::span<const DiffTextMark> marks = diff_text_marks(*memory.parsed, index);
    size_t pos = 0;
    size_t column = 0;
    double x = 0.0;
    if (!marks.empty()) {
        const std::vector<double>& xs = mark_offsets(memory, f, index, shown, marks);
        // The line's start and its marks; not its end, where no walk starts.
        const auto starts_end = xs.begin() + static_cast<std::ptrdiff_t>(marks.size() + 1);
        const size_t k = static_cast<size_t>(std::upper_bound(xs.begin(), starts_end, left) - xs.begin());
        if (k > 1) {
            pos = marks[k - 2].offset;
            column = marks[k - 2].column;
            x = xs[k - 1];
        }
    }
    // A wide character across `left` is drawn from its own start, where the
    // whole line would put it.
    return walk_diff_text(shown, pos, column, x, left, right, [&f](const DiffChar& c) { return f.advance(c); });
}

void vertical_line(ImDrawList* draw, float x, float y, ImU32 colour) {
    draw->AddRectFilled(ImVec2(x, y), ImVec2(x + 1.0f, y + kDiffRowHeight), colour);
}

// The sign of one marker column or of a plain line, centred on `centre_x`.
void marker_sign(ImDrawList* draw, const TableFont& f, float centre_x, float y, char marker, ImU32 colour) {
    const char* sign = marker == '+' ? "+" : marker == '-' ? kMinusSign : nullptr;
    if (!sign) return;
    const float x = centre_x - f.width(sign) * 0.5f;
    draw->AddText(f.font, f.size, ImVec2(std::floor(x), f.top_in(y)), colour, sign);
}

char plain_marker(DiffLineKind kind) {
    return kind == DiffLineKind::Addition ? '+' : kind == DiffLineKind::Deletion ? '-' : ' ';
}

void right_aligned_number(ImDrawList* draw, const TableFont& f, float right, float y, uint64_t number,
                          ImU32 colour) {
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "%" PRIu64, number);
    if (n <= 0) return;
    draw->AddText(f.font, f.size, ImVec2(right - f.width(buf, buf + n), f.top_in(y)), colour, buf, buf + n);
}

// A state label centred in the cell with its hover text.
void state_label(const DiffViewRect& cell, const char* text, ImU32 colour, const char* hover) {
    const ImVec2 size = ImGui::CalcTextSize(text);
    ImGui::SetCursorScreenPos(ImVec2(std::floor(cell.min_x + (cell.max_x - cell.min_x - size.x) * 0.5f),
                                     std::floor(cell.min_y + (cell.max_y - cell.min_y - size.y) * 0.5f)));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
}

struct RowsContext {
    AreaMemory& memory;
    const ParsedDiff& parsed;
    const DiffLayout& layout;
    const Colours& colours;
    const TableFont& font;
    bool show_hunk_actions;
    bool hunk_actions_enabled;
    const std::vector<HunkState>& states;
    DiffViewOutput& out;
    DiffViewTrace* trace;
};

// The body of the scroll area for its visible range.
void show_diff_lines(const RowsContext& c) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* draw = window->DrawList;
    const float content_left = window->DC.CursorStartPos.x;
    const float content_top = window->DC.CursorStartPos.y;
    const float visible_left = window->InnerRect.Min.x;
    const float visible_right = window->InnerRect.Max.x;
    const float content_right = content_left + c.layout.content_width;
    const float scroll_y = window->Scroll.y;
    const DiffRowRange range =
        diff_visible_rows(scroll_y, scroll_y + window->InnerRect.GetHeight(), c.layout.rows);
    if (c.trace) {
        c.trace->rows = range;
        c.trace->content_left = content_left;
        c.trace->content_top = content_top;
        c.trace->visible_left = visible_left;
        c.trace->visible_right = visible_right;
    }

    if (c.parsed.lines().empty()) {
        if (range.end > 0) {
            draw->AddText(c.font.font, c.font.size, ImVec2(content_left + 10.0f, c.font.top_in(content_top)),
                          c.colours.dim, kEmptyDiffPlaceholder);
            if (c.trace) c.trace->placeholder = true;
        }
        return;
    }

    const float gutter = c.layout.gutter_width;
    const float text_offset = c.layout.text_offset;
    for (size_t i = range.first; i < range.end; ++i) {
        std::string_view shown;
        const DiffLine line = c.parsed.lines().without_text(i, shown);
        const RowColours& rc = colours_of(c.colours, line.kind);
        const float y = content_top + kDiffRowHeight * static_cast<float>(i);

        draw->AddRectFilled(ImVec2(content_left, y), ImVec2(content_right, y + kDiffRowHeight), rc.background);
        if (!shown.empty() && diff_text_marks(c.parsed, i).empty()) {
            // A line without text marks is short: drawn whole, it costs less
            // than finding where its view starts.
            size_t columns = 0;
            const std::string whole = expand_diff_text(shown, columns);
            draw->AddText(c.font.font, c.font.size, ImVec2(content_left + text_offset + 5.0f, c.font.top_in(y)),
                          rc.text, whole.data(), whole.data() + whole.size());
            if (c.trace) c.trace->text_bytes_built += whole.size();
        } else if (!shown.empty()) {
            // Only what shows between the gutter and the right edge, with a
            // glyph's overhang either side: a line can be megabytes long.
            const double text_left = static_cast<double>(content_left) + text_offset + 5.0;
            const double overhang = c.font.size;
            const DiffTextSlice visible =
                visible_text(c.memory, c.font, i, shown, visible_left + text_offset - text_left - overhang,
                             visible_right - text_left + overhang);
            if (!visible.text.empty()) {
                draw->AddText(c.font.font, c.font.size,
                              ImVec2(static_cast<float>(text_left + visible.at), c.font.top_in(y)), rc.text,
                              visible.text.data(), visible.text.data() + visible.text.size());
            }
            if (c.trace) c.trace->text_bytes_built += visible.text.size();
        }
        // The gutter stays at the visible left edge and covers the text
        // that scrolled under it.
        draw->AddRectFilled(ImVec2(visible_left, y), ImVec2(visible_left + text_offset, y + kDiffRowHeight),
                            rc.gutter);
        const float numbers_left = visible_left + c.layout.numbers_left;
        if (line.old_number) {
            right_aligned_number(draw, c.font, numbers_left + gutter - 6.0f, y, *line.old_number, c.colours.dim);
        }
        if (line.new_number) {
            right_aligned_number(draw, c.font, numbers_left + 2.0f * gutter - 6.0f, y, *line.new_number, c.colours.dim);
        }
        if (c.layout.marker_columns > 0) {
            // A combined diff: each parent's sign as git wrote it, in that
            // parent's column. A plain line among them speaks of its one
            // parent, the first column.
            for (size_t k = 0; k < c.layout.marker_columns; ++k) {
                const char marker = k < line.markers.size()          ? line.markers[k]
                                    : k == 0 && line.markers.empty() ? plain_marker(line.kind)
                                                                     : ' ';
                const float left = visible_left + kDiffMarkerColumnWidth * static_cast<float>(k);
                marker_sign(draw, c.font, left + kDiffMarkerColumnWidth * 0.5f, y, marker, rc.text);
                vertical_line(draw, left + kDiffMarkerColumnWidth, y, c.colours.separator);
            }
        } else {
            marker_sign(draw, c.font, visible_left + (text_offset + 2.0f * gutter) * 0.5f, y, plain_marker(line.kind),
                        rc.text);
        }
        vertical_line(draw, numbers_left + gutter, y, c.colours.separator);
        vertical_line(draw, numbers_left + 2.0f * gutter, y, c.colours.separator);
        if (c.layout.marker_columns == 0) vertical_line(draw, visible_left + text_offset, y, c.colours.separator);

        if (line.kind != DiffLineKind::HunkHeaderLine) continue;
        draw->AddRectFilled(ImVec2(visible_left, y), ImVec2(content_right, y + 1.0f), c.colours.separator);
        if (!c.show_hunk_actions || !line.hunk_index) continue;

        const size_t hunk = *line.hunk_index;
        const DiffViewRect cell{visible_right - kDiffCellRightInset - kDiffCellWidth, y + 1.0f,
                                visible_right - kDiffCellRightInset, y + 1.0f + kDiffCellHeight};
        const HunkCell kind = hunk_cell_for(c.states, hunk);
        if (c.trace) c.trace->cells.push_back({hunk, kind, cell, c.hunk_actions_enabled});
        // Ids come from the hunk, never from the row's position.
        ImGui::PushID(static_cast<int>(hunk));
        switch (kind) {
            case HunkCell::RolledBackLabel:
                state_label(cell, kHunkRolledBackLabel, c.colours.rolled_back, kHunkRolledBackHover);
                break;
            case HunkCell::NotRevertibleLabel:
                state_label(cell, kHunkNotRevertibleLabel,
                            ImGui::ColorConvertFloat4ToU32(ImGui::GetStyleColorVec4(ImGuiCol_Text)),
                            kHunkNotRevertibleHover);
                break;
            case HunkCell::RollbackButton:
                if (hunk_rollback_button(c.hunk_actions_enabled, cell)) c.out.clicked_hunk = hunk;
                break;
        }
        ImGui::PopID();
    }
}

ImVec2 button_size(const char* label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    return ImVec2(text.x + style.FramePadding.x * 2.0f, text.y + style.FramePadding.y * 2.0f);
}

}  // namespace

bool file_rollback_button(bool hunk_actions_enabled, const std::vector<HunkState>& hunk_states) {
    const bool enabled = hunk_actions_enabled && all_hunks_revertible(hunk_states);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(kFileRollbackLabel);
    if (enabled && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kFileRollbackHover);
    ImGui::EndDisabled();
    return clicked;
}

bool hunk_rollback_button(bool hunk_actions_enabled, const DiffViewRect& cell) {
    ImGui::SetCursorScreenPos(ImVec2(cell.min_x, cell.min_y));
    ImGui::BeginDisabled(!hunk_actions_enabled);
    const bool clicked = ImGui::Button(kHunkRollbackLabel, ImVec2(cell.max_x - cell.min_x, cell.max_y - cell.min_y));
    if (hunk_actions_enabled && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kHunkRollbackHover);
    ImGui::EndDisabled();
    return clicked;
}

DiffViewOutput show_diff_view(const TrackedText& diff_text, bool show_hunk_actions, bool hunk_actions_enabled,
                              const std::vector<HunkState>& hunk_states, DiffViewTrace* trace) {
    return show_diff_view(diff_text.str(), diff_text.revision(), show_hunk_actions, hunk_actions_enabled, hunk_states,
                          trace);
}

DiffViewOutput show_diff_view(std::string_view diff_text, bool show_hunk_actions, bool hunk_actions_enabled,
                              const std::vector<HunkState>& hunk_states, DiffViewTrace* trace) {
    return show_diff_view(diff_text, 0, show_hunk_actions, hunk_actions_enabled, hunk_states, trace);
}

DiffViewOutput show_diff_view(std::string_view diff_text, uint64_t text_revision, bool show_hunk_actions,
                              bool hunk_actions_enabled, const std::vector<HunkState>& hunk_states,
                              DiffViewTrace* trace) {
    DiffViewOutput out;
    if (trace) *trace = DiffViewTrace{};

    // The classified text of this host area, rebuilt only for a new text.
    AreaMemory& memory = parsed_store()[ImGui::GetID(kParsedId)];
    const bool known = text_revision != 0 && memory.parsed && memory.revision == text_revision;
    if (trace) trace->text_compared = !known;
    std::shared_ptr<const ParsedDiff> parsed = known ? memory.parsed : reuse_or_parse(memory.parsed, diff_text);
    if (parsed != memory.parsed) {
        memory = AreaMemory{};
        memory.parsed = parsed;
    }
    memory.revision = text_revision;

    const bool dark = theme_is_dark();
    const Colours colours = view_colours(dark);
    TableFont font;
    font.font = ui::font_for(ui::TextStyle::Monospace);
    font.size = ui::text_style_points(ui::TextStyle::Monospace);
    const float glyph_width = font.width("M");

    if (show_hunk_actions) {
        const ImVec2 row = ImGui::GetCursorScreenPos();
        const float row_width = ImGui::GetContentRegionAvail().x;
        const ImVec2 size = button_size(kFileRollbackLabel);
        const ImVec2 at(std::floor(row.x + row_width - size.x),
                        std::floor(row.y + (kDiffActionRowHeight - size.y) * 0.5f));
        ImGui::SetCursorScreenPos(at);
        out.file_rollback_clicked = file_rollback_button(hunk_actions_enabled, hunk_states);
        ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + kDiffActionRowHeight));
        if (trace) {
            trace->file_button_shown = true;
            trace->file_button_enabled = hunk_actions_enabled && all_hunks_revertible(hunk_states);
            trace->file_button = DiffViewRect{at.x, at.y, at.x + size.x, at.y + size.y};
        }
    }

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 area(std::max(avail.x, 4.0f), std::max(avail.y, 4.0f));
    const DiffLayout layout = diff_layout(*parsed, glyph_width, area.x, area.y, ImGui::GetStyle().ScrollbarSize,
                                          static_cast<float>(widest_text(memory, font)));
    if (trace) {
        trace->parsed = parsed.get();
        trace->dark = dark;
        trace->glyph_width = glyph_width;
        trace->layout = layout;
    }

    ImGui::SetNextWindowContentSize(ImVec2(layout.content_width, layout.content_height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    const bool open = ImGui::BeginChild(kScrollId, area, false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PopStyleVar();
    if (open) {
        show_diff_lines(RowsContext{memory, *parsed, layout, colours, font, show_hunk_actions, hunk_actions_enabled,
                                    hunk_states, out, trace});
    }
    ImGui::EndChild();
    return out;
}

}  // namespace tovik
