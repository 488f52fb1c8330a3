// The file-system layer's Windows rules: drive, UNC and "\\?\" path forms,
// names that compare ignoring case, volume serial + file index identity and
// the create-new and replace calls. (Wine has no symbolic links or
// junctions, so the reparse-point branches are not exercised here.)
#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik::platform {
namespace {

using test::TempDir;

// Upper-cases ASCII letters only, leaving other bytes as they are (UTF-8 sequences included); used
// to spell an existing path in a different case.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

TEST(FsWin32Probe, AFileHeldWithoutSharingIsThere) {
    TempDir dir;
    const std::string path = (dir / "held").string();
    // Share mode 0 keeps other opens out while the handle is held. probe_exists must still answer
    // true, so the handle is closed only after the probe.
    HANDLE held = CreateFileW((dir.path() / "held").wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Result<bool> got = probe_exists(path);
    CloseHandle(held);
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(*got);
    // The extended-length form names the same things.
    Result<bool> long_form = probe_exists("\\\\?\\" + path);
    ASSERT_TRUE(long_form) << long_form.error();
    EXPECT_TRUE(*long_form);
}

TEST(FsWin32Paths, AbsoluteFormsAndComponents) {
    // Drive paths with either separator, UNC paths and the extended-length form are absolute.
    // Drive-relative 'C:x', root-relative '\x', relative paths and the empty text are not.
    for (const char* p : {"C:\\x", "c:/x", "\\\\server\\share\\x", "\\\\?\\C:\\x"}) EXPECT_TRUE(is_absolute_path(p)) << p;
    for (const char* p : {"C:x", "\\x", "x\\y", ""}) EXPECT_FALSE(is_absolute_path(p)) << p;
    // The trailing separator is ignored. A drive root has no final component and no parent, and a
    // path ending in '..' has no final component.
    EXPECT_EQ(final_component("C:\\Work\\Repo\\"), std::optional<std::string>("Repo"));
    EXPECT_EQ(final_component("C:\\"), std::nullopt);
    EXPECT_EQ(final_component("C:\\Work\\.."), std::nullopt);
    EXPECT_EQ(parent_path("C:\\Work\\Repo"), std::optional<std::string>("C:\\Work"));
    // The parent of a first-level folder keeps the root's separator, 'C:\', rather than the bare
    // 'C:'.
    EXPECT_EQ(parent_path("C:\\Work"), std::optional<std::string>("C:\\"));
    EXPECT_EQ(parent_path("C:\\"), std::nullopt);
}

TEST(FsWin32Paths, SamePathIgnoresAsciiCaseAndTheLongPrefix) {
    // The extended-length prefix and ASCII case are ignored. A '/' and a '\' at the same place
    // still make same_path false.
    EXPECT_TRUE(same_path("\\\\?\\C:\\Work\\Repo", "c:\\work\\repo"));
    EXPECT_TRUE(same_path("C:\\Src\\App", "c:\\src\\app"));
    EXPECT_FALSE(same_path("C:\\Work\\Repo2", "C:\\Work\\Repo"));
    EXPECT_FALSE(same_path("C:\\Work/Repo", "C:\\Work\\Repo"));
}

// Each case is checked in both argument orders. Unlike same_path, same_components also ignores the
// separator kind, doubled separators and '.' components. ASCII case is ignored next to non-ASCII
// names. A different drive, a relative path or an extra component differ, and the extended UNC
// form is not equated with the plain UNC form.
TEST(FsWin32Paths, SameComponentsComparesLikeSamePath) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"\\\\?\\C:\\Work\\Repo", "c:\\work\\repo", true},
        {"C:\\Work\\\\Repo\\", "c:/WORK/repo", true},
        {"C:\\\\Work\\.\\Repo", "C:\\Work\\Repo", true},
        {"\\\\Server\\Share\\x", "\\\\server\\share\\X", true},
        {"\\\\?\\C:\\仓库\\Ab", "C:\\仓库\\aB", true},
        {"C:\\Work\\Repo2", "C:\\Work\\Repo", false},
        {"C:\\Work\\Repo", "D:\\Work\\Repo", false},
        {"C:\\Work\\Repo", "Work\\Repo", false},
        {"C:\\Work\\Repo", "C:\\Work\\Repo\\x", false},
        {"\\\\?\\UNC\\server\\share\\x", "\\\\server\\share\\x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_components(c.a, c.b), c.same) << c.a << " ~ " << c.b;
        EXPECT_EQ(same_components(c.b, c.a), c.same) << c.b << " ~ " << c.a;
    }
}

