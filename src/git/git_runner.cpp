#include "git/git_runner.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "util/detached_thread.hpp"
#include "util/text.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {

namespace {

// Where a repository's parts are, and whether git's search for one may
// cross into another file system.
constexpr std::string_view kRepositoryVariables[] = {
    "GIT_WORK_TREE",
    "GIT_COMMON_DIR",
    "GIT_INDEX_FILE",
    "GIT_OBJECT_DIRECTORY",
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_IMPLICIT_WORK_TREE",
    "GIT_PREFIX",
    "GIT_SHALLOW_FILE",
    "GIT_GRAFT_FILE",
    "GIT_DISCOVERY_ACROSS_FILESYSTEM",
};

// Takes one "{id}:" off the front of a line, the id in lower-case hex;
// false when the line does not start so.
bool take_hex_id(std::string_view& line) {
    const size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos ||
        line.substr(0, colon).find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return false;
    line.remove_prefix(colon + 1);
    return true;
}

// A line of wine's own debug output, which a program started under wine
// writes to its error output before it runs: "{thread}:{class}:{channel}:",
// with +pid the process's id first.
bool is_wine_debug_line(std::string_view line) {
    if (!take_hex_id(line)) return false;
    (void)take_hex_id(line);
    for (std::string_view debug_class : {"err:", "warn:", "fixme:", "trace:"}) {
        if (starts_with(line, debug_class)) return true;
    }
    return false;
}

}  // namespace

platform::Environment git_child_environment(const EnvPairs& extra) {
    platform::Environment env = platform::current_environment();
    platform::env_set(env, "GIT_TERMINAL_PROMPT", "0");
    platform::env_set(env, "GCM_INTERACTIVE", "Never");
    platform::env_set(env, "GIT_OPTIONAL_LOCKS", "0");
    platform::env_set(env, "GIT_ASKPASS", "");
    platform::env_set(env, "SSH_ASKPASS", "");
    platform::env_set(env, "SSH_ASKPASS_REQUIRE", "never");
    // git's English messages are what failure diagnosis matches against.
    platform::env_set(env, "LC_ALL", "C");
    // As variables these outrank every configuration file, so a repository
    // cannot switch the bound off.
    platform::env_set(env, "GIT_HTTP_LOW_SPEED_LIMIT", "1");
    platform::env_set(env, "GIT_HTTP_LOW_SPEED_TIME", std::to_string(kHttpStallSecs));
    // Every trace switch goes, so no trace file can ever record a token.
    platform::env_remove(env, "GIT_CURL_VERBOSE");
    constexpr std::string_view trace_prefix = "GIT_TRACE";
    std::erase_if(env, [&](const platform::EnvVar& v) {
        return v.name.size() >= trace_prefix.size() &&
               platform::env_name_equal(std::string_view(v.name).substr(0, trace_prefix.size()), trace_prefix);
    });
    const bool names_repository = std::any_of(extra.begin(), extra.end(), [](const platform::EnvVar& pair) {
        return platform::env_name_equal(pair.name, "GIT_DIR");
    });
    if (names_repository) {
        for (std::string_view name : kRepositoryVariables) platform::env_remove(env, name);
    }
    for (const platform::EnvVar& pair : extra) platform::env_set(env, pair.name, pair.value);
    return env;
}

void append_no_trace(EnvPairs& env) {
    for (const char* name : {"GIT_TRACE2", "GIT_TRACE2_EVENT", "GIT_TRACE2_PERF"}) env.push_back({name, "0"});
}

std::string read_pipe_to_end(platform::PipeReader pipe) {
    std::string buffer;
    char chunk[65536];
    while (true) {
        const long n = pipe.read_some(chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    pipe.close();
    return buffer;
}

void ReaderEnd::raise() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    changed.notify_all();
}

bool ReaderEnd::ended() {
    std::lock_guard<std::mutex> lock(mutex);
    return done;
}

bool ReaderEnd::wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_until(lock, deadline, [this] { return done; });
}

bool readers_ended_by(PipeReaderThread& first, PipeReaderThread& second,
                      std::chrono::steady_clock::time_point deadline) {
    return first.end->wait_until(deadline) && second.end->wait_until(deadline);
}

