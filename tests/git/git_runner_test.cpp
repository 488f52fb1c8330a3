// The runner against real child processes: the stand-in child program on
// both platforms, and the real git on POSIX (see git_commands_git_test.cpp).
#include "git/git_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include "support/test_support.hpp"
#include "util/text.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {
namespace {

using test::both_gone_soon;
using test::TempDir;
using test::test_child_program;
using test::wait_for_hanging_pids;

Result<GitOutput> run_child(const std::vector<std::string>& args, const EnvPairs& env = {}, uint64_t limit = 60,
                            std::stop_token stop = {}) {
    static TempDir dir("tovik-runner");
    return run_program_process(test_child_program(), dir.str(), args, env, limit, std::move(stop));
}

TEST(GitRunner, NonZeroExitIsANormalResult) {
    auto out = run_child({"stderr", "fatal: not a git repository\n", "128"});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->exit_code, 128u);
    EXPECT_EQ(out->stdout_bytes, "");
    EXPECT_EQ(out->stderr_bytes, "fatal: not a git repository\n");
}

TEST(GitRunner, CapturesLargeOutputOnBothStreams) {
    auto out = run_child({"flood", "8", "5000"});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->exit_code, 0u);
    EXPECT_EQ(out->stdout_bytes.size(), 8u << 20);
    EXPECT_EQ(split_lines(out->stderr_bytes).size(), 5000u);
}

TEST(GitRunner, ManyConcurrentRunsAllFinishComplete) {
    // Concurrent spawns must not inherit each other's pipe ends, or a reader
    // would wait for an end of stream that never comes.
    std::vector<std::thread> threads;
    std::vector<int> ok(16, 0);
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&, i] {
            auto out = run_child({"flood", "8", "2000"});
            ok[i] = out && out->stdout_bytes.size() == (8u << 20) && split_lines(out->stderr_bytes).size() == 2000u;
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(ok[i]) << "run " << i;
}

TEST(GitRunner, StopsAHangingChildAndItsChildAtTheLimit) {
    TempDir dir;
    const std::string pid_file = (dir.path() / "pids").string();
    const auto start = std::chrono::steady_clock::now();
    // The limit leaves a loaded machine (or wine, which starts processes
    // slowly) time to start both processes before they are stopped.
    auto out = run_child({"hang", pid_file}, {}, 3);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Git 操作超过 3 秒，已停止以避免界面一直等待。");
    EXPECT_GE(elapsed, std::chrono::seconds(3));
    // The limit plus slack for a loaded machine; without the group kill the
    // grandchild keeps the pipes open and this never returns.
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000 + 1500));

    long child = 0, grandchild = 0;
    std::istringstream(test::read_file(pid_file)) >> child >> grandchild;
    ASSERT_GT(child, 0);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(both_gone_soon(child, grandchild));
}


TEST(GitRunner, AStopRequestEndsTheChildAndItsChildPromptly) {
    // Once through a token passed in, once through the token a worker put in
    // scope: the git wrappers pass none, so the scope is what stops them.
    for (const bool scoped : {false, true}) {
        SCOPED_TRACE(scoped ? "token in scope" : "token passed in");
        TempDir dir;
        const std::string pid_file = (dir.path() / "pids").string();
        WorkerLauncher launcher;
        Result<GitOutput> out = Failure{""};
        Result<std::stop_source> worker = launcher.launch([&](std::stop_token stop) {
            if (scoped) {
                StopScope scope(stop);
                out = run_child({"hang", pid_file});
            } else {
                out = run_child({"hang", pid_file}, {}, 60, stop);
            }
        });
        ASSERT_TRUE(worker) << worker.error();
        const auto [child, grandchild] = wait_for_hanging_pids(pid_file);
        ASSERT_GT(grandchild, 0);
        const auto stopped_at = std::chrono::steady_clock::now();
        worker->request_stop();
        // Without the group stop the grandchild would keep the pipes open
        // and the run would wait for its 60 s limit.
        ASSERT_TRUE(launcher.wait_until_idle(std::chrono::seconds(10)));
        EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::milliseconds(1500));
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error(), kGitStoppedText);
        EXPECT_TRUE(both_gone_soon(child, grandchild));
    }
}

