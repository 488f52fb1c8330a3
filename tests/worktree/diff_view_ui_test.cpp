// The diff view on headless GUI frames: what each hunk's cell shows, the
// clicks it reports, the placeholder row, reuse of the classified text,
// drawing only the visible rows, the gutter and cells pinned to the visible
// edges while scrolled sideways, only the visible part of a line of
// megabytes built and drawn, the dark palette, and a conflicted file's
// marker columns.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ui/fonts.hpp"
#include "worktree/diff_view.hpp"

namespace tovik {
namespace {

constexpr float kHostWidth = 800.0f;
constexpr float kHostHeight = 400.0f;

class DiffViewFrames : public ::testing::Test {
protected:
    DiffViewFrames() {
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(1024.0f, 768.0f);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::StyleColorsLight();
    }
    ~DiffViewFrames() override { ImGui::DestroyContext(ctx_); }

    struct Call {
        std::string text;
        bool show = true;
        bool enabled = true;
        std::vector<HunkState> states;
    };

    // One frame with the view inside a fixed host window named `host`.
    DiffViewOutput frame(const Call& call, const char* host = "host", float host_x = 0.0f) {
        ImGui::NewFrame();
        DiffViewOutput out = draw_host(call, host, host_x);
        ImGui::Render();
        return out;
    }

