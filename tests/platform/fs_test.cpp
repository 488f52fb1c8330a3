// File-system calls whose rules are the same on every platform; built for
// Linux and for Windows (under wine). Paths are UTF-8 texts, non-ASCII names
// included, as the rest of the program passes them.
#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik::platform {
namespace {

using test::TempDir;

// probe_exists gives ok true for an existing file or folder, and ok false for a missing name even
// when its parent is missing as well.
TEST(FsProbe, PresenceIsAnAnswerAndAbsenceToo) {
    TempDir dir;
    test::write_file(dir / "file", "x");
    std::filesystem::create_directories(dir / "folder");
    struct Case {
        std::string path;
        bool exists;
    };
    const std::vector<Case> cases = {
        {(dir / "file").string(), true},
        {(dir / "folder").string(), true},
        {(dir / "none").string(), false},
        {(dir / "none" / "deeper").string(), false},
    };
    for (const Case& c : cases) {
        Result<bool> got = probe_exists(c.path);
        ASSERT_TRUE(got) << c.path << ": " << got.error();
        EXPECT_EQ(*got, c.exists) << c.path;
    }
    // The text is built with an explicit length of 8 so that it keeps the NUL byte; such a path
    // gives an error, not an answer.
    EXPECT_FALSE(probe_exists(std::string("bad\0name", 8)));
}

// Each of the four create calls is run against an existing file, an existing folder, a name whose
// parent is missing and a fresh name; only the first two set name_taken.
TEST(FsCreateNew, ATakenNameIsToldApartFromOtherFailures) {
    TempDir dir;
    const std::string file = join_path(dir.str(), "已有文件.txt");
    const std::string folder = join_path(dir.str(), "已有目录");
    ASSERT_TRUE(create_new_file(file));
    ASSERT_TRUE(create_new_directory(folder));

    struct Call {
        const char* name;
        std::function<Status(const std::string&, bool*)> create;
    };
    // The file-making calls return Result<NewFile>. These lambdas turn that into a Status, so all
    // four calls share one signature in the table.
    const Call calls[] = {
        {"create_new_file",
         [](const std::string& p, bool* t) {
             Result<NewFile> made = create_new_file(p, t);
             return made ? ok_status() : Status(Failure{made.error()});
         }},
        {"create_private_file",
         [](const std::string& p, bool* t) {
             Result<NewFile> made = create_private_file(p, t);
             return made ? ok_status() : Status(Failure{made.error()});
         }},
        {"create_new_directory", [](const std::string& p, bool* t) { return create_new_directory(p, t); }},
        {"create_private_directory", [](const std::string& p, bool* t) { return create_private_directory(p, t); }},
    };
    for (const Call& call : calls) {
        for (const std::string& taken : {file, folder}) {
            bool name_taken = false;
            // name_taken starts false, so a true afterwards can only come from the call.
            Status again = call.create(taken, &name_taken);
            ASSERT_FALSE(again) << call.name << " " << taken;
            EXPECT_TRUE(name_taken) << call.name << " " << taken;
            EXPECT_NE(again.error().find(" (os error "), std::string::npos) << again.error();
        }
        // name_taken starts true here, so a false afterwards shows that the call cleared it on a
        // failure other than a taken name.
        bool name_taken = true;
        Status no_parent = call.create(join_path(join_path(dir.str(), "没有"), "x"), &name_taken);
        ASSERT_FALSE(no_parent) << call.name;
        EXPECT_FALSE(name_taken) << call.name;
        EXPECT_NE(no_parent.error().find(" (os error "), std::string::npos) << no_parent.error();

        name_taken = true;
        // The call's name is part of the fresh name, so each call gets a name of its own in the
        // shared folder.
        const std::string fresh = join_path(dir.str(), std::string("新的 ") + call.name);
        ASSERT_TRUE(call.create(fresh, &name_taken)) << call.name;
        EXPECT_FALSE(name_taken) << call.name;
        EXPECT_TRUE(exists_no_follow(fresh)) << call.name;
    }
    // The existing file was made empty and never written, so an empty read shows that no refused
    // call wrote into it.
    EXPECT_EQ(read_file(file).value(), "") << "a taken name was written over";
}

// rename_no_replace refuses both an existing file and an existing folder as target and sets
// name_taken; the source and the existing file keep their texts.
TEST(FsMove, NoReplaceMoveNeverTakesAnExistingName) {
    TempDir dir;
    const std::string from = join_path(dir.str(), "原文件");
    const std::string file = join_path(dir.str(), "已有文件");
    const std::string folder = join_path(dir.str(), "已有目录");
    test::write_file(from, "moved");
    test::write_file(file, "kept");
    ASSERT_TRUE(create_new_directory(folder));
    for (const std::string& taken : {file, folder}) {
        bool name_taken = false;
        Status moved = rename_no_replace(from, taken, &name_taken);
        ASSERT_FALSE(moved) << taken;
        EXPECT_TRUE(name_taken) << taken;
    }
    EXPECT_EQ(read_file(file).value(), "kept");
    EXPECT_EQ(read_file(from).value(), "moved");

    bool name_taken = true;
    const std::string to = join_path(dir.str(), "新名字");
    ASSERT_TRUE(rename_no_replace(from, to, &name_taken));
    EXPECT_FALSE(name_taken);
    EXPECT_EQ(read_file(to).value(), "moved");
    // After a successful move the source name no longer exists.
    EXPECT_FALSE(exists_no_follow(from));

    // A source that is gone is an ordinary failure.
    Status gone = rename_no_replace(from, join_path(dir.str(), "别处"), &name_taken);
    // A missing source is a failure that leaves name_taken false.
    ASSERT_FALSE(gone);
    EXPECT_FALSE(name_taken);
}

// The names are sorted so that the check does not depend on listing order. Sorting compares UTF-8
// bytes, which puts '乙' before '甲.txt'.
TEST(FsList, NamesOfAFolderWithoutDotEntries) {
    TempDir dir;
    test::write_file(join_path(dir.str(), "甲.txt"), "");
    ASSERT_TRUE(create_new_directory(join_path(dir.str(), "乙")));
    Result<std::vector<std::string>> names = list_folder(dir.str());
    ASSERT_TRUE(names) << names.error();
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"乙", "甲.txt"}));
    // An empty folder lists as an empty vector, and a missing one as an error.
    EXPECT_TRUE(list_folder(join_path(dir.str(), "乙"))->empty());
    EXPECT_FALSE(list_folder(join_path(dir.str(), "没有")));
    // check_folder_usable and owned_by_current_user_no_follow both fail on a missing path.
    EXPECT_TRUE(check_folder_usable(dir.str()));
    EXPECT_FALSE(check_folder_usable(join_path(dir.str(), "没有")));
    EXPECT_TRUE(owned_by_current_user_no_follow(join_path(dir.str(), "甲.txt")));
    EXPECT_FALSE(owned_by_current_user_no_follow(join_path(dir.str(), "没有")));
}

