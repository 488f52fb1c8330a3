// Escape in the program's whole frame (the frame's work, the panels and
// every modal window in their order, as the window runs them): each modal
// window closes on Escape while it is the topmost one, and only that one.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/app.hpp"
#include "app/branch_repo.hpp"
#include "support/test_support.hpp"
#include "ui/headless_gui.hpp"
#include "window/app_window.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;

struct Modal {
    const char* name;
    std::function<void(App&, const std::string& base)> open;
    std::function<bool(const App&)> shown;
};

struct ModalEscape : testing::Test {
    HeadlessGui gui;
    test::TempDir dir{"tovik-modal-escape"};
    test::fs::path path = dir / "repo";
    App app;
    std::string base;

    void SetUp() override {
        base = test::init_repo_with_origin(dir, path);
        test::git(path, {"branch", "dev"});
        test::open_on_main(app, dir, path);
    }
    // The window hands Escape to the toolkit as well, whose keyboard
    // navigation is on there: the toolkit sees the key go down in the
    // frame that gets the press.
    void escape() {
        ImGuiIO& io = gui.io();
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = 300 + k;
        gui.press_escape();
        io.KeysDown[300 + ImGuiKey_Escape] = true;
        frames(1);
        io.KeysDown[300 + ImGuiKey_Escape] = false;
    }
    void frames(int n = 2) {
        for (int i = 0; i < n; ++i) gui.frame([&] { ui::update(app, gui.port); });
    }

    std::vector<Modal> modals() const {
        const std::string repo = app.repo.repo_path;
        return {
            {"commit box", [](App& a, const std::string&) { a.worktree.commit_box_open = true; },
             [](const App& a) { return a.worktree.commit_box_open; }},
            {"check-out",
             [](App& a, const std::string& b) {
                 a.branches.checkout_remote_dialog = CheckoutRemoteDialog{"origin/main", b, "main2"};
             },
             [](const App& a) { return a.branches.checkout_remote_dialog.has_value(); }},
            {"create remote branch",
             [repo](App& a, const std::string& b) {
                 a.branches.create_remote_branch_dialog = CreateRemoteBranchDialog{repo, "dev", b, "x"};
             },
             [](const App& a) { return a.branches.create_remote_branch_dialog.has_value(); }},
            {"set upstream",
             [repo](App& a, const std::string& b) {
                 a.branches.set_upstream_dialog =
                     SetUpstreamDialog{repo, "dev", b, "origin/main", b, std::nullopt, false};
             },
             [](const App& a) { return a.branches.set_upstream_dialog.has_value(); }},
            {"rename branch",
             [repo](App& a, const std::string& b) {
                 a.branches.rename_branch_dialog = BranchTargetDialog{BranchKind::Local, "dev", b, repo, "dev2", false};
             },
             [](const App& a) { return a.branches.rename_branch_dialog.has_value(); }},
            {"delete branch",
             [repo](App& a, const std::string& b) {
                 a.branches.delete_branch_dialog =
                     BranchTargetDialog{BranchKind::Local, "dev", b, repo, "de", true, true};
             },
             [](const App& a) { return a.branches.delete_branch_dialog.has_value(); }},
            {"hunk rollback",
             [](App& a, const std::string&) {
                 a.worktree.hunk_rollback_request =
                     HunkRollbackRequest{HunkScopeAll{}, HunkSourceUnstaged{"a.txt"}, "", "", std::nullopt, "main"};
             },
             [](const App& a) { return a.worktree.hunk_rollback_request.has_value(); }},
            {"discard",
             [](App& a, const std::string&) {
                 a.worktree.worktree_selection.pending_discard = std::vector<std::string>{"a.txt"};
             },
             [](const App& a) { return a.worktree.worktree_selection.pending_discard.has_value(); }},
            {"bind remote", [](App& a, const std::string&) { a.sync.add_origin_url = "https://example.com/r.git"; },
             [](const App& a) { return a.sync.add_origin_url.has_value(); }},
            {"notice", [](App& a, const std::string&) { a.status.push_hint = "提示"; },
             [](const App& a) { return a.status.push_hint.has_value(); }},
            {"result", [](App& a, const std::string&) { a.status.result_message = "结果"; },
             [](const App& a) { return a.status.result_message.has_value(); }},
        };
    }
};

TEST_F(ModalEscape, EachWindowClosesOnEscapeInTheWholeFrame) {
    for (const Modal& modal : modals()) {
        SCOPED_TRACE(modal.name);
        frames();
        modal.open(app, base);
        frames();
        ASSERT_TRUE(modal.shown(app));
        frames();
        EXPECT_TRUE(modal.shown(app));  // it stays until asked to close
        escape();
        EXPECT_FALSE(modal.shown(app));
        EXPECT_FALSE(app.op.busy);
    }
}

TEST_F(ModalEscape, OnlyTheTopmostOfTwoWindowsCloses) {
    // The delete window comes before the result window in the frame, so the
    // result window lies on top: Escape closes it first, then the other.
    const std::vector<Modal> all = modals();
    const Modal& lower = all[5];
    const Modal& upper = all.back();
    lower.open(app, base);
    upper.open(app, base);
    frames();
    escape();
    EXPECT_TRUE(lower.shown(app));
    EXPECT_FALSE(upper.shown(app));
    frames();
    escape();
    EXPECT_FALSE(lower.shown(app));
}

}  // namespace
}  // namespace tovik
