// Win32 facts of the process layer, against the stand-in child program.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "git/git_runner.hpp"
#include "platform/environment.hpp"
#include "platform/win32/process_creation.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik::platform {
namespace {

using test::TempDir;
using test::test_child_program;

// Splits the bytes at each NUL and keeps the text before it, so "a\0\0b\0" gives {"a", "", "b"}.
// Text after the last NUL is dropped, as is an input with no NUL at all. An empty argument
// therefore still shows as one empty piece, provided a NUL follows it.
std::vector<std::string> split_nul(const std::string& bytes) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            // Two NULs in a row give an empty string here, because `start` already equals `i`.
            out.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Runs the test child with `mode` followed by `args` and expects exit code 0. It returns the
// child's standard output split at its NULs. When the run itself fails, the failure is recorded
// and an empty list comes back, so the caller's comparison fails as well.
std::vector<std::string> round_trip(const char* mode, const std::vector<std::string>& args) {
    // One folder serves every call. It is made on first use and kept until the program ends.
    static TempDir dir("tovik-args");
    std::vector<std::string> full = {mode};
    full.insert(full.end(), args.begin(), args.end());
    // The 30 is the runner's time limit in seconds.
    auto out = run_program_process(test_child_program(), dir.str(), full, {}, 30);
    EXPECT_TRUE(out) << out.error();
    if (!out) return {};
    EXPECT_EQ(out->exit_code, 0u);
    return split_nul(out->stdout_bytes);
}

// Stands in for CreateProcessW: its first `failures` calls fail with
// `error` before any child starts, as wine's start-up now and then fails one.
struct FailingStarts {
    // Static inline atomics, so that `create`, a plain function pointer with no captures, can
    // reach the counters from whichever thread starts the child. `failures` counts down, `calls`
    // counts every call, and `error` is what a failed call reports through SetLastError.
    static inline std::atomic<int> failures{0};
    static inline std::atomic<int> calls{0};
    static inline std::atomic<DWORD> error{0};
    static BOOL WINAPI create(LPCWSTR program, LPWSTR line, LPSECURITY_ATTRIBUTES process_attributes,
                              LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit, DWORD flags, LPVOID environment,
                              LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info) {
        ++calls;
        // This is a post-decrement on the atomic. With `failures` at 1, the first call sees 1 and
        // fails, leaving 0. The second call sees 0 and passes through. Later calls drive the
        // counter below zero, and they still pass through.
        if (failures-- > 0) {
            SetLastError(error);
            return FALSE;
        }
        // Once the failures are used up, every argument is passed on unchanged to the real
        // CreateProcessW.
        return CreateProcessW(program, line, process_attributes, thread_attributes, inherit, flags, environment, folder,
                              startup, info);
    }
    // Resets both counters and installs `create` as the process creator for as long as this object
    // lives.
    FailingStarts(int failing, DWORD with) {
        failures = failing;
        calls = 0;
        error = with;
        win32::process_creator = create;
    }
    // Puts CreateProcessW back, so a failing assertion inside the scope cannot leave the
    // replacement in place for later tests.
    ~FailingStarts() { win32::process_creator = CreateProcessW; }
    // Not copyable, so only one object restores the creator.
    FailingStarts(const FailingStarts&) = delete;
    FailingStarts& operator=(const FailingStarts&) = delete;
};

// The spawn is made once more only after a start fails with ERROR_INTERNAL_ERROR, and only once.
// One such failure costs two calls and the child still runs. Two failures also stop after two
// calls and return the error. Any other error is returned after one call.
TEST(Win32Process, AStartThatFailedInWinesOwnStartUpIsMadeOnceMore) {
    TempDir dir("tovik-start");
    // The explicit length of 14 keeps the embedded NUL. Together with the CR LF, it checks that
    // standard input reaches "cat" byte for byte.
    const std::string requests("one\0two\r\nthree", 14);
    test::write_file(dir.path() / "requests", requests);
    StreamCaps caps;
    // The child's standard input is read from this file, so the run also checks that stdin is
    // wired up after a start was made again.
    caps.stdin_file = test::utf8_text(dir.path() / "requests");
    const struct {
        const char* what;
        int failures;
        DWORD error;
        int calls;
        bool runs;
    } rows[] = {
        {"one failed start", 1, ERROR_INTERNAL_ERROR, 2, true},
        {"two failed starts", 2, ERROR_INTERNAL_ERROR, 2, false},
        {"another failure", 1, ERROR_ACCESS_DENIED, 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // One object per row. Its destructor runs at the end of each pass, before the next row
        // installs the creator again.
        const FailingStarts starts(row.failures, row.error);
        Result<CappedGitOutput> out =
            run_program_process_capped(test_child_program(), dir.str(), {"cat"}, {}, 30, caps);
        EXPECT_EQ(FailingStarts::calls, row.calls);
        if (row.runs) {
            ASSERT_TRUE(out) << out.error();
            EXPECT_EQ(out->output.exit_code, 0u);
            EXPECT_EQ(out->output.stdout_bytes, requests);
        } else {
            ASSERT_FALSE(out);
            // The error text names the row's own Win32 code as "(os error N)", so the code of the
            // failed start survives to the caller.
            EXPECT_NE(out.error().find("(os error " + std::to_string(row.error) + ")"), std::string::npos)
                << out.error();
        }
    }
}

// Each item must reach the child as exactly one argument, unchanged. The hard cases are empty
// strings, blanks and tabs, quotes, and backslashes, which Windows command-line parsing treats as
// special only in runs before a quote or at the end of a quoted argument. Percent signs and & | <
// > ^ must pass through as plain text too.
TEST(Win32Process, EveryArgumentArrivesAsOneArgumentUnchanged) {
    const std::vector<std::string> args = {
        "",
        "plain",
        "with blank",
        " leading and trailing ",
        "tab\there",
        "line\nbreak",
        "\"",
        "say \"hi\"",
        "\"quoted\"",
        "back\\slash",
        "trailing\\",
        "trailing blank\\",
        "C:\\Program Files\\",
        "\\\\server\\share\\",
        "a\\\"b",
        "a\\\\\"b",
        "\\\\\"",
        "\\",
        "\\\\",
        "*.txt",
        "--format=%H%x00%s",
        "%PATH%",
        "a&b|c<d>e^f",
        "HEAD:dir with blank/file",
    };
    // The child's "args" mode writes each argument back followed by a NUL, which round_trip splits
    // apart again.
    EXPECT_EQ(round_trip("args", args), args);
}

// Non-ASCII text goes through the UTF-16 command line. It includes a character outside the Basic
// Multilingual Plane, which needs a surrogate pair, and an argument ending in a backslash.
TEST(Win32Process, UnicodeArgumentsSurviveTheUtf16CommandLine) {
    const std::vector<std::string> args = {"中文 参数", "提交说明\\", "\"引号\"", "😀 emoji", "Ünïcödé"};
    EXPECT_EQ(round_trip("wargs", args), args);
}

// 70000 is above 65535, so a code cut to 16 bits would read 4464 and fail this test.
TEST(Win32Process, ExitCodesKeepAll32Bits) {
    auto out = run_program_process(test_child_program(), test::test_home().string(), {"exit", "70000"}, {}, 30);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->exit_code, 70000u);
}

// A spawn request for the test child in the test home folder, with this process's environment.
SpawnRequest child_request(std::vector<std::string> args) {
    SpawnRequest request;
    request.program = test_child_program();
    request.args = std::move(args);
    request.working_dir = test::test_home().string();
    request.environment = current_environment();
    return request;
}

// After terminate_tree, wait must report the end, try_wait must keep reporting the same exit code,
// and both output pipes must reach their end.
TEST(Win32Process, PollTerminateAndWait) {
    auto spawned = ChildProcess::spawn(child_request({"sleep"}));
    ASSERT_TRUE(spawned) << spawned.error();
    ChildProcess child = std::move(spawned).value();
    // The id is the child's process id, so it must be positive.
    EXPECT_GT(child.id(), 0);
    EXPECT_EQ(child.try_wait().state, PollState::Running);
    child.terminate_tree();
    PollResult ended = child.wait();
    ASSERT_EQ(ended.state, PollState::Exited) << ended.error;
    EXPECT_EQ(ended.exit_code, 1u);  // the stop's own exit code
    // Asking again after the end keeps giving the same answer.
    PollResult again = child.try_wait();
    EXPECT_EQ(again.state, PollState::Exited);
    EXPECT_EQ(again.exit_code, 1u);
    // Both pipes reach their end: nothing else holds the write ends.
    EXPECT_EQ(read_pipe_to_end(child.take_stdout()), "");
    EXPECT_EQ(read_pipe_to_end(child.take_stderr()), "");
}

// Opens the process by id with just the rights needed to wait on it. A failed open counts as not
// alive. A zero-timeout wait gives WAIT_TIMEOUT only while the process still runs. The handle is
// closed on every call.
bool alive(long pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return false;
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

// In "hang" mode the child writes its own id and a grandchild's id to `pid_file`. Dropping the
// running ChildProcess at the end of the inner block must end both.
TEST(Win32Process, DroppingARunningChildEndsItsWholeTree) {
    TempDir dir;
    const std::string pid_file = (dir.path() / "pids").string();
    long child_pid = 0, grandchild_pid = 0;
    {
        auto spawned = ChildProcess::spawn(child_request({"hang", pid_file}));
        ASSERT_TRUE(spawned) << spawned.error();
        // Reads the file up to 500 times, 10 ms apart (about 5 s). A missing or half-written file
        // leaves `grandchild_pid` at 0, and the loop tries again.
        for (int i = 0; i < 500 && grandchild_pid == 0; ++i) {
            std::istringstream(test::read_file(pid_file)) >> child_pid >> grandchild_pid;
            if (grandchild_pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GT(grandchild_pid, 0);
        EXPECT_TRUE(alive(child_pid));
        EXPECT_TRUE(alive(grandchild_pid));
    }
    // The ChildProcess is gone at this point. Both processes get up to 100 × 20 ms (about 2 s) to
    // end.
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = !alive(child_pid) && !alive(grandchild_pid);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
}

// If the child had inherited the pipe's write end, the pipe would stay open after this process
// closes its own copy.
TEST(Win32Process, ChildInheritsNoHandleButItsOwnThree) {
    // An inheritable pipe made elsewhere in the program, outside the spawn
    // lock: the handle list keeps it out of the child.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
    auto spawned = ChildProcess::spawn(child_request({"sleep"}));
    ASSERT_TRUE(spawned) << spawned.error();
    // With no other write end left, PeekNamedPipe on the read end fails with ERROR_BROKEN_PIPE. A
    // write end held by the child would make it succeed instead.
    CloseHandle(write_end);
    DWORD available = 0;
    const BOOL open = PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr);
    // Read at once, before CloseHandle can change the last error.
    const DWORD error = GetLastError();
    CloseHandle(read_end);
    EXPECT_FALSE(open) << "the child holds a write end it was never given";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

// The "\\?\" extended-length prefix is given as the working folder. The child's "cwd" mode prints
// the folder it runs in, which must contain the home path.
TEST(Win32Process, RunsInAnExtendedLengthFolder) {
    const std::string folder = "\\\\?\\" + test::test_home().string();
    auto out = run_program_process(test_child_program(), folder, {"cwd"}, {}, 30);
    ASSERT_TRUE(out) << out.error();
    EXPECT_NE(out->stdout_bytes.find(test::test_home().string()), std::string::npos) << out->stdout_bytes;
}

// After trimming, the printed folder must equal the plain path exactly, so the prefix is removed
// before the child sees it.
TEST(Win32Process, AnExtendedLengthFolderReachesTheChildInItsUsualForm) {
    const std::string plain = test::utf8_text(test::test_home());
    auto out = run_program_process(test_child_program(), "\\\\?\\" + plain, {"cwd"}, {}, 30);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(trim(out->stdout_bytes), plain);
}

// A missing program must give Win32 code 2 (ERROR_FILE_NOT_FOUND). A missing folder need only give
// some OS error code.
TEST(Win32Process, MissingProgramOrFolderIsAnOsError) {
    TempDir dir;
    SpawnRequest missing_program = child_request({"exit", "0"});
    missing_program.program = (dir.path() / "absent.exe").string();
    auto a = ChildProcess::spawn(missing_program);
    ASSERT_FALSE(a);
    EXPECT_TRUE(ends_with(a.error(), " (os error 2)")) << a.error();

    SpawnRequest missing_folder = child_request({"exit", "0"});
    missing_folder.working_dir = (dir.path() / "absent").string();
    auto b = ChildProcess::spawn(missing_folder);
    ASSERT_FALSE(b);
    EXPECT_NE(b.error().find(" (os error "), std::string::npos) << b.error();
}

// Code 87 is ERROR_INVALID_PARAMETER. The spawn refuses the argument with an embedded NUL rather
// than letting the command line end at the NUL.
TEST(Win32Process, ArgumentsWithNulAreRefusedNotCut) {
    auto spawned = ChildProcess::spawn(child_request({"args", std::string("a\0b", 3)}));
    ASSERT_FALSE(spawned);
    EXPECT_TRUE(ends_with(spawned.error(), " (os error 87)")) << spawned.error();
}

// find_program_in_path ------------------------------------------------------

class FindProgram : public ::testing::Test {
protected:
    // Builds the tree the searches run over. It holds tool.exe at the root and in "rel", "a" and a
    // folder whose name holds a ";". "plain" holds a "tool" with no extension, and "dir" holds a
    // folder named tool.exe.
    void SetUp() override {
        test::write_file(root.path() / "tool.exe", "x");
        test::write_file(root.path() / "rel" / "tool.exe", "x");
        test::write_file(root.path() / "a" / "tool.exe", "x");
        test::write_file(root.path() / "b;c" / "tool.exe", "x");
        test::write_file(root.path() / "plain" / "tool", "x");
        std::filesystem::create_directories(root.path() / "dir" / "tool.exe");
        // The current folder is saved here for TearDown to restore, since it belongs to the whole
        // process.
        wchar_t saved[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, saved);
        saved_cwd = saved;
        // A relative entry would find the program here.
        SetCurrentDirectoryW(root.path().wstring().c_str());
    }
    void TearDown() override { SetCurrentDirectoryW(saved_cwd.c_str()); }

    // An absolute path under the fixture's root folder.
    std::string at(const std::string& rel) const { return (root.path() / rel).string(); }

    // A member, so it is made before SetUp runs and removed after TearDown.
    TempDir root{"tovik-find"};
    std::wstring saved_cwd;
};

// None of these entries may be searched, although the current folder holds both root\tool.exe and
// rel\tool.exe. The "plain" entry after each one holds only "tool" without ".exe". So every case
// must fail with Win32 code 2.
TEST_F(FindProgram, OnlyAbsoluteEntriesAreSearched) {
    const std::string drive_relative = at("rel").substr(0, 2) + "rel";  // "C:rel"
    const std::string root_relative = at("rel").substr(2);               // "\...\rel"
    const std::vector<std::string> never = {"", ".", ".\\", "rel", ".\\rel", "rel\\", drive_relative, root_relative};
    for (const std::string& entry : never) {
        auto found = find_program_in_path("tool", entry + ";" + at("plain"));
        ASSERT_FALSE(found) << "entry '" << entry << "' gave " << found.value();
        EXPECT_TRUE(ends_with(found.error(), " (os error 2)")) << found.error();
    }
}

// Each path list must give its expected match, with ";" separating entries and the first matching
// entry winning.
TEST_F(FindProgram, EntryFormsAndOrder) {
    struct Case {
        std::string path;
        std::string expected;
    };
    const std::string a = at("a");
    // Forward slashes are kept as given. The result joins the name with a backslash.
    std::string forward = a;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    // A trailing separator is not doubled, and a "." entry is skipped. A quoted entry keeps its
    // ";" as part of the folder name. The extended-length prefix stays in the result.
    const std::vector<Case> cases = {
        {a, a + "\\tool.exe"},
        {a + "\\", a + "\\tool.exe"},
        {".;" + a + ";" + at("rel"), a + "\\tool.exe"},
        {at("dir") + ";" + at("rel"), at("rel") + "\\tool.exe"},  // a folder named tool.exe is skipped
        {at("plain") + ";" + a, a + "\\tool.exe"},                 // ".exe" is added to the name
        {forward, forward + "\\tool.exe"},
        {"\"" + at("b;c") + "\";" + a, at("b;c") + "\\tool.exe"},
        {"\\\\?\\" + a, "\\\\?\\" + a + "\\tool.exe"},
    };
    // ASSERT stops at the first case whose search fails, so found.value() is never read on an
    // error.
    for (const Case& c : cases) {
        auto found = find_program_in_path("tool", c.path);
        ASSERT_TRUE(found) << c.path << ": " << found.error();
        EXPECT_EQ(found.value(), c.expected) << c.path;
    }
}

}  // namespace
}  // namespace tovik::platform
