#pragma once
// git started directly with posix_spawn and its output read from a pipe, as
// a user's shell would: the baseline every benchmark compares against.

#include <string>
#include <vector>

namespace tovik::bench {

struct RawRun {
    std::string out;  // standard output, whole
    int exit_code = -1;
    double ms = 0;  // from the spawn to the reaped exit
};

// Runs `git args...` in `dir` with this process's environment; the error
// output goes to the null device. Throws std::runtime_error when git cannot
// be started.
RawRun raw_git(const std::string& dir, const std::vector<std::string>& args);

// The same with the standard input read from `input_file`; returns the exit
// code.
int raw_git_with_input(const std::string& dir, const std::vector<std::string>& args, const std::string& input_file);

}  // namespace tovik::bench
