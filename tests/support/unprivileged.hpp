#pragma once
// Root reads and enters every folder whatever its rights, so a test of what
// an unreadable folder does cannot run as root. Run as root, such a test has
// its own body run again by this test program as the user "nobody"
// (through setpriv) and takes that run's outcome. On Windows such a test is
// skipped: a folder's rights there are an access list, not these modes.

#include <gtest/gtest.h>

#ifdef _WIN32
#include "support/test_support.hpp"

#define TOVIK_RUN_UNPRIVILEGED() TOVIK_SKIP_ON_WINDOWS("POSIX folder modes")
#else
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include <fmt/format.h>

namespace tovik::test {

enum class Privilege {
    RunHere,      // not root: run the body in this process
    RanAsNobody,  // root: the body ran as "nobody" and its outcome is checked
    Unavailable,  // root, and no way to run as another user (the reason is given)
};

inline Privilege run_as_unprivileged_user(std::string& why) {
    if (::geteuid() != 0) return Privilege::RunHere;
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0) {
        why = "running as root, and there is no user \"nobody\" to run the check as";
        return Privilege::Unavailable;
    }
    const char* setpriv = "/usr/bin/setpriv";
    if (::access(setpriv, X_OK) != 0) {
        why = "running as root, and setpriv is missing to run the check as \"nobody\"";
        return Privilege::Unavailable;
    }
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        why = "running as root, and this test program cannot find itself to run again as \"nobody\"";
        return Privilege::Unavailable;
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string command =
        fmt::format("{} --reuid={} --regid={} --clear-groups -- '{}' '--gtest_filter={}.{}' 2>&1", setpriv,
                    nobody->pw_uid, nobody->pw_gid, self.string(), info->test_suite_name(), info->name());
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot start: " << command;
        return Privilege::RanAsNobody;
    }
    std::string output;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    // A filter that matched nothing would pass too; the one test must have run.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    return Privilege::RanAsNobody;
}

// Gives a folder back its rights when the test ends, so it can be removed.
class RestoreMode {
public:
    explicit RestoreMode(std::filesystem::path path) : path_(std::move(path)) {}
    ~RestoreMode() { ::chmod(path_.c_str(), 0755); }
    RestoreMode(const RestoreMode&) = delete;
    RestoreMode& operator=(const RestoreMode&) = delete;

private:
    std::filesystem::path path_;
};

}  // namespace tovik::test

// Runs the rest of the test body here, or has it run as "nobody" and returns.
#define TOVIK_RUN_UNPRIVILEGED()                                                  \
    do {                                                                          \
        std::string tovik_why_;                                                   \
        switch (::tovik::test::run_as_unprivileged_user(tovik_why_)) {            \
            case ::tovik::test::Privilege::RunHere: break;                        \
            case ::tovik::test::Privilege::RanAsNobody: return;                   \
            case ::tovik::test::Privilege::Unavailable: GTEST_SKIP() << tovik_why_; \
        }                                                                         \
    } while (false)
#endif
