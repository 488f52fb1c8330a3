// A folder mounted into a folder on Windows (a volume, or a junction to a
// folder elsewhere) is a reparse point of the mount-point tag: the scan
// before a whole-folder deletion refuses it, and both removals take it
// away as one entry without ever entering it.
#include "folder_delete/folder_scan.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/entry_removal.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = test::fs;

// The mount-point form of the reparse data (ntifs.h is not in the SDK).
struct MountPointReparseData {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
    WCHAR names[1];
};

// Turns the empty folder `at` into a mount point of `target`: 0, or the
// system's error where it cannot.
DWORD make_mount_point(const fs::path& at, const fs::path& target) {
    const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
    const std::wstring print = fs::absolute(target).wstring();
    const size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(WCHAR);
    std::vector<unsigned char> buffer(offsetof(MountPointReparseData, names) + names);
    auto* data = reinterpret_cast<MountPointReparseData*>(buffer.data());
    data->tag = IO_REPARSE_TAG_MOUNT_POINT;
    data->data_length = static_cast<WORD>(buffer.size() - offsetof(MountPointReparseData, substitute_offset));
    data->substitute_offset = 0;
    data->substitute_length = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
    data->print_offset = static_cast<WORD>((substitute.size() + 1) * sizeof(WCHAR));
    data->print_length = static_cast<WORD>(print.size() * sizeof(WCHAR));
    std::memcpy(data->names, substitute.c_str(), (substitute.size() + 1) * sizeof(WCHAR));
    std::memcpy(reinterpret_cast<unsigned char*>(data->names) + data->print_offset, print.c_str(),
                (print.size() + 1) * sizeof(WCHAR));

    HANDLE h = CreateFileW(at.wstring().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD returned = 0;
    const BOOL set = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                     nullptr, 0, &returned, nullptr);
    const DWORD error = set ? 0 : GetLastError();
    CloseHandle(h);
    return error;
}

TEST(FolderScanWin32, AMountPointIsRefusedByTheScanAndNeverEnteredByTheRemovals) {
    const std::pair<const char*, std::function<Status(const std::string&)>> removals[] = {
        {"remove_entry", platform::remove_entry},
        {"remove_folder_contained", platform::remove_folder_contained},
    };
    for (const auto& [what, remove] : removals) {
        SCOPED_TRACE(what);
        TempDir dir("tovik-mount");
        test::write_file(dir / "outside" / "keep.txt", "keep");
        test::write_file(dir / "outside" / "sub" / "deep.txt", "deep");
        test::write_file(dir / "tree" / "a.txt", "a");
        fs::create_directories(dir / "tree" / "sub" / "mnt");
        // Wine 8 answers ERROR_NOT_SUPPORTED: there this runs on Windows only.
        if (const DWORD error = make_mount_point(dir / "tree" / "sub" / "mnt", dir / "outside"))
            GTEST_SKIP() << "this system cannot make a mount-point reparse point (error " << error << ")";
        ASSERT_TRUE(GetFileAttributesW((dir / "tree" / "sub" / "mnt").wstring().c_str()) &
                    FILE_ATTRIBUTE_REPARSE_POINT);

        const std::string mounted = test::utf8_text(dir / "tree" / "sub" / "mnt");
        Result<FolderScan> scan = scan_delete_folder(test::utf8_text(dir / "tree"));
        ASSERT_FALSE(scan);
        EXPECT_EQ(scan.error(), "文件夹包含链接、重解析点或特殊文件 " + mounted + "，已拒绝删除。");

        const Status removed = remove(test::utf8_text(dir / "tree"));
        ASSERT_TRUE(removed) << removed.error();
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
        EXPECT_EQ(test::read_file(dir / "outside" / "keep.txt"), "keep");
        EXPECT_EQ(test::read_file(dir / "outside" / "sub" / "deep.txt"), "deep");
    }
}

}  // namespace
}  // namespace tovik