namespace {

// The reader has ended, or sits in a read of a pipe that has nothing for it.
bool reader_idle(PipeReaderThread& reader) {
    return reader.end->ended() || reader.reading->load();
}

std::chrono::steady_clock::time_point last_read_at(const PipeReaderThread& reader) {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(reader.last_read->load()));
}

}  // namespace

bool readers_drained(PipeReaderThread& first, PipeReaderThread& second, std::chrono::milliseconds idle,
                     std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // A child that ended at its time limit still gets one idle wait.
    const Clock::time_point limit = std::max(deadline, start + idle);
    const auto last_read = [&] {
        return std::max({start, last_read_at(first), last_read_at(second)});
    };
    while (true) {
        // Until `idle` after the last read; a reader busy with what it read
        // longer than that is looked at again a while later.
        const Clock::time_point until = std::min(limit, std::max(last_read() + idle, Clock::now() + idle / 8));
        if (readers_ended_by(first, second, until)) return true;
        const Clock::time_point now = Clock::now();
        if (now >= limit) return false;
        // Held open only when nothing came in for `idle` and each reader
        // still waits on its pipe; one busy with what it read (growing its
        // capture takes a while under load) is behind, not held.
        if (now - last_read() >= idle && reader_idle(first) && reader_idle(second)) return false;
    }
}

namespace {

void await_reader(PipeReaderThread& reader) {
    (void)reader.end->wait_until(std::chrono::steady_clock::time_point::max());
}

}  // namespace

PipeReaderThread start_pipe_reader(platform::PipeReader pipe, std::optional<uint64_t> cap,
                                   std::function<void(std::string_view)> sink,
                                   std::shared_ptr<const platform::WakeEvent> at_cap,
                                   std::function<void(std::string_view)> watch) {
    PipeReaderThread reader;
    start_detached_thread([capture = reader.capture, over = reader.over_cap, end = reader.end,
                           last_read = reader.last_read, reading = reader.reading, p = std::move(pipe), cap,
                           sink = std::move(sink), at_cap = std::move(at_cap), watch = std::move(watch)]() mutable {
        // Raised on every way out, after the capture is complete.
        struct RaiseAtEnd {
            ReaderEnd& end;
            ~RaiseAtEnd() { end.raise(); }
        } raise_at_end{*end};
        const auto read_some = [&](char* chunk, size_t size) {
            reading->store(true);
            const long n = p.read_some(chunk, size);
            reading->store(false);
            if (n > 0) last_read->store(std::chrono::steady_clock::now().time_since_epoch().count());
            return n;
        };
        try {
            if (sink) {
                char chunk[65536];
                while (true) {
                    const long n = read_some(chunk, sizeof chunk);
                    if (n <= 0) break;
                    sink(std::string_view(chunk, static_cast<size_t>(n)));
                }
                p.close();
                return;
            }
            std::string buffer;
            char chunk[65536];
            const uint64_t keep = cap ? *cap + 1 : UINT64_MAX;
            while (buffer.size() < keep) {
                const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, keep - buffer.size()));
                const long n = read_some(chunk, want);
                if (n <= 0) break;
                const size_t needed = buffer.size() + static_cast<size_t>(n);
                // Doubling never goes past the cap: a capture just over a
                // power of two would otherwise be copied into twice its size.
                if (cap && needed > buffer.capacity()) {
                    const uint64_t grown = std::max<uint64_t>(needed, 2 * buffer.capacity());
                    buffer.reserve(static_cast<size_t>(std::min(keep, grown)));
                }
                buffer.append(chunk, static_cast<size_t>(n));
                if (watch) watch(std::string_view(chunk, static_cast<size_t>(n)));
            }
            p.close();
            *capture = std::move(buffer);
            if (cap && capture->size() >= keep) {
                over->store(true);
                if (at_cap) at_cap->raise();
            }
        } catch (...) {
            capture->clear();  // an abnormal end counts as an empty capture
        }
    });
    return reader;
}

GitOutput collect_git_output(PipeReaderThread& stdout_reader, PipeReaderThread& stderr_reader, uint32_t exit_code) {
    await_reader(stdout_reader);
    await_reader(stderr_reader);
    GitOutput output;
    output.stdout_bytes = std::move(*stdout_reader.capture);
    output.stderr_bytes = std::move(*stderr_reader.capture);
    output.exit_code = exit_code;
    return output;
}

