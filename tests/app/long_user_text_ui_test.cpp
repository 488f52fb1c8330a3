// The views where the user's own text stands on a line with buttons, drawn
// headless with texts far longer than the window: every button is drawn,
// nothing is laid out past the visible right edge of any window (where it
// could not be reached), and the text is cut with "…" or wrapped whole. And
// a "##" in a branch name or an identity label shows as typed.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/branches_view.hpp"
#include "app/clone_view.hpp"
#include "app/identity_editor_actions.hpp"
#include "app/recent_list_view.hpp"
#include "app/selective_push_view.hpp"
#include "app/settings_view.hpp"
#include "app/side_panel_view.hpp"
#include "branches/branch_dialogs_view.hpp"
#include "history/history_table_view.hpp"
#include "history/rollback_view.hpp"
#include "identity/memory_token_vault.hpp"
#include "sync/bind_remote_view.hpp"
#include "ui/headless_gui.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;

// Each text is far longer than a 700-point window can show, and some begin with multi-byte CJK
// characters, so the cut check must compare bytes rather than characters.
const std::string kLabel = "很长的身份备注" + std::string(300, 'L');
const std::string kName = "Ann" + std::string(120, 'N');
const std::string kEmail = "ann" + std::string(200, 'e') + "@example.com";
const std::string kBranch = "feature/" + std::string(300, 'b');
const std::string kRemoteBranch = "origin/" + kBranch;
const std::string kSubject = "修复溢出" + std::string(400, 's');
const std::string kFolder = "/work/" + std::string(300, 'p');
const std::string kUrl = "https://gitee.com/team/" + std::string(300, 'u') + ".git";
// A full 40-digit id; the views and expectations that use a short id take its first seven
// characters with substr(0, 7).
const std::string kOid = "0123456789abcdef0123456789abcdef01234567";

// Only the id, label and email vary between profiles; every profile gets the long kName and one
// auth entry for the long kUrl.
IdentityProfile identity(std::string id, std::string label, std::string email) {
    IdentityProfile p;
    p.id = std::move(id);
    p.label = std::move(label);
    p.name = kName;
    p.email = std::move(email);
    p.auth_entries = {{kUrl, "ann", false}};
    return p;
}

// A plan with one pre-push commit and one target; the hash test later asserts that this target
// starts checked.
PushPlan push_plan() {
    PushPlan plan;
    plan.repo_path = kFolder;
    plan.branch = kBranch;
    plan.head_oid = kOid;
    plan.prepush_commits = {{kOid, {}, kSubject, false}};
    plan.targets = {{kRemoteBranch, "origin", kBranch, kOid, true}};
    plan.upstream = kRemoteBranch;
    return plan;
}

// Both head and target ids are kOid, so only the long folder, branch, subject and backup branch
// name make this dialog wide.
RollbackConfirmation rollback() {
    RollbackConfirmation c;
    c.plan.root = kFolder;
    c.plan.branch = kBranch;
    c.plan.head_id = kOid;
    c.plan.target_id = kOid;
    c.plan.target_subject = kSubject;
    c.plan.backup_branch = "tovik-backup/" + kBranch;
    c.plan.commit_count = 2;
    return c;
}

// How the user's text must show.
enum class Shown {
    Cut,    // a line starting with a part of the text and "…"
    Whole,  // all of it (wrapped, or cut by the toolkit's own ellipsis)
};

// One view under test: `buttons` must each appear in the log as "[ label ]", and each entry of
// `texts` must show in the way its Shown value demands.
struct LongTextView {
    const char* name;
    std::function<void(App&)> draw;
    std::vector<const char*> buttons;
    std::vector<std::pair<std::string, Shown>> texts;
};

