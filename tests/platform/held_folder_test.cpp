// The held folder's contract on both platforms: entries are looked at and
// removed as themselves, a link or a file in a folder's place is never
// entered, and a file is removed only while it is exactly what was looked
// at. Symbolic links are made where the system can (not under wine).
#include "platform/held_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "support/test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tovik::platform {
namespace {

using test::TempDir;
namespace fs = test::fs;

// A symbolic link at `at` to `target`, where this system can make one.
bool make_link(const fs::path& target, const fs::path& at, bool folder) {
    std::error_code error;
    if (folder) {
        fs::create_directory_symlink(target, at, error);
    } else {
        fs::create_symlink(target, at, error);
    }
    return !error;
}

HeldFolder hold(const fs::path& path) {
    Result<HeldFolder> held = HeldFolder::open(test::utf8_text(path));
    EXPECT_TRUE(held) << held.error();
    return held ? std::move(held).value() : HeldFolder();
}

// A time far from now, so that any write moves a modification time away
// from it whatever the clock's step.
fs::file_time_type long_ago() { return fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 5); }

// Until the file system's clock, as the change times of a fresh write show
// it, has passed `ns`: the next change of anything then moves its change
// time away from `ns` for sure, however coarse that clock's step.
void wait_for_change_clock_past(const HeldFolder& folder, const fs::path& folder_path, int64_t ns) {
    for (int i = 0;; ++i) {
        test::write_file(folder_path / "clock-probe", std::to_string(i));
        Result<EntryState> probe = folder.entry("clock-probe");
        ASSERT_TRUE(probe) << probe.error();
        if (probe->changed_ns > ns) break;
    }
    fs::remove(folder_path / "clock-probe");
}

TEST(HeldFolder, OpensOnlyARealFolderAndItsChildrenOnlyWhenTheyAreRealFolders) {
    TempDir dir("tovik-held");
    fs::create_directories(dir / "top" / "folder" / "inner");
    test::write_file(dir / "top" / "file", "f");
    fs::create_directories(dir / "elsewhere");
    const bool links = make_link(dir / "elsewhere", dir / "top" / "link", true) &&
                       make_link(dir / "elsewhere", dir / "link-to-folder", true);

    EXPECT_FALSE(HeldFolder::open(test::utf8_text(dir / "top" / "file")));
    EXPECT_FALSE(HeldFolder::open(test::utf8_text(dir / "gone")));
    if (links) {
        Result<HeldFolder> through_link = HeldFolder::open(test::utf8_text(dir / "link-to-folder"));
        EXPECT_FALSE(through_link);
    }
    const HeldFolder top = hold(dir / "top");
    EXPECT_EQ(top.identity(), file_identity(test::utf8_text(dir / "top")).value());

    const struct {
        const char* name;
        bool opened;
        bool needs_links;
    } rows[] = {
        {"folder", true, false},
        {"file", false, false},
        {"gone", false, false},
        {"link", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needs_links && !links) continue;
        Result<std::optional<HeldFolder>> child = top.open_child(row.name);
        ASSERT_TRUE(child) << child.error();
        ASSERT_EQ(child->has_value(), row.opened);
        if (!row.opened) continue;
        EXPECT_EQ((*child)->identity(), file_identity(test::utf8_text(dir / "top" / row.name)).value());
        // Its own entries are reached from it.
        Result<EntryState> inner = (*child)->entry("inner");
        ASSERT_TRUE(inner) << inner.error();
        EXPECT_EQ(inner->kind, FileKind::Directory);
    }
    // A name is one entry of the folder, never a path leading elsewhere.
    for (const char* name : {".", "..", "folder/inner", "../top"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(top.open_child(name));
        EXPECT_FALSE(top.entry(name));
    }
    if (!links) GTEST_SKIP() << test::kNoSymbolicLinks;
}

TEST(HeldFolder, EntriesAreTheirOwnStateAndOnlyARegularFileIsRead) {
    TempDir dir("tovik-held");
    test::write_file(dir / "top" / "file", "content");
    fs::create_directories(dir / "top" / "folder");
    const bool links = make_link("file", dir / "top" / "link", false);
    const HeldFolder top = hold(dir / "top");

    Result<EntryState> file = top.entry("file");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->kind, FileKind::File);
    EXPECT_EQ(file->size, 7u);
    EXPECT_EQ(file->identity, file_identity(test::utf8_text(dir / "top" / "file")).value());
    EXPECT_NE(file->modified_ns, 0);
    EXPECT_NE(file->changed_ns, 0);
    EXPECT_EQ(top.entry("folder").value().kind, FileKind::Directory);
    EXPECT_EQ(top.entry("gone").value(), EntryState{});

    Result<FileReader> reader = top.open_file("file");
    ASSERT_TRUE(reader) << reader.error();
    char buffer[32];
    Result<size_t> got = reader->read(buffer, sizeof buffer);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(std::string(buffer, *got), "content");
    EXPECT_EQ(reader->identity().value(), file->identity);
    EXPECT_FALSE(top.open_file("folder"));
    EXPECT_FALSE(top.open_file("gone"));

    if (!links) GTEST_SKIP() << test::kNoSymbolicLinks;
    Result<EntryState> link = top.entry("link");
    ASSERT_TRUE(link) << link.error();
    EXPECT_EQ(link->kind, FileKind::Link);
    EXPECT_NE(link->identity, file->identity);
    EXPECT_FALSE(top.open_file("link"));
    EXPECT_EQ(top.read_link("link").value(), "file");
    EXPECT_FALSE(top.read_link("file"));
}

