// The program as git's credential helper, end to end: a real git fetches from
// an HTTPS server on loopback that wants Basic authentication, asking the
// program (the real executable) for the credential, which it takes from the
// Secret Service of a private session bus.
#include <gtest/gtest.h>

#include <filesystem>

#include "git/git_runner.hpp"
#include "identity/auth_env.hpp"
#include "identity/credential_helper.hpp"
#include "identity/git_https_server.hpp"
#include "identity/identity_store.hpp"
#include "identity/test_profile.hpp"
#include "platform/process.hpp"
#include "platform/secret_service_session.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] ::testing::Environment* const secret_service =
    ::testing::AddGlobalTestEnvironment(new test::SecretServiceEnvironment);

const std::string kToken = "ghp-e2e-token-4f1c9a";

std::string program() { return TOVIK_PROGRAM; }

// A text for sh's single quotes.
std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Every regular file below `root` whose bytes contain one of the needles.
std::vector<std::string> files_containing(const fs::path& root, const std::vector<std::string>& needles) {
    std::vector<std::string> hits;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec || !it->is_regular_file(ec)) continue;
        const std::string bytes = test::read_file(it->path());
        for (const std::string& needle : needles) {
            if (bytes.find(needle) != std::string::npos) hits.push_back(it->path().string());
        }
    }
    return hits;
}

class GitWithTheHelper : public ::testing::Test {
protected:
    GitWithTheHelper() : server_({}, {{"private.git", "alice", kToken}}) {}

    void SetUp() override {
        ASSERT_TRUE(fs::exists(program())) << program();
        ASSERT_FALSE(test::write_work_identity(server_.site(), profiles_, store_path_).has_value());

        test::init_repo(client_.path());
        test::git(client_.path(), {"remote", "add", "origin", server_.url("private.git")});
    }

    void TearDown() override {
        delete_entry_tokens(profiles_, "work", profiles_[0].auth_entries[0]);
        fs::remove(store_path_);
    }

    void store_token(const std::string& token) {
        ASSERT_FALSE(write_token(profiles_, "work", server_.site(), "alice", token).has_value());
    }

    // git fetch with the program as its only credential helper, as a user
    // would configure it: "!" and the quoted program, then the arguments.
    // Under strace when it is there, so that every program started along the
    // way leaves its argument list in `trace`.
    Result<GitOutput> fetch(const fs::path& trace) {
        const std::string helper = "!" + shell_quote(program()) + " credential-helper --identity work";
        std::vector<std::string> git_args = {"-c", "credential.helper=", "-c", "credential.helper=" + helper,
                                             "fetch", "-q", "origin"};
        const std::string path = platform::get_env("PATH").value_or("/usr/bin:/bin");
        Result<std::string> strace = platform::find_program_in_path("strace", path);
        traced_ = strace.ok();
        if (!traced_) return run_git_process(client_.str(), git_args, {}, 120);
        std::vector<std::string> args = {"-f", "-qq", "-s", "65536", "-e", "trace=execve", "-o", trace.string(),
                                         *platform::git_program()};
        args.insert(args.end(), git_args.begin(), git_args.end());
        return run_program_process(strace, client_.str(), args, {}, 120);
    }

    test::GitHttpsServer server_;
    test::TempDir client_{"tovik-client"};
    test::TempDir scratch_{"tovik-trace"};
    std::vector<IdentityProfile> profiles_;
    std::string store_path_;
    bool traced_ = false;
};

TEST_F(GitWithTheHelper, FetchesWithTheTokenFromTheVaultAndLeavesItNowhere) {
    store_token(kToken);
    const fs::path trace = scratch_ / "execve.trace";
    Result<GitOutput> run = fetch(trace);
    ASSERT_TRUE(run.ok()) << run.error();
    ASSERT_EQ(run->exit_code, 0u) << run->stderr_bytes;
    EXPECT_FALSE(test::git(client_.path(), {"for-each-ref", "refs/remotes/origin/main"}).empty());

    // The server first refused the anonymous request, then took the credential.
    const std::vector<std::string> requests = server_.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.front().substr(requests.front().rfind(' ') + 1), "none");
    EXPECT_EQ(requests.back().substr(requests.back().rfind(' ') + 1), "basic");

    const std::vector<std::string> secrets = {kToken, base64_encode("alice:" + kToken)};
    if (traced_) {
        const std::string executions = test::read_file(trace);
        EXPECT_NE(executions.find("credential-helper"), std::string::npos) << "the helper did not run";
        EXPECT_NE(executions.find("git-remote-https"), std::string::npos);
        for (const std::string& secret : secrets) {
            EXPECT_EQ(executions.find(secret), std::string::npos) << "a command line held the credential";
        }
    } else {
        std::cout << "strace is not installed: argument lists not checked\n";
    }
    EXPECT_EQ(files_containing(client_.path(), secrets), std::vector<std::string>{});
    EXPECT_EQ(files_containing(test::test_home(), secrets), std::vector<std::string>{});
}

TEST_F(GitWithTheHelper, ARefusedTokenFailsTheFetch) {
    store_token("not-the-right-token");
    Result<GitOutput> run = fetch(scratch_ / "execve.trace");
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_NE(run->exit_code, 0u);
    EXPECT_TRUE(test::git(client_.path(), {"for-each-ref", "refs/remotes/origin/main"}).empty());
    const std::vector<std::string> requests = server_.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().substr(requests.back().rfind(' ') + 1), "basic");
}

// The process contract: the answer alone on standard output, nothing on
// standard error, exit code 0 on success and 1 on failure.
TEST_F(GitWithTheHelper, TheProcessAnswersOnStandardOutputOnly) {
    store_token(kToken);
    const std::string host = "127.0.0.1:" + std::to_string(server_.port());
    struct Case {
        const char* what;
        std::string request;
        std::string id;
        std::string operation;
        uint32_t exit_code;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"answer", "protocol=https\nhost=" + host + "\n\n", "work", "get", 0,
         "username=alice\npassword=" + kToken + "\n\n"},
        {"no answer", "protocol=https\nhost=other.example\n\n", "work", "get", 0, ""},
        {"store", "protocol=https\nhost=" + host + "\nusername=alice\npassword=x\n\n", "work", "store", 0, ""},
        {"unknown identity", "protocol=https\nhost=" + host + "\n\n", "nobody", "get", 1, ""},
        {"no host", "protocol=https\n\n", "work", "get", 1, ""},
        {"not UTF-8", "protocol=https\nhost=\xff\n\n", "work", "get", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(scratch_ / "request", c.request);
        Result<GitOutput> run = run_program_process(
            Result<std::string>(std::string("/bin/sh")), scratch_.str(),
            {"-c", "exec \"$0\" credential-helper --identity \"$1\" \"$2\" < request", program(), c.id, c.operation},
            {}, 30);
        ASSERT_TRUE(run.ok()) << run.error();
        EXPECT_EQ(run->exit_code, c.exit_code);
        EXPECT_EQ(run->stdout_bytes, c.output);
        EXPECT_EQ(run->stderr_bytes, "");
    }
}

}  // namespace
}  // namespace tovik
