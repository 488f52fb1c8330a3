/*
 * Builds what posix_spawn takes. SpawnVectors keeps owned copies of the program, the arguments and
 * the NAME=value pairs, plus null-terminated pointer arrays into them; SpawnAttributes sets up a
 * posix_spawnattr_t and destroys it with itself.
 */
#include "platform/posix/spawn_setup.hpp"

#include <signal.h>

namespace tovik::platform::posix {

namespace {

// The pointers point into the storage strings and end with the null entry argv and envp need; the
// storage must not change afterwards or they dangle.
std::vector<char*> c_strings(std::vector<std::string>& storage) {
    std::vector<char*> out;
    out.reserve(storage.size() + 1);
    for (std::string& s : storage) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

SpawnVectors::SpawnVectors(const std::string& program, const std::vector<std::string>& args,
                           const Environment& environment) {
    argv_storage_.reserve(args.size() + 1);
    argv_storage_.push_back(program);
    argv_storage_.insert(argv_storage_.end(), args.begin(), args.end());
    env_storage_.reserve(environment.size());
    for (const EnvVar& v : environment) env_storage_.push_back(v.name + "=" + v.value);
    argv_ = c_strings(argv_storage_);
    envp_ = c_strings(env_storage_);
}

SpawnAttributes::SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    sigaddset(&default_signals, SIGINT);
    sigaddset(&default_signals, SIGTERM);
    posix_spawnattr_setsigmask(&attr_, &no_signals);
    posix_spawnattr_setsigdefault(&attr_, &default_signals);
    // The signal mask and default-signal sets above take effect only with these flags set.
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

SpawnAttributes::~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }

}  // namespace tovik::platform::posix
