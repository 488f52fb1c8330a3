// Measures the history tab on GUI frames (1200 x 800) over the generated
// repositories: 1,000 commits, the git.git-sized one (about 85,000) and
// 1,000,000 commits. Where a display is at hand (under Xvfb, Mesa's software
// OpenGL), every frame is a real one: the draw data is rasterised by the
// program's renderer with its fonts, swapped, and waited for (glFinish); the
// toolkit's CPU side is reported beside it. Without a display the frames are
// headless (CPU side only). For each repository:
//  - git's own time for the history (`log --all --date-order ...` spawned
//    directly) and for its first screen (`log --all -n 300`), as the
//    baseline, and the full snapshot read;
//  - a click on the repository as the window takes it: the open started,
//    the results polled and a frame drawn every 16 ms, until the first frame
//    with commit rows, and until the whole history is in (which must equal a
//    plain full read and keep the scroll position);
//  - the first frame after a snapshot whose history is new (everything
//    derived is computed again: tips, reachable rows, shown rows, the lanes
//    of the first screen), median of seven alternating snapshots;
//  - a frame with nothing changed (median), and the first frame after a
//    refresh that shares the history;
//  - the frames after jumping to the last row (the lanes are laid out down
//    to it) and back to the top;
//  - typing one character into the author filter, and clearing it again;
//  - scrolling through the whole table in 300 steps from top to bottom.
// Then the details panel of a commit that touches 20,000 files: git's own
// time for the two listings against the file list's load, and the frames
// with the list shown, scrolled through from top to bottom.
//
// Usage: tovik_history_table_bench [--no-million] [--frames N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/history_view.hpp"
#include "app/jobs.hpp"
#include "bench_repos.hpp"
#include "git/snapshot.hpp"
#include "history/commit_files.hpp"
#include "history/history_table_view.hpp"
#include "raw_git.hpp"
#include "ui/font_rules.hpp"
#include "ui/fonts.hpp"

using namespace tovik;
using namespace tovik::bench;
using Clock = std::chrono::steady_clock;

namespace {

class NullPort : public WindowPort {
public:
    NullPort() { facts_.focused = true; }
    WindowFacts facts() const override { return facts_; }
    const std::vector<WindowInputEvent>& frame_events() const override { return events_; }
    void send(WindowCommand) override {}
    bool close_requested() const override { return false; }
    void cancel_close() override {}
    void request_repaint_after(std::chrono::milliseconds) override {}

private:
    WindowFacts facts_;
    std::vector<WindowInputEvent> events_;
};

NullPort g_port;
HistoryTableTrace g_trace;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// A window with an OpenGL context and the program's renderer and fonts, when
// a display is at hand.
class GlSurface {
public:
    bool open() {
        if (!std::getenv("DISPLAY") || glfwInit() != GLFW_TRUE) return false;
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        window_ = glfwCreateWindow(1200, 800, "history bench", nullptr, nullptr);
        if (!window_) return false;
        glfwMakeContextCurrent(window_);
        glfwSwapInterval(0);
        if (!ImGui_ImplOpenGL3_Init(nullptr)) return false;
        ui::apply_app_style();
        ui::install_chosen_font(choose_first_cjk_font(cjk_font_candidates(std::nullopt)), std::nullopt, 1.0f);
        ImGui_ImplOpenGL3_CreateFontsTexture();
        const GLubyte* renderer = glGetString(GL_RENDERER);
        fmt::print("frames rasterised by OpenGL: {}\n", renderer ? reinterpret_cast<const char*>(renderer) : "?");
        return true;
    }
    bool active() const { return window_ != nullptr; }
    void new_frame() {
        if (window_) ImGui_ImplOpenGL3_NewFrame();
    }
    void draw() {
        if (!window_) return;
        glViewport(0, 0, 1200, 800);
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window_);
        glFinish();
        glfwPollEvents();
    }
    void close() {
        if (!window_) return;
        ImGui_ImplOpenGL3_Shutdown();
        glfwDestroyWindow(window_);
        glfwTerminate();
        window_ = nullptr;
    }

private:
    GLFWwindow* window_ = nullptr;
};

GlSurface g_gl;
double g_last_cpu_ms = 0;  // the toolkit's CPU side of the last frame

double frame(App& app) {
    const Clock::time_point start = Clock::now();
    g_gl.new_frame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(1200.0f, 800.0f));
    ImGui::Begin("bench-host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    show_history_tab(app, g_port, &g_trace);
    ImGui::End();
    ImGui::Render();
    g_last_cpu_ms = ms_since(start);
    g_gl.draw();
    return ms_since(start);
}

