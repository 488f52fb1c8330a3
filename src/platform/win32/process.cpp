#include "platform/process.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <mutex>

#include "platform/exit_list.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/spawn_lock.hpp"
#include "platform/win32/command_line.hpp"
#include "platform/win32/owned_handle.hpp"
#include "platform/win32/process_creation.hpp"
#include "platform/win32/wide.hpp"

namespace tovik::platform {

namespace win32 {

std::atomic<ProcessCreator> process_creator{CreateProcessW};

}  // namespace win32

namespace {

HANDLE as_handle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }
intptr_t as_value(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

using win32::OwnedHandle;

Failure os_failure(DWORD code) { return Failure{os_error_message(static_cast<int>(code))}; }
Failure last_failure() { return Failure{last_os_error_message()}; }

}  // namespace

long PipeReader::read_some(char* buffer, size_t size) {
    if (handle_ == -1) return -1;
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD got = 0;
    if (ReadFile(as_handle(handle_), buffer, wanted, &got, nullptr)) return static_cast<long>(got);
    // Every holder of the write end has closed it: the normal end of stream.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return -1;
}

void PipeReader::close() {
    if (handle_ != -1) {
        CloseHandle(as_handle(handle_));
        handle_ = -1;
    }
}

WakeEvent& WakeEvent::operator=(WakeEvent&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(as_handle(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

WakeEvent::~WakeEvent() {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
}

Result<WakeEvent> WakeEvent::create() {
    // Manual reset: once set it stays set for every later wait.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) return last_failure();
    return WakeEvent(as_value(event));
}

void WakeEvent::raise() const {
    if (handle_ != -1) SetEvent(as_handle(handle_));
}

bool WakeEvent::raised() const {
    return handle_ != -1 && WaitForSingleObject(as_handle(handle_), 0) == WAIT_OBJECT_0;
}

struct ChildProcess::Impl {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
    bool kept_for_exit = false;  // listed for end_children_at_exit
    DWORD pid = 0;
    bool ended = false;
    uint32_t exit_code = 0;
    HANDLE stdout_read = INVALID_HANDLE_VALUE;
    HANDLE stderr_read = INVALID_HANDLE_VALUE;

    // Waits up to `timeout_ms` (INFINITE: without a limit) for the child's
    // end or the wake event (null: none).
    PollResult reap(DWORD timeout_ms, HANDLE wake);
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
    if (!impl_) return;
    if (impl_->process && !impl_->ended) {
        terminate_tree();
        wait();
    }
    if (impl_->stdout_read != INVALID_HANDLE_VALUE) CloseHandle(impl_->stdout_read);
    if (impl_->stderr_read != INVALID_HANDLE_VALUE) CloseHandle(impl_->stderr_read);
    if (impl_->process) CloseHandle(impl_->process);
    if (impl_->kept_for_exit) detail::exit_list<HANDLE>().forget(impl_->job);
    // The job kills on close whatever of the tree is still running.
    if (impl_->job) CloseHandle(impl_->job);
}

namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool name_less(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
}

// The block CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT: entries
// sorted by name ignoring case, as the system keeps them; of names that
// differ only in case the last one given wins.
Result<std::wstring> environment_block(const Environment& environment) {
    struct Entry {
        std::wstring name;
        std::wstring value;
    };
    std::vector<Entry> entries;
    entries.reserve(environment.size());
    for (const EnvVar& var : environment) {
        if (var.name.empty() || var.name.find('=', 1) != std::string::npos || has_nul(var.name) ||
            has_nul(var.value))
            return os_failure(ERROR_INVALID_PARAMETER);
        entries.push_back({win32::widen(var.name), win32::widen(var.value)});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return name_less(a.name, b.name); });
    std::wstring block;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && !name_less(entries[i].name, entries[i + 1].name)) continue;
        block += entries[i].name;
        block.push_back(L'=');
        block += entries[i].value;
        block.push_back(L'\0');
    }
    if (block.empty()) block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

Result<HANDLE> kill_on_close_job() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return last_failure();
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        const DWORD error = GetLastError();
        CloseHandle(job);
        return os_failure(error);
    }
    return job;
}

