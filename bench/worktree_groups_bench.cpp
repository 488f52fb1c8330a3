// Measures the working-tree panel's two file groups on headless GUI frames
// for growing numbers of changed files, scrolled to the top, the middle and
// the end, with no selection, with every file selected and with a filter.
// Only the rows in view are laid out and painted, so the rows drawn and the
// vertices stay the same whatever the count; what still grows with the count
// is the per-frame pass over the entries (group membership, filter, selection
// pruning), reported on its own column.
//
// Usage: tovik_worktree_groups_bench [frames per measurement]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "worktree/worktree.hpp"
#include "app/workspace_view.hpp"
#include "app/worktree_actions.hpp"

using namespace tovik;
using Clock = std::chrono::steady_clock;

namespace {

// Modified appears three times in seven, so i % 7 makes modified files the most common and one
// entry in seven conflicted.
const ChangeKind kKinds[] = {ChangeKind::Modified, ChangeKind::Added,    ChangeKind::Deleted,   ChangeKind::Renamed,
                             ChangeKind::Modified, ChangeKind::Modified, ChangeKind::Conflicted};

// Worked cases: i = 0 is staged (0 % 3) and unstaged (0 % 5), i = 3 is staged only, i = 1 unstaged
// only, so both groups fill and some paths sit in both.
std::shared_ptr<const RepoSnapshot> make_snapshot(int files) {
    auto snapshot = std::make_shared<RepoSnapshot>();
    snapshot->path = "/nonexistent/bench-repo";
    snapshot->head = "main";
    snapshot->head_oid = std::string(40, 'a');
    snapshot->entries.reserve(files);
    for (int i = 0; i < files; ++i) {
        StatusEntry e;
        // i = 1234 gives "src/module_234/component_001234.cpp"; folders cycle over 500 modules
        // while file names stay unique.
        e.path = fmt::format("src/module_{:03}/component_{:06}.cpp", i % 500, i);
        e.kind = kKinds[i % 7];
        e.staged = i % 3 == 0;
        e.unstaged = i % 3 != 0 || i % 5 == 0;
        snapshot->entries.push_back(std::move(e));
    }
    return snapshot;
}

// Handed to show_worktree_panel each frame; measure reads the rows and first row the last drawn
// frame left in them.
FileGroupTrace g_staged;
FileGroupTrace g_unstaged;

// One whole headless frame with a fixed 520×800 host at the origin, so every measurement lays out
// the same; Render ends the frame so GetDrawData describes it.
void draw_frame(App& app, const std::shared_ptr<const RepoSnapshot>& snapshot) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(520.0f, 800.0f));
    ImGui::Begin("bench-host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    show_worktree_panel(app, snapshot, &g_staged, &g_unstaged);
    ImGui::End();
    ImGui::Render();
}

// The scroll areas of both groups.
std::vector<ImGuiWindow*> scroll_areas() {
    std::vector<ImGuiWindow*> areas;
    // Any window whose name contains "/scroll_" counts; before the first frame draws the groups
    // the list is empty.
    for (ImGuiWindow* w : GImGui->Windows) {
        if (std::string(w->Name).find("/scroll_") != std::string::npos) areas.push_back(w);
    }
    return areas;
}

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct FrameCost {
    double micros_per_frame = 0;
    double entry_pass_micros = 0;  // membership, filter and pruning alone
    int vertices = 0;
    size_t rows_drawn = 0;
    size_t first_unstaged_row = 0;
};

