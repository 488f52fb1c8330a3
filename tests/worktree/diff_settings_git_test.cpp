// The user's own diff settings (in the global configuration, as a
// ~/.gitconfig holds them) change what git diff prints. None of them may
// change what a commit holds, which hunks can be taken back, or where a
// historical hunk is found. Each row first shows with plain git that its
// setting does change git's output.
#include <gtest/gtest.h>

#include <map>

#include "git/snapshot.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"
#include "worktree/commit_job.hpp"
#include "worktree/diff_load.hpp"
#include "worktree/hunk_patch.hpp"
#include "worktree/hunk_rollback.hpp"

namespace tovik {
namespace {

namespace fs = test::fs;
using test::GlobalSetting;
using test::TempDir;
using test::write_file;

struct Setting {
    const char* key;
    const char* value;
};

// "l1" … "l{count}", one a line, with lines replaced or added after others.
std::string lines(int count, const std::map<int, std::string>& replaced = {},
                  const std::map<int, std::string>& added_after = {}) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        const auto own = replaced.find(i);
        text += own == replaced.end() ? "l" + std::to_string(i) : own->second;
        text += "\n";
        if (const auto added = added_after.find(i); added != added_after.end()) text += added->second + "\n";
    }
    return text;
}

struct Repo {
    TempDir dir{"tovik-diff-settings"};
    Repo() { test::init_repo(dir.path()); }
    fs::path operator/(const std::string& name) const { return dir / name; }
    std::string str() const { return dir.str(); }
    std::string run(const std::vector<std::string>& args) const { return test::git(dir.path(), args); }
    std::string head() const { return std::string(trim(run({"rev-parse", "HEAD"}))); }
};

// Sets the row's setting for the rest of the scope, after showing that it
// changes what plain git prints for `args`. Returns that output.
std::string set_proven(std::unique_ptr<GlobalSetting>& holder, const Setting& setting, const Repo& repo,
                       const std::vector<std::string>& args) {
    const std::string before = repo.run(args);
    holder = std::make_unique<GlobalSetting>(setting.key, setting.value);
    std::string after = repo.run(args);
    EXPECT_NE(before, after) << setting.key << " changes nothing that git diff prints";
    return after;
}

// Path to mode and object id, of the index or of a commit's tree.
std::map<std::string, std::string> index_entries(const Repo& repo) {
    std::map<std::string, std::string> entries;
    const std::string listed = repo.run({"ls-files", "-s"});
    for (std::string_view line : split_lines(listed)) {
        // "<mode> <id> <stage>\t<path>"
        const size_t tab = line.find('\t');
        const std::vector<std::string_view> words = split_words(line.substr(0, tab));
        entries[std::string(line.substr(tab + 1))] = std::string(words[0]) + " " + std::string(words[1]);
    }
    return entries;
}
std::map<std::string, std::string> tree_entries(const Repo& repo, const std::string& commit) {
    std::map<std::string, std::string> entries;
    const std::string listed = repo.run({"ls-tree", "-r", commit});
    for (std::string_view line : split_lines(listed)) {
        // "<mode> <type> <id>\t<path>"
        const size_t tab = line.find('\t');
        const std::vector<std::string_view> words = split_words(line.substr(0, tab));
        entries[std::string(line.substr(tab + 1))] = std::string(words[0]) + " " + std::string(words[2]);
    }
    return entries;
}

// A repository inside `repo` at "sub", recorded in it as a gitlink, with
// one file; `next_submodule_commit` moves it on.
void add_submodule(const Repo& repo) {
    const fs::path sub = repo / "sub";
    test::init_repo(sub);
    write_file(sub / "x", "one\n");
    test::commit_all(sub, "s1");
}
void next_submodule_commit(const Repo& repo) {
    write_file(repo / "sub/x", "two\n");
    test::commit_all(repo / "sub", "s2");
}

// What a row stages on top of the base.
void stage_insertion(const Repo& repo) {
    write_file(repo / "k", lines(30, {}, {{15, "NEW"}}));
    repo.run({"add", "k"});
}
void stage_insertion_and_edit(const Repo& repo) {
    write_file(repo / "k", lines(30, {{25, "L25"}}, {{15, "NEW"}}));
    repo.run({"add", "k"});
}
void stage_submodule(const Repo& repo) {
    next_submodule_commit(repo);
    repo.run({"add", "sub"});
}
void stage_submodule_and_file(const Repo& repo) {
    next_submodule_commit(repo);
    write_file(repo / "k", lines(30, {{1, "L1"}}));
    repo.run({"add", "sub", "k"});
}

struct CommitRow {
    const char* name;
    Setting setting;
    bool submodule;  // the base holds a submodule
    void (*stage)(const Repo& repo);
    const char* shown;  // in what plain git prints under the setting
};

// The staged change committed under the row's setting: HEAD now holds what
// the index holds, nothing more and nothing less.
void commit_under_setting(const CommitRow& row) {
    Repo repo;
    write_file(repo / "k", lines(30));
    if (row.submodule) add_submodule(repo);
    const std::string base = test::commit_all(repo.dir.path(), "base");
    row.stage(repo);
    std::unique_ptr<GlobalSetting> setting;
    const std::string shown = set_proven(setting, row.setting, repo, {"diff", "--cached"});
    EXPECT_NE(shown.find(row.shown), std::string::npos) << shown;

    Result<RepoSnapshot> snapshot = read_repo_snapshot(repo.str());
    ASSERT_TRUE(snapshot) << snapshot.error();
    const CommitRequest request =
        make_commit_request(repo.str(), "staged", snapshot->entries, "Box Committer", "box@example.com");
    Status committed = commit_staged_in_root(repo.str(), request);
    ASSERT_TRUE(committed) << committed.error();
    EXPECT_EQ(repo.run({"rev-parse", "HEAD~1"}), base + "\n");
    EXPECT_EQ(tree_entries(repo, "HEAD"), index_entries(repo));
    EXPECT_EQ(repo.run({"status", "--porcelain"}), "");
}