Result<GitOutput> run_program_process(const Result<std::string>& program, const std::string& folder,
                                      const std::vector<std::string>& args, const EnvPairs& extra_env,
                                      uint64_t timeout_secs, std::stop_token stop) {
    Result<CappedGitOutput> run =
        run_program_process_capped(program, folder, args, extra_env, timeout_secs, {}, std::move(stop));
    if (!run) return run.take_failure();
    return std::move(run.value().output);
}

Result<GitOutput> run_git_process(const std::string& folder, const std::vector<std::string>& args,
                                  const EnvPairs& extra_env, uint64_t timeout_secs, std::stop_token stop) {
    return run_program_process(platform::git_program(), folder, args, extra_env, timeout_secs, std::move(stop));
}

namespace {

CappedGitOutput collect_capped_output(PipeReaderThread& out, PipeReaderThread& err, uint32_t exit_code) {
    CappedGitOutput result;
    result.output = collect_git_output(out, err, exit_code);
    result.stdout_over_cap = out.over_cap->load();
    result.stderr_over_cap = err.over_cap->load();
    return result;
}

// The instant `timeout_secs` after `start`, or the farthest instant the
// clock can hold for a limit too large to reach.
std::chrono::steady_clock::time_point deadline_after(std::chrono::steady_clock::time_point start,
                                                     uint64_t timeout_secs) {
    using Clock = std::chrono::steady_clock;
    const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - start);
    if (timeout_secs >= static_cast<uint64_t>(room.count())) return Clock::time_point::max();
    return start + std::chrono::seconds(timeout_secs);
}

// One start of the program, bounded by `deadline`.
Result<CappedGitOutput> run_once(const std::string& program, const std::string& folder,
                                 const std::vector<std::string>& args, const platform::Environment& environment,
                                 std::chrono::steady_clock::time_point deadline, uint64_t timeout_secs,
                                 const StreamCaps& caps, const std::stop_token& stop) {
    // Raised by a stop request or a reader at its cap; shared with the
    // readers, which may outlive this run.
    Result<platform::WakeEvent> made_wake = platform::WakeEvent::create();
    if (!made_wake) return Failure{fmt::format("无法启动 Git：{}", made_wake.error())};
    const auto wake = std::make_shared<const platform::WakeEvent>(std::move(made_wake).value());

    platform::SpawnRequest request;
    request.program = program;
    request.args = args;
    request.working_dir = folder;
    request.environment = environment;
    request.end_at_exit = true;
    request.stdin_file = caps.stdin_file;

    auto spawned = platform::ChildProcess::spawn(request);
    if (!spawned) return Failure{fmt::format("无法启动 Git：{}", spawned.error())};
    platform::ChildProcess child = std::move(spawned).value();
    if (caps.on_started) caps.on_started(child.id());

    platform::PipeReader out_pipe = child.take_stdout();
    if (!out_pipe.valid()) return Failure{"无法读取 Git 标准输出。"};
    platform::PipeReader err_pipe = child.take_stderr();
    if (!err_pipe.valid()) return Failure{"无法读取 Git 错误输出。"};

    // When the child cannot be observed, the readers are left to finish on
    // their own (their destructors detach them).
    PipeReaderThread out_reader =
        start_pipe_reader(std::move(out_pipe), caps.stdout_max, caps.stdout_sink, wake);
    PipeReaderThread err_reader = start_pipe_reader(std::move(err_pipe), caps.stderr_max, {}, wake, caps.stderr_watch);

    // Runs at once, on this thread, when the stop was requested already.
    const std::stop_callback on_stop(stop, [&wake] { wake->raise(); });
    bool over_cap = false;
    bool stopped = false;
    while (true) {
        platform::PollResult poll = child.wait_until(deadline, *wake);
        if (poll.state == platform::PollState::Exited) {
            // Something git started may outlive it in its process group and
            // keep a pipe open: after a bounded drain it is stopped too. The
            // group's id stays taken while a member lives, so the stop cannot
            // reach anyone else's processes.
            if (!readers_drained(out_reader, err_reader, kReaderDrainBound, deadline)) {
                child.terminate_tree();
                if (!readers_ended_by(out_reader, err_reader, std::chrono::steady_clock::now() + kReaderDrainBound)) {
                    return Failure{std::string(kPipeHeldOpenText)};
                }
            }
            return collect_capped_output(out_reader, err_reader, poll.exit_code);
        }
        if (poll.state == platform::PollState::Failed) return Failure{fmt::format("无法读取 Git 状态：{}", poll.error)};
        // Past a cap nothing more of the output is wanted.
        over_cap = out_reader.over_cap->load() || err_reader.over_cap->load();
        stopped = stop.stop_requested();
        if (over_cap || stopped || std::chrono::steady_clock::now() >= deadline) break;
    }

    // Asked first: git then removes its lock files, as on an interrupt.
    if (caps.stop_outright) {
        child.terminate_tree();
    } else {
        child.end_tree(platform::kChildEndGrace);
    }
    platform::PollResult ended = child.wait();
    if (ended.state != platform::PollState::Exited) return Failure{fmt::format("无法停止 Git：{}", ended.error)};
    // The whole group is gone; only a process that left it can still hold a
    // pipe, and the run does not wait for that one.
    if (!readers_ended_by(out_reader, err_reader, std::chrono::steady_clock::now() + kReaderDrainBound)) {
        return Failure{stopped ? std::string(kGitStoppedText)
                               : fmt::format("Git 操作超过 {} 秒，已停止以避免界面一直等待。", timeout_secs)};
    }
    CappedGitOutput output = collect_capped_output(out_reader, err_reader, ended.exit_code);
    if (over_cap) return output;
    if (stopped) return Failure{kGitStoppedText};
    return Failure{fmt::format("Git 操作超过 {} 秒，已停止以避免界面一直等待。", timeout_secs)};
}

