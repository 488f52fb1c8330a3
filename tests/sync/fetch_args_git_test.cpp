// The fetch argument list against real repositories: its exact words, the
// refusal of a name git would read as an option, and the refusal of SSH
// transports that could prompt.
#include "sync/fetch_args.hpp"

#include <gtest/gtest.h>

#include "app/scoped_home.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::TempDir;

const std::vector<std::string> kHead = {"-c", "credential.interactive=false", "-c", "core.askPass="};
const std::vector<std::string> kBatchSsh = {
    "-c", "core.sshCommand=ssh -o BatchMode=yes -o ConnectTimeout=15 -o StrictHostKeyChecking=yes"};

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

TEST(FetchArgs, TenWordsForAnAddressThatIsNotSshAndTwelveForSsh) {
    Repo repo;
    repo.remote("origin", "https://example.com/r.git");
    repo.remote("local", "/srv/r.git");
    repo.remote("short", "git@example.com:team/r.git");
    repo.remote("scheme", "ssh://example.com/r.git");
    for (const auto& [name, ssh] : std::vector<std::pair<std::string, bool>>{
             {"origin", false}, {"local", false}, {"short", true}, {"scheme", true}}) {
        Result<std::vector<std::string>> args = build_fetch_args(repo.path, name);
        ASSERT_TRUE(args) << args.error();
        EXPECT_EQ(*args, expected(ssh, name)) << name;
    }
}

TEST(FetchArgs, ANameGitWouldReadAsAnOptionIsRefusedBeforeAnyRun) {
    // Not a repository: a git run would fail with git's own words.
    TempDir dir;
    for (const std::string name : {"-x", "--upload-pack=touch pwned", "a\nb", "a\rb"}) {
        Result<std::vector<std::string>> args = build_fetch_args(dir.str(), name);
        ASSERT_FALSE(args);
        EXPECT_EQ(args.error(), kInvalidRemoteNameText);
    }
}

TEST(FetchArgs, AMissingRemoteFailsWithGitsText) {
    Repo repo;
    Result<std::vector<std::string>> args = build_fetch_args(repo.path, "gone");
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
        Result<std::vector<std::string>> args = build_fetch_args(repo.path, "origin");
        if (c.refused) {
            ASSERT_FALSE(args);
            EXPECT_EQ(args.error(), kCustomSshTransportText);
        } else {
            ASSERT_TRUE(args) << args.error();
            EXPECT_EQ(*args, expected(true, "origin"));
        }
        EXPECT_EQ(test::read_file(std::filesystem::path(repo.path) / ".git" / "config"), config_before);
    }
}

TEST(FetchArgs, TheSameCustomTransportDoesNotMatterForAnAddressThatIsNotSsh) {
    Repo repo;
    repo.remote("origin", "https://example.com/r.git");
    test::git(repo.path, {"config", "core.sshCommand", "ssh -v"});
    ScopedVariable variable("GIT_SSH_COMMAND", "ssh -i key");
    Result<std::vector<std::string>> args = build_fetch_args(repo.path, "origin");
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(*args, expected(false, "origin"));
}

}  // namespace
}  // namespace tovik
