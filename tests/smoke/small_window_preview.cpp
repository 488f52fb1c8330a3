// The whole program's frame in a real window smaller than its minimum size
// (1024x700 points under a virtual X server without a window manager, which
// does not hold the window to its minimum), for a look and a screenshot.
// A temporary repository has HEAD one commit ahead of its upstream and one
// behind, the upstream's commit the newest; a staged rename (edited too)
// and a few unstaged changes. The history tab shows with the working-tree
// row selected and the staged rename's diff loaded as a click on its row
// loads it.
//
// Checks: the window drew its title bar at that size, the graph joins the
// working-tree row to HEAD's lane, and the staged diff names both paths of
// the rename. The captured screen is left in the PNG named on the command
// line. Exit code 0 only when all holds. Needs an X display.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/diff_jobs.hpp"
#include "git/git_runner.hpp"
#include "git/snapshot.hpp"
#include "smoke/preview_window.hpp"
#include "support/test_support.hpp"
#include "window/app_window.hpp"
#include "window/chrome_rules.hpp"
#include "window/runner.hpp"

namespace tovik {
namespace {

constexpr Vec2f kWindowSize{1024.0f, 700.0f};

using Verdict = test::PreviewVerdict;

class Preview final : public ui::NativeApp {
public:
    Preview(std::string repo, std::string png, Verdict& verdict) : png_(std::move(png)), verdict_(verdict) {
        app_.repo.repo_path = std::move(repo);
        app_.status.status_text = "就绪";
        if (Result<RepoSnapshot> snapshot = read_repo_snapshot(app_.repo.repo_path))
            apply_repository_snapshot(app_, std::move(*snapshot), false);
        app_.repo.selected_tab = WorkspaceTab::History;
    }

    void update(WindowPort& port) override {
        ++frame_;
        port.request_repaint_after(std::chrono::milliseconds(50));
        if (frame_ == 2) load_worktree_diff_async(app_, "b.txt", true);
        ui::update(app_, port);
        if (verdict_.finished) return;
        const bool diff_arrived = app_.worktree.diff_text.find("rename to b.txt") != std::string::npos;
        if (diff_arrived && !diff_seen_at_) diff_seen_at_ = frame_;
        // A few frames after the diff arrived, the screen holds it.
        const bool ready = diff_seen_at_ && frame_ >= *diff_seen_at_ + 3;
        if ((ready && capture(port)) || std::chrono::steady_clock::now() > deadline_) {
            check(port);
            verdict_.finished = true;
            port.send(window_command::Close{});
        }
    }

private:
    void expect(bool ok, const std::string& what) {
        if (!ok) verdict_.failures.push_back(what);
    }

    void check(WindowPort& port) {
        const WindowFacts facts = port.facts();
        expect(facts.inner_rect && facts.inner_rect->width() < kMinWindowWidth,
               "the window is not below its minimum width");
        expect(app_.history.view_cache.layout().worktree_joins_head(),
               "the graph does not join the working-tree row to HEAD");
        expect(app_.worktree.diff_text.find("rename from a.txt\nrename to b.txt\n") != std::string::npos,
               "the staged diff does not name both paths of the rename: " + app_.worktree.diff_text.str());
        expect(screen_ok_, "the captured screen does not show the title bar: " + verdict_.screen_report);
    }

    // The title bar's colour near its middle, focused or not.
    bool capture(WindowPort& port) {
        const WindowFacts facts = port.facts();
        if (!facts.inner_rect || facts.points_per_pixel <= 0.0f) return false;
        const int x = static_cast<int>((facts.inner_rect->min.x + 300.0f) / facts.points_per_pixel);
        const int y = static_cast<int>((facts.inner_rect->min.y + 20.0f) / facts.points_per_pixel);
        const Result<test::ScreenPixel> pixel = test::capture_screen_pixel(png_, x, y);
        if (!pixel) {
            verdict_.screen_report = pixel.error();
            return false;
        }
        const auto [colours, r, g, b] = *pixel;
        verdict_.screen_report = fmt::format("{} colours; pixel ({},{}) rgb({},{},{})", colours, x, y, r, g, b);
        const bool title = (r == 24 && g == 83 && b == 156) || (r == 75 && g == 104 && b == 143);
        screen_ok_ = colours > 20 && title;
        return screen_ok_;
    }

    App app_;
    std::string png_;
    Verdict& verdict_;
    int frame_ = 0;
    std::optional<int> diff_seen_at_;
    bool screen_ok_ = false;
    const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(60);
};

Status commit_on(const test::fs::path& repo, const std::string& name, const std::string& date) {
    test::write_file(repo / (name + ".txt"), name + "\n");
    test::git(repo, {"add", "-A"});
    Result<GitOutput> run = run_git_process(repo.string(), {"commit", "-q", "-m", name},
                                            {{"GIT_COMMITTER_DATE", date}, {"GIT_AUTHOR_DATE", date}}, 60);
    if (!run) return run.take_failure();
    if (run->exit_code != 0) return Failure{run->stderr_bytes};
    return ok_status();
}

Status prepare(const test::fs::path& repo) {
    test::init_repo(repo);
    test::write_file(repo / "a.txt", "第一行\n第二行\n第三行\n第四行\n第五行\n");
    for (int i = 0; i < 5; ++i) test::write_file(repo / fmt::format("src/file{}.c", i), "int x;\n");
    if (Status s = commit_on(repo, "base", "2024-01-01T10:00:00Z"); !s) return s;
    test::git(repo, {"branch", "upstream"});
    if (Status s = commit_on(repo, "mine", "2024-01-02T10:00:00Z"); !s) return s;
    test::git(repo, {"checkout", "-q", "upstream"});
    if (Status s = commit_on(repo, "theirs", "2024-01-03T10:00:00Z"); !s) return s;
    test::git(repo, {"checkout", "-q", "main"});
    test::git(repo, {"branch", "-q", "--set-upstream-to=upstream"});
    test::git(repo, {"mv", "a.txt", "b.txt"});
    test::write_file(repo / "b.txt", "第一行\n第二行（改）\n第三行\n第四行\n第五行\n");
    test::write_file(repo / "notes.md", "new\n");
    test::git(repo, {"add", "b.txt", "notes.md"});
    for (int i = 0; i < 5; ++i) test::write_file(repo / fmt::format("src/file{}.c", i), "int y;\n");
    return ok_status();
}

int run(const std::string& png) {
    test::TempDir dir("tovik-small-window");
    const test::fs::path repo = dir / "repo";
    if (Status prepared = prepare(repo); !prepared) {
        std::fprintf(stderr, "FAIL: the fixture repository: %s\n", prepared.error().c_str());
        return 1;
    }
    Verdict verdict;
    const Status status =
        test::run_preview_window("tovik-small-window", kWindowSize, {kMinWindowWidth, kMinWindowHeight},
                                 [&] { return std::make_unique<Preview>(repo.string(), png, verdict); });
    return test::preview_exit_code(status, verdict);
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) { return tovik::test::preview_main(argc, argv, tovik::run); }
