/*
 * Tests how load_app_state builds the App record from files under a scoped home, and how later
 * calls keep that record and those files in step: the auto-fetch preferences, the
 * recent-repository list, the status setters and applied snapshots. Tests that touch files create
 * a ScopedHome, so data_dir() is a fresh folder each time. Checks compare exact file bytes to show
 * what is written, what is left alone, and what a failed read or save reports through
 * result_message while status_text reads 就绪.
 */
#include "app/app_state.hpp"

#include <gtest/gtest.h>

#include "settings/recent_repos.hpp"
#include "platform/fs.hpp"
#include "app/app.hpp"
#include "app/preferences.hpp"
#include "app/scoped_home.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A start in an empty home: every field at its default, each timer due at now, and nothing
// written.
TEST(AppState, InitialValuesOfAStartWithoutFiles) {
    test::ScopedHome home;
    const Clock::time_point now = Clock::now();
    App app = load_app_state(now);

    EXPECT_EQ(app.status.status_text, "请选择或导入 Git 仓库");
    EXPECT_EQ(app.repo.selected_tab, WorkspaceTab::History);
    // The tab is checked by its underlying number too: History is 1.
    EXPECT_EQ(static_cast<int>(app.repo.selected_tab), 1);
    EXPECT_TRUE(app.repo.repo_path.empty());
    EXPECT_TRUE(app.repo.repo_name.empty());
    EXPECT_EQ(app.repo.snapshot, nullptr);
    EXPECT_FALSE(app.repo.opening_repository);
    EXPECT_TRUE(app.recent.recent_repos.empty());
    EXPECT_EQ(app.recent.recent_repos_file, (home.data_dir() / "repositories.json").string());
    EXPECT_TRUE(app.recent.show_all_repositories);  // no identity is active
    EXPECT_FALSE(app.recent.manage_recent_repositories);
    EXPECT_TRUE(app.identity.identity_store.writable);
    EXPECT_TRUE(app.settings.binding_store.writable);
    EXPECT_TRUE(app.identity.identity_profiles.empty());
    EXPECT_FALSE(app.settings.editor_profile_index.has_value());
    EXPECT_TRUE(app.settings.editor_name.empty() && app.settings.editor_email.empty() && app.settings.editor_label.empty());
    EXPECT_FALSE(app.status.result_message.has_value());
    EXPECT_FALSE(app.status.push_hint.has_value());
    EXPECT_FALSE(app.op.busy);
    EXPECT_FALSE(app.op.op_rx.has_value());
    EXPECT_FALSE(app.op.refresh_spin_start.has_value());
    EXPECT_FALSE(app.op.push_after_bind);

    EXPECT_TRUE(app.sync.monitor.auto_fetch);
    EXPECT_FALSE(app.sync.monitor.fetch_requested);
    EXPECT_EQ(app.sync.monitor.fetch_interval_secs, 30s);
    EXPECT_EQ(app.sync.monitor.next_fetch_at, now);  // the first fetch is due at once
    EXPECT_EQ(app.sync.monitor.op_changed_at, now);
    EXPECT_EQ(app.sync.monitor.next_head_check_at, now);
    EXPECT_EQ(app.sync.monitor.op_counter, 0u);
    EXPECT_EQ(app.sync.monitor.context_generation, 0u);
    EXPECT_FALSE(app.sync.monitor.fetch_running());
    EXPECT_FALSE(app.sync.monitor.context.has_value());
    EXPECT_FALSE(app.sync.monitor.local_error.has_value());
    EXPECT_EQ(app.identity.next_reverify_at, now);
    EXPECT_EQ(app.sync.repo_cache_generation, 0u);

    EXPECT_FLOAT_EQ(app.worktree.worktree_split, 0.5f);
    EXPECT_FLOAT_EQ(app.worktree.file_list_width_ratio, 0.4f);
    EXPECT_FLOAT_EQ(app.history.history_height_ratio, 0.55f);
    EXPECT_EQ(app.history.history_scope.kind, HistoryScope::Kind::AllBranches);
    EXPECT_TRUE(app.history.history_scope.name.empty());
    EXPECT_TRUE(app.history.show_remote_branches);
    EXPECT_EQ(app.worktree.diff_generation, 0u);
    EXPECT_EQ(app.history.commit_files_generation, 0u);
    EXPECT_FALSE(app.worktree.commit_box_open);
    EXPECT_FALSE(app.worktree.commit_box_pos.has_value());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app.history.rollback_task));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app.folder_delete.folder_delete_task));
    EXPECT_FALSE(app.branches.rename_branch_dialog || app.branches.delete_branch_dialog || app.branches.checkout_remote_dialog ||
                 app.branches.create_remote_branch_dialog || app.branches.set_upstream_dialog);
    EXPECT_FALSE(app.clone.clone_panel_open || app.clone.clone_shallow || app.clone.clone_branches_loading);

    // Nothing is written by a start with no files.
    EXPECT_FALSE(platform::exists_no_follow(home.path().string() + "/.config"));
}

