/*
 * Builds the fixtures the tests share on top of the real git and the platform's process layer:
 * unique temporary folders, repositories with a fixed identity or an imported history, file and
 * environment helpers, and timing and process checks. A static IsolateGit object is built by a
 * namespace-scope initializer during static initialization. It points HOME and git's global
 * configuration at a fresh folder and clears the variables that would steer git elsewhere.
 * test_home and GlobalSetting then work in that same configuration. Repositories are driven
 * through git(), which throws on any nonzero exit, so a failed set-up ends a test with git's own
 * output.
 */
#include "support/test_support.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "git/git_runner.hpp"
#include "platform/environment.hpp"
#include "util/text.hpp"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace tovik::test {

namespace {

// The id of this process: it keeps folder names of parallel test processes apart and, on POSIX,
// leaves this process out of live_processes_with.
long process_id() {
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

fs::path make_unique_dir(const std::string& prefix) {
    // Shared by every call in the process, so two folders made here never take the same counter
    // value; the process id and the random part keep other processes apart.
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    const fs::path base = fs::temp_directory_path();
    // create_directory returns false when the name exists already, so a clash just moves on to the
    // next name; after 100 clashes the call throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / utf8_path(prefix + "-" + std::to_string(process_id()) + "-" +
                                              std::to_string(counter++) + "-" + std::to_string(rd() % 100000));
        std::error_code ec;
        // Returns the canonical form, with any symbolic links in the temporary folder's path
        // resolved.
        if (fs::create_directory(candidate, ec)) return fs::canonical(candidate);
    }
    throw std::runtime_error("cannot create a temporary folder");
}

void set_variable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