TEST(GitRunner, AStopRequestedBeforeTheRunEndsItAtOnce) {
    std::stop_source stop;
    stop.request_stop();
    const auto start = std::chrono::steady_clock::now();
    auto out = run_child({"sleep"}, {}, 60, stop.get_token());
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), kGitStoppedText);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(GitRunner, FixedEnvironmentAndCallerOverrides) {
    const std::vector<std::string> names = {"GIT_TERMINAL_PROMPT",
                                            "GCM_INTERACTIVE",
                                            "GIT_OPTIONAL_LOCKS",
                                            "GIT_ASKPASS",
                                            "SSH_ASKPASS",
                                            "SSH_ASKPASS_REQUIRE",
                                            "LC_ALL",
                                            "GIT_TRACE",
                                            "GIT_TRACE2_EVENT",
                                            "GIT_CURL_VERBOSE",
                                            "GIT_TRACE_PACKET",
                                            "GIT_HTTP_LOW_SPEED_LIMIT",
                                            "GIT_HTTP_LOW_SPEED_TIME"};
    std::vector<std::string> args = {"env"};
    args.insert(args.end(), names.begin(), names.end());
    auto fixed = run_child(args);
    ASSERT_TRUE(fixed) << fixed.error();
    EXPECT_EQ(fixed->stdout_bytes,
              "GIT_TERMINAL_PROMPT=0\nGCM_INTERACTIVE=Never\nGIT_OPTIONAL_LOCKS=0\nGIT_ASKPASS=\nSSH_ASKPASS=\n"
              "SSH_ASKPASS_REQUIRE=never\nLC_ALL=C\nGIT_TRACE unset\nGIT_TRACE2_EVENT unset\n"
              "GIT_CURL_VERBOSE unset\nGIT_TRACE_PACKET unset\nGIT_HTTP_LOW_SPEED_LIMIT=1\n"
              "GIT_HTTP_LOW_SPEED_TIME=60\n");

    auto overridden = run_child({"env", "GIT_TERMINAL_PROMPT", "GIT_TRACE"},
                                {{"GIT_TERMINAL_PROMPT", "1"}, {"GIT_TRACE", "1"}});
    ASSERT_TRUE(overridden) << overridden.error();
    EXPECT_EQ(overridden->stdout_bytes, "GIT_TERMINAL_PROMPT=1\nGIT_TRACE=1\n");
}

TEST(GitRunner, TraceVariablesOfTheParentNeverReachTheChild) {
    // Each ctest entry is its own process and no other thread runs yet, so
    // changing this process's environment here is safe.
#ifdef _WIN32
    _putenv_s("GIT_TRACE2_EVENT", "C:\\trace");
    _putenv_s("GIT_CURL_VERBOSE", "1");
    _putenv_s("git_trace_setup", "1");
#else
    ::setenv("GIT_TRACE2_EVENT", "/tmp/trace", 1);
    ::setenv("GIT_CURL_VERBOSE", "1", 1);
    ::setenv("GIT_TRACE_SETUP", "1", 1);
#endif
    auto out = run_child({"env", "GIT_TRACE2_EVENT", "GIT_CURL_VERBOSE", "GIT_TRACE_SETUP"});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->stdout_bytes, "GIT_TRACE2_EVENT unset\nGIT_CURL_VERBOSE unset\nGIT_TRACE_SETUP unset\n");
}

