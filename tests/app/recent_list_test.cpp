// The recent list as the side panel shows and changes it: rows and badges,
// label widths, drop targets and the reorder rule, removal and the start of
// a folder deletion, the guard in front of both, and the picker line.

#include "app/recent_list.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/binding_panel.hpp"
#include "app/side_panel.hpp"
#include "platform/environment.hpp"
#include "settings/recent_repos.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::TempDir;

// The exact text a save of `list` would write; value() throws if encoding fails.
std::string encoded(const std::vector<std::string>& list) { return encode_recent_repositories(list).value(); }

// Occupies the temporary names the next saves of this process would use,
// so they fail the way a real failed write does.
void block_recent_saves(const TempDir& dir) {
    // Covers the counters 0 to 255 for this process id.
    for (int n = 0; n < 256; ++n) {
        test::write_file(dir / fmt::format(".repositories.json.tmp.{}.{}", platform::current_process_id(), n), "x");
    }
}

// Three folders with a file each, recorded in a file with a shape of its
// own, so any rewrite shows.
struct RecentFixture : testing::Test {
    TempDir dir{"tovik-recent"};
    App app;
    std::string a;
    std::string b;
    std::string c;
    // Hand-formatted with a line break, unlike the encoder's output, so any rewrite of the file
    // changes its bytes.
    const std::string original = "[\"keep\",\n\"me\"]";

    void SetUp() override {
        // Each folder gets a file so tests can confirm that removal leaves folder contents alone.
        for (const char* name : {"a", "b", "c"}) test::write_file(dir / name / "file.txt", name);
        a = (dir / "a").string();
        b = (dir / "b").string();
        c = (dir / "c").string();
        app.recent.recent_repos = {a, b, c};
        app.recent.recent_repos_file = (dir / "repositories.json").string();
        test::write_file(app.recent.recent_repos_file, original);
    }
    std::string file() const { return test::read_file(app.recent.recent_repos_file); }
    // A read-only bindings store (as after a damaged load) holding `path`, so
    // that releasing it is refused.
    void refuse_bindings_for(const std::string& path) {
        // The binding is keyed by the canonical UTF-8 form of `path`, which is presumably how the
        // remover looks up the folder.
        app.settings.binding_store.bindings = {Binding{test::utf8_text(test::fs::canonical(path)), "id", true, false, {}}};
        app.settings.binding_store.writable = false;
    }
};

TEST(RecentRows, BadgesInOrderWithTheirColoursAndTexts) {
    // A badge appears only for a non-zero count. The order is uncommitted, then behind, then
    // ahead, each with its own count, background colour, text colour and hover text.
    EXPECT_TRUE(recent_row_badges(0, 0, 0).empty());
    const std::vector<CountBadge> all = recent_row_badges(3, 150, 1);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (CountBadge{3, {39, 119, 210}, {255, 255, 255}, "3 个未提交文件（包括已暂存、未暂存和未跟踪文件）"}));
    EXPECT_EQ(all[1], (CountBadge{150, {255, 231, 187}, {155, 77, 9}, "当前分支落后上游 150 个提交"}));
    EXPECT_EQ(all[2], (CountBadge{1, {205, 52, 61}, {255, 255, 255}, "当前分支有 1 个提交尚未推送"}));
    const std::vector<CountBadge> ahead_only = recent_row_badges(0, 0, 7);
    ASSERT_EQ(ahead_only.size(), 1u);
    EXPECT_EQ(ahead_only[0].hover, "当前分支有 7 个提交尚未推送");
}

TEST(RecentRows, LabelWidthLeavesRoomForBadgesPublicMarkAndRemoveButton) {
    struct Case {
        uint32_t uncommitted, behind, ahead;
        bool is_public, management;
        float want;
    };
    // Starting from 204 minus 8 = 196: a one-digit badge costs 21 and a three-digit badge costs
    // 30, each plus the 5-point gap. The public mark costs 40, and the remove button shown in
    // management mode costs 48 plus a gap. The result never goes below 48.
    const Case cases[] = {
        {0, 0, 0, false, false, 196.0f},                 // 204 - 8
        {5, 0, 0, false, false, 170.0f},                 // - 21 - 5
        {99, 100, 0, false, false, 135.0f},              // - 21 - 30 - 2 * 5
        {1, 1, 1, true, false, 78.0f},                   // - 63 - 15 - 40
        {0, 0, 0, false, true, 143.0f},                  // - 48 - 5
        {100, 100, 100, true, true, 48.0f},              // the floor
    };
    for (const Case& c : cases) {
        RecentRow row;
        row.uncommitted = c.uncommitted;
        row.behind = c.behind;
        row.ahead = c.ahead;
        row.is_public = c.is_public;
        // Exact float equality holds here because every width is a sum of small whole numbers.
        EXPECT_EQ(recent_label_width(204.0f, row, 5.0f, c.management), c.want)
            << c.uncommitted << " " << c.behind << " " << c.ahead << " " << c.is_public << " " << c.management;
    }
}

