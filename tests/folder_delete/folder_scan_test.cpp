// The inventory of a folder to delete, on real folders: its limits, the
// fingerprint, the refusal of nested repositories and the equality of two
// scans of an unchanged folder. Runs on both platforms.
#include "folder_delete/folder_scan.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = test::fs;

// Scans a folder below the temp dir by name, passing its path as UTF-8 text, with default limits
// unless a test gives its own.
Result<FolderScan> scan(const TempDir& dir, const std::string& name, const ScanLimits& limits = {}) {
    return scan_delete_folder(test::utf8_text(dir / name), limits);
}

// Folds a result into one string: the error text, or "(scanned)" on success.
std::string error_of(const Result<FolderScan>& result) { return result ? std::string("(scanned)") : result.error(); }

TEST(FolderFingerprint, DigestsOfKnownBytes) {
    FingerprintState empty;
    // With no input, both halves keep their starting values; the first is the 64-bit FNV-1a offset
    // basis.
    EXPECT_EQ(empty.digest(), Fingerprint(0xcbf29ce484222325ULL, 0x9e3779b97f4a7c15ULL));
    FingerprintState a;
    a.update("a");
    // FNV-1a of "a" is the published 0xaf63dc4c8601ec8c.
    EXPECT_EQ(a.digest().first, 0xaf63dc4c8601ec8cULL);
    // The second half takes one step per byte: rotate left by 7, xor the byte, then multiply by
    // the odd constant. For "a" that is a single step from the starting value.
    const uint64_t rotated = (0x9e3779b97f4a7c15ULL << 7) | (0x9e3779b97f4a7c15ULL >> 57);
    EXPECT_EQ(a.digest().second, (rotated ^ 'a') * 0x9ddfea08eb382d69ULL);
    // Block boundaries do not matter.
    FingerprintState whole;
    whole.update("hello world");
    FingerprintState pieces;
    pieces.update("hello");
    pieces.update(" world");
    EXPECT_EQ(whole.digest(), pieces.digest());
}

TEST(FolderScan, EmptyFolderAndAnEmptyFile) {
    TempDir dir("tovik-scan");
    fs::create_directories(dir / "empty");
    Result<FolderScan> got = scan(dir, "empty");
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(got->entries.empty());
    EXPECT_EQ(got->file_count, 0u);
    EXPECT_EQ(got->byte_total, 0u);

    test::write_file(dir / "one" / "e.txt", "");
    got = scan(dir, "one");
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->entries.size(), 1u);
    // An empty file is still fingerprinted, and its digest equals the digest of no bytes.
    EXPECT_EQ(got->entries[0].fingerprint, Fingerprint(0xcbf29ce484222325ULL, 0x9e3779b97f4a7c15ULL));
}

TEST(FolderScan, InventoryIsSortedByComponentsAndTwoScansAreEqual) {
    TempDir dir("tovik-scan");
    // "a-b" sorts before "a/..." by bytes of the whole text ('-' < '/'), but
    // after the component "a" when compared component by component.
    test::write_file(dir / "f" / "a-b", "1");
    test::write_file(dir / "f" / "a" / "x", "22");
    test::write_file(dir / "f" / ".git" / "HEAD", "ref: refs/heads/main\n");
    Result<FolderScan> first = scan(dir, "f");
    ASSERT_TRUE(first) << first.error();
    std::vector<std::string> order;
    for (const FolderEntry& e : first->entries) order.push_back(e.relative_path);
    const std::string sep(1, platform::preferred_separator());
    // '.' sorts before 'a', and "a" with its child comes before "a-b". The separator comes from
    // the platform, so the expectation holds on both.
    EXPECT_EQ(order, (std::vector<std::string>{".git", ".git" + sep + "HEAD", "a", "a" + sep + "x", "a-b"}));
    EXPECT_EQ(first->file_count, 3u);
    // The three files hold "1", "22" and the 21-byte HEAD line.
    EXPECT_EQ(first->byte_total, 1u + 2u + 21u);
    // entries[2] is the folder "a"; folders carry no fingerprint.
    EXPECT_TRUE(first->entries[2].is_dir);
    EXPECT_FALSE(first->entries[2].fingerprint);

    Result<FolderScan> second = scan(dir, "f");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*first, *second);

    // A new last-write time alone makes them differ.
    const fs::path file = dir / "f" / "a" / "x";
    // Only the timestamp moves back an hour while content and size stay, so the inequality shows
    // that the last-write time is part of each entry.
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
    Result<FolderScan> third = scan(dir, "f");
    ASSERT_TRUE(third) << third.error();
    EXPECT_NE(*first, *third);
}

