// The program as the credential helper of the platform's own git: `git
// credential fill`, with credential.helper naming the real executable,
// answers with the login and the token from the system's credential store
// (Windows Credential Manager; the Secret Service on POSIX) for a host the
// identity covers, and with nothing of it for any other host.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "git/git_runner.hpp"
#include "identity/identity_store.hpp"
#include "identity/test_profile.hpp"
#include "identity/token_vault.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"
#ifndef _WIN32
#include "platform/secret_service_session.hpp"
#endif

namespace tovik {
namespace {

#ifndef _WIN32
[[maybe_unused]] ::testing::Environment* const secret_service =
    ::testing::AddGlobalTestEnvironment(new test::SecretServiceEnvironment);
#endif

const std::string kToken = "fill-token-7d2e91";

class CredentialFill : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = test::build_machine_path(TOVIK_PROGRAM);
        ASSERT_FALSE(test::write_work_identity("https://git.example.com", profiles_, store_path_).has_value());
        ASSERT_FALSE(write_token(profiles_, "work", "https://git.example.com", "alice", kToken).has_value());
    }

    void TearDown() override {
        delete_entry_tokens(profiles_, "work", profiles_[0].auth_entries[0]);
        std::filesystem::remove(test::utf8_path(store_path_));
    }

    // `git credential fill` for `host`, its request read from a file by the
    // shell git itself uses (the runner gives a child no standard input).
    Result<GitOutput> fill(const std::string& helper, const std::string& host) {
        test::write_file(dir_ / "request", "protocol=https\nhost=" + host + "\n\n");
        const std::string path = platform::get_env("PATH").value_or("");
        return run_program_process(platform::find_program_in_path("sh", path), dir_.str(),
                                   {"-c", "git -c credential.helper= \"$@\" credential fill < request", "sh", "-c",
                                    "credential.helper=" + helper},
                                   {{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_ASKPASS", ""}, {"SSH_ASKPASS", ""}}, 60);
    }

    std::string program_;
    std::string store_path_;
    std::vector<IdentityProfile> profiles_;
    test::TempDir dir_{"tovik-fill"};
};

TEST_F(CredentialFill, GitGetsTheStoredLoginForACoveredHostOnly) {
    // As users write it: "!" and the quoted program, and as an absolute
    // path, which git also runs through the shell with its arguments (so
    // with forward slashes: the shell takes a backslash as an escape).
    std::string forward = program_;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    const std::vector<std::string> helpers = {"!'" + program_ + "' credential-helper --identity work",
                                              forward + " credential-helper --identity work"};
    for (const std::string& helper : helpers) {
        SCOPED_TRACE(helper);
        Result<GitOutput> covered = fill(helper, "git.example.com");
        ASSERT_TRUE(covered.ok()) << covered.error();
        EXPECT_EQ(covered->exit_code, 0u) << covered->stderr_bytes;
        EXPECT_EQ(covered->stdout_bytes,
                  "protocol=https\nhost=git.example.com\nusername=alice\npassword=" + kToken + "\n");

        // git asks the helper, gets no answer, and may not prompt.
        Result<GitOutput> other = fill(helper, "other.example.com");
        ASSERT_TRUE(other.ok()) << other.error();
        EXPECT_NE(other->exit_code, 0u);
        EXPECT_EQ(other->stdout_bytes.find(kToken), std::string::npos);
        EXPECT_EQ(other->stdout_bytes.find("alice"), std::string::npos);
        EXPECT_NE(other->stderr_bytes.find("terminal prompts disabled"), std::string::npos) << other->stderr_bytes;
    }
}

}  // namespace
}  // namespace tovik