// Canonical folders come in the extended-length form ("\\?\C:\..." or
// "\\?\UNC\server\share\..."), which git and the programs it starts do
// not all take as their current folder. The child gets the usual form
// whenever that names the same folder.
std::string child_working_folder(const std::string& folder) {
    std::string plain;
    if (folder.rfind("\\\\?\\UNC\\", 0) == 0) {
        plain = "\\\\" + folder.substr(8);
    } else if (folder.rfind("\\\\?\\", 0) == 0 && folder.size() >= 6 && folder[5] == ':') {
        plain = folder.substr(4);
    } else {
        return folder;
    }
    Result<FileIdentity> long_form = file_identity(folder);
    Result<FileIdentity> short_form = file_identity(plain);
    if (long_form && short_form && *long_form == *short_form) return plain;
    return folder;
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const SpawnRequest& request) {
    if (has_nul(request.program) || has_nul(request.working_dir) || has_nul(request.stdin_file))
        return os_failure(ERROR_INVALID_PARAMETER);
    for (const std::string& arg : request.args)
        if (has_nul(arg)) return os_failure(ERROR_INVALID_PARAMETER);
    const std::wstring program = win32::widen(request.program);
    std::wstring line = win32::command_line(program, request.args);
    Result<std::wstring> env_block = environment_block(request.environment);
    if (!env_block) return Failure{env_block.error()};
    const std::wstring working_dir = win32::widen(child_working_folder(request.working_dir));
    const std::wstring stdin_file = win32::widen(request.stdin_file);

    Result<HANDLE> made_job = kill_on_close_job();
    if (!made_job) return Failure{made_job.error()};
    OwnedHandle job(made_job.value());

    OwnedHandle process;
    OwnedHandle thread;
    OwnedHandle out_read, err_read;
    DWORD pid = 0;
    {
        // Only this child may hold the write ends: the handle list names
        // them, and the lock keeps any other child created in this process
        // at the same moment from inheriting them while they are open.
        std::lock_guard<std::mutex> guard(spawn_lock());
        SECURITY_ATTRIBUTES inheritable{};
        inheritable.nLength = sizeof inheritable;
        inheritable.bInheritHandle = TRUE;

        // The caller's file is shared as the null device is, and for its
        // removal too, so the caller can delete it while the child reads.
        const std::wstring input = request.stdin_file.empty() ? std::wstring(L"NUL") : stdin_file;
        OwnedHandle input_handle(CreateFileW(input.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!input_handle.valid()) return last_failure();
        OwnedHandle out_write, err_write;
        constexpr DWORD kPipeBuffer = 64 * 1024;
        if (!CreatePipe(&out_read.h, &out_write.h, &inheritable, kPipeBuffer)) return last_failure();
        if (!CreatePipe(&err_read.h, &err_write.h, &inheritable, kPipeBuffer)) return last_failure();
        if (!SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0) ||
            !SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0))
            return last_failure();

        SIZE_T attr_size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
        std::vector<unsigned char> attr_storage(attr_size);
        auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_storage.data());
        if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) return last_failure();
        HANDLE inherited[3] = {input_handle.h, out_write.h, err_write.h};
        if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                       nullptr, nullptr)) {
            const DWORD error = GetLastError();
            DeleteProcThreadAttributeList(attrs);
            return os_failure(error);
        }

        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = input_handle.h;
        startup.StartupInfo.hStdOutput = out_write.h;
        startup.StartupInfo.hStdError = err_write.h;
        startup.lpAttributeList = attrs;

        PROCESS_INFORMATION info{};
        const DWORD flags =
            CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
        // Without its preloader wine now and then fails a start in its own
        // start-up, before the child ran ("failed to map the shared user
        // data"), which reaches here as an internal error: a second start
        // repeats nothing.
        BOOL created = FALSE;
        DWORD error = 0;
        for (int start = 1; start <= 2; ++start) {
            created = win32::process_creator.load()(
                program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, env_block.value().data(),
                working_dir.empty() ? nullptr : working_dir.c_str(), &startup.StartupInfo, &info);
            error = GetLastError();
            if (created || error != ERROR_INTERNAL_ERROR) break;
        }
        DeleteProcThreadAttributeList(attrs);
        if (!created) return os_failure(error);
        process.h = info.hProcess;
        thread.h = info.hThread;
        pid = info.dwProcessId;
        // The write ends close here, still under the lock: from now on only
        // the child holds them, so the readers see the end of both streams
        // when the child's tree is gone.
    }

    // Suspended until it is inside the job, so nothing it starts can escape.
    if (!AssignProcessToJobObject(job.h, process.h)) {
        const DWORD error = GetLastError();
        TerminateProcess(process.h, 1);
        WaitForSingleObject(process.h, INFINITE);
        return os_failure(error);
    }
    // Listed before it runs: past the program's last word it never does.
    if (request.end_at_exit && !detail::exit_list<HANDLE>().keep(job.h)) {
        TerminateJobObject(job.h, 1);
        WaitForSingleObject(process.h, INFINITE);
        return os_failure(ERROR_CANCELLED);
    }
    if (ResumeThread(thread.h) == static_cast<DWORD>(-1)) {
        const DWORD error = GetLastError();
        if (request.end_at_exit) detail::exit_list<HANDLE>().forget(job.h);
        TerminateJobObject(job.h, 1);
        WaitForSingleObject(process.h, INFINITE);
        return os_failure(error);
    }

    ChildProcess child;
    child.impl_->process = process.release();
    child.impl_->job = job.release();
    child.impl_->kept_for_exit = request.end_at_exit;
    child.impl_->pid = pid;
    child.impl_->stdout_read = out_read.release();
    child.impl_->stderr_read = err_read.release();
    return child;
}