struct LongUserText : ::testing::Test {
    LongUserText() {
        // The vault member is declared before `app`, so it is built before `app` and destroyed
        // after it, and this pointer stays valid for all of app's life.
        app.settings.token_vault = &vault;
        // The first profile carries the long label and the second the long email, so each identity
        // row has its own long part.
        app.identity.identity_store.profiles = {
            identity("id-long", kLabel, "ann@example.com"),
            identity("id-mail", "个人", kEmail),
        };
        app.identity.identity_store.active_id = "id-long";
        // The working list is a copy of the stored one, so views reading either source see the
        // same two profiles.
        app.identity.identity_profiles = app.identity.identity_store.profiles;
        app.repo.repo_path = kFolder;
        auto snapshot = std::make_shared<RepoSnapshot>();
        snapshot->path = kFolder;
        snapshot->head = kBranch;
        snapshot->head_oid = kOid;
        snapshot->local_branches = {kBranch};
        snapshot->remote_branch_oids = {{kRemoteBranch, kOid}};
        app.repo.snapshot = snapshot;
        app.settings.form_remote = Result<std::string>(kUrl);
        app.recent.recent_repos = {kFolder};
        app.recent.manage_recent_repositories = true;
        app.clone.clone_panel_open = true;
        app.clone.clone_url_input = kUrl;
        app.clone.clone_folder_input = kFolder;
    }

    // The last of two frames of `draw` in a window `width` points wide,
    // as the toolkit logged it.
    std::string frames(float width, const std::function<void(App&)>& draw) {
        // Only the second frame's log is returned; windows that size themselves to their content
        // have settled by then.
        std::string log;
        for (int i = 0; i < 2; ++i) {
            gui.frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                // The height of 1500 points keeps vertical room from limiting the layout, so only
                // the width is tested.
                ImGui::SetNextWindowSize(ImVec2(width, 1500));
                ImGui::Begin(
                    "##long-text-host", nullptr,
                    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
                ImGui::LogToBuffer();
                draw(app);
                // The buffer is copied before LogFinish ends the capture.
                log = GImGui->LogBuffer.c_str();
                ImGui::LogFinish();
                ImGui::End();
            });
        }
        return log;
    }

    // The display is 1440 points wide, wider than the 700-point host, so pop-up windows are
    // limited by the display edge rather than by the host.
    HeadlessGui gui{ImVec2(1440.0f, 1600.0f)};
    test::MemoryTokenVault vault;
    App app;
};

// Whether an item of `log` (at a line's start or after a check box) shows
// a part of `text` cut with "…".
bool shows_cut(const std::string& log, const std::string& text) {
    // The first six bytes locate the item; for kLabel, which begins with CJK characters of three
    // bytes each, those six bytes are the first two characters.
    const std::string start = text.substr(0, 6);
    for (std::string_view line : split_lines(log)) {
        const size_t at = line.find(start);
        // A match counts only at the start of a line or after a space, as after a check box's
        // mark, so a match inside some longer run of text is skipped.
        if (at == std::string_view::npos || (at > 0 && line[at - 1] != ' ')) continue;
        const std::string_view item = line.substr(at);
        const size_t cut = item.find("…");
        // `cut` is a byte offset into the item, and the bytes before it must equal the start of
        // `text`. Example: for the item "feature/bbb…", cut is 11 and the item's first 11 bytes
        // match kBranch, so the item counts as cut. The check `cut < text.size()` makes a line
        // holding the whole text followed by "…" fail.
        if (cut != std::string_view::npos && cut < text.size() && text.compare(0, cut, item.substr(0, cut)) == 0)
            return true;
    }
    return false;
}

// Items of every window drawn in the last frame, as far right as any of them
// was laid out, against where that window's visible part ends.
void expect_nothing_past_the_right_edge(const char* view) {
    const float display = ImGui::GetIO().DisplaySize.x;
    for (const ImGuiWindow* w : GImGui->Windows) {
        // Windows with a horizontal scrollbar are skipped, since content past their edge can still
        // be scrolled into view.
        if (!w->Active || (w->Flags & ImGuiWindowFlags_HorizontalScrollbar)) continue;
        // The visible right edge is the window's inner clip or the display edge, whichever is
        // nearer; CursorMaxPos.x is the furthest right that any item in the window reached, and
        // 0.5 allows for rounding.
        const float visible = std::min(w->InnerClipRect.Max.x, display);
        EXPECT_LE(w->DC.CursorMaxPos.x, visible + 0.5f) << view << ": window " << w->Name;
    }
}

