// The argument list of the unattended fetches against real repositories:
// its exact words, the refusal of a name git would read as an option, of SSH
// transports that could prompt and of programs the repository names; and
// both fetches that nobody clicked, run for real on repositories that name
// a program to run.
#include "sync/fetch_args.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>

#include "app/scoped_home.hpp"
#include "git/git_commands.hpp"
#include "support/test_support.hpp"
#include "sync/monitor_workers.hpp"
#include "sync/sync_types.hpp"

namespace tovik {
namespace {

using test::TempDir;

const std::vector<std::string> kHead = {"-c", "credential.interactive=false", "-c", "core.askPass=",
                                        "-c", "protocol.allow=never",         "-c", "protocol.https.allow=always",
                                        "-c", "protocol.http.allow=always",   "-c", "protocol.ssh.allow=always",
                                        "-c", "protocol.git.allow=always",    "-c", "protocol.file.allow=always"};
const std::vector<std::string> kBatchSsh = {
    "-c",
    "core.sshCommand=ssh -o BatchMode=yes -o ConnectTimeout=15 -o StrictHostKeyChecking=yes -o ServerAliveInterval=15 "
    "-o ServerAliveCountMax=4"};

std::vector<std::string> expected(bool ssh, const std::string& remote) {
    std::vector<std::string> args = kHead;
    if (ssh) args.insert(args.end(), kBatchSsh.begin(), kBatchSsh.end());
    for (const char* word : {"fetch", "--prune", "--no-recurse-submodules", "--no-auto-gc", "--"}) args.emplace_back(word);
    args.push_back(remote);
    return args;
}

// Restores one variable of this process's environment (no thread runs).
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name), old_(platform::get_env(name)) {
        test::put_env(name, value);
    }
    ~ScopedVariable() { test::put_env(name_, old_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct Repo {
    TempDir dir;
    std::string path;
    Repo() : path((dir / "r").string()) { test::init_repo(path); }
    void remote(const std::string& name, const std::string& url) { test::git(path, {"remote", "add", name, url}); }
};

TEST(FetchArgs, TheWordsForAnAddressThatIsNotSshAndForSsh) {
    struct Case {
        const char* name;
        const char* url;
        bool ssh;
    };
    const Case cases[] = {{"origin", "https://example.com/r.git", false},
                          {"local", "/srv/r.git", false},
                          {"short", "git@example.com:team/r.git", true},
                          {"scheme", "ssh://example.com/r.git", true}};
    Repo repo;
    for (const Case& c : cases) repo.remote(c.name, c.url);
    for (const Case& c : cases) {
        Result<FetchCommand> command = build_fetch_command(repo.path, c.name);
        ASSERT_TRUE(command) << command.error();
        EXPECT_EQ(command->args, expected(c.ssh, c.name)) << c.name;
        EXPECT_EQ(command->url, c.url) << c.name;
    }
}

TEST(FetchArgs, ANameGitWouldReadAsAnOptionIsRefusedBeforeAnyRun) {
    // Not a repository: a git run would fail with git's own words.
    TempDir dir;
    for (const std::string name : {"-x", "--upload-pack=touch pwned", "a\nb", "a\rb"}) {
        Result<FetchCommand> args = build_fetch_command(dir.str(), name);
        ASSERT_FALSE(args);
        EXPECT_EQ(args.error(), kInvalidRemoteNameText);
    }
}

TEST(FetchArgs, AMissingRemoteFailsWithGitsText) {
    Repo repo;
    Result<FetchCommand> args = build_fetch_command(repo.path, "gone");
    ASSERT_FALSE(args);
    EXPECT_NE(args.error().find("No such remote 'gone'"), std::string::npos) << args.error();
}

TEST(FetchArgs, ACustomSshTransportIsRefusedWithoutTouchingTheConfiguration) {
    struct Case {
        const char* what;
        const char* variable;
        const char* value;
        const char* config_key;
        const char* config_value;
        bool refused;
    };
    const Case cases[] = {
        {"plain", nullptr, nullptr, nullptr, nullptr, false},
        {"GIT_SSH_COMMAND", "GIT_SSH_COMMAND", "ssh -i key", nullptr, nullptr, true},
        {"empty GIT_SSH_COMMAND", "GIT_SSH_COMMAND", "", nullptr, nullptr, false},
        {"GIT_SSH", "GIT_SSH", "/usr/bin/plink", nullptr, nullptr, true},
        {"GIT_SSH_VARIANT", "GIT_SSH_VARIANT", "simple", nullptr, nullptr, true},
        {"core.sshCommand", nullptr, nullptr, "core.sshCommand", "ssh -v", true},
        {"empty core.sshCommand", nullptr, nullptr, "core.sshCommand", "", true},
        {"ssh.variant", nullptr, nullptr, "ssh.variant", "ssh", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Repo repo;
        repo.remote("origin", "git@example.com:team/r.git");
        if (c.config_key) test::git(repo.path, {"config", c.config_key, c.config_value});
        const std::string config_before = test::read_file(std::filesystem::path(repo.path) / ".git" / "config");
        std::optional<ScopedVariable> variable;
        if (c.variable) variable.emplace(c.variable, c.value);
        Result<FetchCommand> args = build_fetch_command(repo.path, "origin");
        if (c.refused) {
            ASSERT_FALSE(args);
            EXPECT_EQ(args.error(), kCustomSshTransportText);
        } else {
            ASSERT_TRUE(args) << args.error();
            EXPECT_EQ(args->args, expected(true, "origin"));
        }
        EXPECT_EQ(test::read_file(std::filesystem::path(repo.path) / ".git" / "config"), config_before);
    }
}

TEST(FetchArgs, TheSameCustomTransportDoesNotMatterForAnAddressThatIsNotSsh) {
    Repo repo;
    repo.remote("origin", "https://example.com/r.git");
    test::git(repo.path, {"config", "core.sshCommand", "ssh -v"});
    ScopedVariable variable("GIT_SSH_COMMAND", "ssh -i key");
    Result<FetchCommand> args = build_fetch_command(repo.path, "origin");
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(args->args, expected(false, "origin"));
}

TEST(FetchArgs, EveryOtherTransportTheConfigurationAllowsByNameIsForbiddenByName) {
    Repo repo;
    repo.remote("origin", "https://example.com/r.git");
    test::git(repo.path, {"config", "protocol.ext.allow", "always"});
    test::git(repo.path, {"config", "protocol.https.allow", "never"});
    test::git(repo.path, {"config", "protocol.fd.allow", "user"});
    std::vector<std::string> want = kHead;
    for (const char* word : {"-c", "protocol.ext.allow=never", "-c", "protocol.fd.allow=never"})
        want.emplace_back(word);
    std::vector<std::string> rest = expected(false, "origin");
    want.insert(want.end(), rest.begin() + static_cast<std::ptrdiff_t>(kHead.size()), rest.end());
    Result<FetchCommand> args = build_fetch_command(repo.path, "origin");
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(args->args, want);
}

TEST(FetchArgs, ARemoteWithAProgramOfItsOwnIsRefusedWithoutTouchingTheConfiguration) {
    // Section and name are any case; the remote's own name is matched as written.
    const std::pair<const char*, const char*> cases[] = {{"origin", "remote.origin.uploadpack"},
                                                         {"origin", "remote.origin.receivepack"},
                                                         {"Up.Stream", "REMOTE.Up.Stream.UploadPack"}};
    for (const auto& [remote, key] : cases) {
        for (const char* url : {"/srv/r.git", "git@example.com:team/r.git"}) {
            SCOPED_TRACE(std::string(key) + " " + url);
            Repo repo;
            repo.remote(remote, url);
            test::git(repo.path, {"config", key, "touch marker; git-upload-pack"});
            const std::string config_before = test::read_file(std::filesystem::path(repo.path) / ".git" / "config");
            Result<FetchCommand> args = build_fetch_command(repo.path, remote);
            ASSERT_FALSE(args);
            EXPECT_EQ(args.error(), kCustomRemoteProgramText);
            EXPECT_EQ(test::read_file(std::filesystem::path(repo.path) / ".git" / "config"), config_before);
        }
    }
    // Another remote's program does not stand in the way.
    Repo repo;
    repo.remote("origin", "/srv/r.git");
    repo.remote("other", "/srv/o.git");
    test::git(repo.path, {"config", "remote.other.uploadpack", "touch marker; git-upload-pack"});
    Result<FetchCommand> args = build_fetch_command(repo.path, "origin");
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(args->args, expected(false, "origin"));
}

// A repository whose only remote makes git run a program that leaves a
// marker: through its upload-pack setting, or as an ext:: address that the
// configuration allows.
struct NamedProgram {
    TempDir dir;
    std::string repo = (dir / "r").string();
    std::filesystem::path marker = dir / "marker";

    explicit NamedProgram(bool ext) {
        const std::string bare = (dir / "remote.git").string();
        test::git(dir.path(), {"init", "--bare", "-q", bare});
        test::init_repo(repo);
        test::commit_all(repo, "first");
        if (ext) {
            test::git(repo, {"remote", "add", "origin", "ext::touch " + marker.string()});
            test::git(repo, {"config", "protocol.ext.allow", "always"});
        } else {
            test::git(repo, {"remote", "add", "origin", bare});
            test::git(repo, {"config", "remote.origin.uploadpack", "touch '" + marker.string() + "'; git-upload-pack"});
        }
    }
};

// The failure text a fetch worker sends, run on this thread.
template <typename Answer, typename Job>
std::string failure_of(Job job, const std::string& repo) {
    auto [sender, receiver] = make_channel<Answer>();
    job(std::move(sender), repo, std::nullopt);
    Received<Answer> got = receiver.try_recv();
    if (!got.has_value()) return "(no answer)";
    return *got.value ? std::string("(fetched)") : got.value->error();
}

TEST(UnattendedFetch, NeitherFetchRunsAProgramTheRepositoryNames) {
    struct Case {
        const char* what;
        bool ext;
        std::string_view refusal;
    };
    const Case cases[] = {
        {"upload-pack", false, kCustomRemoteProgramText},
        {"ext:: address", true, "transport 'ext' not allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NamedProgram repo(c.ext);
        const std::string automatic = failure_of<FetchOutcome>(auto_fetch_current_job, repo.repo);
        const std::string background = failure_of<FetchRemoteResult>(fetch_remote_state, repo.repo);
        EXPECT_NE(automatic.find(c.refusal), std::string::npos) << automatic;
        EXPECT_NE(background.find(c.refusal), std::string::npos) << background;
        EXPECT_FALSE(std::filesystem::exists(repo.marker));
        // The same fetch started by hand still runs what the repository names.
        (void)run_git_args(repo.repo, {"fetch", "origin"});
        EXPECT_TRUE(std::filesystem::exists(repo.marker));
    }
}

}  // namespace
}  // namespace tovik
