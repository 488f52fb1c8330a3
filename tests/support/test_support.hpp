#pragma once
// Shared fixtures: temporary folders, real git repositories, file helpers.
// Linking this library also isolates git from the machine for the whole
// test process (temporary HOME, no system configuration).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.hpp"

// Ends a test on Windows as skipped, saying why: what it checks needs what
// the Windows side does not have (a shell for hook scripts, HTTPS in the git
// built there, POSIX file modes). Code after it that Windows cannot compile
// stays inside #ifndef _WIN32.
#ifdef _WIN32
#define TOVIK_SKIP_ON_WINDOWS(why) GTEST_SKIP() << "not on Windows: " << (why)
#else
#define TOVIK_SKIP_ON_WINDOWS(why) static_cast<void>(0)
#endif

namespace tovik::test {
// The usual reasons.
inline constexpr const char* kHooksNeedAShell = "hooks are shell scripts, and git for Windows has no shell here";
inline constexpr const char* kNoSymbolicLinks = "wine cannot make symbolic links";
}  // namespace tovik::test

namespace tovik::test {

namespace fs = std::filesystem;

// The path named by UTF-8 text, and a path's UTF-8 text. On Windows a path
// made from a plain narrow string reads it in the C runtime's code page, so
// a non-ASCII name would turn into another name.
fs::path utf8_path(std::string_view text);
std::string utf8_text(const fs::path& path);

// A file helper's path: a path object, or UTF-8 text as the program's own
// code passes paths around.
struct PathArg {
    PathArg(const fs::path& p) : path(p) {}
    PathArg(const std::string& text) : path(utf8_path(text)) {}
    PathArg(const char* text) : path(utf8_path(text)) {}
    fs::path path;
};

// A fresh folder removed (recursively) when the object goes away.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tovik-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    std::string str() const { return utf8_text(path_); }
    fs::path operator/(const std::string& name) const { return path_ / utf8_path(name); }

private:
    fs::path path_;
};

// The temporary HOME every test process runs with.
const fs::path& test_home();

// Runs the real git in `dir`; throws std::runtime_error with git's output
// when it fails. Returns standard output.
std::string git(const fs::path& dir, const std::vector<std::string>& args);

// `git init -b main` with a local identity, ready for commits.
void init_repo(const fs::path& dir);

// Writes a history of `count` commits into the repository `dir` with git
// fast-import and checks out main: main, and a side branch that forks off it
// and is merged back every few commits, each commit a minute after the one
// before. Thousands of commits take a moment.
void import_history(const fs::path& dir, int count);

// Writes `content` to the file, creating parent folders.
void write_file(const PathArg& path, const std::string& content);
// The whole file; empty when it cannot be read.
std::string read_file(const PathArg& path);

// Adds every change and commits it with `message`; returns the new commit id.
std::string commit_all(const fs::path& dir, const std::string& message);

// Sets or removes a variable of this process's environment, as the
// program's own environment reads and its children see it (an empty value
// stays set). Only while no other thread of the test runs.
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// Sets a variable for one scope and then gives it back its old value, or
// removes it again.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A setting of the user's own (in the global configuration that every git
// of the test process reads) for one scope; removed again afterwards.
class GlobalSetting {
public:
    GlobalSetting(std::string key, const std::string& value);
    ~GlobalSetting();
    GlobalSetting(const GlobalSetting&) = delete;
    GlobalSetting& operator=(const GlobalSetting&) = delete;

private:
    std::string key_;
};

// A trace2 event target in the user's global configuration, recording the
// "http.*" settings every git run is handed (those of its environment
// included), for one scope.
class Trace2Events {
public:
    explicit Trace2Events(fs::path file)
        : file_(std::move(file)),
          target_("trace2.eventTarget", file_.string()),
          params_("trace2.configParams", "http.*") {}

    // What the runs wrote so far, and a fresh start.
    std::string text() const { return read_file(file_); }
    void clear() const { fs::remove(file_); }

private:
    fs::path file_;
    GlobalSetting target_;
    GlobalSetting params_;
};

// The variable that names the system's temporary folder: TMPDIR on POSIX,
// TMP on Windows (the first one GetTempPathW reads).
#ifdef _WIN32
inline constexpr const char* kTempFolderVariable = "TMP";
#else
inline constexpr const char* kTempFolderVariable = "TMPDIR";
#endif

// A folder name holding the character that separates the entries of a list
// of paths in a variable (GIT_CEILING_DIRECTORIES, PATH): ";" on Windows,
// ":" elsewhere.
#ifdef _WIN32
inline constexpr const char* kNameWithListSeparator = "sub;x";
#else
inline constexpr const char* kNameWithListSeparator = "sub:x";
#endif

// Path of the stand-in child program of the process tests.
std::string test_child_program();

// Path of this test program, for a test that runs a part of itself in a
// second process.
std::string this_program();

// A server process of a test, started in `folder` with this process's
// environment, and the port it listens on: the number of the line
// "port {n}" that it writes first on its standard output once it listens.
// Throws std::runtime_error naming `what` when it does not start.
struct ServerProcess {
    platform::ChildProcess child;
    unsigned port = 0;
};
ServerProcess start_server_process(const std::string& what, const std::string& program,
                                   const std::vector<std::string>& args, const std::string& folder);

// Whether the process runs; a zombie waiting for its parent has ended.
bool process_alive(long pid);

// The two process ids the stand-in child's "hang" mode writes to its file
// once both processes run; zeros when that takes more than five seconds.
std::pair<long, long> wait_for_hanging_pids(const std::string& pid_file);

// Whether both processes end within two seconds.
bool both_gone_soon(long child, long grandchild);

#ifndef _WIN32
// The processes still running (zombies have ended) whose environment holds
// `entry` ("NAME=value"): what a test started, with everything that started,
// wherever they were reparented to.
std::vector<long> live_processes_with(const std::string& entry);
#endif

// The project's source folder, for data files the tests read.
std::string source_dir();

// A path the build machine wrote into a test (a program the build made), as
// this process must name it: a Windows program under wine sees the Linux
// folders on a drive of their own.
std::string build_machine_path(const std::string& path);

// How late a run notices its child's end: `run_stamp` runs the stand-in
// child with the argument "stamp" (it prints the monotonic clock just before
// it exits) and returns its output; the median over `runs` runs of the time
// from that stamp to the run's return, less the same median for the child
// started and waited for with plain blocking calls, which is what ending a
// process costs on this machine and build. A runner that polled every 50 ms
// would show about 25 ms.
std::chrono::nanoseconds median_end_lateness(const std::function<std::string()>& run_stamp, int runs = 15);

}  // namespace tovik::test