Result<CappedGitOutput> run_capped_unguarded(const Result<std::string>& program, const std::string& folder,
                                             const std::vector<std::string>& args, const EnvPairs& extra_env,
                                             uint64_t timeout_secs, const StreamCaps& caps,
                                             const std::stop_token& stop) {
    if (!program) return Failure{fmt::format("无法启动 Git：{}", program.error())};
    const platform::Environment environment = git_child_environment(extra_env);
    // One limit for every start: a second one takes only what is left.
    const auto deadline = deadline_after(std::chrono::steady_clock::now(), timeout_secs);
    Result<CappedGitOutput> run =
        run_once(program.value(), folder, args, environment, deadline, timeout_secs, caps, stop);
    // The program never ran, so nothing it does is done twice: its input is
    // a file opened afresh, and of its output nothing but the loader's lines
    // (which a watch of the error output may have seen) was written.
    if (run && !run->stdout_over_cap && !run->stderr_over_cap && ended_in_loader(run->output)) {
        if (stop.stop_requested()) return Failure{kGitStoppedText};
        run = run_once(program.value(), folder, args, environment, deadline, timeout_secs, caps, stop);
    }
    return run;
}

}  // namespace

bool ended_in_loader(const GitOutput& output) {
    if (output.exit_code != kDllInitFailedExitCode || !output.stdout_bytes.empty()) return false;
    const std::vector<std::string_view> lines = split_lines(output.stderr_bytes);
    return std::all_of(lines.begin(), lines.end(), is_wine_debug_line);
}

Result<CappedGitOutput> run_program_process_capped(const Result<std::string>& program, const std::string& folder,
                                                   const std::vector<std::string>& args, const EnvPairs& extra_env,
                                                   uint64_t timeout_secs, const StreamCaps& caps,
                                                   std::stop_token stop) {
    // A run without a token of its own obeys the one its worker put in scope.
    if (!stop.stop_possible()) stop = current_stop_token();
    try {
        return run_capped_unguarded(program, folder, args, extra_env, timeout_secs, caps, stop);
    } catch (const std::exception& e) {
        // Only thread creation or memory can throw here; the child, if any,
        // was stopped by its destructor on the way out.
        return Failure{fmt::format("无法启动 Git：{}", e.what())};
    }
}

Result<CappedGitOutput> run_git_process_capped(const std::string& folder, const std::vector<std::string>& args,
                                               const EnvPairs& extra_env, uint64_t timeout_secs,
                                               const StreamCaps& caps, std::stop_token stop) {
    return run_program_process_capped(platform::git_program(), folder, args, extra_env, timeout_secs, caps,
                                      std::move(stop));
}

}  // namespace tovik