TEST(FsWin32Queries, CanonicalFormAndReplace) {
    test::TempDir dir;
    Result<std::string> canonical = canonical_path(dir.str());
    ASSERT_TRUE(canonical.ok()) << canonical.error();
    // rfind with start 0 checks only for a prefix: the canonical text begins with the
    // extended-length form and still names the same existing folder.
    EXPECT_EQ(canonical->rfind("\\\\?\\", 0), 0u) << *canonical;
    EXPECT_TRUE(same_existing_path(dir.str(), *canonical));

    const std::string target = join_path(dir.str(), "data.json");
    const std::string temp = join_path(dir.str(), ".data.json.tmp.1.0");
    // The replace succeeds whether or not the target exists yet. An existing temporary name then
    // makes the third call fail, and the target keeps 'two', 3 bytes as the status shows.
    EXPECT_FALSE(replace_file_atomically(target, temp, "one").has_value());
    EXPECT_FALSE(replace_file_atomically(target, temp, "two").has_value());
    EXPECT_EQ(test::read_file(target), "two");
    test::write_file(temp, "x");
    ASSERT_TRUE(replace_file_atomically(target, temp, "three").has_value());
    EXPECT_EQ(test::read_file(target), "two");
    Result<LinkStatus> st = status_no_follow(target);
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(st->kind, FileKind::File);
    EXPECT_EQ(st->size, 3u);
}

// Both separators are recognized. join_path adds '\' only when the left side does not already end
// in a separator, so a trailing '/' is kept, and an empty left side gives the right side alone.
TEST(FsWin32Paths, SeparatorsAndJoin) {
    EXPECT_EQ(preferred_separator(), '\\');
    EXPECT_TRUE(is_separator('\\'));
    EXPECT_TRUE(is_separator('/'));
    EXPECT_EQ(join_path("C:\\a", "b"), "C:\\a\\b");
    EXPECT_EQ(join_path("C:\\a\\", "b"), "C:\\a\\b");
    EXPECT_EQ(join_path("C:/a/", "b"), "C:/a/b");
    EXPECT_EQ(join_path("", "b"), "b");
}

TEST(FsWin32Paths, ComponentRules) {
    struct Case {
        const char* path;
        std::optional<std::string> final;
        std::optional<std::string> parent;
    };
    // As in the POSIX table, with drive, extended-length and UNC roots. A root ('C:\', '\\?\C:\',
    // '\\server\share\') has neither part, and the parent of an entry straight under a share keeps
    // the share's trailing separator.
    const Case cases[] = {
        {"C:\\a\\b", "b", "C:\\a"},
        {"C:\\a\\b\\", "b", "C:\\a"},
        {"C:/a/b/.", "b", "C:/a"},
        {"C:\\a\\\\b", "b", "C:\\a"},
        {"C:\\a", "a", "C:\\"},
        {"C:\\", std::nullopt, std::nullopt},
        {"C:\\a\\..", std::nullopt, "C:\\a"},
        {"\\\\?\\C:\\a\\b", "b", "\\\\?\\C:\\a"},
        {"\\\\?\\C:\\", std::nullopt, std::nullopt},
        {"\\\\server\\share\\x", "x", "\\\\server\\share\\"},
        {"\\\\server\\share\\", std::nullopt, std::nullopt},
        {"\\\\?\\UNC\\server\\share\\x\\y", "y", "\\\\?\\UNC\\server\\share\\x"},
        {"a\\b", "b", "a"},
        {"a", "a", ""},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(final_component(c.path), c.final) << c.path;
        EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
    }
}

TEST(FsWin32Queries, CanonicalPathIsTheExtendedFormWithTheStoredCase) {
    TempDir dir;
    ASSERT_TRUE(create_new_directory((dir / "Sub Folder").string()));
    // The path is written in upper case with a trailing '\.\'. canonical_path must still find the
    // folder and return the extended form with the case stored on disk, 'Sub Folder'.
    const std::string written_otherwise = upper((dir / "sub folder").string()) + "\\.\\";
    Result<std::string> canonical = canonical_path(written_otherwise);
    ASSERT_TRUE(canonical) << canonical.error();
    EXPECT_TRUE(starts_with(*canonical, "\\\\?\\")) << *canonical;
    EXPECT_TRUE(ends_with(*canonical, "\\Sub Folder")) << *canonical;
    EXPECT_TRUE(same_path(*canonical, (dir / "Sub Folder").string())) << *canonical;
    EXPECT_TRUE(same_existing_path(written_otherwise, (dir / "Sub Folder").string()));
    EXPECT_FALSE(same_existing_path((dir / "Sub Folder").string(), dir.str()));
    // Two identical texts are not the same existing path when that path does not exist.
    EXPECT_FALSE(same_existing_path((dir / "missing").string(), (dir / "missing").string()));

    Result<std::string> gone = canonical_path((dir / "missing").string());
    ASSERT_FALSE(gone);
    EXPECT_TRUE(ends_with(gone.error(), " (os error 2)")) << gone.error();
}

