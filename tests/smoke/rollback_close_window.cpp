// The main window asked to close while a rollback runs, in a real window
// under a virtual X server. The rollback of a fresh repository is started
// the way the commit menu starts it and confirmed through its three steps;
// its execution request is held back, so the rollback stays running for as
// long as the program looks at it. The close command (what the title bar's
// close button sends) then arrives a few times: each time the window must
// stay open, the frames go on and the status line asks to wait. Then the
// held execution runs for real; once its result is shown, one close command
// ends the window. A screenshot of the refused close is left in the PNG
// named on the command line.
//
// Exit code 0 only when every refused close kept the window and the final
// close ended it. Needs an X display.

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/rollback_actions.hpp"
#include "git/snapshot.hpp"
#include "history/rollback_dialog_rules.hpp"
#include "smoke/preview_window.hpp"
#include "support/test_support.hpp"
#include "window/app_window.hpp"
#include "window/runner.hpp"
#include "util/text.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {
namespace {

const std::string kWait = "正在删除或回退本地仓库，请等待操作结果后再关闭程序。";

struct Verdict {
    int refused = 0;          // close commands the window survived with the status text
    bool ran = false;         // the held execution was let run
    bool finished = false;    // its result was shown
    bool closed = false;      // the close after the result ended the run
    std::string problem;      // the first thing that went wrong
};

class Preview final : public ui::NativeApp {
public:
    Preview(std::string repo, std::string target, std::string png, Verdict& verdict)
        : target_(std::move(target)), png_(std::move(png)), verdict_(verdict) {
        app_.repo.repo_path = std::move(repo);
        app_.status.status_text = "就绪";
        if (Result<RepoSnapshot> snapshot = read_repo_snapshot(app_.repo.repo_path))
            apply_repository_snapshot(app_, std::move(*snapshot), false);
    }

    ~Preview() override {
        if (runner_.joinable()) runner_.join();
    }

    void update(WindowPort& port) override {
        ++frame_;
        if (frame_ == 2) start_rollback_check(app_, target_, std::chrono::steady_clock::now());
        ui::update(app_, port);
        // The frame after a close command has seen the request: was it refused?
        if (close_sent_at_ && frame_ == *close_sent_at_ + 1) check_refused(port);
        if (std::chrono::steady_clock::now() > deadline_) {
            // Something never arrived; end the run rather than hang.
            if (verdict_.problem.empty()) verdict_.problem = "the rollback did not reach its end in time";
            verdict_.closed = false;
            port.send(window_command::Close{});
            return;
        }
        step(port);
    }

private:
    void check_refused(WindowPort& port) {
        close_sent_at_.reset();
        // The frame's steps refuse the close before anything is drawn; a
        // refused close leaves no request behind.
        if (port.close_requested()) {
            if (verdict_.problem.empty()) verdict_.problem = "the close request was still pending";
            return;
        }
        if (app_.status.status_text != kWait) {
            if (verdict_.problem.empty()) verdict_.problem = "status after a refused close: " + app_.status.status_text;
            return;
        }
        ++verdict_.refused;
    }

    void step(WindowPort& port) {
        RollbackTask& task = app_.history.rollback_task;
        if (auto* c = std::get_if<RollbackConfirmation>(&task)) {
            // The three steps as the user goes through them; the final
            // request is held back instead of starting the execution.
            c->reviewed = true;
            advance_rollback_step(*c);
            c->understood = true;
            advance_rollback_step(*c);
            c->typed_branch = c->plan.branch;
            c->typed_prefix = rollback_typed_prefix_wanted(c->plan);
            if (!rollback_confirmed(*c)) {
                verdict_.problem = "the confirmation was not accepted";
                return;
            }
            auto [sender, receiver] = make_channel<Result<RollbackOutcome>>();
            held_ = ExecuteRollbackRequest{std::move(sender), c->plan, c->create_backup};
            task = RollbackRunning{std::move(receiver)};
            app_.status.status_text = "正在执行已确认的本地回退…";
            running_since_ = frame_;
            return;
        }
        if (std::holds_alternative<RollbackRunning>(task) && held_) {
            // A close command every 20 frames, three times; a screenshot
            // after the second.
            const int since = frame_ - running_since_;
            if (since > 0 && since % 20 == 0 && sent_ < 3) {
                if (sent_ == 2) capture();
                port.send(window_command::Close{});
                close_sent_at_ = frame_;
                ++sent_;
                return;
            }
            if (sent_ == 3 && !close_sent_at_) {
                verdict_.ran = true;
                runner_ = std::thread([request = std::move(*held_)]() mutable { execute_rollback_job(std::move(request)); });
                held_.reset();
            }
            return;
        }
        if (auto* finished = std::get_if<RollbackFinished>(&task)) {
            if (!verdict_.finished) {
                verdict_.finished = true;
                if (!finished->succeeded) verdict_.problem = "the rollback failed: " + finished->message;
                // The result is shown: the window may close now, and the run
                // ends after this close.
                port.send(window_command::Close{});
                verdict_.closed = true;
            } else if (++frames_after_close_ > 30) {
                verdict_.closed = false;
                if (verdict_.problem.empty()) verdict_.problem = "the window stayed open after the result";
                port.send(window_command::Close{});
            }
        }
    }

    void capture() { (void)test::capture_screen(png_); }

    App app_;
    std::string target_;
    std::string png_;
    Verdict& verdict_;
    int frame_ = 0;
    int running_since_ = 0;
    int sent_ = 0;
    int frames_after_close_ = 0;
    std::optional<int> close_sent_at_;
    std::optional<ExecuteRollbackRequest> held_;
    std::thread runner_;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(90);
};

int run(const std::string& png) {
    const test::TempDir dir("tovik-rollback-close");
    const test::fs::path repo = dir.path() / "repo";
    test::init_repo(repo);
    test::write_file(repo / "a.txt", "one\n");
    test::commit_all(repo, "first");
    const std::string target = std::string(trim(test::git(repo, {"rev-parse", "HEAD"})));
    test::write_file(repo / "a.txt", "two\n");
    test::commit_all(repo, "second");

    Verdict verdict;
    const Status status = test::run_preview_window("tovik-rollback-close", {1200.0f, 720.0f}, {1050.0f, 680.0f}, [&] {
        return std::make_unique<Preview>(test::utf8_text(repo), target, png, verdict);
    });
    (void)worker_launcher().wait_until_idle(std::chrono::seconds(20));
    if (!status.ok()) {
        std::fprintf(stderr, "FAIL: %s\n", status.error().c_str());
        return 1;
    }
    const std::string head = std::string(trim(test::git(repo, {"rev-parse", "main"})));
    std::printf("refused closes: %d, ran: %d, finished: %d, closed: %d\n", verdict.refused, verdict.ran,
                verdict.finished, verdict.closed);
    bool ok = verdict.problem.empty() && verdict.refused == 3 && verdict.ran && verdict.finished && verdict.closed;
    if (!verdict.problem.empty()) std::fprintf(stderr, "FAIL: %s\n", verdict.problem.c_str());
    if (head != target) {
        std::fprintf(stderr, "FAIL: main is at %s, not at the target %s\n", head.c_str(), target.c_str());
        ok = false;
    }
    if (!ok) std::fprintf(stderr, "FAIL: the window did not behave as a running rollback needs\n");
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) { return tovik::test::preview_main(argc, argv, tovik::run); }