TEST(FolderScan, EntryAndByteLimits) {
    TempDir dir("tovik-scan");
    for (int i = 0; i < 5; ++i) test::write_file(dir / "f" / ("n" + std::to_string(i)), "1234");
    ScanLimits limits;
    // Five files fill the limit exactly, and a sixth entry, even an empty one, exceeds it. The
    // refusal text stays fixed and does not follow the configured number.
    limits.max_entries = 5;
    EXPECT_TRUE(scan(dir, "f", limits));
    test::write_file(dir / "f" / "n5", "");
    EXPECT_EQ(error_of(scan(dir, "f", limits)), "文件夹项目超过 25 万，无法完整核对内容；已拒绝删除。");

    limits = ScanLimits{};
    limits.max_bytes = 20;  // exactly the six files' 20 bytes
    EXPECT_TRUE(scan(dir, "f", limits));
    // The total is now 21 bytes, one over the limit.
    test::write_file(dir / "f" / "n5", "x");
    EXPECT_EQ(error_of(scan(dir, "f", limits)), "文件夹总大小超过 8 GiB，无法在确认时完整核对，已拒绝删除。");
}

TEST(FolderScan, NestedRepositoriesAreRefusedTheRootsOwnGitIsNot) {
    TempDir dir("tovik-scan");
    test::write_file(dir / "f" / ".git" / "config", "x");
    // A .git file in a subfolder counts as a nested repository, just as a .git folder deeper down
    // does.
    test::write_file(dir / "f" / "sub" / ".git", "gitdir: ../.git/modules/sub\n");
    const std::string nested = test::utf8_text(dir / "f" / "sub" / ".git");
    EXPECT_EQ(error_of(scan(dir, "f")), "文件夹内还有独立的 Git 仓库 " + nested + "，已拒绝整夹删除。");
    fs::remove(dir / "f" / "sub" / ".git");
    fs::create_directories(dir / "f" / "sub" / "deeper" / ".git");
    EXPECT_NE(error_of(scan(dir, "f")).find("文件夹内还有独立的 Git 仓库"), std::string::npos);
    fs::remove_all(dir / "f" / "sub");
    // With sub gone, only the root's own .git remains, and the scan succeeds.
    EXPECT_TRUE(scan(dir, "f"));
}

TEST(FolderScan, ARootThatIsNoFolderIsRefused) {
    TempDir dir("tovik-scan");
    test::write_file(dir / "file", "x");
    // A regular file and a missing path get the same refusal.
    EXPECT_EQ(error_of(scan(dir, "file")), "待删除路径已不是普通文件夹，已拒绝删除。");
    EXPECT_EQ(error_of(scan(dir, "missing")), "待删除路径已不是普通文件夹，已拒绝删除。");
}

TEST(FolderScan, FingerprintRefusesAFileReplacedAfterTheLook) {
    TempDir dir("tovik-scan");
    test::write_file(dir / "a", "a");
    test::write_file(dir / "b", "b");
    const std::string a = test::utf8_text(dir / "a");
    // The identity is taken from a; passing b's identity for a's path stands for a file replaced
    // between the look and the read.
    Result<platform::FileIdentity> seen = file_identity(a);
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_TRUE(fingerprint_file(a, *seen));
    Result<platform::FileIdentity> other = file_identity(test::utf8_text(dir / "b"));
    ASSERT_TRUE(other);
    Result<Fingerprint> refused = fingerprint_file(a, *other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "读取期间文件身份已变化 " + a + "，已拒绝删除。");
}

}  // namespace
}  // namespace tovik