TEST(GitRunner, ChildReadsEndOfInputAtOnceAndHasNoTerminal) {
    auto in = run_child({"stdin"}, {}, 10);
    ASSERT_TRUE(in) << in.error();
    EXPECT_EQ(in->stdout_bytes, "0\n");
    auto tty = run_child({"tty"});
    ASSERT_TRUE(tty) << tty.error();
#ifdef _WIN32
    EXPECT_EQ(tty->stdout_bytes, "console no\n");
#else
    EXPECT_EQ(tty->stdout_bytes, "tty no\n");
#endif
}

// A batch command's requests come from a file: the child reads exactly its
// bytes (NUL and CR included) and then the end of its input; a file that
// cannot be opened fails the start like any other.
TEST(GitRunner, AChildCanReadItsInputFromAFile) {
    TempDir dir;
    const std::string requests("one\0two\r\nthree", 14);
    test::write_file(dir.path() / "requests", requests);
    StreamCaps caps;
    caps.stdin_file = test::utf8_text(dir.path() / "requests");
    auto out = run_program_process_capped(test_child_program(), dir.str(), {"cat"}, {}, 10, caps);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->output.exit_code, 0u);
    EXPECT_EQ(out->output.stdout_bytes, requests);

    caps.stdin_file = test::utf8_text(dir.path() / "missing");
    auto missing = run_program_process_capped(test_child_program(), dir.str(), {"cat"}, {}, 10, caps);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(starts_with(missing.error(), "无法启动 Git：")) << missing.error();
}

TEST(GitRunner, StartFailureUsesTheOsErrorForm) {
    TempDir dir;
    auto missing_folder = run_program_process(test_child_program(), (dir.path() / "gone").string(), {"exit", "0"}, {}, 5);
    ASSERT_FALSE(missing_folder);
    EXPECT_TRUE(starts_with(missing_folder.error(), "无法启动 Git：")) << missing_folder.error();
    EXPECT_TRUE(ends_with(missing_folder.error(), ")")) << missing_folder.error();
    EXPECT_NE(missing_folder.error().find("(os error "), std::string::npos);
}

TEST(GitRunner, OnlyAnEndInTheLoaderWithNothingButWinesLinesCountsAsNeverRun) {
    const std::string loader_line =
        "0124:err:module:LdrInitializeThunk \"WS2_32.dll\" failed to initialize, aborting\n";
    const struct {
        const char* what;
        uint32_t exit_code;
        std::string out;
        std::string err;
        bool never_ran;
    } rows[] = {
        {"silent", kDllInitFailedExitCode, "", "", true},
        {"wine's loader line", kDllInitFailedExitCode, "", loader_line, true},
        {"with the process id and CRLF", kDllInitFailedExitCode, "",
         "0030:0124:err:module:import_dll x\r\n" + loader_line, true},
        {"a warning of wine's", kDllInitFailedExitCode, "", "0124:warn:module:x\n0124:fixme:ver:y\n", true},
        {"git's output", kDllInitFailedExitCode, "x", "", false},
        {"git's error text", kDllInitFailedExitCode, "", "fatal: not a git repository\n", false},
        {"git's error text after wine's", kDllInitFailedExitCode, "", loader_line + "error: x\n", false},
        {"no id before the class", kDllInitFailedExitCode, "", "err:module:x\n", false},
        {"an id that is no hex number", kDllInitFailedExitCode, "", "01g4:err:module:x\n", false},
        {"another exit code", 0xC0000005u, "", loader_line, false},
        {"a failure of git", 128, "", "", false},
        {"success", 0, "", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ended_in_loader(GitOutput{row.out, row.err, row.exit_code}), row.never_ran);
    }
}

#ifdef _WIN32
// A start that ends in the loader (as a git child under a loaded wine now
// and then does) is made once more; the stand-in child ends so while its
// count file holds no more than the starts given.
struct LoaderFailure {
    TempDir dir{"tovik-loader"};
    std::vector<long long> starts;
    StreamCaps caps;
    LoaderFailure() {
        caps.on_started = [this](long long id) { starts.push_back(id); };
    }
    std::vector<std::string> args(int failing_starts, std::vector<std::string> then) const {
        std::vector<std::string> all = {"loaderfail", test::utf8_text(dir.path() / "count"),
                                        std::to_string(failing_starts)};
        all.insert(all.end(), then.begin(), then.end());
        return all;
    }
    Result<CappedGitOutput> run(const std::vector<std::string>& args, uint64_t limit = 60) {
        return run_program_process_capped(test_child_program(), dir.str(), args, {}, limit, caps);
    }
};

