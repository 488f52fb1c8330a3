#pragma once
// Root reads and enters every folder whatever its rights, so a test of what
// an unreadable folder does cannot run as root. Run as root, such a test has
// its own body run again by this test program as the user "nobody"
// (through setpriv) and takes that run's outcome. On Windows such a test is
// skipped: a folder's rights there are an access list, not these modes.
//
// That run gets a temporary folder of its own, owned by "nobody": the
// caller's TMPDIR may lie below a folder only root can enter, and the test
// program makes its temporary HOME there before anything else.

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
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tovik::test {

enum class Privilege {
    RunHere,      // not root: run the body in this process
    RanAsNobody,  // root: the body ran as "nobody" and its outcome is checked
    Unavailable,  // root, and no way to run as another user (the reason is given)
};

// True when a user other than the owner may enter `dir` and every folder
// above it.
inline bool reachable_by_others(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::path at = std::filesystem::canonical(dir, ec);
    if (ec) return false;
    for (;;) {
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) == 0) return false;
        if (at == at.root_path()) return true;
        at = at.parent_path();
    }
}

// A new folder owned by `user` below the first of TMPDIR, /tmp and /var/tmp
// that other users can reach; empty when there is none.
inline std::filesystem::path temporary_folder_for(const passwd& user) {
    std::vector<std::filesystem::path> bases;
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir) bases.emplace_back(tmpdir);
    bases.emplace_back("/tmp");
    bases.emplace_back("/var/tmp");
    for (const std::filesystem::path& base : bases) {
        if (!reachable_by_others(base)) continue;
        std::string name = (base / "tovik-unprivileged-XXXXXX").string();
        if (!::mkdtemp(name.data())) continue;
        if (::chown(name.c_str(), user.pw_uid, user.pw_gid) != 0) {
            std::error_code ec;
            std::filesystem::remove_all(name, ec);
            continue;
        }
        return name;
    }
    return {};
}

// Removes the folder, with whatever the run left in it, when it goes.
class RemoveFolder {
public:
    explicit RemoveFolder(std::filesystem::path path) : path_(std::move(path)) {}
    ~RemoveFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    RemoveFolder(const RemoveFolder&) = delete;
    RemoveFolder& operator=(const RemoveFolder&) = delete;

private:
    std::filesystem::path path_;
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
    const std::filesystem::path tmp = temporary_folder_for(*nobody);
    if (tmp.empty()) {
        why =
            "running as root, and neither TMPDIR nor /tmp nor /var/tmp is a folder that \"nobody\" can reach "
            "for its temporary files";
        return Privilege::Unavailable;
    }
    const RemoveFolder remove_tmp(tmp);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string command = fmt::format(
        "TMPDIR='{}' {} --reuid={} --regid={} --clear-groups -- '{}' '--gtest_filter={}.{}' 2>&1", tmp.string(),
        setpriv, nobody->pw_uid, nobody->pw_gid, self.string(), info->test_suite_name(), info->name());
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
