// A stand-in for git in the process tests, built for both platforms.
//   exit <code>                  exit with that code
//   stderr <text> <code>         write text to stderr, exit with code
//   flood <mb> <lines>           write mb MiB to stdout and lines to stderr
//   hang [pidfile]               start a copy of itself that sleeps, write both
//                                process ids to pidfile, then sleep
//   sleep                        sleep forever
//   stamp                        print the monotonic clock in nanoseconds
//                                and exit at once
//   env <name>...                print name=value (or name unset) per name
//   stdin                        print how many bytes stdin gave
//   tty                          print whether a controlling terminal exists
//   cwd                          print the working folder
//   args <arg>...                print each argument as the C runtime parsed
//                                it, each followed by a NUL byte
//   wargs <arg>...               the same from the UTF-16 command line,
//                                printed as UTF-8 (Windows only)
//   envblock                     print every environment entry, one a line,
//                                in the order the process received them
//   trap <file>                  create file, then sleep; on SIGTERM remove
//                                it and exit, as git does with its lock files
//                                (POSIX only)
//   deaf <file>                  ignore SIGTERM, create file, then sleep
//                                (POSIX only)
//   silent <log>                 listen on loopback, print "port {n}", then
//                                accept every connection, never answer and
//                                append a line to log for each (POSIX only)
//   loaderfail <count> <n> <mode> <arg>...
//                                append a line to the file count; while it
//                                holds no more than n lines, write what wine
//                                writes when a library fails to initialise
//                                and end as the loader ends such a start
//                                (Windows only), else run as <mode> <arg>...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <netinet/in.h>
#include <sys/socket.h>
extern char** environ;
#endif

static void sleep_forever() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

#ifndef _WIN32
static const char* g_trap_file = nullptr;

extern "C" void remove_trap_file_and_exit(int) {
    ::unlink(g_trap_file);
    ::_exit(0);
}

static void create_file(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::close(fd);
}

// A host that hangs after the handshake. Accepted connections stay open
// until the process ends.
static int serve_silently(const char* log) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 1;
    std::printf("port %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);
    while (true) {
        if (::accept(listener, nullptr, nullptr) < 0) continue;
        const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0) continue;
        (void)::write(fd, "accepted\n", 9);
        ::close(fd);
    }
}
#endif

static void start_sleeping_copy(const char* self, const char* pid_file) {
#ifdef _WIN32
    std::wstring cmd = L"\"";
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    cmd += path;
    cmd += L"\" sleep";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        if (FILE* f = pid_file ? std::fopen(pid_file, "w") : nullptr) {
            std::fprintf(f, "%lu %lu\n", GetCurrentProcessId(), static_cast<unsigned long>(pi.dwProcessId));
            std::fclose(f);
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
#else
    const pid_t pid = fork();
    if (pid == 0) {
        execl(self, self, "sleep", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (FILE* f = pid_file ? std::fopen(pid_file, "w") : nullptr) {
        std::fprintf(f, "%ld %ld\n", static_cast<long>(getpid()), static_cast<long>(pid));
        std::fclose(f);
    }
#endif
    (void)self;
}

#ifdef _WIN32
static std::string utf8(const wchar_t* text, int length) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}
#endif

static int run_mode(int argc, char** argv);

// The starts so far, this one included.
static long count_start(const char* path) {
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs("start\n", f);
        std::fclose(f);
    }
    long lines = 0;
    if (FILE* f = std::fopen(path, "r")) {
        for (int c; (c = std::fgetc(f)) != EOF;)
            if (c == '\n') ++lines;
        std::fclose(f);
    }
    return lines;
}

int main(int argc, char** argv) {
#ifdef _WIN32
    // Byte-exact output: the runner captures what git would write, and git
    // writes LF, not the C runtime's text-mode CRLF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    if (argc >= 5 && std::string(argv[1]) == "loaderfail") {
        if (count_start(argv[2]) <= std::atol(argv[3])) {
#ifdef _WIN32
            std::fputs("0124:err:module:LdrInitializeThunk \"WS2_32.dll\" failed to initialize, aborting\n", stderr);
            std::fflush(stderr);
            ExitProcess(0xC0000142u);
#else
            return 2;
#endif
        }
        // The rest as a command line of its own, this program still first.
        argv[3] = argv[0];
        return run_mode(argc - 3, argv + 3);
    }
    return run_mode(argc, argv);
}