ImGuiWindow* rows_window() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strstr(w->Name, "history-table-y")) return w;
    return nullptr;
}

std::shared_ptr<const RepoSnapshot> read_full(const std::string& path, double& ms) {
    const Clock::time_point start = Clock::now();
    Result<RepoSnapshot> s = read_repo_snapshot_in_full(path);
    ms = ms_since(start);
    if (!s) throw std::runtime_error(s.error());
    return std::make_shared<const RepoSnapshot>(std::move(s).value());
}

const std::vector<std::string> kLogArgs = history_log_args();
const std::vector<std::string> kFirstScreenArgs = first_page_log_args();

// The click on a recent entry, as the window takes it: the open starts, and
// every 16 ms the results are polled and a frame is drawn. Returns the
// times to the first frame showing commit rows and to the frame that showed
// the whole history; scrolls the first page down a little on the way and
// checks that the whole history keeps that position.
struct ClickTimes {
    double first_rows_ms = 0;
    double whole_ms = 0;
    size_t first_rows = 0;
    bool scroll_kept = true;
    std::shared_ptr<const RepoSnapshot> whole;
};

// Run before any snapshot of `path` is held: a held one would lend the open
// its history.
ClickTimes click_open(const std::string& path) {
    App app;
    app.repo.selected_tab = WorkspaceTab::History;
    ClickTimes times;
    const Clock::time_point start = Clock::now();
    start_open_repository(app, path, start);
    Clock::time_point next = start;
    bool rows_seen = false;
    float scrolled_to = -1.0f;
    while (true) {
        poll_operation_results(app, Clock::now());
        frame(app);
        const bool rows = app.repo.snapshot && !app.history.view_cache.shown().empty();
        if (rows && !rows_seen) {
            rows_seen = true;
            times.first_rows_ms = ms_since(start);
            times.first_rows = app.repo.snapshot->commits.size();
        }
        ImGuiWindow* table = rows_window();
        if (rows_seen && app.op.busy && table && scrolled_to < 0 && table->ScrollMax.y > 2100.0f) {
            table->Scroll.y = 2100.0f;  // a hundred rows down
            scrolled_to = table->Scroll.y;
        }
        if (!app.op.busy) {
            times.whole_ms = ms_since(start);
            frame(app);
            times.whole = app.repo.snapshot;
            if (scrolled_to >= 0 && table) times.scroll_kept = rows_window()->Scroll.y == scrolled_to;
            break;
        }
        next += std::chrono::milliseconds(16);
        std::this_thread::sleep_until(next);
    }
    return times;
}