TEST(GitRunner, AStartThatEndedInTheLoaderIsMadeOnceMoreWithTheSameInput) {
    LoaderFailure child;
    const std::string requests("one\0two\r\nthree", 14);
    test::write_file(child.dir.path() / "requests", requests);
    child.caps.stdin_file = test::utf8_text(child.dir.path() / "requests");
    std::string watched;
    child.caps.stderr_watch = [&watched](std::string_view piece) { watched.append(piece); };

    Result<CappedGitOutput> out = child.run(child.args(1, {"cat"}));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->output.exit_code, 0u);
    EXPECT_EQ(out->output.stdout_bytes, requests);
    // What the loader wrote is not the program's.
    EXPECT_EQ(out->output.stderr_bytes, "");
    ASSERT_EQ(child.starts.size(), 2u);
    EXPECT_NE(child.starts[0], child.starts[1]);
    EXPECT_NE(watched.find("failed to initialize"), std::string::npos);
}

TEST(GitRunner, ASecondEndInTheLoaderIsTheResult) {
    LoaderFailure child;
    Result<CappedGitOutput> out = child.run(child.args(2, {"stdout", "ran", "0"}));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->output.exit_code, kDllInitFailedExitCode);
    EXPECT_EQ(out->output.stdout_bytes, "");
    EXPECT_NE(out->output.stderr_bytes.find("failed to initialize"), std::string::npos);
    EXPECT_EQ(child.starts.size(), 2u);
}

TEST(GitRunner, AProgramThatRanIsNotStartedAgainWhateverItsExitCode) {
    // The exit code as the C runtime takes it: 0xC0000142 as a signed int.
    const std::string code = std::to_string(static_cast<int32_t>(kDllInitFailedExitCode));
    const std::vector<std::string> rows[] = {
        {"stdout", "ran", code},
        {"stderr", "fatal: not a git repository\n", code},
    };
    for (const std::vector<std::string>& args : rows) {
        SCOPED_TRACE(args[0]);
        LoaderFailure child;
        Result<CappedGitOutput> out = child.run(args);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(out->output.exit_code, kDllInitFailedExitCode);
        EXPECT_EQ(child.starts.size(), 1u);
    }
}

TEST(GitRunner, AStopRequestedOnceAStartEndedInTheLoaderStartsNoOther) {
    LoaderFailure child;
    std::stop_source stop;
    // Asked once the first start has ended, before the run has taken its
    // output: the run sees the end, and then the stop.
    child.caps.stderr_watch = [&](std::string_view) {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child.starts.back()));
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
        CloseHandle(process);
        stop.request_stop();
    };
    Result<CappedGitOutput> out =
        run_program_process_capped(test_child_program(), child.dir.str(), child.args(1, {"stdout", "ran", "0"}), {}, 60,
                                   child.caps, stop.get_token());
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), kGitStoppedText);
    EXPECT_EQ(child.starts.size(), 1u);
}

TEST(GitRunner, TheSecondStartKeepsTheRunsTimeLimit) {
    LoaderFailure child;
    const auto start = std::chrono::steady_clock::now();
    Result<CappedGitOutput> out = child.run(child.args(1, {"sleep"}), 3);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Git 操作超过 3 秒，已停止以避免界面一直等待。");
    EXPECT_EQ(child.starts.size(), 2u);
    // One limit for both starts, plus slack for a loaded machine.
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000 + 1500));
}
#endif

}  // namespace
}  // namespace tovik