PipeReader ChildProcess::take_stdout() {
    PipeReader reader(as_value(impl_->stdout_read));
    impl_->stdout_read = INVALID_HANDLE_VALUE;
    return reader;
}

PipeReader ChildProcess::take_stderr() {
    PipeReader reader(as_value(impl_->stderr_read));
    impl_->stderr_read = INVALID_HANDLE_VALUE;
    return reader;
}

namespace {

PollResult failed(DWORD error) {
    PollResult result;
    result.state = PollState::Failed;
    result.error = os_error_message(static_cast<int>(error));
    return result;
}

}  // namespace

PollResult ChildProcess::Impl::reap(DWORD timeout_ms, HANDLE wake) {
    if (ended) return {PollState::Exited, exit_code, {}};
    if (!process) return failed(ERROR_INVALID_HANDLE);
    const HANDLE handles[2] = {process, wake};
    const DWORD rc = WaitForMultipleObjects(wake ? 2 : 1, handles, FALSE, timeout_ms);
    if (rc == WAIT_TIMEOUT || (wake && rc == WAIT_OBJECT_0 + 1)) return {};
    if (rc != WAIT_OBJECT_0) return failed(GetLastError());
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return failed(GetLastError());
    ended = true;
    exit_code = code;
    return {PollState::Exited, code, {}};
}

PollResult ChildProcess::try_wait() { return impl_->reap(0, nullptr); }

PollResult ChildProcess::wait_until(std::chrono::steady_clock::time_point deadline, const WakeEvent& wake) {
    const auto now = std::chrono::steady_clock::now();
    DWORD timeout_ms = 0;
    if (deadline > now) {
        // Rounded up, so the wait never ends before the deadline; INFINITE
        // is one past the largest finite wait.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        timeout_ms = left >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(left);
    }
    const HANDLE event = wake.native_handle() == -1 ? nullptr : as_handle(wake.native_handle());
    return impl_->reap(timeout_ms, event);
}

void ChildProcess::terminate_tree() {
    if (!impl_ || !impl_->job) return;
    // git and everything it started (ssh, remote helpers) share the job.
    TerminateJobObject(impl_->job, 1);
}

void ChildProcess::end_tree(std::chrono::milliseconds) {
    // A process without a console has no ask to end that git heeds.
    terminate_tree();
}

void end_children_at_exit(std::chrono::milliseconds grace) {
    // The same as closing the kill-on-close jobs, which their owners may
    // still be waiting on.
    detail::exit_list<HANDLE>().end_all(
        grace, [](HANDLE job) { TerminateJobObject(job, 1); }, [](HANDLE) {});
}

PollResult ChildProcess::wait() { return impl_->reap(INFINITE, nullptr); }

long long ChildProcess::id() const { return impl_ && impl_->process ? static_cast<long long>(impl_->pid) : -1; }

namespace {

// PATH entries as the system splits them: ';' separates, and a quoted
// stretch may hold a ';'; the quotes themselves are dropped.
std::vector<std::string> split_search_path(std::string_view value) {
    std::vector<std::string> entries(1);
    bool quoted = false;
    for (char c : value) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ';' && !quoted)
            entries.emplace_back();
        else
            entries.back().push_back(c);
    }
    return entries;
}

// "C:\dir" or a UNC path ("\\server\share", "\\?\C:\dir"). "C:dir" and
// "\dir" depend on the current drive's folder, so they do not count.
bool is_absolute_entry(std::string_view entry) {
    if (entry.size() >= 3 && std::isalpha(static_cast<unsigned char>(entry[0])) && entry[1] == ':' &&
        is_separator(entry[2]))
        return true;
    return entry.size() >= 3 && is_separator(entry[0]) && is_separator(entry[1]);
}

}  // namespace

bool process_is_running(uint64_t id) {
    if (id == 0 || id > 0xFFFFFFFFu) return true;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

Result<std::string> find_program_in_path(std::string_view name, std::string_view path_value) {
    for (std::string& entry : split_search_path(path_value)) {
        if (!is_absolute_entry(entry)) continue;
        if (!is_separator(entry.back())) entry.push_back('\\');
        entry.append(name);
        entry.append(".exe");
        const DWORD attributes = GetFileAttributesW(win32::widen(entry).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return entry;
    }
    return os_failure(ERROR_FILE_NOT_FOUND);
}

}  // namespace tovik::platform