TEST(FsAppend, CreatesAMissingFileAndAddsAtTheEnd) {
    TempDir dir;
    const std::string path = join_path(dir.str(), "追加.txt");
    {
        // The first handle creates the missing file and is closed before the two concurrent
        // handles open.
        Result<NewFile> first = open_for_append(path);
        ASSERT_TRUE(first) << first.error();
        ASSERT_TRUE(first->write_all("one\r\n"));
        ASSERT_TRUE(first->sync());
        ASSERT_TRUE(first->close());
    }
    // Two writers at once: each write lands after what the other wrote.
    Result<NewFile> a = open_for_append(path);
    Result<NewFile> b = open_for_append(path);
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    // The writes go a, b, a, and each lands at the end as it stands. The result is one, two,
    // three, four in that order, with the CRLF and the NUL byte kept as written, 21 bytes in all.
    ASSERT_TRUE(a->write_all("two\n"));
    ASSERT_TRUE(b->write_all(std::string("three\0\n", 7)));
    ASSERT_TRUE(a->write_all("four\n"));
    ASSERT_TRUE(a->sync());
    ASSERT_TRUE(a->close());
    ASSERT_TRUE(b->close());
    Result<std::string> read = read_file(path);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, std::string("one\r\ntwo\nthree\0\nfour\n", 21));

    // A missing parent folder is not created: the open fails, with the system error number in the
    // text.
    Result<NewFile> in_missing = open_for_append(join_path(join_path(dir.str(), "没有"), "x"));
    ASSERT_FALSE(in_missing);
    EXPECT_NE(in_missing.error().find(" (os error "), std::string::npos) << in_missing.error();
}