TEST_F(LongUserText, EveryButtonStaysInTheWindowAndTheTextIsCutOrWrapped) {
    // The expected rows join label, name and email; they are given as Shown::Cut, so none of them
    // may appear whole.
    const std::string active_line = fmt::format("当前启用：{} · {} <{}>", kLabel, kName, "ann@example.com");
    const std::string first_row = fmt::format("{} · {} <{}>", kLabel, kName, "ann@example.com");
    const std::string second_row = fmt::format("{} · {} <{}>", "个人", kName, kEmail);
    const LongTextView views[] = {
        {"identity window",
         [](App& a) { show_configuration_body(a); },
         {"新建身份", "已启用", "启用", "编辑", "删除身份"},
         {{active_line, Shown::Cut}, {first_row, Shown::Cut}, {second_row, Shown::Cut}}},
        {"binding panel",
         [](App& a) {
             // Loading the second profile, the one with the long email, into the form.
             const IdentityProfile other = a.identity.identity_profiles[1];
             load_profile_into_form(a, &other);
             show_binding_panel(a);
         },
         {"编辑当前身份"},
         {{"远程地址：" + kUrl, Shown::Whole}}},
        {"side panel",
         [](App& a) { ui::show_sidebar(a); },
         {"完成", "移除", "验证并关联当前身份", "仅关联为公开仓库"},
         {{kLabel, Shown::Whole}, {kFolder.substr(6), Shown::Whole}, {kBranch, Shown::Whole}}},
        {"branches tab",
         [](App& a) { show_branches_body(a); },
         {"创建并切换", "查看", "检出…"},
         {{fmt::format("本地：{}  ({})", kBranch, kOid), Shown::Cut},
          {fmt::format("远程：{}  ({})", kRemoteBranch, kOid), Shown::Cut}}},
        {"checkout dialog",
         [](App&) {
             CheckoutRemoteDialog state{kRemoteBranch, kOid, kBranch};
             const CheckoutFacts facts{kBranch, true, true};
             bool cancel = false, switch_existing = false, confirm = false;
             ui::show_checkout_remote_dialog(state, facts, false, 560.0f, cancel, switch_existing, confirm);
         },
         {"取消", "切换已有本地分支", "创建并切换本地分支"},
         {{"远程分支：" + kRemoteBranch, Shown::Whole}}},
        {"delete branch dialog",
         [](App&) {
             BranchTargetDialog state;
             state.branch = kBranch;
             bool cancel = false, confirm = false;
             ui::show_delete_branch_dialog(state, true, false, 560.0f, cancel, confirm);
         },
         {"取消", "确认删除分支"},
         {{kBranch, Shown::Whole}}},
        {"set upstream dialog",
         [](App&) {
             SetUpstreamDialog state;
             state.local_branch = kBranch;
             state.remote_branch = kRemoteBranch;
             bool cancel = false, confirm = false;
             ui::show_set_upstream_dialog(state, true, false, 560.0f, cancel, confirm);
         },
         {"取消", "设置跟踪目标"},
         {{"本地分支：" + kBranch, Shown::Whole}, {"新目标：" + kRemoteBranch, Shown::Whole}}},
        {"recent list",
         [](App& a) {
             RecentRequests requests;
             ui::show_recent_section(a, requests);
         },
         {"完成", "移除"},
         {{kFolder.substr(6), Shown::Whole}}},
        {"selective push",
         [](App& a) {
             PushPlan plan = push_plan();
             SelectivePushAction action;
             selective_push_dialog(plan, action, a, 560.0f);
         },
         {"撤销提交", "取消", "推送到所选分支"},
         {{fmt::format("本地分支：{}  ·  当前提交：{}", kBranch, kOid.substr(0, 7)), Shown::Whole},
          {kRemoteBranch, Shown::Cut},
          {kSubject, Shown::Whole}}},
        {"take-back confirmation",
         [](App& a) {
             PushPlan plan = push_plan();
             plan.pending_undo = kOid;
             SelectivePushAction action;
             selective_push_dialog(plan, action, a, 560.0f);
         },
         {"返回", "确认撤销此提交"},
         {{fmt::format("{}  {}", kOid.substr(0, 7), kSubject), Shown::Whole}}},
        {"rollback dialog",
         [](App&) {
             RollbackTask task = rollback();
             // Moves the confirmation to step 2, the step whose texts are listed below.
             std::get<RollbackConfirmation>(task).step = 2;
             bool cancel = false, confirm = false;
             show_rollback_dialog(task, 560.0f, cancel, confirm);
         },
         {"取消，不回退", "确认备份并回退本地仓库"},
         {{"仓库：" + kFolder, Shown::Whole}, {kSubject, Shown::Whole}, {"输入当前分支名：" + kBranch, Shown::Whole}}},
        {"bind remote dialog",
         [](App&) {
             const ui::BindRemoteDialogItems items{kFolder, kLabel, true};
             std::string address = kUrl;
             BindRemoteAction action = BindRemoteAction::None;
             ui::bind_remote_dialog(items, address, action);
         },
         {"取消", "仅绑定", "绑定并推送"},
         {{"本地仓库：" + kFolder, Shown::Whole}}},
        {"clone dialog", [this](App& a) { ui::show_top_panel(a, gui.port); }, {"开始克隆", "收起", "读取分支"}, {}},
    };
    for (const LongTextView& view : views) {
        // All views are drawn in the same 700-point host. The edge check right after this reads
        // the windows of the last frame drawn.
        const std::string log = test::log_lines(frames(700.0f, view.draw), true);
        expect_nothing_past_the_right_edge(view.name);
        for (const char* button : view.buttons) {
            EXPECT_NE(log.find(fmt::format("[ {} ]", button)), std::string::npos) << view.name << ": " << button;
        }
        for (const auto& [text, shown] : view.texts) {
            // A Cut text must show a cut line and must appear nowhere whole; a Whole text only has
            // to appear somewhere in the log.
            if (shown == Shown::Cut) {
                EXPECT_TRUE(shows_cut(log, text)) << view.name << ": " << text.substr(0, 40) << "\n" << log;
                EXPECT_EQ(log.find(text), std::string::npos) << view.name << ": " << text.substr(0, 40);
            } else {
                EXPECT_NE(log.find(text), std::string::npos) << view.name << ": " << text.substr(0, 40) << "\n" << log;
            }
        }
    }
}