// Writes raw bytes as the preferences file that the next load_app_state reads.
void write_preferences(const test::ScopedHome& home, const std::string& text) {
    test::write_file(home.data_dir() / "preferences.json", text);
}

// In these cases the stored interval is clamped into 5 to 3600 seconds. The first fetch waits the
// clamped interval when that differs from 30, and is due at once at 30. Unknown keys such as other
// are ignored.
TEST(AppState, StoredIntervalIsClampedAndArmsTheFirstFetch) {
    struct Case {
        const char* text;
        bool auto_fetch;
        std::chrono::seconds interval;
        std::chrono::seconds first_fetch_after;
    };
    const Case cases[] = {
        {"{\"fetchIntervalSeconds\": 2}", true, 5s, 5s},
        {"{\"fetchIntervalSeconds\": 30}", true, 30s, 0s},
        {"{\"fetchIntervalSeconds\": 9999}", true, 3600s, 3600s},
        {"{\"autoFetch\": false, \"other\": [1, {}]}", false, 30s, 0s},
        {"{}", true, 30s, 0s},
    };
    for (const Case& c : cases) {
        test::ScopedHome home;
        write_preferences(home, c.text);
        const Clock::time_point now = Clock::now();
        App app = load_app_state(now);
        EXPECT_EQ(app.sync.monitor.auto_fetch, c.auto_fetch) << c.text;
        EXPECT_EQ(app.sync.monitor.fetch_interval_secs, c.interval) << c.text;
        EXPECT_EQ(app.sync.monitor.next_fetch_at, now + c.first_fetch_after) << c.text;
        EXPECT_FALSE(app.status.result_message.has_value()) << c.text;
        // Clamping changes only the value in memory; the file keeps its exact bytes.
        EXPECT_EQ(test::read_file(home.data_dir() / "preferences.json"), c.text);
    }
}

TEST(AppState, InvalidPreferencesAreReportedAndNeverRewritten) {
    // Each text must be rejected: a wrong type, leading bytes before the brace, a repeated key, a
    // negative interval, and content after the object.
    const char* bad[] = {"{\"autoFetch\":\"yes\"}", "\xEF\xBB\xBF{}", "{\"autoFetch\":true,\"autoFetch\":true}",
                         "{\"fetchIntervalSeconds\":-5}", "{} {}"};
    for (const char* text : bad) {
        test::ScopedHome home;
        write_preferences(home, text);
        App app = load_app_state();
        ASSERT_TRUE(app.status.result_message.has_value()) << text;
        const std::string& message = *app.status.result_message;
        const std::string prefix = "读取自动获取设置失败：偏好设置文件 " + (home.data_dir() / "preferences.json").string() + " 无效：";
        // rfind with position 0 returns 0 only when the message starts with the prefix.
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        EXPECT_NE(message.find(" at line 1 column "), std::string::npos) << message;
        const std::string suffix = "（原文件未覆盖）";
        ASSERT_GE(message.size(), suffix.size());
        EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix) << message;
        EXPECT_EQ(app.status.status_text, "就绪");
        // A failed read falls back to the defaults: auto-fetch on, every 30 seconds.
        EXPECT_TRUE(app.sync.monitor.auto_fetch);
        EXPECT_EQ(app.sync.monitor.fetch_interval_secs, 30s);
        EXPECT_EQ(test::read_file(home.data_dir() / "preferences.json"), text);
    }
    test::ScopedHome home;
    write_preferences(home, "{\"autoFetch\":\"yes\"}");
    // One full message: the parser's error with its line and column, placed between the fixed
    // prefix and suffix.
    EXPECT_EQ(*load_app_state().status.result_message,
              "读取自动获取设置失败：偏好设置文件 " + (home.data_dir() / "preferences.json").string() +
                  " 无效：invalid type: string \"yes\", expected a boolean at line 1 column 18（原文件未覆盖）");
}