TEST(RecentRows, DisplayNameIsTheLastComponentWhenItIsText) {
    // The name is the last component, ignoring a trailing separator. The root and a trailing ".."
    // keep the whole path, and an invalid UTF-8 byte becomes the U+FFFD replacement character.
    EXPECT_EQ(recent_display_name("/home/u/项目"), "项目");
    EXPECT_EQ(recent_display_name("/home/u/proj/"), "proj");
    EXPECT_EQ(recent_display_name("/"), "/");
    EXPECT_EQ(recent_display_name("/srv/a/.."), "/srv/a/..");
    EXPECT_EQ(recent_display_name("/srv/bad\xff"), "/srv/bad\xEF\xBF\xBD");
#ifdef _WIN32
    EXPECT_EQ(recent_display_name("C:\\Work\\Repo"), "Repo");
    EXPECT_EQ(recent_display_name("\\\\?\\C:\\Work\\Repo\\"), "Repo");
#endif
}

TEST(RecentRows, TheOpenRepositoryRowIsFoundAlsoThroughTheVerbatimForm) {
    EXPECT_TRUE(is_current_repository_row("/srv/repo", "/srv/repo"));
    EXPECT_FALSE(is_current_repository_row("/srv/repo", "/srv/Repo"));
    EXPECT_TRUE(is_current_repository_row("c:\\work\\repo", "\\\\?\\C:\\Work\\Repo"));
    EXPECT_FALSE(is_current_repository_row("c:\\work\\repo2", "\\\\?\\C:\\Work\\Repo"));
    EXPECT_FALSE(is_current_repository_row("C:\\Work\\Repo", ""));
}

TEST(RecentRows, RowsCarryCountsNamesAndTheEmptyTexts) {
    App app;
    // With no entries the model carries only its empty-list text.
    EXPECT_EQ(build_recent_list(app).empty_text, "暂无最近仓库");
    app.recent.recent_repos = {"/srv/one", "/srv/two"};
    app.sync.repo_uncommitted_counts["/srv/two"] = 4;
    app.sync.repo_behind_counts["/srv/two"] = 2;
    app.sync.repo_ahead_counts["/srv/one"] = 120;
    // Counts come from per-path maps in app.sync, and a path with no entry reads as zero. With no
    // active identity there is no split, and split_point equals the row count.
    RecentListModel model = build_recent_list(app);
    ASSERT_EQ(model.rows.size(), 2u);
    EXPECT_FALSE(model.split);
    EXPECT_EQ(model.split_point, 2u);
    EXPECT_EQ(model.rows[0].display_name, "one");
    EXPECT_EQ(model.rows[0].identity_label, "未绑定");
    EXPECT_EQ(model.rows[0].ahead, 120u);
    EXPECT_EQ(model.rows[1].uncommitted, 4u);
    EXPECT_EQ(model.rows[1].behind, 2u);
    EXPECT_EQ(model.rows[1].ahead, 0u);

    // An active identity: all entries are split by identity while a toggle
    // is on; in its own view nothing unverified shows, with its own text.
    app.identity.identity_store.profiles.push_back(IdentityProfile{"id-1", "工作", "n", "e@x", {}, {}, {}, {}});
    app.identity.identity_store.active_id = "id-1";
    model = build_recent_list(app);
    EXPECT_TRUE(model.split);
    EXPECT_EQ(model.split_point, 2u);
    // Turning off show-all hides entries that are not verified for the identity; turning on
    // management brings them back, still split.
    app.recent.show_all_repositories = false;
    model = build_recent_list(app);
    EXPECT_TRUE(model.rows.empty());
    EXPECT_EQ(model.empty_text, "此身份暂无已关联且令牌可访问的仓库；查看全部可了解原因");
    app.recent.manage_recent_repositories = true;
    model = build_recent_list(app);
    EXPECT_EQ(model.rows.size(), 2u);
    EXPECT_TRUE(model.split);
}

