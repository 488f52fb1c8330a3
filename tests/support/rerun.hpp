#pragma once
// Runs one case of this test program again, in a process of its own that
// sees a few more environment entries, and waits for it. The tests of what
// an interrupted run leaves behind start the job there and kill that
// process at the step they choose; a case that only serves as such a child
// skips itself when its entry is missing. POSIX only.

#include <spawn.h>
#include <unistd.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace tovik::test {

struct RerunEnd {
    pid_t pid = 0;
    int status = 0;  // as waitpid gives it
    bool killed() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
    bool passed() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// `case_name` as "Suite.Case"; `extra` as "NAME=value", in place of this
// process's own entries of those names.
inline RerunEnd rerun_case(const std::string& case_name, const std::vector<std::string>& extra) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=" + case_name;
    std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<char*> envp;
    envp.reserve(extra.size());
    for (const std::string& entry : extra) envp.push_back(const_cast<char*>(entry.c_str()));
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view own(*entry);
        bool replaced = false;
        for (const std::string& given : extra)
            replaced = replaced || own.substr(0, own.find('=')) == given.substr(0, given.find('='));
        if (!replaced) envp.push_back(*entry);
    }
    envp.push_back(nullptr);
    RerunEnd end;
    if (const int error = ::posix_spawn(&end.pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()))
        throw std::runtime_error("cannot start " + self + ": " + std::to_string(error));
    while (::waitpid(end.pid, &end.status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("cannot wait for " + self);
    }
    return end;
}

}  // namespace tovik::test