TEST(HeldFolder, AFileIsRemovedOnlyWhileItIsExactlyTheStateTaken) {
    // What happens to the file between the state taken and the removal; a
    // guard it returns stays alive across the removal.
    using Change = std::function<std::shared_ptr<void>(const HeldFolder&, const fs::path&, const EntryState&)>;
    const struct {
        const char* what;
        Change change;
        bool removed;
        const char* content_after;  // when kept
    } rows[] = {
        {"left alone", [](auto&, auto&, auto&) { return nullptr; }, true, nullptr},
        {"rewritten in place with as many bytes",
         [](auto&, const fs::path& file, auto&) {
             test::write_file(file, "changed");
             return nullptr;
         },
         false, "changed"},
        {"rewritten with as many bytes and its modification time put back",
         [](const HeldFolder& top, const fs::path& file, const EntryState& taken) {
             const fs::file_time_type before = fs::last_write_time(file);
             wait_for_change_clock_past(top, file.parent_path(), taken.changed_ns);
             test::write_file(file, "changed");
             fs::last_write_time(file, before);
             return nullptr;
         },
         false, "changed"},
        {"replaced by another file of the same size and time",
         [](auto&, const fs::path& file, auto&) {
             const fs::path other = file.parent_path() / "other";
             test::write_file(other, "another");
             fs::last_write_time(other, fs::last_write_time(file));
             fs::rename(other, file);
             return nullptr;
         },
         false, "another"},
        {"removed meanwhile",
         [](auto&, const fs::path& file, auto&) {
             fs::remove(file);
             return nullptr;
         },
         false, nullptr},
#ifdef _WIN32
        // A writer that still has it open could write after any check; the
        // file stays while it is held so, even by one that shares deletion.
        {"held open by a writer",
         [](auto&, const fs::path& file, auto&) -> std::shared_ptr<void> {
             HANDLE h = CreateFileW(file.wstring().c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
             EXPECT_NE(h, INVALID_HANDLE_VALUE);
             return std::shared_ptr<void>(h, CloseHandle);
         },
         false, "content"},
#endif
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir("tovik-held");
        const fs::path file = dir / "top" / "file";
        test::write_file(file, "content");
        fs::last_write_time(file, long_ago());
        const HeldFolder top = hold(dir / "top");
        Result<EntryState> taken = top.entry("file");
        ASSERT_TRUE(taken) << taken.error();

        const std::shared_ptr<void> guard = row.change(top, file, *taken);
        Result<bool> removed = top.remove_if_unchanged("file", *taken);
        ASSERT_TRUE(removed) << removed.error();
        EXPECT_EQ(*removed, row.removed);
        if (row.content_after) {
            EXPECT_EQ(test::read_file(file), row.content_after);
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        }
    }
}

TEST(HeldFolder, ALinkIsRemovedAsItselfAndWhatItLeadsToStays) {
    TempDir dir("tovik-held");
    test::write_file(dir / "elsewhere" / "keep.txt", "keep");
    fs::create_directories(dir / "top");
    if (!make_link(dir / "elsewhere", dir / "top" / "link", true) ||
        !make_link(dir / "elsewhere", dir / "top" / "link-as-child", true))
        GTEST_SKIP() << test::kNoSymbolicLinks;
    const HeldFolder top = hold(dir / "top");

    Result<EntryState> link = top.entry("link");
    ASSERT_TRUE(link) << link.error();
    Result<bool> removed = top.remove_if_unchanged("link", *link);
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "top" / "link")));

    // Never entered as a folder.
    EXPECT_FALSE(top.remove_empty_child("link-as-child"));
    EXPECT_FALSE(top.remove_child_tree("link-as-child"));
    EXPECT_TRUE(fs::is_symlink(dir / "top" / "link-as-child"));
    EXPECT_EQ(test::read_file(dir / "elsewhere" / "keep.txt"), "keep");
}