// refresh_folder_facts caches whether each listed folder exists and has .git, re-reading at most
// once a second. A path the cache lacks is read from disk whenever its label is asked for.
TEST(RecentRows, TheFoldersAreLookedAtOnceASecondAndAnUnlistedOneAtOnce) {
    TempDir dir{"tovik-recent-facts"};
    const std::string listed = (dir / "listed").string();
    const std::string unlisted = (dir / "unlisted").string();
    // A folder with a .git entry is what the labels take for a repository.
    const auto make_repository = [](const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path) / ".git");
    };
    make_repository(listed);
    make_repository(unlisted);
    App app;
    app.recent.recent_repos = {listed};
    const Instant t0 = std::chrono::steady_clock::now();
    refresh_folder_facts(app, t0);
    const auto label = [&](const std::string& path) { return recent_item_binding_texts(app, path).first; };
    EXPECT_EQ(label(listed), "未启用身份");

    std::filesystem::remove_all(listed);
    std::filesystem::remove_all(std::filesystem::path(unlisted) / ".git");
    // What the panel last read stands until a second has passed.
    refresh_folder_facts(app, t0 + std::chrono::milliseconds(900));
    EXPECT_EQ(label(listed), "未启用身份");
    EXPECT_EQ(label(unlisted), "缺少 .git");
    refresh_folder_facts(app, t0 + std::chrono::seconds(1));
    // The refresh happens once a full second has passed, not only after more than one.
    EXPECT_EQ(label(listed), "本地目录不存在");

    // A folder listed since is read at once, and from then on at the same pace.
    app.recent.recent_repos.push_back(unlisted);
    EXPECT_EQ(label(unlisted), "缺少 .git");
    make_repository(unlisted);
    EXPECT_EQ(label(unlisted), "未启用身份");
    // This refresh takes the newly listed folder into the cache, so the .git removal right after
    // it stays hidden until the next second's refresh.
    refresh_folder_facts(app, t0 + std::chrono::seconds(2));
    std::filesystem::remove_all(std::filesystem::path(unlisted) / ".git");
    EXPECT_EQ(label(unlisted), "未启用身份");
}

TEST(RecentRows, StatusNoteOnlyWhileAToggleIsOnAndNotForTheTwoPlainLabels) {
    App app;
    RecentRow row;
    row.status_label = "未关联身份";
    app.recent.show_all_repositories = false;
    // With show-all off and management off, no note shows even for a label that would otherwise
    // get one.
    EXPECT_FALSE(recent_row_note_shown(app, row));
    app.recent.manage_recent_repositories = true;
    EXPECT_TRUE(recent_row_note_shown(app, row));
    for (const char* plain : {"其他身份", "当前身份令牌可访问"}) {
        row.status_label = plain;
        EXPECT_FALSE(recent_row_note_shown(app, row));
    }
}

TEST(RecentDrag, TargetIsTheFirstLabelBelowThePointerWithinFourPoints) {
    // Label centres are at y 10, 35 and 60.
    const std::vector<RectF> labels = {{{0, 0}, {100, 20}}, {{0, 25}, {100, 45}}, {{0, 50}, {100, 70}}};
    const RectF visible{{0, -100}, {200, 300}};
    struct Case {
        std::optional<Vec2f> pointer;
        std::optional<DropTarget> want;
    };
    // A pointer above a label's centre targets the gap before that label. At or below the last
    // centre it targets the gap after the last label, up to 4 points past its bottom (70 + 4 =
    // 74). It also counts only inside the visible rectangle.
    const Case cases[] = {
        {Vec2f{10, -3}, DropTarget{0, false}},
        {Vec2f{10, -5}, std::nullopt},           // more than 4 above the first label
        {Vec2f{10, 9}, DropTarget{0, false}},
        {Vec2f{10, 15}, DropTarget{1, false}},   // below the first centre
        {Vec2f{10, 60}, DropTarget{2, true}},    // below every centre: after the last
        {Vec2f{10, 74}, DropTarget{2, true}},
        {Vec2f{10, 75}, std::nullopt},
        {Vec2f{250, 30}, std::nullopt},          // outside the panel
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recent_drop_target(labels, c.pointer, visible), c.want) << (c.pointer ? c.pointer->y : -1.0f);
    }
    EXPECT_EQ(recent_drop_target({}, Vec2f{10, 10}, visible), std::nullopt);
}

