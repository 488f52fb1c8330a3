// What a POSIX folder may hold that a whole-folder deletion refuses: links
// (even to places inside), FIFOs, sockets; and a FIFO swapped in never makes
// the read wait.
#include "folder_delete/folder_scan.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = test::fs;

// Folds a scan into one comparable string: the refusal text on failure, or "(scanned)" on success,
// so each expectation is a single string equality.
std::string scan_error(const fs::path& folder) {
    Result<FolderScan> got = scan_delete_folder(folder.string());
    return got ? std::string("(scanned)") : got.error();
}

// The expected refusal embeds the item's full path joined exactly as built here, so the scan's
// reported path must match it character for character.
std::string refusal(const fs::path& item) {
    return "文件夹包含链接、重解析点或特殊文件 " + item.string() + "，已拒绝删除。";
}

TEST(FolderScanPosix, EveryItemThatIsNoFileOrFolderIsRefused) {
    TempDir dir("tovik-scan");
    const fs::path f = dir / "f";
    test::write_file(f / "sub" / "keep.txt", "k");

    // The link points back inside the folder, yet it is still refused: a link is refused whatever
    // its target.
    fs::create_directory_symlink(f / "sub", f / "sub" / "inner-link");
    EXPECT_EQ(scan_error(f), refusal(f / "sub" / "inner-link"));
    // Each item is removed before the next is made, so every refusal names exactly one item.
    fs::remove(f / "sub" / "inner-link");

    ASSERT_EQ(::mkfifo((f / "pipe").c_str(), 0600), 0);
    // Opening a FIFO for reading blocks until a writer appears, so the five-second bound checks
    // that the scan refuses the FIFO without waiting on it.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(scan_error(f), refusal(f / "pipe"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    fs::remove(f / "pipe");

    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (f / "s").string();
    // sun_path is a fixed array, and the path with its terminating zero must fit in it, which the
    // memcpy below relies on.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(scan_error(f), refusal(f / "s"));
    ::close(sock);
    fs::remove(f / "s");

    // With the link, FIFO and socket all gone, only plain folders and a file remain, so the scan
    // succeeds.
    EXPECT_EQ(scan_error(f), "(scanned)");
}

TEST(FolderScanPosix, DepthLimitCountsFolderLevels) {
    TempDir dir("tovik-scan");
    // The folder at level 128 below the root is listed; one at 129 is not.
    fs::path deep = dir / "root";
    for (int i = 0; i < 128; ++i) deep /= "d";
    fs::create_directories(deep);
    Result<FolderScan> ok = scan_delete_folder((dir / "root").string());
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->entries.size(), 128u);
    fs::create_directories(deep / "d");
    EXPECT_EQ(scan_error(dir / "root"), "目录层级超过 128 层，无法安全核对，已拒绝删除。");
}

TEST(FolderScanPosix, AFifoInPlaceOfTheSeenFileIsNeverWaitedOn) {
    TempDir dir("tovik-scan");
    test::write_file(dir / "file", "x");
    // The identity comes from a regular file, which is then replaced by a FIFO at the same path;
    // fingerprinting must fail with a read error rather than hang.
    Result<platform::FileIdentity> seen = file_identity((dir / "file").string());
    ASSERT_TRUE(seen);
    fs::remove(dir / "file");
    ASSERT_EQ(::mkfifo((dir / "file").c_str(), 0600), 0);
    Result<Fingerprint> got = fingerprint_file((dir / "file").string(), *seen);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("无法读取待删除文件 ")) << got.error();
}

}  // namespace
}  // namespace tovik