TEST(AppState, TogglingTheSwitchWritesExactBytes) {
    test::ScopedHome home;
    App app = load_app_state();
    app.sync.monitor.auto_fetch = false;
    // With the row result {true, false} the values are written at once, keys in this order with
    // two-space indentation.
    apply_auto_fetch_row(app, {true, false}, Clock::now());
    EXPECT_EQ(test::read_file(home.data_dir() / "preferences.json"),
              "{\n  \"autoFetch\": false,\n  \"fetchIntervalSeconds\": 30\n}");
    EXPECT_FALSE(app.status.result_message.has_value());

    // Switching on while a repository is watched and no fetch runs asks for one now.
    app.sync.monitor.context = MonitorContext{"/r", "main", std::nullopt};
    // Turning the switch on while a context is set and no fetch runs sets fetch_requested and
    // moves next_fetch_at to the given now.
    app.sync.monitor.auto_fetch = true;
    const Clock::time_point now = Clock::now() + 10s;
    apply_auto_fetch_row(app, {true, false}, now);
    EXPECT_TRUE(app.sync.monitor.fetch_requested);
    EXPECT_EQ(app.sync.monitor.next_fetch_at, now);

    // A typed 2 is stored and written as 5; a drag in progress writes nothing.
    EXPECT_EQ(test::read_file(home.data_dir() / "preferences.json"),
              "{\n  \"autoFetch\": true,\n  \"fetchIntervalSeconds\": 30\n}");
    // The call stores 2 as 5 in memory. {false, false} then writes nothing, and {false, true}
    // writes the stored 5.
    set_auto_fetch_interval(app, 2, now);
    apply_auto_fetch_row(app, {false, false}, now);
    EXPECT_EQ(test::read_file(home.data_dir() / "preferences.json"),
              "{\n  \"autoFetch\": true,\n  \"fetchIntervalSeconds\": 30\n}");
    apply_auto_fetch_row(app, {false, true}, now);
    EXPECT_EQ(test::read_file(home.data_dir() / "preferences.json"),
              "{\n  \"autoFetch\": true,\n  \"fetchIntervalSeconds\": 5\n}");
}

TEST(AppState, SavingWithoutADataFolderKeepsTheNewValue) {
    test::ScopedHome home;
    App app = load_app_state();
    // With HOME unset there is no data folder to save into. The save fails with a message, but the
    // new off value stays in memory.
    test::put_env("HOME", std::nullopt);
    app.sync.monitor.auto_fetch = false;
    apply_auto_fetch_row(app, {true, false}, Clock::now());
    EXPECT_EQ(app.status.result_message, std::optional<std::string>("保存自动获取设置失败：无法定位用户配置目录"));
    EXPECT_EQ(app.status.status_text, "就绪");
    EXPECT_FALSE(app.sync.monitor.auto_fetch);
}

TEST(AppState, StatusSetters) {
    App app;
    set_status(app, "第一");
    set_status(app, "第二");
    // Each set_status replaces result_message while status_text stays 就绪. set_push_hint changes
    // status_text and the hint but keeps result_message.
    EXPECT_EQ(app.status.status_text, "就绪");
    EXPECT_EQ(app.status.result_message, std::optional<std::string>("第二"));
    set_push_hint(app, "提示");
    EXPECT_EQ(app.status.status_text, "推送提示 · 查看说明");
    EXPECT_EQ(app.status.push_hint, std::optional<std::string>("提示"));
    EXPECT_EQ(app.status.result_message, std::optional<std::string>("第二"));
}

// A snapshot with only a path and a head name, enough for apply_repository_snapshot without a real
// repository.
RepoSnapshot hand_snapshot(const std::string& path) {
    RepoSnapshot s;
    s.path = path;
    s.head = "main";
    return s;
}