TEST(RecentDrag, ADropNeverCrossesTheOtherIdentitiesSplit) {
    // Rows 0 and 1 form the first group and rows 2 and 3 the other. The third argument says which
    // group the drag came from, and a target in the other group is refused.
    RecentListModel model;
    model.rows.resize(4);
    model.split = true;
    model.split_point = 2;
    EXPECT_EQ(restrict_drop_to_group(DropTarget{1, false}, model, false), (DropTarget{1, false}));
    EXPECT_EQ(restrict_drop_to_group(DropTarget{2, false}, model, false), std::nullopt);
    EXPECT_EQ(restrict_drop_to_group(DropTarget{3, true}, model, false), std::nullopt);
    EXPECT_EQ(restrict_drop_to_group(DropTarget{3, true}, model, true), (DropTarget{3, true}));
    EXPECT_EQ(restrict_drop_to_group(DropTarget{0, false}, model, true), std::nullopt);
    model.split = false;
    EXPECT_EQ(restrict_drop_to_group(DropTarget{3, true}, model, true), (DropTarget{3, true}));
    // The line spans the label's width, 2 points above its top for a drop before (25 to 23) or 2
    // points below its bottom for a drop after (45 to 47).
    const auto [from, to] = drop_indicator_line({{5, 25}, {105, 45}}, false);
    EXPECT_EQ(from, (Vec2f{5, 23}));
    EXPECT_EQ(to, (Vec2f{105, 23}));
    EXPECT_EQ(drop_indicator_line({{5, 25}, {105, 45}}, true).first, (Vec2f{5, 47}));
}