void unset_variable(const char* name) {
#ifdef _WIN32
    // With _putenv_s an empty value removes the variable.
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

// Runs before main, while the process has a single thread: the only place
// where changing this process's environment is safe.
struct IsolateGit {
    fs::path home;
    // Every later git run inherits these changes. HOME and GIT_CONFIG_GLOBAL move the user's
    // configuration into the fresh folder, and GIT_CONFIG_NOSYSTEM skips the system file. The
    // unset variables would otherwise redirect where configuration is looked up or which
    // repository git works on.
    IsolateGit() {
        home = make_unique_dir("tovik-home");
        set_variable("HOME", home.string());
        set_variable("GIT_CONFIG_NOSYSTEM", "1");
        set_variable("GIT_CONFIG_GLOBAL", (home / ".gitconfig").string());
        unset_variable("XDG_CONFIG_HOME");
        unset_variable("APPDATA");
        unset_variable("GIT_DIR");
        unset_variable("GIT_WORK_TREE");
        unset_variable("GIT_INDEX_FILE");
        unset_variable("GIT_COMMON_DIR");
    }
    // Runs at static destruction, after the tests; the error code keeps a failed removal from
    // throwing at exit.
    ~IsolateGit() {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
};

// A function-local static, so whichever caller comes first builds it, and test_home never sees it
// unbuilt.
IsolateGit& isolation() {
    static IsolateGit instance;
    return instance;
}

// Calls isolation() while this file's statics are initialized, so the isolation happens even when
// no test calls test_home.
[[maybe_unused]] const bool isolated_at_start = (isolation(), true);

}  // namespace

fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string utf8_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// path_ is the canonical path of a fresh folder named after prefix, the process id, a counter and
// a random number.
TempDir::TempDir(const std::string& prefix) : path_(make_unique_dir(prefix)) {}

TempDir::~TempDir() {
    // Errors are swallowed so the destructor never throws; whatever cannot be removed stays
    // behind.
    std::error_code ec;
    // Read-only files (git objects) must become writable before removal on Windows.
    fs::remove_all(path_, ec);
}

const fs::path& test_home() { return isolation().home; }

std::string git(const fs::path& dir, const std::vector<std::string>& args) {
    // A Result without a value means git did not run at all; that is reported apart from a run
    // that exited nonzero.
    Result<GitOutput> run = run_git_process(utf8_text(dir), args, {}, 120);
    if (!run) throw std::runtime_error("git could not run: " + run.error());
    if (run->exit_code != 0) {
        // Standard error comes first, where git writes its error text; standard output follows for
        // commands that report there.
        throw std::runtime_error("git " + join(args, " ") + " failed (" + std::to_string(run->exit_code) +
                                 "): " + run->stderr_bytes + run->stdout_bytes);
    }
    return run->stdout_bytes;
}

void init_repo(const fs::path& dir) {
    fs::create_directories(dir);
    // -b main fixes the first branch's name, so the tests do not depend on any init.defaultBranch
    // setting.
    git(dir, {"init", "-q", "-b", "main"});
    // Written rather than set by four more git runs: each costs a good part
    // of a second under wine, and the tests make many repositories.
    std::ofstream config(dir / ".git" / "config", std::ios::binary | std::ios::app);
    // Appended after the sections git init wrote. The fixed identity lets commits succeed with the
    // empty global configuration. gpgsign off keeps commits unsigned, and autocrlf off keeps file
    // bytes unchanged.
    config << "[user]\n\tname = Test User\n\temail = test@example.com\n"
              "[commit]\n\tgpgsign = false\n[core]\n\tautocrlf = false\n";
    // flush reports a failed write while the stream is still open, before its destructor could
    // hide the error.
    if (!config.flush()) throw std::runtime_error("cannot write the configuration of " + utf8_text(dir));
}

void import_history(const fs::path& dir, int count) {
    std::string stream;
    int mark = 0;
    int main_tip = 0;
    int side_tip = 0;
    for (int i = 1; i <= count; ++i) {
        // A fixed base plus one minute per commit gives every commit a distinct, increasing time,
        // so the history is the same on every run.
        const long long when = 1600000000LL + 60LL * i;
        // Commits with i % 5 == 2 (i = 2, 7, 12, ...) go to side once main has a commit; commit 1
        // is always on main.
        const bool on_side = main_tip != 0 && i % 5 == 2;
        // A main commit with i % 5 == 4 merges side when side holds an unmerged commit: i = 4
        // merges the side commit made at i = 2.
        const bool merge = !on_side && side_tip != 0 && i % 5 == 4;
        // side continues from its own tip, or forks from main's tip when it was just merged or
        // never existed; main continues from its own tip, which is 0 only before the first commit.
        const int parent = on_side ? (side_tip ? side_tip : main_tip) : main_tip;
        // Seven committer identities in turn, chosen by i % 7.
        const std::string who = "C" + std::to_string(i % 7) + " <c" + std::to_string(i % 7) + "@example.com>";
        const std::string message = "change " + std::to_string(i);
        const std::string content = std::to_string(i) + "\n";
        ++mark;
        // mark always equals i, so "from :n" and "merge :n" name commit n of this stream.
        stream += "commit refs/heads/" + std::string(on_side ? "side" : "main") + "\nmark :" + std::to_string(mark) +
                  "\ncommitter " + who + " " + std::to_string(when) + " +0000\ndata " + std::to_string(message.size()) +
                  "\n" + message + "\n";
        // Only the first commit has parent 0; it starts main with no parent.
        if (parent) stream += "from :" + std::to_string(parent) + "\n";
        if (merge) stream += "merge :" + std::to_string(side_tip) + "\n";
        // Thirteen files in turn: commit i rewrites f(i % 13).txt with its own number, so each
        // commit changes exactly one file.
        stream += "M 644 inline f" + std::to_string(i % 13) + ".txt\ndata " + std::to_string(content.size()) + "\n" +
                  content + "\n";
        (on_side ? side_tip : main_tip) = mark;
        // After a merge, side holds nothing unmerged; the next side commit forks from main again.
        if (merge) side_tip = 0;
    }
    // The runner gives git no input, so the stream goes through a file.
    const fs::path file = dir.parent_path() / (dir.filename().string() + ".fast-import");
    write_file(file, stream);
#ifdef _WIN32
    const std::string command = "git -C \"" + utf8_text(dir) + "\" fast-import --quiet < \"" + utf8_text(file) + "\"";
#else
    // With glibc's default padding fast-import moves the heap's end up and
    // down a few times per commit, a system call each: thousands of commits
    // took tens of seconds here instead of one.
    const std::string command =
        "MALLOC_TOP_PAD_=67108864 git -C \"" + utf8_text(dir) + "\" fast-import --quiet < \"" + utf8_text(file) + "\"";
#endif
    // std::system goes through the shell, which carries out the input redirection and, on POSIX,
    // the leading variable assignment.
    const int code = std::system(command.c_str());
    // Removed before the exit code is checked, so a failed import leaves no stream file behind
    // either.
    fs::remove(file);
    if (code != 0) throw std::runtime_error("git fast-import failed");
    // fast-import writes only objects and refs; reset --hard fills the index and work tree from
    // main.
    git(dir, {"reset", "-q", "--hard", "main"});
}

void write_file(const PathArg& arg, const std::string& content) {
    const fs::path& path = arg.path;
    // A bare file name has no parent path, and then no folder is created.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The stream's state after writing covers both a file that could not be opened and a write
    // that failed.
    if (!out) throw std::runtime_error("cannot write " + utf8_text(path));
}

std::string read_file(const PathArg& arg) {
    // A file that cannot be opened yields no bytes, so the result is empty rather than an
    // exception; process_alive and live_processes_with rely on that for processes that ended.
    std::ifstream in(arg.path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string commit_all(const fs::path& dir, const std::string& message) {
    git(dir, {"add", "-A"});
    // --allow-empty lets the commit succeed when add found nothing new, so every call makes a new
    // commit.
    git(dir, {"commit", "-q", "--allow-empty", "-m", message});
    // rev-parse prints the id with a trailing newline, which trim removes.
    return std::string(trim(git(dir, {"rev-parse", "HEAD"})));
}

void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
    // Name and value go through utf8_path so non-ASCII text reaches the wide call intact.
    SetEnvironmentVariableW(utf8_path(name).wstring().c_str(), utf8_path(value).wstring().c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

void unset_env(const std::string& name) {
#ifdef _WIN32
    // A null value deletes the variable.
    SetEnvironmentVariableW(utf8_path(name).wstring().c_str(), nullptr);
#else
    ::unsetenv(name.c_str());
#endif
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value)
    : name_(std::move(name)), old_(platform::get_env(name_)) {
    set_env(name_, value);
}

ScopedEnv::~ScopedEnv() {
    // A variable that did not exist before is removed again rather than left with the scope's
    // value.
    if (old_) {
        set_env(name_, *old_);
    } else {
        unset_env(name_);
    }
}

GlobalSetting::GlobalSetting(std::string key, const std::string& value) : key_(std::move(key)) {
    // --add appends a value beside any already there; the destructor's --unset-all then removes
    // every value under the key, including ones the test added itself.
    git(test_home(), {"config", "--global", "--add", key_, value});
}

GlobalSetting::~GlobalSetting() {
    // A destructor must not throw; a failed unset, such as one with no value left under the key,
    // is ignored.
    try {
        git(test_home(), {"config", "--global", "--unset-all", key_});
    } catch (...) {}
}

std::string test_child_program() {
#ifdef _WIN32
    // The build machine's path of the child means nothing to a Windows
    // process (under wine it is not even a Windows path); the child is built
    // into the folder of the test executables.
    std::wstring self(MAX_PATH, L'\0');
    DWORD n;
    // GetModuleFileNameW returns the full buffer size when the path was cut short, so the buffer
    // doubles until the path fits; n is then the path's length.
    while ((n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) == self.size())
        self.resize(self.size() * 2);
    self.resize(n);
    return utf8_text(fs::path(self).parent_path() / "tovik_test_child.exe");
#else
    // TOVIK_TEST_CHILD and TOVIK_SOURCE_DIR are macros the build defines.
    return TOVIK_TEST_CHILD;
#endif
}

std::string source_dir() { return TOVIK_SOURCE_DIR; }

std::string build_machine_path(const std::string& path) {
#ifdef _WIN32
    // Wine's own call for the drive form of a Unix path; absent on Windows,
    // where the build's paths are already Windows paths.
    using ToDosName = wchar_t*(__cdecl*)(const char*);
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name");
    // Without the function, or for a path that does not start with '/', the path comes back as
    // given.
    if (!found || !starts_with(path, "/")) return path;
    // FARPROC is cast through void* to the one-argument signature the call needs.
    wchar_t* dos = reinterpret_cast<ToDosName>(reinterpret_cast<void*>(found))(path.c_str());
    if (!dos) return path;
    const std::string converted = utf8_text(fs::path(dos));
    // The buffer is freed from the process heap only after its text has been copied.
    HeapFree(GetProcessHeap(), 0, dos);
    return converted;
#else
    return path;
#endif
}

namespace {

std::chrono::nanoseconds lateness_of(const std::function<std::string()>& run_stamp) {
    const std::string stamp = run_stamp();
    const auto returned = std::chrono::steady_clock::now().time_since_epoch();
    // The stamp is read as a count of nanoseconds of steady_clock, the clock read here, so the
    // difference is how long after the stamp the run returned.
    return returned - std::chrono::nanoseconds(std::stoll(stamp));
}

// The stamp child read to its end and waited for without any runner.
std::string plain_stamp_run() {
    // One folder serves every plain run and is kept until the process ends.
    static TempDir dir("tovik-stamp");
    platform::SpawnRequest request;
    request.program = test_child_program();
    request.args = {"stamp"};
    request.working_dir = dir.str();
    request.environment = platform::current_environment();
    Result<platform::ChildProcess> child = platform::ChildProcess::spawn(request);
    if (!child) throw std::runtime_error(child.error());
    platform::PipeReader out = child->take_stdout();
    std::string bytes;
    char chunk[256];
    long n;
    while ((n = out.read_some(chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
    child->wait();
    return bytes;
}

}  // namespace

std::chrono::nanoseconds median_end_lateness(const std::function<std::string()>& run_stamp, int runs) {
    // Each run is paired with a plain run right after it, so a change in the
    // machine's load during the test hits both sides of a pair alike; the
    // median of the pairs' differences ignores the pairs a burst split.
    std::vector<std::chrono::nanoseconds> extra;
    // Each pair measures the run under test first, then the plain run.
    for (int i = 0; i < runs; ++i) {
        const auto measured = lateness_of(run_stamp);
        // Positive when the run under test notices the child's end later than plain blocking calls
        // do.
        extra.push_back(measured - lateness_of(plain_stamp_run));
    }
    std::sort(extra.begin(), extra.end());
    // With the default 15 runs this is index 7, the middle of fifteen sorted differences.
    return extra[extra.size() / 2];
}

ServerProcess start_server_process(const std::string& what, const std::string& program,
                                   const std::vector<std::string>& args, const std::string& folder) {
    platform::SpawnRequest request;
    request.program = program;
    request.args = args;
    request.working_dir = folder;
    request.environment = platform::current_environment();
    Result<platform::ChildProcess> child = platform::ChildProcess::spawn(request);
    if (!child) throw std::runtime_error("cannot start the " + what + ": " + child.error());
    // The child moves into the returned object and lives on with the caller.
    ServerProcess server{std::move(*child)};
    platform::PipeReader out = server.child.take_stdout();
    std::string line;
    char c = 0;
    while (out.read_some(&c, 1) == 1 && c != '\n') line.push_back(c);
    // Example: "port 8443" yields 8443, parsed from the text after the five characters "port ".
    // Anything else, including a child that ended without writing a line, throws with the line
    // read.
    if (!starts_with(line, "port ") || !parse_u32(std::string_view(line).substr(5), server.port))
        throw std::runtime_error("the " + what + " did not start: " + line);
    return server;
}

bool process_alive(long pid) {
#ifdef _WIN32
    // SYNCHRONIZE is needed for the zero-timeout wait; an id that cannot be opened counts as not
    // running.
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return false;
    // WAIT_TIMEOUT means the process has not signalled its end yet.
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
#else
    // Signal 0 sends nothing and only checks that the id exists and may be signalled; a failure
    // counts as not running.
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    // A zombie waiting for its new parent to reap it has ended too.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the command name, which sits in parentheses and may itself hold
    // ')'. So the last ')' is searched, and the state sits two characters after it, past a space.
    const size_t paren = stat.rfind(')');
    // A stat text that is unreadable or too short counts as running, since kill found the process.
    return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'Z';
#endif
}

std::pair<long, long> wait_for_hanging_pids(const std::string& pid_file) {
    long child = 0, grandchild = 0;
    // Up to 500 polls 10 ms apart, about five seconds; the loop stops as soon as the file holds a
    // positive second id.
    for (int i = 0; i < 500 && grandchild <= 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A file not yet written, or written in part, fails the extraction, which sets the value
        // to 0, so polling goes on.
        std::istringstream(read_file(pid_file)) >> child >> grandchild;
    }
    return {child, grandchild};
}

bool both_gone_soon(long child, long grandchild) {
    // 100 checks 20 ms apart, about two seconds.
    for (int i = 0; i < 100; ++i) {
        if (!process_alive(child) && !process_alive(grandchild)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

#ifndef _WIN32
std::vector<long> live_processes_with(const std::string& entry) {
    std::vector<long> found;
    for (const fs::directory_entry& item : fs::directory_iterator("/proc")) {
        const std::string name = item.path().filename().string();
        // Only all-digit names under /proc are processes; entries such as "self" are skipped.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // A process that ended meanwhile reads as empty.
        const std::string environment = read_file(item.path() / "environ");
        // The entry with its terminating NUL, so "A=1" does not match "A=10".
        const std::string wanted = entry + '\0';
        // environ is a run of NUL-terminated entries, so a match either opens the text or follows
        // a NUL; this keeps "XA=1" from matching "A=1".
        const bool holds = environment.rfind(wanted, 0) == 0 || environment.find('\0' + wanted) != std::string::npos;
        const long pid = std::stol(name);
        // This process is left out, and process_alive drops zombies.
        if (holds && pid != process_id() && process_alive(pid)) found.push_back(pid);
    }
    return found;
}
#endif

}  // namespace tovik::test