TEST(UserDiffSettings, ACommitHoldsExactlyWhatWasStaged) {
    const CommitRow rows[] = {
        // Without context git apply puts the added line at the file's end.
        {"an insertion in the middle", {"diff.context", "0"}, false, stage_insertion, "@@ -15,0 +16 @@"},
        {"an insertion and an edit", {"diff.context", "0"}, false, stage_insertion_and_edit, "@@ -25 +26 @@"},
        {"a submodule shown as its log, beside a file",
         {"diff.submodule", "log"},
         true,
         stage_submodule_and_file,
         "Submodule sub "},
        {"only a submodule, shown as its log", {"diff.submodule", "log"}, true, stage_submodule, "Submodule sub "},
        // Its own files' diff would be applied as files of this repository.
        {"only a submodule, shown as its inner diff",
         {"diff.submodule", "diff"},
         true,
         stage_submodule,
         "diff --git a/sub/x b/sub/x"},
        {"a submodule the user's diffs ignore, beside a file",
         {"diff.ignoreSubmodules", "all"},
         true,
         stage_submodule_and_file,
         "diff --git a/k b/k"},
    };
    for (const CommitRow& row : rows) {
        SCOPED_TRACE(row.name);
        commit_under_setting(row);
    }
}

TEST(UserDiffSettings, AnUnstagedHunkInsideTheFileRollsBack) {
    Repo repo;
    write_file(repo / "k", lines(30));
    const std::string head = test::commit_all(repo.dir.path(), "base");
    write_file(repo / "k", lines(30, {{10, "L10"}, {20, "L20"}}));
    std::unique_ptr<GlobalSetting> setting;
    const std::string shown = set_proven(setting, {"diff.context", "0"}, repo, {"diff"});
    EXPECT_NE(shown.find("@@ -10 +10 @@"), std::string::npos) << shown;

    Result<DiffLoad> load = worktree_file_diff(repo.str(), "k", false, 0);
    ASSERT_TRUE(load) << load.error();
    ASSERT_EQ(count_hunk_headers(load->text), 2u) << load->text;
    const HunkRollbackRequest request{HunkScopeHunk{0}, HunkSourceUnstaged{"k"}, load->text, "@@", head, "main"};
    OperationResult result = rollback_hunk_job(request, repo.str());
    ASSERT_TRUE(result.ok()) << result.outcome.error();
    EXPECT_EQ(test::read_file(repo / "k"), lines(30, {{20, "L20"}}));
}

struct HistoryRow {
    Setting setting;
    std::map<int, std::string> committed;  // lines the commit replaced
    std::string later;                     // the working tree since
    std::vector<std::string> proof;        // what plain git prints differently
    std::string reverted;                  // the file after the last hunk went back
};

// The commit changed lines in the middle of the file; the working tree may
// have moved on since. Every hunk of the commit's diff reads as revertible,
// and the last one goes back where it now stands.
void take_back_under_setting(const HistoryRow& row) {
    Repo repo;
    write_file(repo / "k", lines(30));
    test::commit_all(repo.dir.path(), "base");
    write_file(repo / "k", lines(30, row.committed));
    const std::string commit = test::commit_all(repo.dir.path(), "change");
    write_file(repo / "k", row.later);
    std::unique_ptr<GlobalSetting> setting;
    set_proven(setting, row.setting, repo, row.proof);

    Result<DiffLoad> load = commit_diff_in_root(repo.str(), commit, std::string("k"), 0);
    ASSERT_TRUE(load) << load.error();
    EXPECT_EQ(load->hunk_states, std::vector<HunkState>(row.committed.size(), HunkState::Revertible));
    const auto last = static_cast<unsigned>(row.committed.size() - 1);
    const HunkRollbackRequest request{
        HunkScopeHunk{last}, HunkSourceCommit{commit, "k"}, load->text, "@@", commit, "main"};
    OperationResult result = rollback_hunk_job(request, repo.str());
    ASSERT_TRUE(result.ok()) << result.outcome.error();
    EXPECT_EQ(test::read_file(repo / "k"), row.reverted);
}

TEST(UserDiffSettings, AHistoricalHunkIsFoundAndTakenBack) {
    const HistoryRow rows[] = {
        {{"diff.context", "0"},
         {{5, "L5"}, {25, "L25"}},
         lines(30, {{5, "L5"}, {25, "L25"}}),
         {"diff", "HEAD~1", "HEAD"},
         lines(30, {{5, "L5"}})},
        // The later changes, two lines added above the hunk and an edit
        // below, fused into one change that seems to take in the hunk's lines.
        {{"diff.interHunkContext", "10"},
         {{15, "L15"}},
         lines(30, {{15, "L15"}, {20, "L20"}}, {{10, "A\nB"}}),
         {"diff", "--unified=0", "HEAD"},
         lines(30, {{20, "L20"}}, {{10, "A\nB"}})},
    };
    for (const HistoryRow& row : rows) {
        SCOPED_TRACE(row.setting.key);
        take_back_under_setting(row);
    }
}

}  // namespace
}  // namespace tovik