TEST(RecentDrag, ReorderMovesRelativeToTheTargetAndReportsNoChangeAsNone) {
    using List = std::vector<std::string>;
    struct Case {
        List recent;
        std::string dragged, target;
        bool after;
        std::optional<List> want;
    };
    // The dragged entry is taken out and put back before or after the target. The result is none
    // when either entry is missing or the new order equals the old one.
    const Case cases[] = {
        {{"A", "B", "C"}, "B", "A", false, List{"B", "A", "C"}},
        {{"A", "B", "C"}, "A", "C", true, List{"B", "C", "A"}},
        {{"A", "B", "C"}, "A", "C", false, List{"B", "A", "C"}},
        {{"A", "B", "C"}, "B", "B", false, std::nullopt},  // its own place
        {{"A", "B", "C"}, "A", "B", false, std::nullopt},  // the same order
        {{"A", "B", "C"}, "C", "C", true, std::nullopt},
        {{"A", "B", "C"}, "D", "A", false, std::nullopt},  // no longer listed
        {{"A", "B", "C"}, "A", "D", false, std::nullopt},
        // Entries not shown (X) keep their places around the moved one.
        {{"A", "X", "B", "C"}, "A", "C", false, List{"X", "B", "A", "C"}},
        {{"A", "X", "B", "Y"}, "A", "B", true, List{"X", "B", "A", "Y"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reorder_recent(c.recent, c.dragged, c.target, c.after), c.want)
            << c.dragged << " -> " << c.target << (c.after ? " after" : " before");
    }
}

TEST_F(RecentFixture, ADropSavesTheNewOrderAndADropInPlaceWritesNothing) {
    // Both drops leave the order unchanged, so neither writes the file.
    drop_recent_repository(app, b, b, false);
    drop_recent_repository(app, a, b, false);
    EXPECT_EQ(file(), original);
    EXPECT_EQ(app.recent.recent_repos, (std::vector<std::string>{a, b, c}));

    drop_recent_repository(app, b, a, false);
    EXPECT_EQ(app.recent.recent_repos, (std::vector<std::string>{b, a, c}));
    EXPECT_EQ(file(), encoded({b, a, c}));
}

// The new order is kept in memory only after the save succeeds. On failure the status stays at
// ready, and the error goes into the result message.
TEST_F(RecentFixture, AFailedSaveOfTheOrderKeepsMemoryAndFile) {
    block_recent_saves(dir);
    drop_recent_repository(app, c, a, false);
    EXPECT_EQ(app.recent.recent_repos, (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(file(), original);
    EXPECT_EQ(app.status.status_text, "就绪");
    ASSERT_TRUE(app.status.result_message);
    EXPECT_TRUE(app.status.result_message->starts_with("保存最近仓库顺序失败：无法保存最近仓库列表：")) << *app.status.result_message;
}

BindingRemover recording_remover(std::vector<std::vector<std::string>>& calls) {
    // Records the list it is given and always reports success; `calls` is captured by reference,
    // so it must outlive the remover.
    return [&calls](BindingStore&, std::string_view, const std::vector<std::string>& remaining) {
        calls.push_back(remaining);
        return std::optional<StoreError>();
    };
}

TEST_F(RecentFixture, RemovalDropsEveryDuplicateAndLeavesTheFolderOnDisk) {
    app.recent.recent_repos = {a, b, a, c};
    app.identity.remote_check_results[a] = remote_outcome::Verified{};
    app.identity.remote_check_results[b] = remote_outcome::Verified{};
    std::vector<std::vector<std::string>> calls;
    // Removal takes out every copy of `a` and calls the remover once with what remains. It drops
    // only `a`'s remote check result and leaves `a`'s folder and file on disk.
    remove_recent_repository(app, a, recording_remover(calls));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{b, c}));
    EXPECT_EQ(app.recent.recent_repos, (std::vector<std::string>{b, c}));
    EXPECT_EQ(file(), encoded({b, c}));
    EXPECT_EQ(test::read_file(dir / "a" / "file.txt"), "a");
    EXPECT_FALSE(app.identity.remote_check_results.count(a));
    EXPECT_TRUE(app.identity.remote_check_results.count(b));
    EXPECT_EQ(app.status.status_text, "已从最近仓库移除；磁盘文件未修改");
    EXPECT_FALSE(app.status.result_message);
}

TEST_F(RecentFixture, RemovingTheOpenRepositoryClosesIt) {
    RepoSnapshot snapshot;
    snapshot.path = b;
    app.repo.snapshot = std::make_shared<const RepoSnapshot>(snapshot);
    app.repo.repo_path = b;
    app.repo.repo_name = "b";
    app.repo.selected_tab = WorkspaceTab::Settings;
    app.worktree.commit_box_open = true;
    std::vector<std::vector<std::string>> calls;
    // Removing the open repository clears the snapshot, path and name, goes back to the worktree
    // tab and closes the commit box; the folder itself stays.
    remove_recent_repository(app, b, recording_remover(calls));
    EXPECT_FALSE(app.repo.snapshot);
    EXPECT_EQ(app.repo.repo_path, "");
    EXPECT_EQ(app.repo.repo_name, "");
    EXPECT_EQ(app.repo.selected_tab, WorkspaceTab::Worktree);
    EXPECT_FALSE(app.worktree.commit_box_open);
    EXPECT_EQ(app.status.status_text, "已从最近仓库移除；磁盘文件未修改");
    EXPECT_TRUE(test::fs::is_directory(dir / "b"));
}

TEST_F(RecentFixture, ARefusedBindingCleanupKeepsTheList) {
    // The bindings store refuses (as it does while it is read-only).
    refuse_bindings_for(a);
    // Without a remover argument, the store set up by refuse_bindings_for is what refuses, so
    // neither the list nor the file changes.
    remove_recent_repository(app, a);
    EXPECT_EQ(app.recent.recent_repos, (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(file(), original);
    ASSERT_TRUE(app.status.result_message);
    EXPECT_TRUE(app.status.result_message->starts_with("无法清理仓库身份关联，最近仓库记录仍保留，可重试："))
        << *app.status.result_message;

    app.status.result_message.reset();
    app.settings.binding_store.writable = false;
    // A custom remover returns the store error, and the shown message is the fixed prefix followed
    // by that error's text.
    remove_recent_repository(app, a, [](BindingStore& store, std::string_view, const std::vector<std::string>&) {
        return store.writable ? std::optional<StoreError>()
                              : StoreError::io(kBindingStore, "/x/repository-identities.json", "只读");
    });
    EXPECT_EQ(*app.status.result_message, "无法清理仓库身份关联，最近仓库记录仍保留，可重试：无法读写仓库身份绑定文件 "
                                   "/x/repository-identities.json：只读");
    EXPECT_EQ(app.recent.recent_repos.size(), 3u);
}

TEST_F(RecentFixture, AFailedListSaveAfterTheCleanupKeepsTheEntry) {
    block_recent_saves(dir);
    std::vector<std::vector<std::string>> calls;
    // The binding cleanup runs first (one call) and only then the list save, which fails here. The
    // entry stays, and the message says the cleanup is already done.
    remove_recent_repository(app, c, recording_remover(calls));
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(app.recent.recent_repos, (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(file(), original);
    ASSERT_TRUE(app.status.result_message);
    EXPECT_TRUE(app.status.result_message->starts_with("无法保存最近仓库列表："));
    EXPECT_TRUE(app.status.result_message->ends_with("；身份关联已解除，但最近仓库记录仍保留，可重试移除。"));
}

TEST_F(RecentFixture, RequestsWaitForIdleAndForAListedPath) {
    std::vector<std::function<void(App&)>> blockers = {
        [](App& x) { x.op.busy = true; },
        [](App& x) { x.sync.monitor.fetch_job = MonitorJob<FetchOutcome>{make_channel<FetchOutcome>().second, 0, 0}; },
        [](App& x) { x.branches.checkout_remote_dialog = CheckoutRemoteDialog{}; },
        [](App& x) { x.worktree.hunk_rollback_request = HunkRollbackRequest{}; },
        [](App& x) { x.history.rollback_task = RollbackFinished{"done", true}; },
        [](App& x) { x.folder_delete.folder_delete_task = folder_delete::Finished{"done", false}; },
    };
    for (size_t i = 0; i < blockers.size(); ++i) {
        // A fresh App for each blocker, so only one busy condition is present at a time.
        App blocked;
        blocked.recent.recent_repos = app.recent.recent_repos;
        blocked.recent.recent_repos_file = app.recent.recent_repos_file;
        blockers[i](blocked);
        EXPECT_FALSE(recent_rows_idle(blocked)) << i;
        // The menu's deletion entry ignores only a folder-deletion task.
        EXPECT_EQ(recent_rows_idle_ignoring_folder_delete(blocked), i + 1 == blockers.size()) << i;
        std::vector<std::vector<std::string>> calls;
        // While any blocker is present, neither request does anything: the remover is not called,
        // all three entries remain and the operation counter stays 0.
        remove_recent_repository(blocked, a, recording_remover(calls));
        start_folder_delete_check(blocked, a, Instant{});
        EXPECT_TRUE(calls.empty()) << i;
        EXPECT_EQ(blocked.recent.recent_repos.size(), 3u) << i;
        EXPECT_EQ(blocked.sync.monitor.op_counter, 0u) << i;
    }
    EXPECT_TRUE(recent_request_allowed(app, a));
    // The path must match a listed entry exactly, so a trailing separator is refused.
    EXPECT_FALSE(recent_request_allowed(app, a + "/"));
    std::vector<std::vector<std::string>> calls;
    remove_recent_repository(app, a + "/", recording_remover(calls));
    EXPECT_TRUE(calls.empty());
    app.recent.recent_repos.clear();
    EXPECT_FALSE(recent_request_allowed(app, a));
    EXPECT_EQ(file(), original);
}

TEST_F(RecentFixture, AFolderDeletionStartsItsCheckAndHoldsTheOperationSlot) {
    app.worktree.commit_box_open = true;
    app.clone.clone_panel_open = true;
    const Instant now = std::chrono::steady_clock::now();
    // Starting the check claims the operation slot, counts one operation stamped with `now`,
    // closes the commit box and clone panel, and leaves the task in the checking state.
    start_folder_delete_check(app, b, now);
    EXPECT_TRUE(app.op.busy);
    EXPECT_EQ(app.sync.monitor.op_counter, 1u);
    EXPECT_EQ(app.sync.monitor.op_changed_at, now);
    EXPECT_FALSE(app.worktree.commit_box_open);
    EXPECT_FALSE(app.clone.clone_panel_open);
    EXPECT_EQ(app.status.status_text, "正在核对待删除的本地文件夹（尚未删除）…");
    auto* checking = std::get_if<folder_delete::Checking>(&app.folder_delete.folder_delete_task);
    ASSERT_TRUE(checking);
    // The check sends exactly one answer.
    std::optional<FolderDeleteMessage> answer;
    // Polls up to 500 times with 2 ms sleeps, so roughly a second or more, before giving up.
    for (int i = 0; i < 500 && !answer; ++i) {
        answer = poll_folder_delete_task(checking->receiver);
        if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(answer);
    // A second request is refused while the task exists.
    start_folder_delete_check(app, a, now);
    EXPECT_EQ(app.sync.monitor.op_counter, 1u);
    // Only the check ran, so b's file is still there.
    EXPECT_EQ(test::read_file(dir / "b" / "file.txt"), "b");
}

TEST_F(RecentFixture, RemovalGoesFirstSoADeletionOfTheSamePathIsDropped) {
    // Nothing is bound, so releasing the path needs no change of the store.
    RecentRequests requests{a, a};
    std::vector<std::vector<std::string>> calls;
    remove_recent_repository(app, *requests.removal, recording_remover(calls));
    start_folder_delete_check(app, *requests.folder_delete, Instant{});
    EXPECT_EQ(app.recent.recent_repos, (std::vector<std::string>{b, c}));
    EXPECT_FALSE(app.op.busy);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app.folder_delete.folder_delete_task));

    // Through the side panel's order, with the bindings refusing: the list
    // stays, and the deletion of the still listed path starts — once this
    // build carries out deletions; until then the entry is refused and
    // nothing holds the operation slot.
    refuse_bindings_for(b);
    // Runs the removal and then the deletion, in the same order as above.
    carry_out_recent_requests(app, RecentRequests{b, b}, Instant{});
    EXPECT_EQ(app.recent.recent_repos, (std::vector<std::string>{b, c}));
    if (folder_deletion_available()) {
        EXPECT_TRUE(app.op.busy);
        EXPECT_TRUE(std::holds_alternative<folder_delete::Checking>(app.folder_delete.folder_delete_task));
    } else {
        EXPECT_FALSE(app.op.busy);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(app.folder_delete.folder_delete_task));
        EXPECT_EQ(app.status.result_message, "此功能尚未提供。");
    }
}

TEST(PickerBar, RepositoryLine) {
    App app;
    // The line is "未选择仓库" with no repository, and "加载中" while show-all is off and a remote check
    // is pending. It is also "加载中" while a repository is opening, even when a snapshot exists.
    // Otherwise it is the name and head joined by "   /   ".
    EXPECT_EQ(picker_repository_line(app), "未选择仓库");
    app.recent.show_all_repositories = false;
    app.identity.remote_check_rx = make_channel<RecheckResult>().second;
    EXPECT_EQ(picker_repository_line(app), "加载中");  // bound repositories are being checked
    app.recent.show_all_repositories = true;
    EXPECT_EQ(picker_repository_line(app), "未选择仓库");
    app.repo.opening_repository = true;
    EXPECT_EQ(picker_repository_line(app), "加载中");
    RepoSnapshot snapshot;
    snapshot.head = "feature/x";
    app.repo.snapshot = std::make_shared<const RepoSnapshot>(snapshot);
    app.repo.repo_name = "仓库";
    EXPECT_EQ(picker_repository_line(app), "加载中");
    app.repo.opening_repository = false;
    EXPECT_EQ(picker_repository_line(app), "仓库   /   feature/x");
}

TEST(SidePanel, IdentityPickerTextAndWidth) {
    App app;
    // The label shows only when active_id names an existing profile. The width is the panel's
    // width minus 8, but never below 80 (300 gives 292, 60 gives 80).
    EXPECT_EQ(identity_picker_text(app), "尚未启用身份");
    app.identity.identity_store.profiles.push_back(IdentityProfile{"id-1", "个人", "n", "e@x", {}, {}, {}, {}});
    EXPECT_EQ(identity_picker_text(app), "尚未启用身份");
    app.identity.identity_store.active_id = "id-2";
    EXPECT_EQ(identity_picker_text(app), "尚未启用身份");
    app.identity.identity_store.active_id = "id-1";
    EXPECT_EQ(identity_picker_text(app), "个人");
    EXPECT_EQ(identity_picker_width(300.0f), 292.0f);
    EXPECT_EQ(identity_picker_width(60.0f), 80.0f);
}

}  // namespace
}  // namespace tovik
