#include "platform/folder_watch.hpp"
#include "platform/folder_watch_detail.hpp"

#include <windows.h>

#include <utility>

#include "platform/win32/wide.hpp"

namespace tovik::platform {

namespace {

constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;

// The system keeps what happens between two reads in a buffer of its own,
// as big as the one given here; more than fits is an overflow. Network
// paths take at most 64 KiB.
constexpr DWORD kBufferBytes = 64 * 1024;

// A folder on another machine: the changes made there may never be reported.
bool is_remote(const std::wstring& path) {
    wchar_t volume[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(path.c_str(), volume, MAX_PATH)) return true;
    return GetDriveTypeW(volume) == DRIVE_REMOTE;
}

}  // namespace

struct FolderWatch::State {
    struct Root {
        HANDLE folder = INVALID_HANDLE_VALUE;
        HANDLE event = nullptr;
        OVERLAPPED overlapped{};
        // DWORD-aligned, as the call requires.
        std::unique_ptr<DWORD[]> buffer{new DWORD[kBufferBytes / sizeof(DWORD)]};
        bool reading = false;
    };

    std::vector<std::string> roots;
    std::vector<Root> watched;
    bool broken = false;
    detail::ChangeCollector collected;

    bool start_read(Root& root) {
        ResetEvent(root.event);
        root.overlapped = OVERLAPPED{};
        root.overlapped.hEvent = root.event;
        root.reading = ReadDirectoryChangesW(root.folder, root.buffer.get(), kBufferBytes, TRUE, kFilter, nullptr,
                                             &root.overlapped, nullptr) != 0;
        return root.reading;
    }

    void parse(size_t index, const Root& root, DWORD bytes) {
        const auto* base = reinterpret_cast<const unsigned char*>(root.buffer.get());
        for (DWORD at = 0; at < bytes;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + at);
            std::string path = win32::narrow(std::wstring_view(info->FileName, info->FileNameLength / sizeof(WCHAR)));
            for (char& c : path) {
                if (c == '\\') c = '/';
            }
            collected.note(index, std::move(path));
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }

    void collect(size_t index, Root& root) {
        // A few rounds at most: what arrives while one is parsed waits for
        // the next take.
        for (int round = 0; round < 4 && root.reading; ++round) {
            DWORD bytes = 0;
            if (!GetOverlappedResult(root.folder, &root.overlapped, &bytes, FALSE)) {
                const DWORD code = GetLastError();
                if (code == ERROR_IO_INCOMPLETE) return;
                root.reading = false;
                if (code != ERROR_NOTIFY_ENUM_DIR) {
                    // The folder went away, or the system stopped reporting.
                    broken = true;
                    return;
                }
                collected.missed();
            } else if (bytes == 0) {
                // More happened than the buffer holds.
                root.reading = false;
                collected.missed();
            } else {
                root.reading = false;
                parse(index, root, bytes);
            }
            if (!start_read(root)) {
                broken = true;
                return;
            }
        }
    }
};

FolderWatch::FolderWatch(std::vector<std::string> roots, WatchOptions) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.roots = std::move(roots);
    s.watched.resize(s.roots.size());
    for (size_t i = 0; i < s.roots.size(); ++i) {
        State::Root& root = s.watched[i];
        const std::wstring path = win32::widen(s.roots[i]);
        if (is_remote(path)) {
            s.broken = true;
            continue;
        }
        root.folder =
            CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        root.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (root.folder == INVALID_HANDLE_VALUE || !root.event || !s.start_read(root)) s.broken = true;
    }
}

FolderWatch::~FolderWatch() {
    for (State::Root& root : state_->watched) {
        if (root.reading) {
            // The system writes into the buffer until the read is over.
            CancelIoEx(root.folder, &root.overlapped);
            DWORD bytes = 0;
            GetOverlappedResult(root.folder, &root.overlapped, &bytes, TRUE);
        }
        if (root.folder != INVALID_HANDLE_VALUE) CloseHandle(root.folder);
        if (root.event) CloseHandle(root.event);
    }
}

WatchReport FolderWatch::take() {
    State& s = *state_;
    if (s.broken) return WatchReport{{}, true};
    for (size_t i = 0; i < s.watched.size() && !s.broken; ++i) s.collect(i, s.watched[i]);
    return s.collected.finish(s.broken);
}

}  // namespace tovik::platform
