// Leftover temporaries of killed processes, removed at start: only exact
// names of ours, of the kind we make, whose maker has ended.
#include "app/stale_temporaries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include <fmt/format.h>

#include "app/scoped_home.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"
#include "worktree/commit_job.hpp"
#include "worktree/hunk_patch.hpp"

namespace tovik {
namespace {

using test::TempDir;

// A process id that the tests treat as ended; every other one runs.
constexpr uint64_t kEnded = 4242;
bool running(uint64_t id) { return id != kEnded; }

std::set<std::string> names_in(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : test::fs::directory_iterator(dir.path())) {
        names.insert(test::utf8_text(entry.path().filename()));
    }
    return names;
}

// Puts the system's temporary folder on a folder of the test, so the
// program's own places never reach the real one, where other processes keep
// theirs.
class ScopedTempFolder {
public:
    ScopedTempFolder() {
        for (const char* name : kNames) {
            old_.push_back(platform::get_env(name));
            test::put_env(name, dir.str());
        }
    }
    ~ScopedTempFolder() {
        for (size_t i = 0; i < std::size(kNames); ++i) test::put_env(kNames[i], old_[i]);
    }
    TempDir dir{"tovik-tmpdir"};

private:
    static constexpr const char* kNames[] = {"TMPDIR", "TMP", "TEMP"};
    std::vector<std::optional<std::string>> old_;
};

TEST(StaleTemporaries, OnlyExactNamesOfEndedMakersOfTheRightKindGo) {
    TempDir dir;
    const std::string folder = dir.str();

    // Made by the program's own code, with the ended process's id.
    std::atomic<uint64_t> counter{5};
    Result<std::string> commit_dir = detail::create_temp_commit_dir_in(folder, kEnded, 1700000000123456789, counter);
    ASSERT_TRUE(commit_dir) << commit_dir.error();
    test::write_file(test::utf8_path(*commit_dir) / "index", "index");
    std::string patch_name;
    {
        Result<TempPatchFile> patch = detail::write_temp_patch_with(dir.path(), "diff", kEnded, 17, counter);
        ASSERT_TRUE(patch) << patch.error();
        patch_name = test::utf8_text(patch->path().filename());
    }
    test::write_file(dir / patch_name, "diff");  // the job was killed before it removed the patch
    test::write_file(dir / "tovik-head-4242-1-0" / "a.txt", "head version");

    const std::set<std::string> kept = {
        "tovik-commit-4243-1-0",    // its maker runs
        "tovik-commit-4242-1",      // a number short
        "tovik-commit-4242-1-0-9",  // a number too many
        "tovik-commit-04242-1-0",   // not how a number is written
        "tovik-commit-4242-1-0x",
        "tovik-hunk-4242-1-0.patch.orig",
        "tovik-hunk-4242-1-0",
        "tovik-commit-4242-2-0",      // a file where a folder is made
        "tovik-hunk-4242-2-0.patch",  // a folder where a file is made
        "tovik-commits-4242-1-0",
        "other-4242-1-0",
    };
    for (const char* name : {"tovik-commit-4243-1-0", "tovik-commit-4242-1", "tovik-commit-4242-1-0-9",
                             "tovik-commit-04242-1-0", "tovik-commit-4242-1-0x", "tovik-commits-4242-1-0"}) {
        ASSERT_TRUE(platform::create_new_directory(platform::join_path(folder, name)));
    }
    for (const char* name :
         {"tovik-hunk-4242-1-0.patch.orig", "tovik-hunk-4242-1-0", "tovik-commit-4242-2-0", "other-4242-1-0"}) {
        test::write_file(dir / name, "x");
    }
    ASSERT_TRUE(platform::create_new_directory(platform::join_path(folder, "tovik-hunk-4242-2-0.patch")));
    const std::string own = fmt::format("tovik-commit-{}-1-0", platform::current_process_id());
    ASSERT_TRUE(platform::create_new_directory(platform::join_path(folder, own)));

    const TemporaryPlace place{folder,
                               {{"tovik-commit-", '-', 2, "", platform::FileKind::Directory},
                                {"tovik-head-", '-', 2, "", platform::FileKind::Directory},
                                {"tovik-hunk-", '-', 2, ".patch", platform::FileKind::File}}};
    EXPECT_EQ(remove_stale_temporaries({place}, running), 3u);
    std::set<std::string> expected = kept;
    expected.insert(own);
    EXPECT_EQ(names_in(dir), expected);

    // This process's own stay even when every other maker has ended.
    EXPECT_EQ(remove_stale_temporaries({place}, [](uint64_t) { return false; }), 1u);
    expected.erase("tovik-commit-4243-1-0");
    EXPECT_EQ(names_in(dir), expected);
}

TEST(StaleTemporaries, TheProgramsPlacesCoverTheStoredFilesAndTheTemporaryFolder) {
    test::ScopedHome home;
    ScopedTempFolder temp;
    const test::fs::path data = home.data_dir();
    const std::set<std::string> stale = {".repositories.json.tmp.4242.0", ".repository-identities.json.tmp.4242.3",
                                         ".preferences.json.tmp.4242.12", "identities-v3.json.tmp.4242",
                                         ".folder-deletion-4242-3.tmp"};
    const std::set<std::string> data_kept = {"repositories.json",
                                             ".repositories.json.tmp.4242",  // the counter is missing
                                             ".repositories.json.tmp.4243.0", "identities-v3.json.tmp.4242.1",
                                             ".other.json.tmp.4242.0",
                                             // a deletion's record is settled with the user, never removed here
                                             "folder-deletion-4242-3.json"};
    for (const std::string& name : stale) test::write_file(data / name, "x");
    for (const std::string& name : data_kept) test::write_file(data / name, "x");
    test::write_file(temp.dir / "tovik-head-4242-1-2" / "f", "x");
    test::write_file(temp.dir / "tovik-hunk-4242-1-2.patch", "x");
    ASSERT_TRUE(platform::create_new_directory((temp.dir / "tovik-commit-4242-1-2").string()));
    test::write_file(temp.dir / "tovik-selective-push-4242-1-2" / "worktree" / "a.txt", "x");

    EXPECT_EQ(remove_stale_temporaries(own_temporary_places(), running), stale.size() + 4);
    std::set<std::string> left;
    for (const auto& entry : test::fs::directory_iterator(data)) left.insert(test::utf8_text(entry.path().filename()));
    EXPECT_EQ(left, data_kept);
    EXPECT_TRUE(names_in(temp.dir).empty());
}

}  // namespace
}  // namespace tovik