    DiffViewOutput draw_host(const Call& call, const char* host, float host_x = 0.0f) {
        ImGui::SetNextWindowPos(ImVec2(host_x, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(kHostWidth, kHostHeight));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        ImGui::Begin(host, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        DiffViewOutput out = show_diff_view(call.text, call.show, call.enabled, call.states, &trace);
        ImGui::End();
        return out;
    }

    static Call plain(std::string text) { return Call{std::move(text), true, true, {}}; }

    void mouse(ImVec2 at, bool down) {
        ImGui::GetIO().MousePos = at;
        ImGui::GetIO().MouseDown[0] = down;
    }

    // Hover, press and release over `at`: one output per frame.
    std::vector<DiffViewOutput> click(const Call& call, ImVec2 at) {
        std::vector<DiffViewOutput> outs;
        mouse(at, false);
        outs.push_back(frame(call));
        mouse(at, true);
        outs.push_back(frame(call));
        mouse(at, false);
        outs.push_back(frame(call));
        return outs;
    }

    static ImGuiWindow* scroll_area(const char* host = "host") {
        const std::string prefix = std::string(host) + "/";
        for (ImGuiWindow* w : GImGui->Windows) {
            const std::string name = w->Name;
            if (name.rfind(prefix, 0) == 0 && name.find("diff-view-scroll") != std::string::npos) return w;
        }
        return nullptr;
    }

    static bool tooltip_shown() {
        ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
        return w != nullptr && w->Active;
    }

    DiffViewTrace trace;

private:
    ImGuiContext* ctx_ = nullptr;
};

ImVec2 centre(const DiffViewRect& r) { return ImVec2((r.min_x + r.max_x) * 0.5f, (r.min_y + r.max_y) * 0.5f); }

// A single-file diff with `hunks` hunks of one changed line each.
std::string diff_with_hunks(int hunks) {
    std::string text = "diff --git a/f.txt b/f.txt\nindex 1111111..2222222 100644\n--- a/f.txt\n+++ b/f.txt\n";
    for (int h = 0; h < hunks; ++h) {
        const int start = 1 + h * 10;
        text += fmt::format("@@ -{},3 +{},3 @@\n a{}\n-b{}\n+B{}\n c{}\n", start, start, h, h, h, h);
    }
    return text;
}

// A diff of `lines` changed lines in one hunk.
std::string long_diff(int lines) {
    std::string text = "diff --git a/big.txt b/big.txt\n--- a/big.txt\n+++ b/big.txt\n";
    text += fmt::format("@@ -1,{} +1,{} @@\n", lines / 2, lines - lines / 2);
    for (int i = 0; i < lines; ++i) text += fmt::format("{}line {}\twith a tab\n", i % 2 ? '+' : '-', i);
    return text;
}

TEST_F(DiffViewFrames, EachHunkShowsTheCellOfItsState) {
    struct Case {
        const char* name;
        std::vector<HunkState> states;
        std::vector<HunkCell> cells;
        bool file_button_enabled;
    };
    using S = HunkState;
    using C = HunkCell;
    const std::vector<Case> cases = {
        {"no states: every hunk a button", {}, {C::RollbackButton, C::RollbackButton, C::RollbackButton}, true},
        {"rolled back, revertible, short list",
         {S::RolledBack, S::Revertible},
         {C::RolledBackLabel, C::RollbackButton, C::RollbackButton},
         false},
        {"not revertible last",
         {S::Revertible, S::Revertible, S::NotRevertible},
         {C::RollbackButton, C::RollbackButton, C::NotRevertibleLabel},
         false},
        {"all revertible", {S::Revertible, S::Revertible, S::Revertible}, {C::RollbackButton, C::RollbackButton, C::RollbackButton}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame({diff_with_hunks(3), true, true, c.states});
        ASSERT_EQ(trace.cells.size(), c.cells.size());
        for (size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(trace.cells[i].hunk_index, i);
            EXPECT_EQ(trace.cells[i].cell, c.cells[i]) << "hunk " << i;
        }
        EXPECT_TRUE(trace.file_button_shown);
        EXPECT_EQ(trace.file_button_enabled, c.file_button_enabled);
    }

    // Without hunk actions: no action row and no cells, whatever the states.
    frame({diff_with_hunks(3), false, true, {S::RolledBack, S::NotRevertible}});
    EXPECT_TRUE(trace.cells.empty());
    EXPECT_FALSE(trace.file_button_shown);
}

TEST_F(DiffViewFrames, CellsSitAtTheVisibleRightEdgeOfTheirHeaderRow) {
    frame({diff_with_hunks(2), true, true, {}});
    ASSERT_EQ(trace.cells.size(), 2u);
    // The second header is line 10 of the text (0-based row 9).
    const DiffViewTrace::Cell& cell = trace.cells[1];
    EXPECT_FLOAT_EQ(cell.rect.max_x, trace.visible_right - 4.0f);
    EXPECT_FLOAT_EQ(cell.rect.max_x - cell.rect.min_x, 78.0f);
    EXPECT_FLOAT_EQ(cell.rect.max_y - cell.rect.min_y, 17.0f);
    EXPECT_FLOAT_EQ(cell.rect.min_y, trace.content_top + 9 * 19.0f + 1.0f);
    // The action row of 22 points comes first.
    EXPECT_FLOAT_EQ(trace.content_top, 22.0f);
}

TEST_F(DiffViewFrames, ReportsAClickOnAHunkButtonInItsFrameOnly) {
    const Call call{diff_with_hunks(3), true, true, {HunkState::RolledBack}};
    frame(call);
    ASSERT_EQ(trace.cells.size(), 3u);
    const ImVec2 target = centre(trace.cells[2].rect);

    const std::vector<DiffViewOutput> outs = click(call, target);
    EXPECT_FALSE(outs[0].clicked_hunk.has_value());
    EXPECT_FALSE(outs[1].clicked_hunk.has_value());
    ASSERT_TRUE(outs[2].clicked_hunk.has_value());
    EXPECT_EQ(*outs[2].clicked_hunk, 2u);
    for (const DiffViewOutput& out : outs) EXPECT_FALSE(out.file_rollback_clicked);
    // Not remembered: the next frame reports nothing.
    EXPECT_FALSE(frame(call).clicked_hunk.has_value());
}

TEST_F(DiffViewFrames, ReportsAClickOnTheWholeFileButton) {
    const Call call{diff_with_hunks(2), true, true, {}};
    frame(call);
    ASSERT_TRUE(trace.file_button_enabled);
    const std::vector<DiffViewOutput> outs = click(call, centre(trace.file_button));
    EXPECT_FALSE(outs[1].file_rollback_clicked);
    EXPECT_TRUE(outs[2].file_rollback_clicked);
    EXPECT_FALSE(outs[2].clicked_hunk.has_value());
}

TEST_F(DiffViewFrames, DisabledButtonsIgnoreClicksAndShowNoHoverText) {
    // Actions disabled: neither button reacts, and neither explains itself.
    Call call{diff_with_hunks(2), true, false, {}};
    frame(call);
    ASSERT_EQ(trace.cells.size(), 2u);
    EXPECT_FALSE(trace.cells[0].enabled);
    for (const ImVec2 at : {centre(trace.cells[0].rect), centre(trace.file_button)}) {
        const std::vector<DiffViewOutput> outs = click(call, at);
        EXPECT_FALSE(tooltip_shown());
        for (const DiffViewOutput& out : outs) {
            EXPECT_FALSE(out.clicked_hunk.has_value());
            EXPECT_FALSE(out.file_rollback_clicked);
        }
    }

    // A hunk that is not revertible disables only the whole-file button.
    call = Call{diff_with_hunks(2), true, true, {HunkState::Revertible, HunkState::NotRevertible}};
    frame(call);
    for (const DiffViewOutput& out : click(call, centre(trace.file_button))) EXPECT_FALSE(out.file_rollback_clicked);

    // The enabled hunk button and the state labels show their hover texts.
    mouse(centre(trace.cells[0].rect), false);
    frame(call);
    frame(call);
    EXPECT_TRUE(tooltip_shown());
    mouse(centre(trace.cells[1].rect), false);
    frame(call);
    frame(call);
    EXPECT_TRUE(tooltip_shown());
    mouse(ImVec2(5.0f, 200.0f), false);
    frame(call);
    frame(call);
    EXPECT_FALSE(tooltip_shown());
}

TEST_F(DiffViewFrames, EmptyTextShowsTheSinglePlaceholderRow) {
    frame({"", true, true, {}});
    ASSERT_NE(trace.parsed, nullptr);
    EXPECT_TRUE(trace.parsed->lines().empty());
    EXPECT_TRUE(trace.placeholder);
    EXPECT_EQ(trace.layout.rows, 1u);
    EXPECT_FLOAT_EQ(trace.layout.content_height, 19.0f);
    EXPECT_EQ(trace.rows.first, 0u);
    EXPECT_EQ(trace.rows.end, 1u);
    EXPECT_TRUE(trace.cells.empty());

    // The placeholder text is painted in the dim colour and nothing else is.
    ImGuiWindow* area = scroll_area();
    ASSERT_NE(area, nullptr);
    const ImDrawList* draw = area->DrawList;
    EXPECT_GT(draw->VtxBuffer.Size, 0);
    for (const ImDrawVert& v : draw->VtxBuffer) EXPECT_EQ(v.col, IM_COL32(115, 115, 115, 255));

    frame({"some text", true, true, {}});
    EXPECT_FALSE(trace.placeholder);
}

TEST_F(DiffViewFrames, ClassifiesEachTextOncePerHostArea) {
    const std::string text = diff_with_hunks(2);
    frame(plain(text));
    const ParsedDiff* first = trace.parsed;
    frame(plain(text));
    EXPECT_EQ(trace.parsed, first);  // same text: the stored lines are used

    std::string changed = text;
    changed.back() = 'X';  // one byte differs
    frame(plain(changed));
    EXPECT_NE(trace.parsed, first);
    EXPECT_EQ(trace.parsed->text, changed);
    const ParsedDiff* second = trace.parsed;
    frame(plain(changed));
    EXPECT_EQ(trace.parsed, second);

    // Another host area keeps a copy of its own.
    ImGui::NewFrame();
    draw_host(plain(changed), "host");
    const ParsedDiff* in_first_host = trace.parsed;
    draw_host(plain(text), "other", 100.0f);
    const ParsedDiff* in_other_host = trace.parsed;
    ImGui::Render();
    EXPECT_EQ(in_first_host, second);
    EXPECT_EQ(in_other_host->text, text);
    frame(plain(changed));
    EXPECT_EQ(trace.parsed, second);
}

// A text that tells its revision is compared with the classified one only
// when it has changed; any change, even one that keeps the string's buffer
// and length, is seen.
TEST_F(DiffViewFrames, ATrackedTextIsComparedOnlyAfterItChanged) {
    TrackedText text;
    text = diff_with_hunks(2);
    const auto show = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(kHostWidth, kHostHeight));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        show_diff_view(text, true, true, {}, &trace);
        ImGui::End();
        ImGui::Render();
    };
    show();
    EXPECT_TRUE(trace.text_compared);
    const ParsedDiff* first = trace.parsed;
    show();
    EXPECT_FALSE(trace.text_compared);
    EXPECT_EQ(trace.parsed, first);

    std::string same_length = text.str();
    same_length[same_length.size() - 2] = 'X';
    text = same_length;
    show();
    EXPECT_TRUE(trace.text_compared);
    EXPECT_EQ(trace.parsed->text, same_length);

    // The same bytes again: compared once, the classified lines kept.
    const ParsedDiff* second = trace.parsed;
    text = std::string(same_length);
    show();
    EXPECT_TRUE(trace.text_compared);
    EXPECT_EQ(trace.parsed, second);
    show();
    EXPECT_FALSE(trace.text_compared);

    // A plain text is compared on every frame.
    frame(plain(same_length));
    EXPECT_TRUE(trace.text_compared);
    frame(plain(same_length));
    EXPECT_TRUE(trace.text_compared);
    EXPECT_EQ(trace.parsed, second);

    text.clear();
    EXPECT_TRUE(text.empty());
    EXPECT_NE(text.revision(), 0u);
}

TEST_F(DiffViewFrames, BuildsOnlyTheVisibleRows) {
    // What a diff just taller than the view costs to paint...
    frame({long_diff(40), true, true, {}});
    const int screenful_vertices = scroll_area()->DrawList->VtxBuffer.Size;

    // ...bounds what 50,000 lines cost, at the top and in the middle.
    const Call call{long_diff(50000), true, true, {}};
    frame(call);
    const size_t rows = trace.parsed->lines().size();
    ASSERT_EQ(rows, 50004u);
    EXPECT_EQ(trace.layout.rows, rows);
    EXPECT_EQ(trace.rows.first, 0u);
    // The scroll area is 400 - 22 points high, less a horizontal scrollbar
    // at most: ceil(378 / 19) + 1 rows.
    EXPECT_LE(trace.rows.end, 21u);
    EXPECT_GE(trace.rows.end, 20u);
    EXPECT_LT(scroll_area()->DrawList->VtxBuffer.Size, screenful_vertices * 3 / 2);

    ImGuiWindow* area = scroll_area();
    ImGui::SetScrollY(area, 19.0f * 30000 + 7.0f);
    frame(call);
    EXPECT_EQ(trace.rows.first, 30000u);
    EXPECT_LE(trace.rows.end - trace.rows.first, 22u);
    // Five-digit line numbers take a little more to paint.
    EXPECT_LT(scroll_area()->DrawList->VtxBuffer.Size, screenful_vertices * 2);

    ImGui::SetScrollY(area, 1e9f);
    frame(call);
    EXPECT_EQ(trace.rows.end, rows);
}

TEST_F(DiffViewFrames, GutterAndCellsStayAtTheVisibleEdgesWhenScrolledSideways) {
    // One very long line makes the content far wider than the view.
    std::string text = diff_with_hunks(1);
    text.insert(text.find("\n-b0"), std::string(400, 'w'));
    const Call call{text, true, true, {}};
    frame(call);
    const float visible_left = trace.visible_left;
    const float visible_right = trace.visible_right;
    const float cell_left = trace.cells.at(0).rect.min_x;
    EXPECT_FLOAT_EQ(trace.content_left, visible_left);
    ASSERT_GT(trace.layout.content_width, 400 * trace.glyph_width);

    ImGui::SetScrollX(scroll_area(), 1000.0f);
    frame(call);
    EXPECT_FLOAT_EQ(trace.content_left, visible_left - 1000.0f);
    EXPECT_FLOAT_EQ(trace.visible_left, visible_left);
    EXPECT_FLOAT_EQ(trace.visible_right, visible_right);
    EXPECT_FLOAT_EQ(trace.cells.at(0).rect.min_x, cell_left);

    // Painted: the gutter's separators at the visible left edge, and the row
    // backgrounds across the whole content width.
    const float gutter_line = visible_left + trace.layout.gutter_width;
    const float content_right = trace.content_left + trace.layout.content_width;
    bool separator = false;
    bool full_row = false;
    for (const ImDrawVert& v : scroll_area()->DrawList->VtxBuffer) {
        if (v.col == IM_COL32(185, 185, 185, 255) && v.pos.x == gutter_line) separator = true;
        if (v.col == IM_COL32(255, 230, 231, 255) && v.pos.x == content_right) full_row = true;
    }
    EXPECT_TRUE(separator);
    EXPECT_TRUE(full_row);
}

// The glyph quads of one colour in a band of rows, whose left edge lies in
// [from, to): left, top and the glyph's texture column.
struct Glyph {
    float x;
    float y;
    float u;
};

std::vector<Glyph> glyphs_in(const ImDrawList& list, ImU32 colour, float top, float bottom, float from, float to) {
    std::vector<Glyph> out;
    const ImVector<ImDrawVert>& v = list.VtxBuffer;
    for (int i = 0; i + 3 < v.Size; ++i) {
        // Four corners of one colour; a rectangle samples a single texel.
        if (v[i].col != colour || v[i + 1].col != colour || v[i + 2].col != colour || v[i + 3].col != colour) continue;
        if (v[i + 1].pos.y != v[i].pos.y || v[i + 2].pos.x != v[i + 1].pos.x || v[i + 3].pos.x != v[i].pos.x) continue;
        if (v[i].uv.x == v[i + 1].uv.x) continue;
        if (v[i].pos.y >= top && v[i].pos.y < bottom && v[i].pos.x >= from && v[i].pos.x < to)
            out.push_back({v[i].pos.x, v[i].pos.y, v[i].uv.x});
        i += 3;
    }
    std::sort(out.begin(), out.end(),
              [](const Glyph& a, const Glyph& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return out;
}

// A minified file's one line of megabytes: what a frame builds and draws is
// the part in view, glyph for glyph where the toolkit lays the line out, at
// the line's start, its middle and its end, with tabs, wide characters, an
// emoji and invalid bytes along the way.
TEST_F(DiffViewFrames, DrawsOnlyTheVisiblePartOfALineOfMegabytes) {
    // A unit ends on a tab stop: its display form repeats whole.
    const std::string unit = "var a\t= \"中文注释\";😀\xff\t x\t";
    std::string line;
    while (line.size() < 2'000'000) line += unit;
    const std::string text =
        "diff --git a/m.js b/m.js\n--- a/m.js\n+++ b/m.js\n@@ -1 +1 @@\n-" + line + "\n+" + line + "\n";
    const Call call{text, false, true, {}};
    frame(call);
    ASSERT_EQ(trace.parsed->lines().size(), 6u);
    size_t columns = 0;
    const std::string whole = expand_diff_text(line, columns);
    const std::string block = expand_diff_text(unit, columns);
    ASSERT_EQ(columns % kDiffTabWidth, 0u);
    ASSERT_EQ(whole.substr(0, block.size()), block);
    ImFont* font = ui::font_for(ui::TextStyle::Monospace);
    const float size = ui::text_style_points(ui::TextStyle::Monospace);
    const double block_width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, block.data(), block.data() + block.size()).x;

    ImGuiWindow* area = scroll_area();
    ASSERT_NE(area, nullptr);
    // The line's start, two places inside and its end, which the end of
    // the scroll range brings into view at the right edge.
    const size_t whole_units = whole.size() / block.size();
    const double line_width = static_cast<double>(whole_units) * block_width;
    const float end = area->ScrollMax.x;
    EXPECT_LE(trace.layout.text_offset + 5.0 + line_width - end, trace.visible_right - trace.visible_left);
    for (const float scroll : {0.0f, 0.37f * area->ScrollMax.x, 0.5f * area->ScrollMax.x, end}) {
        SCOPED_TRACE(scroll);
        ImGui::SetScrollX(area, scroll);
        frame(call);
        frame(call);
        EXPECT_NEAR(area->Scroll.x, scroll, 1.0f);
        // Two rows of a screenful each, not of megabytes.
        EXPECT_GT(trace.text_bytes_built, 0u);
        EXPECT_LT(trace.text_bytes_built, 2000u);
        // Nor room for the whole line's glyphs in the draw list.
        EXPECT_LT(area->DrawList->VtxBuffer.Capacity, 100'000);

        // The line drawn by the toolkit from a whole unit before the view's
        // left edge, placed by the units' widths: a pen moved across
        // millions of glyphs in single precision would drift.
        const double text_left = static_cast<double>(trace.content_left) + trace.layout.text_offset + 5.0;
        const float gutter_edge = trace.visible_left + trace.layout.text_offset;
        const double units = std::max(0.0, std::floor((gutter_edge - text_left - 50.0) / block_width));
        const size_t first_byte = static_cast<size_t>(units) * block.size();
        ASSERT_LT(first_byte, whole.size());
        const std::string shown = whole.substr(first_byte, 60 * block.size());
        ImDrawList reference(ImGui::GetDrawListSharedData());
        reference._ResetForNewFrame();
        reference.PushClipRect(area->InnerClipRect.Min, area->InnerClipRect.Max);
        reference.PushTextureID(ImGui::GetIO().Fonts->TexID);
        const ImU32 deleted = IM_COL32(159, 37, 47, 255);
        const float row_top = trace.content_top + 4 * kDiffRowHeight;
        reference.AddText(font, size,
                          ImVec2(static_cast<float>(text_left + units * block_width),
                                 row_top + std::floor((kDiffRowHeight - size) * 0.5f)),
                          deleted, shown.data(), shown.data() + shown.size());

        // Away from the edges, where a glyph the view passed over under the
        // gutter may differ.
        const float from = gutter_edge + 2.0f * size;
        const float to = trace.visible_right - 2.0f * size;
        // A glyph the two place a fraction apart across either end of that
        // band would be counted in one only: a point's width inside each
        // end is left out of both.
        auto inside = [&](std::vector<Glyph> glyphs) {
            std::erase_if(glyphs, [&](const Glyph& g) { return g.x < from + 1.0f || g.x >= to - 1.0f; });
            return glyphs;
        };
        const std::vector<Glyph> drawn =
            inside(glyphs_in(*area->DrawList, deleted, row_top, row_top + kDiffRowHeight, from, to));
        const std::vector<Glyph> expected =
            inside(glyphs_in(reference, deleted, row_top, row_top + kDiffRowHeight, from, to));
        ASSERT_GT(expected.size(), 20u);
        ASSERT_EQ(drawn.size(), expected.size());
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_NEAR(drawn[i].x, expected[i].x, 1.0f) << "glyph " << i;
            EXPECT_EQ(drawn[i].y, expected[i].y) << "glyph " << i;
            EXPECT_EQ(drawn[i].u, expected[i].u) << "glyph " << i;
        }
    }
}

// The width the toolkit lays `text` out in, summed in double precision over
// pieces of it: a single-precision pen across a long line drifts.
double laid_out_width(ImFont* font, float size, const std::string& text) {
    double width = 0.0;
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(start + 256, text.size());
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        width += font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data() + start, text.data() + end).x;
        start = end;
    }
    return width;
}

// Dragged to its end, the horizontal scroll bar shows the widest line's last
// characters at the view's right edge, not blank rows: the range follows that
// text as the toolkit lays it out, for a line of text marks drawn in part and
// for a short one drawn whole, whatever its columns say.
TEST_F(DiffViewFrames, TheHorizontalScrollRangeEndsWhereTheWidestLineDoes) {
    const std::string unit = "中文注释 wide\t字 narrow; ";
    auto repeated = [](const std::string& text, size_t times) {
        std::string out;
        for (size_t i = 0; i < times; ++i) out += text;
        return out;
    };
    struct Case {
        const char* name;
        std::string widest;  // the line whose end the range must meet
        std::string other;   // a line of more columns, or none
    };
    const std::vector<Case> cases = {
        {"a short line, drawn whole", repeated(unit, 20), ""},
        {"a long line, drawn in part", repeated(unit, 3000), ""},
        {"the line of the most columns is not the widest drawn", repeated("narrow ", 60), repeated("中", 230)},
        {"a long line beside a short one of more columns", repeated("narrow ", 800), repeated("中文", 2000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "diff --git a/w.txt b/w.txt\n--- a/w.txt\n+++ b/w.txt\n@@ -1 +1,2 @@\n-" + c.widest + "\n";
        if (!c.other.empty()) text += "+" + c.other + "\n";
        text += "+x\n";
        const Call call{text, false, true, {}};
        frame(call);
        ImFont* font = ui::font_for(ui::TextStyle::Monospace);
        const float size = ui::text_style_points(ui::TextStyle::Monospace);
        size_t columns = 0;
        const std::string drawn = expand_diff_text(c.widest, columns);
        const double width = laid_out_width(font, size, drawn);
        if (!c.other.empty()) {
            // The set-up: the other line takes more columns, less room.
            size_t other_columns = 0;
            const std::string other = expand_diff_text(c.other, other_columns);
            ASSERT_GT(other_columns, columns);
            ASSERT_LT(laid_out_width(font, size, other), width);
        }
        ImGuiWindow* area = scroll_area();
        ASSERT_NE(area, nullptr);
        ImGui::SetScrollX(area, area->ScrollMax.x);
        frame(call);
        frame(call);
        ASSERT_GT(area->Scroll.x, 0.0f);
        const double text_end = static_cast<double>(trace.content_left) + trace.layout.text_offset + 5.0 + width;
        EXPECT_LE(text_end, trace.visible_right);
        EXPECT_GE(text_end, trace.visible_right - 30.0f);
    }
}

TEST_F(DiffViewFrames, DarkThemePaintsTheDarkPalette) {
    const Call call{diff_with_hunks(1), true, true, {}};
    auto painted = [&](ImU32 colour) {
        for (const ImDrawVert& v : scroll_area()->DrawList->VtxBuffer) {
            if (v.col == colour) return true;
        }
        return false;
    };
    frame(call);
    EXPECT_FALSE(trace.dark);
    EXPECT_TRUE(painted(IM_COL32(222, 247, 225, 255)));   // addition row
    EXPECT_TRUE(painted(IM_COL32(255, 255, 255, 255)));   // context row: the text-field background

    ImGui::StyleColorsDark();
    frame(call);
    EXPECT_TRUE(trace.dark);
    EXPECT_TRUE(painted(IM_COL32(30, 65, 42, 255)));
    EXPECT_TRUE(painted(IM_COL32(75, 34, 39, 255)));
    EXPECT_TRUE(painted(IM_COL32(10, 10, 10, 255)));  // the toolkit's dark field colour is see-through
    EXPECT_FALSE(painted(IM_COL32(222, 247, 225, 255)));
}

// A conflicted file as git shows it (`git diff` during a merge): its hunk is
// drawn as a hunk, coloured rows with both marker columns, and no rollback
// cell, since a combined hunk cannot be taken back on its own.
TEST_F(DiffViewFrames, ACombinedDiffIsDrawnAsHunksWithTwoMarkerColumns) {
    const Call call{
        "diff --cc a.txt\nindex 1111111,2222222..0000000\n--- a/a.txt\n+++ b/a.txt\n"
        "@@@ -1,3 -1,3 +1,7 @@@\n  top\n++<<<<<<< HEAD\n +ours\n++=======\n+ theirs\n"
        "++>>>>>>> other\n  end\n",
        true,
        true,
        {}};
    auto painted = [&](ImU32 colour) {
        for (const ImDrawVert& v : scroll_area()->DrawList->VtxBuffer) {
            if (v.col == colour) return true;
        }
        return false;
    };
    frame(call);
    ASSERT_TRUE(trace.parsed);
    EXPECT_TRUE(painted(IM_COL32(222, 247, 225, 255)));  // addition rows
    EXPECT_TRUE(painted(IM_COL32(255, 255, 255, 255)));  // context rows
    EXPECT_TRUE(trace.cells.empty());
    // The marker column holds two signs side by side.
    EXPECT_GE(trace.layout.text_offset - 2.0f * trace.layout.gutter_width, 2.0f * trace.glyph_width + 4.0f);
    const DiffLine& ours = trace.parsed->lines()[7];
    EXPECT_EQ(ours.text, "ours");
    EXPECT_EQ(ours.markers, " +");
    EXPECT_EQ(ours.new_number, 3u);
}

// A conflicted file's lines carry one sign per parent, each in that parent's
// column of fixed width, centred there whatever the font's blank measures:
// the program's font is proportional, its blank a few pixels wide. The line
// numbers come after both columns.
TEST_F(DiffViewFrames, EachParentsSignHasAColumnOfItsOwn) {
    const Call call{
        "diff --cc a.txt\nindex 1111111,2222222..0000000\n--- a/a.txt\n+++ b/a.txt\n"
        "@@@ -1,4 -1,4 +1,5 @@@\n  top\n- one\n -two\n +ours\n+ theirs\n++both\n  end\n",
        true,
        true,
        {}};
    struct Row {
        size_t line;
        std::vector<int> columns;  // the columns holding a sign
    };
    const std::vector<Row> rows = {
        {5, {}}, {6, {0}}, {7, {1}}, {8, {1}}, {9, {0}}, {10, {0, 1}}, {11, {}},
    };
    static const ImWchar kRanges[] = {0x20, 0xFF, 0x2212, 0x2212, 0};
    const char* proportional = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    ASSERT_TRUE(std::filesystem::exists(proportional)) << "fonts-noto-cjk is needed";
    ImFontConfig config;
    config.FontNo = 2;  // the Simplified Chinese face
    ImFont* noto = ImGui::GetIO().Fonts->AddFontFromFileTTF(proportional, 12.0f, &config, kRanges);
    ASSERT_NE(noto, nullptr);
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImFont* builtin = ImGui::GetIO().Fonts->Fonts[0];
    // Where a string " +" would have put its sign barely off that of "+ ".
    ASSERT_LT(2.0f * noto->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, " ").x,
              noto->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, "+").x);

    for (ImFont* font : {builtin, noto}) {
        SCOPED_TRACE(font == noto ? "proportional font" : "the toolkit's font");
        ImGui::NewFrame();
        ImGui::PushFont(font);
        draw_host(call, "host");
        ImGui::PopFont();
        ImGui::Render();
        ASSERT_EQ(trace.rows.end, 12u);
        const ImVector<ImDrawVert>& v = scroll_area()->DrawList->VtxBuffer;
        const float left = trace.visible_left;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.line);
            const DiffLine& line = trace.parsed->lines()[row.line];
            const ImU32 sign_colour =
                line.kind == DiffLineKind::Deletion ? IM_COL32(159, 37, 47, 255) : IM_COL32(20, 104, 51, 255);
            const float top = trace.content_top + kDiffRowHeight * static_cast<float>(row.line);
            auto in_row = [&](const ImDrawVert& p) { return p.pos.y >= top && p.pos.y <= top + kDiffRowHeight; };
            // Glyphs are quads of four corners; the signs are those left of
            // the line numbers' columns' end.
            std::vector<int> columns;
            for (int i = 0; i + 3 < v.Size; ++i) {
                if (v[i].col != sign_colour || v[i + 2].col != sign_colour || !in_row(v[i])) continue;
                if (v[i + 1].pos.y != v[i].pos.y || v[i + 3].pos.x != v[i].pos.x || v[i + 1].pos.x != v[i + 2].pos.x)
                    continue;
                const float centre = (v[i].pos.x + v[i + 2].pos.x) * 0.5f;
                if (centre >= left + trace.layout.text_offset) continue;  // the line's text
                const int column = static_cast<int>(std::floor((centre - left) / kDiffMarkerColumnWidth));
                EXPECT_NEAR(centre, left + (static_cast<float>(column) + 0.5f) * kDiffMarkerColumnWidth, 2.0f);
                columns.push_back(column);
                i += 3;
            }
            EXPECT_EQ(columns, row.columns);
            bool numbered = false;
            for (const ImDrawVert& p : v) {
                if (p.col != IM_COL32(115, 115, 115, 255) || !in_row(p)) continue;
                numbered = true;
                EXPECT_GE(p.pos.x, left + 2.0f * kDiffMarkerColumnWidth);
            }
            EXPECT_EQ(numbered, line.old_number || line.new_number);
        }
    }
}

}  // namespace
}  // namespace tovik