FrameCost measure(App& app, const std::shared_ptr<const RepoSnapshot>& snapshot, float scroll_fraction, int frames) {
    // Two frames first, so the scroll areas exist and have a ScrollMax to scale the fraction by.
    draw_frame(app, snapshot);
    draw_frame(app, snapshot);
    for (ImGuiWindow* area : scroll_areas()) {
        // The fraction of ScrollMax: 0.5 puts each group halfway down, 1.0 at its end.
        area->Scroll.y = area->ScrollMax.y * scroll_fraction;
        // FLT_MAX is the toolkit's "no pending target", so no earlier scroll request overrides the
        // offset written above.
        area->ScrollTarget.y = FLT_MAX;
    }
    // Applies the new offset before timing, so every timed frame draws the same rows.
    draw_frame(app, snapshot);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < frames; ++i) draw_frame(app, snapshot);
    FrameCost cost;
    // main keeps frames at least 1, so this division never divides by zero.
    cost.micros_per_frame = micros_since(start) / frames;
    // Vertices, rows and first row all come from the last timed frame alone.
    cost.vertices = ImGui::GetDrawData()->TotalVtxCount;
    cost.rows_drawn = g_staged.rows.size() + g_unstaged.rows.size();
    cost.first_unstaged_row = g_unstaged.first_row;

    // The same pass over the entries the groups make every frame, without drawing.
    const Clock::time_point pass = Clock::now();
    for (int i = 0; i < frames; ++i) {
        // Both groups filter, prune and build their select-all box from the same selection lists
        // the panel uses, so the timing matches the panel's own pass.
        for (bool staged : {true, false}) {
            std::vector<std::string>& selection =
                staged ? app.worktree.worktree_selection.staged_selected : app.worktree.worktree_selection.unstaged_selected;
            const auto shown = filter_group_entries(snapshot->entries, staged, app.worktree.worktree_selection.filter);
            prune_selection(selection, snapshot->entries, staged);
            const SelectAllBox box = select_all_box(shown, selection, false);
            const PathIndex selected(selection);
            const bool any = std::any_of(shown.begin(), shown.end(),
                                         [&](const StatusEntry* e) { return selected.contains(e->path); });
            if (box.ticked && !any) std::abort();  // keeps the work
        }
    }
    cost.entry_pass_micros = micros_since(pass) / frames;
    return cost;
}

// Both lists are rebuilt from every entry; an entry both staged and unstaged goes into both.
void select_everything(App& app, const RepoSnapshot& snapshot) {
    app.worktree.worktree_selection.staged_selected.clear();
    app.worktree.worktree_selection.unstaged_selected.clear();
    for (const StatusEntry& e : snapshot.entries) {
        if (e.staged) app.worktree.worktree_selection.staged_selected.push_back(e.path);
        if (e.unstaged) app.worktree.worktree_selection.unstaged_selected.push_back(e.path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // No argument gives 200; text that is not a number or a value below 1 gives 1.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1440.0f, 900.0f);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    // Building the font atlas is needed before the first NewFrame, even though no pixels are
    // uploaded.
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);

    std::printf("%-8s %-10s %-9s %12s %12s %8s %9s %10s\n", "files", "selection", "scroll", "us/frame", "entries us",
                "rows", "vertices", "first row");
    // Each count prints nine rows: three modes by three scroll positions.
    for (int files : {100, 1000, 10000, 100000}) {
        const std::shared_ptr<const RepoSnapshot> snapshot = make_snapshot(files);
        struct Mode {
            const char* name;
            bool select_all;
            const char* filter;
        };
        for (const Mode mode : {Mode{"none", false, ""}, Mode{"all", true, ""}, Mode{"filter", false, " COMPONENT_0 "}}) {
            for (float scroll : {0.0f, 0.5f, 1.0f}) {
                // A fresh App per row, so selections pruned or a filter set in one measurement
                // never carry into the next.
                App app;
                app.repo.repo_path = snapshot->path;
                app.worktree.worktree_selection.filter = mode.filter;
                if (mode.select_all) select_everything(app, *snapshot);
                const FrameCost cost = measure(app, snapshot, scroll, frames);
                std::printf("%-8d %-10s %-9s %12.1f %12.1f %8zu %9d %10zu\n", files, mode.name,
                            scroll == 0.0f ? "top" : scroll == 0.5f ? "middle" : "end", cost.micros_per_frame,
                            cost.entry_pass_micros, cost.rows_drawn, cost.vertices, cost.first_unstaged_row);
            }
        }
    }
    ImGui::DestroyContext();
    return 0;
}