void measure(const RepoShape& shape, int frames) {
    const std::string path = cached_repo(shape).string();
    const RawRun log = raw_git(path, kLogArgs);
    const RawRun screen = raw_git(path, kFirstScreenArgs);
    ClickTimes click = click_open(path);
    double read_ms = 0;
    std::shared_ptr<const RepoSnapshot> snapshot = read_full(path, read_ms);
    const size_t commits = snapshot->commits.size();
    if (!click.whole || !click.whole->history_complete || !(click.whole->commits == snapshot->commits))
        throw std::runtime_error("the whole history differs from a plain full read");
    click.whole.reset();

    App app;
    app.repo.selected_tab = WorkspaceTab::History;
    apply_repository_snapshot(app, snapshot, false);
    const double first = frame(app);
    std::vector<double> idle;
    for (int i = 0; i < frames; ++i) idle.push_back(frame(app));

    // A refresh that shares the history: only the snapshot pointer is new.
    double refresh_read_ms = 0;
    {
        const Clock::time_point start = Clock::now();
        Result<RepoSnapshot> s = read_repo_snapshot(path);
        refresh_read_ms = ms_since(start);
        if (!s) throw std::runtime_error(s.error());
        apply_repository_snapshot(app, std::move(s).value(), false);
    }
    const double after_refresh = frame(app);

    // A snapshot with a history of its own (a new store of equal content):
    // everything derived is computed again.
    double second_read_ms = 0;
    std::shared_ptr<const RepoSnapshot> fresh = read_full(path, second_read_ms);
    std::vector<double> new_history;
    for (int i = 0; i < 7; ++i) {
        apply_repository_snapshot(app, i % 2 ? snapshot : fresh, false);
        new_history.push_back(frame(app));
    }

    // Jump to the last row and back.
    ImGuiWindow* rows = rows_window();
    if (!rows) throw std::runtime_error("no rows window");
    rows->Scroll.y = rows->ScrollMax.y;
    const double to_end = frame(app);
    const double at_end = frame(app);
    const size_t end_row = g_trace.end_row;
    const size_t lanes_at_end = app.history.view_cache.layout().lane_count();
    rows->Scroll.y = 0;
    const double to_top = frame(app);
    std::vector<double> idle_after;
    for (int i = 0; i < frames; ++i) idle_after.push_back(frame(app));

    // Through the whole table, top to bottom, in 300 steps.
    std::vector<double> scroll_ms, scroll_cpu_ms;
    for (int step = 1; step <= 300; ++step) {
        rows->Scroll.y = rows->ScrollMax.y * static_cast<float>(step) / 300.0f;
        scroll_ms.push_back(frame(app));
        scroll_cpu_ms.push_back(g_last_cpu_ms);
    }
    rows->Scroll.y = 0;
    frame(app);

    fmt::print("\n{} ({} commits)\n", shape.name, commits);
    fmt::print("  git log --all --date-order (direct)       {:10.1f} ms\n", log.ms);
    fmt::print("  git log --all -n 300 (direct)             {:10.1f} ms\n", screen.ms);
    fmt::print("  snapshot read in full                     {:10.1f} ms\n", read_ms);
    fmt::print(
        "  click -> first frame with rows            {:10.1f} ms  ({} rows; -n 300 {:+.1f} ms, target <= +300; "
        "{:.3f} x the full log)\n",
        click.first_rows_ms, click.first_rows, click.first_rows_ms - screen.ms, click.first_rows_ms / log.ms);
    fmt::print(
        "  click -> frame with the whole history     {:10.1f} ms  ({:.3f} x the full log; scroll position "
        "kept: {})\n",
        click.whole_ms, click.whole_ms / log.ms, click.scroll_kept ? "yes" : "NO");
    fmt::print("  first frame, new history                  {:10.2f} ms  (the first frame of all: {:.2f} ms; "
               "slowest of 7: {:.2f} ms)\n",
               median(new_history), first, *std::max_element(new_history.begin(), new_history.end()));
    fmt::print("  frame with nothing changed (median of {})  {:10.3f} ms  (after scrolling: {:.3f} ms)\n", frames,
               median(idle), median(idle_after));
    fmt::print("  refresh sharing the history: read {:.1f} ms, first frame {:.3f} ms\n", refresh_read_ms,
               after_refresh);
    fmt::print("  jump to the last row                      {:10.2f} ms  (next frame {:.3f} ms; rows to {}, {} lanes)\n",
               to_end, at_end, end_row, lanes_at_end);
    fmt::print("  jump back to the top                      {:10.3f} ms\n", to_top);
    fmt::print(
        "  scrolling top to bottom in 300 frames     median {:.3f} ms, 95th {:.3f} ms, slowest {:.3f} ms "
        "(CPU side: median {:.3f} ms, slowest {:.3f} ms)\n",
        median(scroll_ms), percentile(scroll_ms, 0.95), *std::max_element(scroll_ms.begin(), scroll_ms.end()),
        median(scroll_cpu_ms), *std::max_element(scroll_cpu_ms.begin(), scroll_cpu_ms.end()));

    for (const char* typed : {"e", "k", "张"}) {
        app.history.history_filter_text = typed;
        const double typed_ms = frame(app);
        const size_t shown = app.history.view_cache.shown().size();
        const double next = frame(app);
        app.history.history_filter_text.clear();
        const double cleared = frame(app);
        fmt::print("  type \"{}\" into the author filter          {:10.2f} ms  ({} shown; next frame {:.3f} ms; "
                   "cleared {:.2f} ms)\n",
                   typed, typed_ms, shown, next, cleared);
    }
}

// A repository whose second commit adds `files` files over 100 folders,
// made once with fast-import and kept in the benchmark cache.
std::string wide_commit_repo(int files) {
    const std::filesystem::path dir = bench_cache_dir() / fmt::format("wide-commit-{}-v1", files);
    if (std::filesystem::exists(dir / ".git")) return dir.string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (raw_git(dir.string(), {"init", "-q", "-b", "main"}).exit_code != 0) throw std::runtime_error("git init failed");
    const std::filesystem::path stream_path = dir.parent_path() / (dir.filename().string() + ".stream");
    {
        std::string stream;
        const std::string who = "Bench <bench@example.com> 1700000000 +0000\n";
        stream += "commit refs/heads/main\nmark :1\ncommitter " + who + "data 5\nroot\nM 644 inline README\ndata 6\nhello\n\n";
        stream += "commit refs/heads/main\nmark :2\ncommitter " + who + "data 5\nwide\nfrom :1\n";
        for (int i = 0; i < files; ++i) {
            const std::string body = fmt::format("line one of {}\nline two\n", i);
            stream += fmt::format("M 644 inline dir{:03}/file{:05}.txt\ndata {}\n{}\n", i % 100, i, body.size(), body);
        }
        stream += "\n";
        std::FILE* f = std::fopen(stream_path.string().c_str(), "wb");
        if (!f) throw std::runtime_error("cannot write the fast-import stream");
        std::fwrite(stream.data(), 1, stream.size(), f);
        std::fclose(f);
    }
    const int code = raw_git_with_input(dir.string(), {"fast-import", "--quiet"}, stream_path.string());
    std::filesystem::remove(stream_path);
    if (code != 0) throw std::runtime_error("fast-import failed");
    if (raw_git(dir.string(), {"reset", "-q", "--hard", "main"}).exit_code != 0) throw std::runtime_error("reset failed");
    return dir.string();
}