TEST_F(LongUserText, AHashPairInTheUsersTextShowsAsTyped) {
    // To the toolkit a "##" in a widget's label starts its hidden id part.
    PushPlan plan = push_plan();
    // A "##" inside the tracking name would hide the rest of the name if it were passed to the
    // toolkit as a widget label.
    plan.targets[0].tracking_name = "origin/fix##2";
    std::vector<IdentityProfile> identities = app.identity.identity_profiles;
    identities[1].label = "工作##家";
    std::optional<std::string> branch;
    std::optional<std::string> identity;
    const std::function<void(App&)> draw = [&](App& a) {
        SelectivePushAction action;
        selective_push_dialog(plan, action, a, 560.0f);
        // Each view gets its own "##" text (fix##2, fix##3, 工作##家, fix##4), so a failure points to
        // a single view.
        ui::clone_branch_rows(branch, {"fix##3"}, std::nullopt, false);
        ui::clone_identity_rows(identity, identities);
        // The closed combo shows the chosen branch.
        RepoSnapshot snapshot;
        snapshot.local_branches = {"fix##4"};
        snapshot.local_branch_oids = {{"fix##4", kOid}};
        HistoryScope scope = HistoryScope::local("fix##4");
        std::string filter;
        bool show_remote = false;
        show_history_filter(scope, filter, show_remote, snapshot);
    };
    // The raw log is searched here, in a 1200-point window wide enough that none of these short
    // texts is cut.
    const std::string log = frames(1200.0f, draw);
    for (const char* text : {"origin/fix##2", "fix##3", "工作##家", "本地：fix##4"}) {
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    }

    // A click on the name still ticks its box, as one on a box's label does.
    const ImGuiWindow* targets = nullptr;
    // Child windows are named after their parent's path, so this finds a window named with
    // "/targets"; if several match, the last one in the window list wins.
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (std::string_view(w->Name).find("/targets") != std::string_view::npos) targets = w;
    }
    ASSERT_TRUE(targets);
    // The check box is one frame height square at the start of the content, so a point 20 points
    // right of it lands on the name's text, halfway down the first row.
    const ImVec2 name(targets->DC.CursorStartPos.x + ImGui::GetFrameHeight() + 20.0f,
                      targets->DC.CursorStartPos.y + ImGui::GetFrameHeight() * 0.5f);
    // Makes sure the click below must clear the box, so the final expectation cannot pass by
    // chance.
    ASSERT_TRUE(plan.targets[0].checked);
    // Press and release each get their own frames, as a real click spans frames; the toggle is
    // expected once the release has been seen.
    gui.press_at(name);
    frames(1200.0f, draw);
    gui.release_at(name);
    frames(1200.0f, draw);
    EXPECT_FALSE(plan.targets[0].checked);
}

}  // namespace
}  // namespace tovik