TEST(FsWin32Queries, StatusAndIdentity) {
    TempDir dir;
    test::write_file(dir / "f.txt", "12345");
    ASSERT_TRUE(create_new_directory((dir / "d").string()));

    // The status gives kind and size, 5 bytes for '12345'. A file and a folder have different
    // identities.
    Result<LinkStatus> file = status_no_follow((dir / "f.txt").string());
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->kind, FileKind::File);
    EXPECT_EQ(file->size, 5u);
    Result<LinkStatus> folder = status_no_follow((dir / "d").string());
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->kind, FileKind::Directory);
    EXPECT_NE(file->identity, folder->identity);

    // One file under two spellings is one identity.
    Result<FileIdentity> same = file_identity(upper((dir / "f.txt").string()));
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(*same, file->identity);
    // A nonzero index shows that the file-index part of the identity was filled in.
    EXPECT_NE(file->identity.index, 0u);

    // A missing path, even under a missing parent, gives an ok Missing status but a failed
    // file_identity.
    for (const auto& missing : {dir / "none", dir / "none" / "deeper"}) {
        Result<LinkStatus> status = status_no_follow(missing.string());
        ASSERT_TRUE(status) << status.error();
        EXPECT_EQ(status->kind, FileKind::Missing);
        EXPECT_FALSE(file_identity(missing.string()));
    }
    EXPECT_TRUE(is_directory((dir / "d").string()));
    EXPECT_FALSE(is_directory((dir / "f.txt").string()));
    EXPECT_FALSE(is_directory((dir / "none").string()));
    EXPECT_TRUE(exists_no_follow((dir / "f.txt").string()));
    EXPECT_FALSE(exists_no_follow((dir / "none").string()));
    // current_process_id matches the system's id, widened to 64 bits.
    EXPECT_EQ(current_process_id(), static_cast<uint64_t>(GetCurrentProcessId()));
}

TEST(FsWin32Write, CreateNewRefusesAnythingThere) {
    TempDir dir;
    // Built as UTF-8 text: on Windows std::filesystem reads a narrow
    // string in the C runtime's code page, not as UTF-8.
    const std::string path = dir.str() + "\\新文件.json";
    // The new file is written and synced, then read by read_file_if_exists while this handle is
    // still open.
    Result<NewFile> file = create_new_file(path);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->write_all("数据"));
    ASSERT_TRUE(file->sync());
    // Others may read the file while it is open.
    Result<std::optional<std::string>> read = read_file_if_exists(path);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->value_or(""), "数据");
    ASSERT_TRUE(file->close());
    // The wide-character call checks that the entry on disk has the UTF-16 form of the UTF-8 name.
    EXPECT_NE(GetFileAttributesW((dir.path() / L"新文件.json").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the name did not reach the system as UTF-16";
    // A second create on the same name fails, with 80 as the error number in the text. Creating a
    // file over the folder, or a folder over the file or the folder, fails too.
    Result<NewFile> again = create_new_file(path);
    ASSERT_FALSE(again);
    EXPECT_TRUE(ends_with(again.error(), " (os error 80)")) << again.error();
    EXPECT_FALSE(create_new_file(dir.str()));
    EXPECT_FALSE(create_new_directory(path));
    EXPECT_FALSE(create_new_directory(dir.str()));

    // Mixed separators are accepted, and an existing chain succeeds again. A file in the way makes
    // create_directories fail.
    ASSERT_TRUE(create_directories((dir / "a" / "b").string() + "/c"));
    EXPECT_TRUE(is_directory((dir / "a" / "b" / "c").string()));
    EXPECT_TRUE(create_directories((dir / "a").string()));
    EXPECT_FALSE(create_directories(path + "\\x"));

    EXPECT_TRUE(remove_file(path));
    EXPECT_FALSE(exists_no_follow(path));
    // remove_file fails when the file is already gone.
    EXPECT_FALSE(remove_file(path));
}

TEST(FsWin32Write, ReadAndReplace) {
    TempDir dir;
    const std::string target = (dir / "data.json").string();
    // A missing target reads as an ok nullopt and a folder as an error. The replace then writes
    // bytes with CRLF and NUL exactly, and no temporary file is left.
    Result<std::optional<std::string>> none = read_file_if_exists(target);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->has_value());
    EXPECT_FALSE(read_file_if_exists(dir.str()));

    test::write_file(target, "old");
    const std::string temp = (dir / ".data.json.tmp.1.0").string();
    EXPECT_FALSE(replace_file_atomically(target, temp, std::string("new\r\n\0", 6)).has_value());
    Result<std::optional<std::string>> read = read_file_if_exists(target);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->value(), std::string("new\r\n\0", 6));
    EXPECT_FALSE(exists_no_follow(temp));

    // A move that cannot happen (the target is a folder) leaves no temporary file.
    ASSERT_TRUE(create_directories((dir / "folder" / "inside").string()));
    std::optional<ReplaceFailure> failure =
        replace_file_atomically((dir / "folder").string(), (dir / ".folder.tmp").string(), "x");
    // The Move step fails because the target is a folder. The temporary file is removed and the
    // folder stays.
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->step, ReplaceStep::Move);
    EXPECT_FALSE(exists_no_follow((dir / ".folder.tmp").string()));
    EXPECT_TRUE(is_directory((dir / "folder").string()));

    // sync_directory succeeds on an existing folder.
    EXPECT_TRUE(sync_directory(dir.str()));
}

}  // namespace
}  // namespace tovik::platform
