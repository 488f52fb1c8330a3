/*
 * Checks the POSIX side of the platform file-system layer, each test in a fresh temporary folder.
 * It covers path-text rules, queries that must not follow symbolic links, create-new calls that
 * refuse any entry already at the name (dangling links included), atomic replacement through a
 * temporary name, and append and prefix reads that refuse links, folders and pipes. Fixtures are
 * made with raw POSIX calls such as symlink, mkfifo, rename and mkdir, so the layer is checked
 * against entries it did not make itself. Failures come back as Result or Status values whose
 * error texts end in an ' (os error N)' suffix.
 */
#include "platform/fs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik::platform {
namespace {

using test::TempDir;

// Trailing separators, a trailing '.' and doubled separators are ignored, so '/a/b/', '/a/b/.' and
// '/a//b' all give 'b' with parent '/a'. A root or a path ending in '..' has no final component,
// yet '/a/..' has parent '/a': the last text component is dropped without resolving '..'. A bare
// relative name has the empty text as parent, and the empty text has neither part.
TEST(FsPaths, ComponentRules) {
    struct Case {
        const char* path;
        std::optional<std::string> final;
        std::optional<std::string> parent;
    };
    const Case cases[] = {
        {"/a/b", "b", "/a"},
        {"/a/b/", "b", "/a"},
        {"/a/b/.", "b", "/a"},
        {"/a//b", "b", "/a"},
        {"/a", "a", "/"},
        {"/", std::nullopt, std::nullopt},
        {"/a/..", std::nullopt, "/a"},
        {"a", "a", ""},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(final_component(c.path), c.final) << c.path;
        EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
    }
    // Only a leading '/' makes a path absolute here; the empty text is not absolute.
    EXPECT_TRUE(is_absolute_path("/x"));
    EXPECT_FALSE(is_absolute_path("x/y"));
    EXPECT_FALSE(is_absolute_path(""));
}

// On POSIX same_path compares bytes, so case counts. same_components compares the component lists,
// so a doubled or trailing separator makes no difference, but case still does.
TEST(FsPaths, SamePathIsByteEqualityHere) {
    EXPECT_TRUE(same_path("/src/app", "/src/app"));
    EXPECT_FALSE(same_path("/src/App", "/src/app"));
    EXPECT_TRUE(same_components("/a//b/", "/a/b"));
    EXPECT_FALSE(same_components("/a/B", "/a/b"));
}

// The link points at a real folder. Queries that follow links land on the folder, and the
// no-follow status reports the link itself.
TEST(FsQueries, CanonicalIdentityAndLinksNotFollowed) {
    TempDir dir;
    const std::string real = (dir / "real").string();
    const std::string link = (dir / "link").string();
    ASSERT_TRUE(create_new_directory(real).ok());
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);

    // The trailing '/' after the link name still resolves through the link to the real folder's
    // text, with no trailing separator left in the result.
    Result<std::string> canonical = canonical_path(link + "/");
    ASSERT_TRUE(canonical.ok()) << canonical.error();
    EXPECT_EQ(*canonical, real);
    // same_existing_path needs both paths to exist: a missing one gives false rather than an
    // error.
    EXPECT_TRUE(same_existing_path(link, real));
    EXPECT_FALSE(same_existing_path(link, (dir / "missing").string()));

    Result<LinkStatus> of_link = status_no_follow(link);
    ASSERT_TRUE(of_link.ok());
    EXPECT_EQ(of_link->kind, FileKind::Link);
    Result<LinkStatus> of_real = status_no_follow(real);
    ASSERT_TRUE(of_real.ok());
    EXPECT_EQ(of_real->kind, FileKind::Directory);
    // file_identity follows the link, so it equals the folder's identity, while the link's own
    // no-follow identity is different.
    EXPECT_EQ(*file_identity(link), of_real->identity);
    EXPECT_NE(of_link->identity, of_real->identity);

    // A path under a missing parent is still an ok result of kind Missing, not a failure.
    Result<LinkStatus> missing = status_no_follow((dir / "nothing" / "here").string());
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->kind, FileKind::Missing);

    // Unlike status_no_follow, canonical_path fails on a missing path, and the system error number
    // is kept in the error text.
    Result<std::string> gone = canonical_path((dir / "nothing").string());
    ASSERT_FALSE(gone.ok());
    EXPECT_NE(gone.error().find("(os error 2)"), std::string::npos) << gone.error();
}