TEST(HeldFolder, OnlyAnEmptyRealFolderIsRemovedAsAnEmptyChild) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool removed;
    } rows[] = {
        {"an empty folder", [](const fs::path& at) { fs::create_directories(at); }, true},
        {"a folder holding a file", [](const fs::path& at) { test::write_file(at / "f", "f"); }, false},
        {"a folder holding an empty folder", [](const fs::path& at) { fs::create_directories(at / "sub"); }, false},
        {"a file", [](const fs::path& at) { test::write_file(at, "f"); }, false},
        {"nothing", [](const fs::path&) {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir("tovik-held");
        fs::create_directories(dir / "top");
        const fs::path child = dir / "top" / "child";
        row.make(child);
        const bool existed = fs::exists(fs::symlink_status(child));
        const HeldFolder top = hold(dir / "top");
        const Status status = top.remove_empty_child("child");
        EXPECT_EQ(static_cast<bool>(status), row.removed);
        if (!status) {
            EXPECT_NE(status.error().find("(os error "), std::string::npos) << status.error();
        }
        EXPECT_EQ(fs::exists(fs::symlink_status(child)), existed && !row.removed);
        if (existed && !row.removed && fs::is_directory(child)) {
            EXPECT_FALSE(fs::is_empty(child));
        }
    }
}

TEST(HeldFolder, AChildTreeGoesWholeAndLinksInsideItGoAsLinks) {
    TempDir dir("tovik-held");
    test::write_file(dir / "top" / "tree" / "a.txt", "a");
    test::write_file(dir / "top" / "tree" / "deep" / "er" / "b.txt", "b");
    test::write_file(dir / "top" / "file", "f");
    test::write_file(dir / "elsewhere" / "keep.txt", "keep");
    const bool links = make_link(dir / "elsewhere", dir / "top" / "tree" / "deep" / "link", true);
    const HeldFolder top = hold(dir / "top");

    EXPECT_FALSE(top.remove_child_tree("file"));
    EXPECT_EQ(test::read_file(dir / "top" / "file"), "f");
    EXPECT_FALSE(top.remove_child_tree("gone"));
    const Status removed = top.remove_child_tree("tree");
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "top" / "tree")));
    EXPECT_EQ(test::read_file(dir / "elsewhere" / "keep.txt"), "keep");
    if (!links) GTEST_SKIP() << test::kNoSymbolicLinks;
}

#ifdef _WIN32
// Held without delete sharing, the folder cannot be renamed away from the
// path it was opened by; once it is let go it can. (Windows also refuses to
// rename a folder above it; wine does not, so that is not checked here.)
TEST(HeldFolder, WhileHeldItCannotBeRenamed) {
    TempDir dir("tovik-held");
    fs::create_directories(dir / "top");
    std::optional<HeldFolder> top = hold(dir / "top");
    std::error_code error;
    fs::rename(dir / "top", dir / "moved", error);
    EXPECT_TRUE(error);
    EXPECT_TRUE(fs::is_directory(dir / "top"));
    top.reset();
    fs::rename(dir / "top", dir / "moved", error);
    EXPECT_FALSE(error) << error.message();
}
#endif

}  // namespace
}  // namespace tovik::platform