static int run_mode(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "exit" && argc >= 3) return std::atoi(argv[2]);
    if (mode == "stderr" && argc >= 4) {
        std::fputs(argv[2], stderr);
        return std::atoi(argv[3]);
    }
    if (mode == "stdout" && argc >= 4) {
        std::fputs(argv[2], stdout);
        return std::atoi(argv[3]);
    }
    if (mode == "flood" && argc >= 4) {
        const long mib = std::atol(argv[2]);
        const long lines = std::atol(argv[3]);
        std::string block(1 << 20, 'x');
        long written = 0;
        // Interleave both streams so neither can be drained only at the end.
        for (long i = 0; i < mib || written < lines; ++i) {
            if (i < mib) std::fwrite(block.data(), 1, block.size(), stdout);
            for (int k = 0; k < 100 && written < lines; ++k, ++written)
                std::fprintf(stderr, "line %ld of the error output\n", written);
        }
        return 0;
    }
    if (mode == "hang") {
        start_sleeping_copy(argv[0], argc >= 3 ? argv[2] : nullptr);
        sleep_forever();
    }
    if (mode == "sleep") sleep_forever();
#ifndef _WIN32
    if (mode == "trap" && argc >= 3) {
        g_trap_file = argv[2];
        ::signal(SIGTERM, remove_trap_file_and_exit);
        create_file(argv[2]);
        sleep_forever();
    }
    if (mode == "silent" && argc >= 3) return serve_silently(argv[2]);
    if (mode == "deaf" && argc >= 3) {
        ::signal(SIGTERM, SIG_IGN);
        create_file(argv[2]);
        sleep_forever();
    }
#endif
    if (mode == "stamp") {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        // Straight out: the end measured is the process's, not that of the
        // run-time's exit work (long in a sanitizer build).
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (mode == "env") {
        for (int i = 2; i < argc; ++i) {
            const char* value = std::getenv(argv[i]);
            if (value)
                std::printf("%s=%s\n", argv[i], value);
            else
                std::printf("%s unset\n", argv[i]);
        }
        return 0;
    }
    if (mode == "stdin") {
        char buffer[256];
        size_t total = 0;
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) total += n;
        std::printf("%zu\n", total);
        return 0;
    }
    // Standard input copied to standard output, byte for byte.
    if (mode == "cat") {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) std::fwrite(buffer, 1, n, stdout);
        return 0;
    }
    if (mode == "tty") {
#ifdef _WIN32
        std::printf("console %s\n", GetConsoleWindow() ? "yes" : "no");
#else
        const int fd = open("/dev/tty", O_RDWR);
        std::printf("tty %s\n", fd >= 0 ? "yes" : "no");
#endif
        return 0;
    }
    if (mode == "cwd") {
#ifdef _WIN32
        wchar_t buffer[MAX_PATH];
        const DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
        std::printf("%s\n", utf8(buffer, static_cast<int>(n)).c_str());
#else
        char buffer[4096];
        if (getcwd(buffer, sizeof buffer)) std::printf("%s\n", buffer);
#endif
        return 0;
    }
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, stdout);
        return 0;
    }
#ifdef _WIN32
    if (mode == "wargs") {
        int count = 0;
        wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &count);
        for (int i = 2; wargv && i < count; ++i) {
            const std::string arg = utf8(wargv[i], -1);  // includes the NUL
            std::fwrite(arg.data(), 1, arg.size(), stdout);
        }
        LocalFree(wargv);
        return 0;
    }
    if (mode == "envblock") {
        wchar_t* block = GetEnvironmentStringsW();
        for (const wchar_t* entry = block; entry && *entry; entry += wcslen(entry) + 1)
            std::printf("%s\n", utf8(entry, static_cast<int>(wcslen(entry))).c_str());
        FreeEnvironmentStringsW(block);
        return 0;
    }
#else
    if (mode == "envblock") {
        for (char** entry = environ; entry && *entry; ++entry) std::printf("%s\n", *entry);
        return 0;
    }
#endif
    return 2;
}
