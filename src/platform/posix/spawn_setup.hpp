#pragma once
// What every posix_spawn of this program shares: the argument and
// environment arrays, and the attributes of the child — a session of its
// own (no controlling terminal, so nothing can prompt on a tty, and it takes
// no terminal signals), no blocked signals, and SIGPIPE, SIGINT and SIGTERM
// back at their defaults whatever this process does with them.

#include <spawn.h>

#include <string>
#include <vector>

#include "platform/environment.hpp"

namespace tovik::platform::posix {

// argv and envp, owning their strings.
class SpawnVectors {
public:
    SpawnVectors(const std::string& program, const std::vector<std::string>& args, const Environment& environment);
    SpawnVectors(const SpawnVectors&) = delete;
    SpawnVectors& operator=(const SpawnVectors&) = delete;

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

private:
    std::vector<std::string> argv_storage_;
    std::vector<std::string> env_storage_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

class SpawnAttributes {
public:
    SpawnAttributes();
    ~SpawnAttributes();
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

// Whether a child's end may be watched through a pidfd (the default). Tests
// turn it off to run the fallback a kernel without pidfds takes.
void allow_pidfd(bool allowed);

// A pidfd of the child `pid` (readable once it has ended), or -1 where the
// kernel has none or they are turned off.
int open_pidfd(pid_t pid);

}  // namespace tovik::platform::posix