ImGuiWindow* details_window() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strstr(w->Name, "history-commit-details")) return w;
    return nullptr;
}

void measure_wide_commit(int files, int frames) {
    const std::string path = wide_commit_repo(files);
    double read_ms = 0;
    std::shared_ptr<const RepoSnapshot> snapshot = read_full(path, read_ms);
    const std::string id = snapshot->commits[0].hash();
    const std::string parent = snapshot->commits[1].hash();

    const RawRun names = raw_git(path, {"diff", "--name-status", "-z", "--find-renames", parent, id});
    const RawRun stats = raw_git(path, {"diff", "--numstat", "-z", "--find-renames", parent, id});
    const Clock::time_point load_start = Clock::now();
    Result<std::vector<CommitFileEntry>> listed = commit_file_stats(path, id);
    const double load_ms = ms_since(load_start);
    if (!listed) throw std::runtime_error(listed.error());

    App app;
    app.repo.selected_tab = WorkspaceTab::History;
    apply_repository_snapshot(app, snapshot, false);
    app.history.selected_history_row = 0;
    app.history.selected_commit = id;
    app.history.commit_files_id = id;
    app.history.commit_files = std::move(listed).value();
    app.history.commit_files_loading = false;
    const double first = frame(app);
    std::vector<double> idle;
    for (int i = 0; i < frames; ++i) idle.push_back(frame(app));

    ImGuiWindow* details = details_window();
    if (!details) throw std::runtime_error("no details window");
    // Down the whole list a screen at a time, then a jump back to the top.
    std::vector<double> scrolling;
    const float page = std::max(details->InnerRect.GetHeight(), 21.0f);
    while (details->Scroll.y < details->ScrollMax.y) {
        details->Scroll.y = std::min(details->Scroll.y + page, details->ScrollMax.y);
        scrolling.push_back(frame(app));
        if (scrolling.size() > 100000) break;
    }
    details->Scroll.y = 0;
    const double to_top = frame(app);

    fmt::print("\na commit of {} files ({} listed)\n", files, app.history.commit_files.size());
    fmt::print("  git diff --name-status + --numstat (direct)  {:8.1f} ms\n", names.ms + stats.ms);
    fmt::print("  the file list's load                         {:8.1f} ms\n", load_ms);
    fmt::print("  first frame with the list                    {:8.2f} ms\n", first);
    fmt::print("  frame with nothing changed (median of {})  {:8.3f} ms\n", frames, median(idle));
    fmt::print("  scrolling a page at a time ({} frames)      median {:.3f} ms, slowest {:.3f} ms\n",
               scrolling.size(), scrolling.empty() ? 0.0 : median(scrolling),
               scrolling.empty() ? 0.0 : *std::max_element(scrolling.begin(), scrolling.end()));
    fmt::print("  jump back to the top                         {:8.3f} ms\n", to_top);
}

}  // namespace

int main(int argc, char** argv) {
    bool million = true;
    int frames = 200;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-million") == 0) {
            million = false;
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
        }
    }
    isolate_git_configuration();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1200.0f, 800.0f);
    io.DeltaTime = 1.0f / 60.0f;
    if (!g_gl.open()) {
        fmt::print("no display: headless frames, the toolkit's CPU side only\n");
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    }

    std::vector<RepoShape> shapes = {RepoShape{"thousand-v1", 1000, 200, 10, 5, 0, 50, 8, 25}, git_sized_shape()};
    if (million) shapes.push_back(million_shape());
    for (const RepoShape& shape : shapes) measure(shape, frames);
    measure_wide_commit(20000, frames);
    g_gl.close();
    ImGui::DestroyContext();
    return 0;
}