TEST(AppState, ApplyingSnapshotsKeepsTheRecentListAndItsFile) {
    test::ScopedHome home;
    test::TempDir repos;
    const std::string a = (repos / "a").string();
    const std::string b = (repos / "b").string();
    App app = load_app_state();
    const std::string file = app.recent.recent_repos_file;

    apply_repository_snapshot(app, hand_snapshot(a), true);
    apply_repository_snapshot(app, hand_snapshot(b), true);
    const std::string expected = "[\n  \"" + a + "\",\n  \"" + b + "\"\n]";
#ifndef _WIN32
    EXPECT_EQ(test::read_file(file), expected);
#endif
    EXPECT_EQ(app.recent.recent_repos, (std::vector<std::string>{a, b}));
    EXPECT_EQ(app.repo.repo_path, b);
    EXPECT_EQ(app.repo.repo_name, "b");

    // A known folder writes nothing.
    test::write_file(file, "sentinel");
    apply_repository_snapshot(app, hand_snapshot(a), true);
    EXPECT_EQ(test::read_file(file), "sentinel");
    // Without the flag a new folder is not added.
    apply_repository_snapshot(app, hand_snapshot((repos / "c").string()), false);
    EXPECT_EQ(app.recent.recent_repos.size(), 2u);

    // A failed save is reported and the entry stays in memory.
    for (int n = 0; n < 400; ++n) {
        test::write_file(home.data_dir() / (".repositories.json.tmp." + std::to_string(platform::current_process_id()) +
                                            "." + std::to_string(n)),
                         "x");
    }
    apply_repository_snapshot(app, hand_snapshot((repos / "d").string()), true);
    ASSERT_TRUE(app.status.result_message.has_value());
    EXPECT_EQ(app.status.result_message->rfind("无法保存最近仓库列表：", 0), 0u) << *app.status.result_message;
    EXPECT_EQ(app.status.status_text, "就绪");
    EXPECT_EQ(app.recent.recent_repos.back(), (repos / "d").string());
    // The new path is still appended in memory, while the file keeps its old bytes.
    EXPECT_EQ(test::read_file(file), "sentinel");
}

TEST(AppState, ADamagedRecentListIsMovedAsideBeforeTheFirstSave) {
    // Each damaged file loads as an empty list without a message, and stays
    // byte for byte under a new name once the list is written.
    const std::string damaged[] = {"[\"/srv/one\", \"/srv/tw", "[\"/srv/\xff\"]", "{\"a\": 1}", "[\"/srv/one\", 5]"};
    for (const std::string& bytes : damaged) {
        test::ScopedHome home;
        test::TempDir repos;
        const test::fs::path file = home.data_dir() / "repositories.json";
        test::write_file(file, bytes);
        // damaged-1 is already taken, so the moved-aside copy must take damaged-2 and leave the
        // older file untouched.
        test::write_file(home.data_dir() / "repositories.json.damaged-1", "older");
        App app = load_app_state();
        EXPECT_TRUE(app.recent.recent_repos.empty()) << bytes;
        EXPECT_FALSE(app.status.result_message.has_value()) << bytes;
        EXPECT_EQ(test::read_file(file), bytes);  // the load itself writes nothing

        const std::string a = (repos / "a").string();
        apply_repository_snapshot(app, hand_snapshot(a), true);
        EXPECT_FALSE(app.status.result_message.has_value()) << *app.status.result_message;
        EXPECT_EQ(app.recent.recent_repos, std::vector<std::string>{a});
        EXPECT_EQ(test::read_file(home.data_dir() / "repositories.json.damaged-1"), "older");
        EXPECT_EQ(test::read_file(home.data_dir() / "repositories.json.damaged-2"), bytes);
        // Once the damaged file is moved aside, the list is written fresh with just the new path.
        EXPECT_EQ(test::read_file(file), encode_recent_repositories({a}).value());

        // Only the file start-up found damaged goes aside, and only once.
        apply_repository_snapshot(app, hand_snapshot((repos / "b").string()), true);
        EXPECT_FALSE(platform::exists_no_follow((home.data_dir() / "repositories.json.damaged-3").string()));
        EXPECT_EQ(app.recent.recent_repos.size(), 2u);
    }

    // A sound file, even one whose entries are all dropped, is replaced as usual.
    test::ScopedHome home;
    // A relative entry is dropped, but the file counts as sound, so it is replaced without a
    // damaged copy.
    test::write_file(home.data_dir() / "repositories.json", "[\"relative\"]");
    App app = load_app_state();
    apply_repository_snapshot(app, hand_snapshot((home.path() / "r").string()), true);
    EXPECT_FALSE(platform::exists_no_follow((home.data_dir() / "repositories.json.damaged-1").string()));
    EXPECT_EQ(app.recent.recent_repos.size(), 1u);
}