TEST(FsRead, WholeFileOrAnErrorAndMissingOnlyWhereAsked) {
    TempDir dir;
    const std::string path = join_path(dir.str(), "读取.bin");
    // The bytes include NUL, CRLF and 0xFF. They must come back unchanged through create_new_file
    // and both read calls.
    const std::string bytes("a\0b\r\n\xff", 6);
    Result<NewFile> file = create_new_file(path);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->write_all(bytes));
    ASSERT_TRUE(file->close());
    EXPECT_EQ(read_file(path).value(), bytes);
    EXPECT_EQ(read_file_if_exists(path).value(), std::optional<std::string>(bytes));

    const std::string missing = join_path(dir.str(), "没有.txt");
    // read_file fails on a missing path, while read_file_if_exists gives an ok nullopt for it. A
    // folder is an error for read_file.
    Result<std::string> gone = read_file(missing);
    ASSERT_FALSE(gone);
    EXPECT_TRUE(ends_with(gone.error(), " (os error 2)")) << gone.error();
    EXPECT_EQ(read_file_if_exists(missing).value(), std::nullopt);
    EXPECT_FALSE(read_file(dir.str()));
}

// remove_empty_directory refuses a folder that holds a file and leaves the file there. It removes
// an empty folder, then fails on the same name again and on a regular file.
TEST(FsRemove, AnEmptyFolderOnly) {
    TempDir dir;
    const std::string full = join_path(dir.str(), "满的");
    const std::string empty = join_path(dir.str(), "空的");
    ASSERT_TRUE(create_new_directory(full));
    ASSERT_TRUE(create_new_file(join_path(full, "留下.txt")));
    ASSERT_TRUE(create_private_directory(empty));

    Status refused = remove_empty_directory(full);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find(" (os error "), std::string::npos) << refused.error();
    EXPECT_TRUE(exists_no_follow(join_path(full, "留下.txt")));

    ASSERT_TRUE(remove_empty_directory(empty));
    EXPECT_FALSE(exists_no_follow(empty));
    EXPECT_FALSE(remove_empty_directory(empty));
    EXPECT_FALSE(remove_empty_directory(join_path(full, "留下.txt")));
}

// Paths joined from UTF-8 texts name the same entries the test helpers reach, both ways: written
// by a helper and read by the layer, and written by the layer and read by a helper.
TEST(FsNames, Utf8TextsNameTheSameFilesAsTheTestHelpers) {
    TempDir dir("tovik-名字");
    const std::string written_here = join_path(dir.str(), "中文 名.txt");
    test::write_file(written_here, "x");
    EXPECT_EQ(read_file(written_here).value(), "x");
    EXPECT_EQ(test::read_file(dir / "中文 名.txt"), "x");

    const std::string written_there = join_path(dir.str(), "另一个.txt");
    Result<NewFile> file = create_new_file(written_there);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->write_all("y"));
    ASSERT_TRUE(file->close());
    EXPECT_EQ(test::read_file(written_there), "y");
    // utf8_path and utf8_text convert between the helpers' path type and UTF-8 text; both must
    // agree with the layer's text.
    EXPECT_TRUE(test::fs::exists(test::utf8_path(written_there)));
    EXPECT_EQ(test::utf8_text(dir / "另一个.txt"), written_there);
}

}  // namespace
}  // namespace tovik::platform
