#pragma once
// Every git invocation goes through run_git_process: a fixed environment
// that keeps git from prompting, tracing or taking optional locks, both
// output streams drained on their own threads, and one blocking wait for
// whichever comes first of the child's end, the time limit, a stop request
// and a capture reaching its cap — never a sleep, so a quick command is
// seen to end the moment it does. A non-zero exit code is a normal result
// here; what it means is the caller's business.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "util/result.hpp"

namespace tovik {

struct GitOutput {
    std::string stdout_bytes;  // complete and undecoded
    std::string stderr_bytes;  // complete and undecoded
    uint32_t exit_code = 0;
};

using EnvPairs = std::vector<platform::EnvVar>;

// Time limits of the callers, in seconds.
inline constexpr uint64_t kGitTimeoutSecs = 120;
inline constexpr uint64_t kGitShowTimeoutSecs = 20;
inline constexpr uint64_t kGitProbeTimeoutSecs = 20;
inline constexpr uint64_t kGitListRemoteTimeoutSecs = 60;
inline constexpr uint64_t kGitCloneTimeoutSecs = 600;

// How long an HTTP or HTTPS transfer may stay below one byte a second
// before git gives up by itself: a bound of git's own, which holds even
// when nothing waits for git any more. A live server sends progress or
// keep-alive packets every few seconds while it prepares a pack.
inline constexpr uint64_t kHttpStallSecs = 60;

// The environment every git child gets: this process's environment with the
// fixed changes, then the caller's pairs (which may override any of them).
// A caller that names the repository with GIT_DIR chooses it whole: the
// variables of this process's environment that would otherwise place its
// work tree, index, object store or shared part, or let git's search for one
// cross file systems, are left out.
platform::Environment git_child_environment(const EnvPairs& extra);

// Appends what a run that carries a secret needs so that no trace holds it:
// GIT_TRACE2, GIT_TRACE2_EVENT and GIT_TRACE2_PERF set to "0". The runner
// removes every trace variable, but a trace2 target in the user's or the
// system's configuration would still write, with trace2.configParams, the
// configuration handed over in the environment, a token's header included;
// these values outrank it.
void append_no_trace(EnvPairs& env);

// The failure of a run whose stop was requested: its child and everything
// the child started were stopped, and nothing it wrote is returned.
inline constexpr const char* kGitStoppedText = "Git 操作已取消。";

// The failure of a run whose git ended while a process it started, outside
// its process group, kept its output open.
inline constexpr const char* kPipeHeldOpenText = "Git 已结束，但它启动的进程仍占用输出管道，已停止等待。";

// Runs git in `folder`. Never throws. A run stops early when `stop` is
// requested; without a token of its own it obeys the token the calling
// worker put in scope (see util/worker_launcher.hpp), if any.
Result<GitOutput> run_git_process(const std::string& folder, const std::vector<std::string>& args,
                                  const EnvPairs& extra_env, uint64_t timeout_secs, std::stop_token stop = {});

// The same with an explicit program (an absolute path), for callers and tests
// that must run something other than the git found on PATH. The failure texts
// are git's: the program stands in for git.
Result<GitOutput> run_program_process(const Result<std::string>& program, const std::string& folder,
                                      const std::vector<std::string>& args, const EnvPairs& extra_env,
                                      uint64_t timeout_secs, std::stop_token stop = {});

// The exit code of a Windows process whose start ended in the system's
// loader, before the program ran, because a library it needs failed to
// initialise (STATUS_DLL_INIT_FAILED). Under wine a git child ends so now
// and then when the machine is loaded.
inline constexpr uint32_t kDllInitFailedExitCode = 0xC0000142u;

// The run ended in the loader before the program ran: that exit code, no
// output, and on the error output nothing but wine's own debug lines. Such
// a run is started once more (within the same time limit), as it did
// nothing; a second such end is the run's result.
bool ended_in_loader(const GitOutput& output);

// How much of each output stream a capped run keeps. A stream that goes past
// its cap is read up to cap + 1 bytes, so the caller can tell that it is over;
// then the child is stopped, as nothing more of it is wanted.
struct StreamCaps {
    std::optional<uint64_t> stdout_max;
    std::optional<uint64_t> stderr_max;
    // When set, the standard output is handed over piece by piece as it
    // arrives (on the reader thread) instead of being kept: a consumer can
    // work while git is still writing. The capture then stays empty.
    std::function<void(std::string_view)> stdout_sink;
    // When set, shown every piece of the error output as it arrives (on the
    // reader thread), which keeps it all the same: a consumer can follow
    // git's progress. A process outside the child's group that holds the
    // pipe can make it run after the run has returned, so it owns what it
    // touches.
    std::function<void(std::string_view)> stderr_watch;
    // Told the id of the child once it runs (on POSIX also its process group).
    std::function<void(long long)> on_started;
    // An absolute path of a file git reads as its standard input (requests
    // of a batch command); empty: the null device.
    std::string stdin_file;
    // A stop (a request, the time limit, a cap) ends the child and what it
    // started at once instead of asking first, for a run whose own clean-up
    // on an ask removes more than it made.
    bool stop_outright = false;
};

struct CappedGitOutput {
    GitOutput output;
    // The stream went past its cap: its capture holds cap + 1 bytes and the
    // child was stopped, so the exit code says nothing about git's success.
    bool stdout_over_cap = false;
    bool stderr_over_cap = false;
};

// run_git_process with caps on the captures, for output that may be too big
// to hold (a file's content). Same time limit and failure texts.
Result<CappedGitOutput> run_git_process_capped(const std::string& folder, const std::vector<std::string>& args,
                                               const EnvPairs& extra_env, uint64_t timeout_secs,
                                               const StreamCaps& caps, std::stop_token stop = {});
Result<CappedGitOutput> run_program_process_capped(const Result<std::string>& program, const std::string& folder,
                                                   const std::vector<std::string>& args, const EnvPairs& extra_env,
                                                   uint64_t timeout_secs, const StreamCaps& caps,
                                                   std::stop_token stop = {});

// The body of a reader thread: reads the pipe to its end. A read error ends
// the reading and keeps what was read.
std::string read_pipe_to_end(platform::PipeReader pipe);

// Raised by a reader thread when it has handed over its capture.
struct ReaderEnd {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    void raise();
    bool ended();
    // True when the reader ended before `deadline`.
    bool wait_until(std::chrono::steady_clock::time_point deadline);
};

// A reader thread and the capture it hands over when it ends. The thread is
// detached from the start and shares ownership of everything it touches, so
// a run that leaves it behind (the child could not be observed, or something
// outside its process group keeps the pipe open) leaves nothing dangling, and
// a program that exits while a worker's run is still waiting holds no thread
// that is neither joined nor detached. Its end is awaited through `end`,
// raised after the capture is complete.
struct PipeReaderThread {
    std::shared_ptr<std::string> capture = std::make_shared<std::string>();
    // Set when a capped reader stopped at its cap.
    std::shared_ptr<std::atomic<bool>> over_cap = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ReaderEnd> end = std::make_shared<ReaderEnd>();
    // When the reader last read something (steady-clock ticks), and whether
    // it is inside a read of its pipe: one still moving, or busy with what it
    // read, is behind, not held up.
    std::shared_ptr<std::atomic<int64_t>> last_read = std::make_shared<std::atomic<int64_t>>(0);
    std::shared_ptr<std::atomic<bool>> reading = std::make_shared<std::atomic<bool>>(false);
};

// Starts a reader; with a cap it keeps at most cap + 1 bytes and then stops
// reading (closing its end also tells the child nobody listens any more),
// raising `at_cap` so the run's wait ends at once. With a sink it keeps
// nothing and hands every piece read to the sink. A watch is shown every
// piece that is kept.
PipeReaderThread start_pipe_reader(platform::PipeReader pipe, std::optional<uint64_t> cap = std::nullopt,
                                   std::function<void(std::string_view)> sink = {},
                                   std::shared_ptr<const platform::WakeEvent> at_cap = nullptr,
                                   std::function<void(std::string_view)> watch = {});

// How long the readers of an ended child may go without reading anything
// before their end. Past it, something the child started still holds a pipe
// open.
inline constexpr std::chrono::milliseconds kReaderDrainBound{2000};

// Waits until both readers have ended or `deadline` has passed; true when
// both ended (joining them then cannot block).
bool readers_ended_by(PipeReaderThread& first, PipeReaderThread& second,
                      std::chrono::steady_clock::time_point deadline);

// Waits for the readers of an ended child: as long as they keep reading or
// are busy with what they read, up to `deadline`; a held pipe is reported
// once neither has read anything for `idle` and both wait on their pipes.
// A child's last megabyte can still sit in its pipe when it ends, and on a
// busy machine its reader may need longer than `idle` to take it all.
bool readers_drained(PipeReaderThread& first, PipeReaderThread& second, std::chrono::milliseconds idle,
                     std::chrono::steady_clock::time_point deadline);

// Waits for the end of the standard-output reader, then of the error-output
// reader, and builds the GitOutput from their captures.
GitOutput collect_git_output(PipeReaderThread& stdout_reader, PipeReaderThread& stderr_reader, uint32_t exit_code);

}  // namespace tovik
