#include "support/test_support.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "git/git_runner.hpp"
#include "util/text.hpp"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tovik::test {

namespace {

long process_id() {
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

fs::path make_unique_dir(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / utf8_path(prefix + "-" + std::to_string(process_id()) + "-" +
                                              std::to_string(counter++) + "-" + std::to_string(rd() % 100000));
        std::error_code ec;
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
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

// Runs before main, while the process has a single thread: the only place
// where changing this process's environment is safe.
struct IsolateGit {
    fs::path home;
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
    ~IsolateGit() {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
};

IsolateGit& isolation() {
    static IsolateGit instance;
    return instance;
}

[[maybe_unused]] const bool isolated_at_start = (isolation(), true);

}  // namespace

fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string utf8_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TempDir::TempDir(const std::string& prefix) : path_(make_unique_dir(prefix)) {}

TempDir::~TempDir() {
    std::error_code ec;
    // Read-only files (git objects) must become writable before removal on Windows.
    fs::remove_all(path_, ec);
}

const fs::path& test_home() { return isolation().home; }

std::string git(const fs::path& dir, const std::vector<std::string>& args) {
    Result<GitOutput> run = run_git_process(utf8_text(dir), args, {}, 120);
    if (!run) throw std::runtime_error("git could not run: " + run.error());
    if (run->exit_code != 0) {
        throw std::runtime_error("git " + join(args, " ") + " failed (" + std::to_string(run->exit_code) +
                                 "): " + run->stderr_bytes + run->stdout_bytes);
    }
    return run->stdout_bytes;
}

void init_repo(const fs::path& dir) {
    fs::create_directories(dir);
    git(dir, {"init", "-q", "-b", "main"});
    git(dir, {"config", "user.name", "Test User"});
    git(dir, {"config", "user.email", "test@example.com"});
    git(dir, {"config", "commit.gpgsign", "false"});
    git(dir, {"config", "core.autocrlf", "false"});
}

void write_file(const PathArg& arg, const std::string& content) {
    const fs::path& path = arg.path;
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + utf8_text(path));
}

std::string read_file(const PathArg& arg) {
    std::ifstream in(arg.path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string commit_all(const fs::path& dir, const std::string& message) {
    git(dir, {"add", "-A"});
    git(dir, {"commit", "-q", "--allow-empty", "-m", message});
    return std::string(trim(git(dir, {"rev-parse", "HEAD"})));
}

void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
    SetEnvironmentVariableW(utf8_path(name).wstring().c_str(), utf8_path(value).wstring().c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

void unset_env(const std::string& name) {
#ifdef _WIN32
    SetEnvironmentVariableW(utf8_path(name).wstring().c_str(), nullptr);
#else
    ::unsetenv(name.c_str());
#endif
}

std::string test_child_program() {
#ifdef _WIN32
    // The build machine's path of the child means nothing to a Windows
    // process (under wine it is not even a Windows path); the child is built
    // into the folder of the test executables.
    std::wstring self(MAX_PATH, L'\0');
    DWORD n;
    while ((n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) == self.size())
        self.resize(self.size() * 2);
    self.resize(n);
    return utf8_text(fs::path(self).parent_path() / "tovik_test_child.exe");
#else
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
    if (!found || !starts_with(path, "/")) return path;
    wchar_t* dos = reinterpret_cast<ToDosName>(reinterpret_cast<void*>(found))(path.c_str());
    if (!dos) return path;
    const std::string converted = utf8_text(fs::path(dos));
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
    return returned - std::chrono::nanoseconds(std::stoll(stamp));
}

// The stamp child read to its end and waited for without any runner.
std::string plain_stamp_run() {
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
    for (int i = 0; i < runs; ++i) {
        const auto measured = lateness_of(run_stamp);
        extra.push_back(measured - lateness_of(plain_stamp_run));
    }
    std::sort(extra.begin(), extra.end());
    return extra[extra.size() / 2];
}

}  // namespace tovik::test