// Every create-new call fails when anything is at the name: an existing file, a dangling link or,
// for a folder, a file of that name.
TEST(FsWrite, CreateNewRefusesAnythingThere) {
    TempDir dir;
    const std::string file = (dir / "f").string();
    const std::string dangling = (dir / "dangling").string();
    ASSERT_EQ(::symlink((dir / "target").string().c_str(), dangling.c_str()), 0);
    ASSERT_TRUE(create_new_file(file).ok());
    EXPECT_FALSE(create_new_file(file).ok());
    EXPECT_FALSE(create_new_file(dangling).ok());
    // The refused create on the dangling link must not have made the file the link points to.
    EXPECT_FALSE(exists_no_follow((dir / "target").string()));
    EXPECT_FALSE(create_new_directory(file).ok());
    // create_directories makes each missing level, but fails when a regular file sits where a
    // folder is needed.
    ASSERT_TRUE(create_directories((dir / "a" / "b" / "c").string()).ok());
    EXPECT_TRUE(is_directory((dir / "a" / "b" / "c").string()));
    EXPECT_FALSE(create_directories((dir / "f" / "x").string()).ok());
}

// Private entries get owner-only modes, 0600 for a file and 0700 for a folder. Masking st_mode
// with 0777 drops the file-type bits before the comparison.
TEST(FsWrite, PrivateEntriesAreForThisUserOnlyAndLinksAreTakenNames) {
    TempDir dir;
    const std::string file = (dir / "private.txt").string();
    const std::string folder = (dir / "private").string();
    ASSERT_TRUE(create_private_file(file).ok());
    ASSERT_TRUE(create_private_directory(folder).ok());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string dangling = (dir / "dangling").string();
    ASSERT_EQ(::symlink((dir / "target").string().c_str(), dangling.c_str()), 0);
    // The optional name_taken flag is set when the failure comes from something already having the
    // name; a dangling link counts as such a thing.
    bool name_taken = false;
    EXPECT_FALSE(create_private_file(dangling, &name_taken).ok());
    EXPECT_TRUE(name_taken);
    name_taken = false;
    EXPECT_FALSE(create_private_directory(dangling, &name_taken).ok());
    EXPECT_TRUE(name_taken);
    EXPECT_FALSE(exists_no_follow((dir / "target").string()));
}

TEST(FsWrite, AtomicReplaceKeepsTheOldFileOnFailure) {
    TempDir dir;
    const std::string target = (dir / "data.json").string();
    const std::string temp = (dir / ".data.json.tmp.1.0").string();
    test::write_file(target, "old");

    // An empty optional means success: the target then holds the new text, and no entry is left at
    // the temporary name.
    EXPECT_FALSE(replace_file_atomically(target, temp, "new").has_value());
    EXPECT_EQ(test::read_file(target), "new");
    EXPECT_FALSE(exists_no_follow(temp));

    // A temporary name that already exists is never written through.
    test::write_file(temp, "someone else's");
    // The failure names the step it stopped at, here creating the temporary file. Neither the
    // target nor the existing temporary file is changed.
    std::optional<ReplaceFailure> failure = replace_file_atomically(target, temp, "newer");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->step, ReplaceStep::CreateTemporary);
    EXPECT_EQ(test::read_file(target), "new");
    EXPECT_EQ(test::read_file(temp), "someone else's");

    // A move that cannot happen (the target is a non-empty folder) removes the temporary file.
    const std::string folder_target = (dir / "folder").string();
    // A non-empty folder as target makes the final move fail after the temporary file was written.
    // The failure is reported at the Move step, the temporary file is removed and the folder
    // stays.
    ASSERT_TRUE(create_directories(folder_target + "/inside").ok());
    const std::string temp2 = (dir / ".folder.tmp.1.1").string();
    failure = replace_file_atomically(folder_target, temp2, "x");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->step, ReplaceStep::Move);
    EXPECT_FALSE(exists_no_follow(temp2));
    EXPECT_TRUE(is_directory(folder_target));
}

// probe_exists tells a failed look apart from absence: looking through a regular file gives an
// error result, while a dangling link gives an ok result of false.
TEST(FsProbe, ALookThatFailsIsNotAbsence) {
    TempDir dir;
    test::write_file(dir / "file", "x");
    // A file where a folder should be: the path cannot be looked at.
    Result<bool> through_file = probe_exists((dir / "file" / "inside").string());
    ASSERT_FALSE(through_file);
    EXPECT_TRUE(ends_with(through_file.error(), "(os error 20)")) << through_file.error();
    // A link is followed: a dangling one names nothing.
    std::filesystem::create_symlink(dir / "none", dir / "dangling");
    Result<bool> dangling = probe_exists((dir / "dangling").string());
    ASSERT_TRUE(dangling) << dangling.error();
    EXPECT_FALSE(*dangling);
}

// read_file_if_exists maps a missing path to an ok empty optional, but a folder to an error.
TEST(FsRead, MissingIsNotAnError) {
    TempDir dir;
    Result<std::optional<std::string>> none = read_file_if_exists((dir / "none").string());
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    Result<std::optional<std::string>> folder = read_file_if_exists(dir.str());
    EXPECT_FALSE(folder.ok());
}