// With has_ahead_behind set and a change count of 3, all three counts are stored under the path,
// and the empty editor fields take the snapshot's name and email.
TEST(AppState, ApplyingASnapshotUpdatesCountsNameAndEditor) {
    App app;
    app.recent.recent_repos_file = (test::test_home() / "unused" / "repositories.json").string();
    RepoSnapshot s = hand_snapshot("/w/proj");
    s.has_ahead_behind = true;
    s.ahead = 2;
    s.behind = 1;
    s.change_count = 3;
    s.user_name = "Repo User";
    s.user_email = "repo@example.com";
    apply_repository_snapshot(app, s, false);
    EXPECT_EQ(app.sync.repo_ahead_counts.at("/w/proj"), 2u);
    EXPECT_EQ(app.sync.repo_behind_counts.at("/w/proj"), 1u);
    EXPECT_EQ(app.sync.repo_uncommitted_counts.at("/w/proj"), 3u);
    EXPECT_EQ(app.settings.editor_name, "Repo User");
    EXPECT_EQ(app.settings.editor_email, "repo@example.com");

    RepoSnapshot clean = hand_snapshot("/w/proj");
    clean.user_name = "Other";
    const Clock::time_point before = Clock::now();
    // A snapshot with no ahead/behind and no changes removes the three counts instead of storing
    // zeros, and still records repo_counted_at no earlier than before.
    apply_repository_snapshot(app, clean, false);
    EXPECT_FALSE(app.sync.repo_ahead_counts.count("/w/proj"));
    EXPECT_FALSE(app.sync.repo_behind_counts.count("/w/proj"));
    EXPECT_FALSE(app.sync.repo_uncommitted_counts.count("/w/proj"));
    EXPECT_GE(app.sync.repo_counted_at.at("/w/proj"), before);
    EXPECT_EQ(app.settings.editor_name, "Repo User");  // no longer blank: left alone

#ifndef _WIN32
    // For this path the stored name is the whole path, not a last component.
    apply_repository_snapshot(app, hand_snapshot("/w/bad\xff"), false);
    EXPECT_EQ(app.repo.repo_name, "/w/bad\xff");
#endif
}

// The second apply finds no staged change for f.txt in s. The staged diff and its hunk states are
// cleared, and diff_generation rises from 0 to 1.
TEST(AppState, AStagedDiffWhoseFileLostItsChangeIsCleared) {
    App app;
    RepoSnapshot s = hand_snapshot("/w/p");
    s.entries.push_back({"f.txt", ChangeKind::Modified, false, true, std::nullopt});
    apply_repository_snapshot(app, s, false);
    app.worktree.diff_key = "staged:f.txt";
    app.worktree.diff_path = "f.txt";
    app.worktree.diff_staged = true;
    app.worktree.diff_text = "old";
    app.worktree.hunk_states = {HunkState::Revertible};
    apply_repository_snapshot(app, s, false);
    EXPECT_TRUE(app.worktree.diff_key.empty());
    EXPECT_TRUE(app.worktree.diff_text.empty());
    EXPECT_FALSE(app.worktree.diff_path.has_value());
    EXPECT_TRUE(app.worktree.hunk_states.empty());
    EXPECT_EQ(app.worktree.diff_generation, 1u);

    // The unstaged diff of a still-modified file keeps its text.
    app.worktree.diff_key = "unstaged:f.txt";
    app.worktree.diff_path = "f.txt";
    app.worktree.diff_staged = false;
    app.worktree.diff_text = "shown";
    apply_repository_snapshot(app, s, false);
    EXPECT_EQ(app.worktree.diff_text, "shown");
    EXPECT_EQ(app.worktree.diff_key, "unstaged:f.txt");
}

}  // namespace
}  // namespace tovik
