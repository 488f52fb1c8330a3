#pragma once
// A bare remote over file:// with main and dev at one base commit, a clone
// "work" that tracks origin/main, and a second clone "other" for moving the
// server behind work's back. Temporary folders of the program go to a folder
// of the fixture's own, so a test can see that nothing is left there.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/scoped_home.hpp"
#include "git/repo_open.hpp"
#include "support/test_support.hpp"
#include "sync/push_plan.hpp"
#include "util/text.hpp"

namespace tovik::test {

inline std::string trimmed(const std::string& s) { return std::string(trim(s)); }

struct PushRemote : testing::Test {
    ScopedHome home;
    TempDir dir{"tovik-push"};
    fs::path bare = dir / "remote.git";
    fs::path work = dir / "work";
    fs::path other = dir / "other";
    fs::path temp = dir / "tmp";
    std::string url;
    std::string base;
    std::optional<std::string> old_tmpdir = platform::get_env("TMPDIR");

    void SetUp() override {
        fs::create_directories(temp);
        put_env("TMPDIR", temp.string());
        const fs::path seed = dir / "seed";
        init_repo(seed);
        write_file(seed / "a.txt", "1\n2\n3\n");
        base = commit_all(seed, "base");
        git(dir.path(), {"init", "-q", "--bare", "-b", "main", bare.string()});
        git(seed, {"push", "-q", bare.string(), "main", "main:dev"});
        url = "file://" + bare.string();
        for (const fs::path& p : {work, other}) {
            git(dir.path(), {"clone", "-q", url, p.string()});
            git(p, {"config", "user.name", "Author"});
            git(p, {"config", "user.email", "author@example.com"});
            git(p, {"config", "commit.gpgsign", "false"});
        }
    }
    void TearDown() override { put_env("TMPDIR", old_tmpdir); }

    // A commit in work writing `file`; its id.
    std::string commit(const std::string& file, const std::string& content, const std::string& subject) {
        write_file(work / file, content);
        return commit_all(work, subject);
    }
    std::string server(const std::string& branch) const {
        return trimmed(git(dir.path(), {"--git-dir", bare.string(), "for-each-ref", "--format=%(objectname)",
                                        "refs/heads/" + branch}));
    }
    std::string work_rev(const std::string& rev) const { return trimmed(git(work, {"rev-parse", rev})); }
    // Subjects of <from>..<to> in the bare remote, oldest first.
    std::vector<std::string> server_subjects(const std::string& from, const std::string& to) const {
        const std::string out = git(dir.path(), {"--git-dir", bare.string(), "log", "--reverse", "--format=%s",
                                                 from + ".." + to});
        std::vector<std::string> subjects;
        for (std::string_view line : split_lines(out)) {
            if (!line.empty()) subjects.emplace_back(line);
        }
        return subjects;
    }
    RepoSnapshot snapshot() const {
        Result<RepoSnapshot> read = open_repository(work.string());
        if (!read) throw std::runtime_error(read.error());
        return std::move(read).value();
    }
    PushPlan plan() const {
        const RepoSnapshot s = snapshot();
        Result<PushPlan> built = build_push_plan(&s);
        if (!built) throw std::runtime_error(built.error());
        return std::move(built).value();
    }
    // What the program left in the temporary folder, and the worktrees git
    // still knows besides work itself.
    std::vector<std::string> temp_left() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp)) names.push_back(entry.path().filename().string());
        return names;
    }
    size_t extra_worktrees() const {
        size_t n = 0;
        const std::string listed = git(work, {"worktree", "list", "--porcelain"});
        for (std::string_view line : split_lines(listed)) {
            if (starts_with(line, "worktree ")) ++n;
        }
        return n - 1;
    }
};

}  // namespace tovik::test
