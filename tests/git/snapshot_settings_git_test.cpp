// What the snapshot takes from the configuration, read with one git run,
// against what git's own single commands answer for the same repository:
// `config --local --get user.name` / `user.email`, `remote get-url origin`
// and every remote's `config --get-all remote.<name>.fetch`.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>

#include "git/snapshot.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::git;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

// Plain git's answer, trimmed; none when it fails or prints nothing.
std::optional<std::string> plain(const fs::path& repo, const std::vector<std::string>& args) {
    // A failing git run throws std::runtime_error, which becomes none; output is trimmed first, so
    // a value of only spaces also counts as none.
    try {
        const std::string out = git(repo, args);
        const std::string_view value = trim(out);
        if (value.empty()) return std::nullopt;
        return std::string(value);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// Every remote's fetch refspecs as plain git lists them, by name.
std::map<std::string, std::vector<std::string>> plain_refspecs(const fs::path& repo) {
    // Remotes with no fetch lines are left out, and std::map sorts by name, so this compares which
    // refspecs exist but not their order.
    std::map<std::string, std::vector<std::string>> out;
    const std::string remotes = git(repo, {"remote"});
    for (std::string_view remote : split_lines(remotes)) {
        const std::string name(remote);
        const std::optional<std::string> all = plain(repo, {"config", "--get-all", "remote." + name + ".fetch"});
        if (!all) continue;
        for (std::string_view line : split_lines(*all)) out[name].emplace_back(line);
    }
    return out;
}

void append(const fs::path& file, const std::string& text) {
    // Binary append mode keeps the file's lines as they are and puts the new text after them.
    std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

// The user's own configuration file for one case, emptied again after it.
struct GlobalConfig {
    // Holds the user's configuration file for one case: the constructor saves its current text
    // (none if it cannot be opened) and the destructor writes that text back over whatever the
    // case added, so global settings never carry over to the next case; copying is deleted so the
    // text is restored once.
    fs::path file = test::test_home() / ".gitconfig";
    std::string kept;
    GlobalConfig() {
        std::ifstream in(file, std::ios::binary);
        kept.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ~GlobalConfig() { std::ofstream(file, std::ios::binary | std::ios::trunc) << kept; }
    GlobalConfig(const GlobalConfig&) = delete;
    GlobalConfig& operator=(const GlobalConfig&) = delete;
};

// An absent expected value means plain git fails or prints nothing for that query.
struct Case {
    const char* name;
    // Sets up the repository (a fresh `init_repo`, whose own file holds
    // Test User) and the user's configuration.
    std::function<void(const fs::path& repo)> set_up;
    // What plain git answers, which the snapshot must show.
    std::optional<std::string> origin;
    std::optional<std::string> user_name;
    std::optional<std::string> user_email;
    std::vector<RemoteFetchRefspecs> refspecs;  // in the order git's configuration lists them
};

// The refspec that `remote add origin` writes, expected wherever a case adds origin that way.
constexpr char kUsual[] = "+refs/heads/*:refs/remotes/origin/*";

TEST(SnapshotSettings, TheSameValuesAsGitsOwnCommands) {
    const std::vector<Case> cases = {
        {"no remote", [](const fs::path&) {}, std::nullopt, "Test User", "test@example.com", {}},
        {"several remotes with several fetch refspecs, one of the user's and one named with dots and Chinese",
         [](const fs::path& repo) {
             // Defined only in the user's file, yet expected first in the list, since that file is
             // read before the repository's.
             git(repo, {"config", "--global", "remote.shared.url", "/srv/shared.git"});
             git(repo, {"config", "--global", "remote.shared.fetch", "+refs/heads/*:refs/remotes/shared/*"});
             git(repo, {"remote", "add", "origin", "/srv/app.git"});
             git(repo, {"config", "--add", "remote.origin.fetch", "+refs/tags/*:refs/tags/*"});
             git(repo, {"remote", "add", "上游.镜像", "https://example.com/m.git"});
             // A leading ^ marks a negative refspec; the expected entry keeps the dotted name
             // whole.
             git(repo, {"config", "--add", "remote.上游.镜像.fetch", "^refs/heads/secret"});
         },
         "/srv/app.git",
         "Test User",
         "test@example.com",
         {{"shared", {"+refs/heads/*:refs/remotes/shared/*"}},
          {"origin", {kUsual, "+refs/tags/*:refs/tags/*"}},
          {"上游.镜像", {"+refs/heads/*:refs/remotes/上游.镜像/*", "^refs/heads/secret"}}}},
        {"the identity only in the user's configuration",
         [](const fs::path& repo) {
             // With the repository's identity removed, the expected values show that the user's
             // identity is not reported.
             git(repo, {"config", "--unset", "user.name"});
             git(repo, {"config", "--unset", "user.email"});
             git(repo, {"config", "--global", "user.name", "Global User"});
             git(repo, {"config", "--global", "user.email", "global@example.com"});
         },
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {}},
        {"a name from a file included after the repository's own",
         [](const fs::path& repo) {
             write_file(repo / ".git" / "extra.cfg", "[user]\n\tname = Included User\n");
             // The expected name stays Test User, so a later included value does not replace the
             // repository's own for the identity.
             append(repo / ".git" / "config", "[include]\n\tpath = extra.cfg\n");
         },
         std::nullopt,
         "Test User",
         "test@example.com",
         {}},
        {"a file included first, before any value of the repository's own",
         [](const fs::path& repo) {
             write_file(repo / ".git" / "extra.cfg",
                        "[user]\n\tname = Included User\n\temail = included@example.com\n"
                        "[remote \"origin\"]\n\turl = /srv/included.git\n");
             write_file(repo / ".git" / "config",
                        "[include]\n\tpath = extra.cfg\n[core]\n\trepositoryformatversion = 0\n\tbare = false\n"
                        "[user]\n\temail = \"  own@example.com \"\n");
         },
         "/srv/included.git",
         std::nullopt,
         "own@example.com",
         {}},
        {"a blank name, and the worktree's own file",
         [](const fs::path& repo) {
             // Two spaces trim to nothing, so the name is expected absent.
             git(repo, {"config", "user.name", "  "});
             git(repo, {"config", "extensions.worktreeConfig", "true"});
             git(repo, {"config", "--worktree", "user.email", "worktree@example.com"});
         },
         std::nullopt,
         std::nullopt,
         "test@example.com",
         {}},
        {"origin's address rewritten by the user's insteadOf, the longest prefix winning",
         [](const fs::path& repo) {
             git(repo, {"config", "--global", "url.https://short.example/.insteadOf", "g"});
             git(repo, {"config", "--global", "url.https://mirror.example/.insteadOf", "gh:"});
             git(repo, {"remote", "add", "origin", "gh:team/app.git"});
         },
         "https://mirror.example/team/app.git",
         "Test User",
         "test@example.com",
         {{"origin", {kUsual}}}},
        {"origin named only in the user's configuration",
         [](const fs::path& repo) {
             // A url only in the user's file is expected to give no origin and no refspecs.
             git(repo, {"config", "--global", "remote.origin.url", "/srv/user.git"});
         },
         std::nullopt,
         "Test User",
         "test@example.com",
         {}},
        {"origin with two addresses, and another remote with a refspec only",
         [](const fs::path& repo) {
             // No `remote add`, so origin gets no fetch refspec; of its two addresses the first is
             // expected.
             git(repo, {"config", "--add", "remote.origin.url", "/srv/first.git"});
             git(repo, {"config", "--add", "remote.origin.url", "/srv/second.git"});
             git(repo, {"config", "remote.other.fetch", "+refs/heads/*:refs/remotes/other/*"});
         },
         "/srv/first.git",
         "Test User",
         "test@example.com",
         {{"other", {"+refs/heads/*:refs/remotes/other/*"}}}},
        {"origin with fetch refspecs only stands for its name",
         [](const fs::path& repo) {
             // With fetch lines but no url, git answers the bare name "origin".
             git(repo, {"config", "remote.origin.fetch", kUsual});
         },
         "origin",
         "Test User",
         "test@example.com",
         {{"origin", {kUsual}}}},
        {"origin in the older file of remotes",
         [](const fs::path& repo) {
             // The URL line gives origin's address; the Pull line is not expected among the fetch
             // refspecs.
             fs::create_directories(repo / ".git" / "remotes");
             write_file(repo / ".git" / "remotes" / "origin",
                        "URL: /srv/old.git\nPull: refs/heads/main:refs/heads/o\n");
         },
         "/srv/old.git",
         "Test User",
         "test@example.com",
         {}},
    };
    // Each case gets a fresh repository; `global` is declared before `dir`, so the user's file is
    // restored after the directory is removed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlobalConfig global;
        TempDir dir;
        const fs::path repo = dir / "repo";
        test::init_repo(repo);
        c.set_up(repo);

        // The case is what plain git says it is.
        ASSERT_EQ(plain(repo, {"remote", "get-url", "origin"}), c.origin);
        ASSERT_EQ(plain(repo, {"config", "--local", "--get", "user.name"}), c.user_name);
        ASSERT_EQ(plain(repo, {"config", "--local", "--get", "user.email"}), c.user_email);
        std::map<std::string, std::vector<std::string>> listed;
        // Turned into a map only to match plain_refspecs' shape; the order is checked against the
        // snapshot below.
        for (const RemoteFetchRefspecs& remote : c.refspecs) listed[remote.remote] = remote.refspecs;
        ASSERT_EQ(plain_refspecs(repo), listed);

        // One call yields every value compared below.
        const Result<RepoSnapshot> snapshot = read_repo_snapshot(repo.string());
        // On failure the snapshot's error text is shown.
        ASSERT_TRUE(snapshot) << snapshot.error();
        EXPECT_EQ(snapshot->origin_url, c.origin);
        EXPECT_EQ(snapshot->user_name, c.user_name);
        EXPECT_EQ(snapshot->user_email, c.user_email);
        // Compared as a vector, so the remotes' order must match too.
        EXPECT_EQ(snapshot->remote_fetch_refspecs, c.refspecs);
    }
}

}  // namespace
}  // namespace tovik