// For a link to a file, a dangling link, a folder and a pipe, open_regular_for_append gives an ok
// empty optional rather than an error, so callers can tell a refusal from a failed call.
TEST(FsAppend, OpenRegularForAppendRefusesWhatIsNotARegularFile) {
    TempDir dir;
    const std::string outside = (dir / "outside").string();
    test::write_file(outside, "outside\n");
    const std::string link = (dir / "link").string();
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    const std::string dangling = (dir / "dangling").string();
    const std::string dangling_target = (dir / "made-through-link").string();
    ASSERT_EQ(::symlink(dangling_target.c_str(), dangling.c_str()), 0);
    const std::string folder = (dir / "folder").string();
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // Opening a pipe for reading would wait for a writer.
    const std::string pipe = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);

    for (const std::string& path : {link, dangling, folder, pipe}) {
        Result<std::optional<NewFile>> opened = open_regular_for_append(path);
        ASSERT_TRUE(opened) << path << ": " << opened.error();
        EXPECT_FALSE(opened->has_value()) << path;
    }
    // Neither the file behind the link nor the dangling link's target was written or created by
    // the refused opens.
    EXPECT_EQ(test::read_file(outside), "outside\n");
    EXPECT_FALSE(exists_no_follow(dangling_target));
}

// A missing file is created under a non-ASCII name and starts empty. What is written through the
// handle is in the file after close.
TEST(FsAppend, OpenRegularForAppendReadsAndAppendsThroughTheOneHandle) {
    TempDir dir;
    const std::string missing = (dir / "新.txt").string();
    Result<std::optional<NewFile>> created = open_regular_for_append(missing);
    ASSERT_TRUE(created) << created.error();
    ASSERT_TRUE(created->has_value());
    EXPECT_EQ((*created)->read_to_end().value(), "");
    ASSERT_TRUE((*created)->write_all("first\n"));
    ASSERT_TRUE((*created)->close());
    EXPECT_EQ(test::read_file(missing), "first\n");

    const std::string path = (dir / "file").string();
    test::write_file(path, "a\nb");
    Result<std::optional<NewFile>> opened = open_regular_for_append(path);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(opened->has_value());
    NewFile& file = **opened;
    // The handle first reads the existing text; the later write goes after it, giving 'a\nb\nc\n'.
    EXPECT_EQ(file.read_to_end().value(), "a\nb");
    // A link put at the name after the open changes nothing of where the
    // handle writes: the file that was checked gets the text.
    const std::string outside = (dir / "outside").string();
    test::write_file(outside, "outside\n");
    const std::string swapped = (dir / "swapped").string();
    ASSERT_EQ(::symlink(outside.c_str(), swapped.c_str()), 0);
    const std::string moved = (dir / "moved").string();
    // The checked file is moved away and a link to another file is moved into its name. The handle
    // keeps writing to the moved file, and the outside file keeps its text.
    ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::rename(swapped.c_str(), path.c_str()), 0);
    ASSERT_TRUE(file.write_all("\nc\n"));
    ASSERT_TRUE(file.sync());
    ASSERT_TRUE(file.close());
    EXPECT_EQ(test::read_file(moved), "a\nb\nc\n");
    EXPECT_EQ(test::read_file(outside), "outside\n");
}

TEST(FsRead, OnlyARegularFileIsReadAndAPipeDoesNotHoldTheReaderUp) {
    TempDir dir;
    test::write_file(dir / "file", "0123456789");
    ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    // At most the asked number of bytes is read, while kind and size describe the whole file: 10
    // bytes on disk and a limit of 4 give '0123' with size 10.
    Result<RegularFilePrefix> file = read_regular_file_prefix((dir / "file").string(), 4);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->kind, FileKind::File);
    EXPECT_EQ(file->size, 10u);
    EXPECT_EQ(file->bytes, "0123");

    struct Case {
        const char* name;
        FileKind kind;
    };
    // A pipe without a writer: opening it for reading would wait for one.
    for (const Case& c : {Case{"link", FileKind::Link}, Case{"pipe", FileKind::Other}}) {
        // A link and a pipe are not read: each gives an ok result that reports its kind and holds
        // no bytes.
        Result<RegularFilePrefix> read = read_regular_file_prefix((dir / c.name).string(), 4);
        ASSERT_TRUE(read) << c.name << ": " << read.error();
        EXPECT_EQ(read->kind, c.kind) << c.name;
        EXPECT_TRUE(read->bytes.empty()) << c.name;
    }

    // A folder gives an error made of the system message followed by the ' (os error N)' suffix; a
    // missing path is an error too.
    Result<RegularFilePrefix> folder = read_regular_file_prefix(dir.str(), 4);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
    EXPECT_FALSE(read_regular_file_prefix((dir / "missing").string(), 4));
}

}  // namespace
}  // namespace tovik::platform
