// The records a folder deletion keeps while the folder sits in quarantine:
// their exact bytes, which of them the next start takes up, and putting a
// folder back or finishing its deletion from one.
#include "folder_delete/deletion_record.hpp"

#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = test::fs;

constexpr uint64_t kEnded = 4242;
constexpr uint64_t kRunning = 4243;
bool running(uint64_t id) { return id == kRunning; }

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(test::utf8_text(entry.path().filename()));
    return names;
}

TEST(DeletionRecord, ItsBytesAndItsStrictReading) {
    const DeletionRecord record{"/work/proj/", "/work/proj", "/work/.tovik-delete-7-0", true};
    Result<std::string> bytes = encode_deletion_record(record);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes,
              "{\n  \"requestedPath\": \"/work/proj/\",\n  \"originalPath\": \"/work/proj\",\n"
              "  \"quarantinePath\": \"/work/.tovik-delete-7-0\",\n  \"removalStarted\": true\n}");
    Result<DeletionRecord> read = parse_deletion_record(*bytes);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, record);
    EXPECT_EQ(parse_deletion_record(R"({"requestedPath": "a", "originalPath": "b", "quarantinePath": "c"})").error(),
              "missing field `removalStarted` at line 1 column 66");
    EXPECT_FALSE(parse_deletion_record(""));

    EXPECT_EQ(deletion_record_maker("folder-deletion-17-3.json"), 17u);
    for (const char* other : {"folder-deletion-17.json", "folder-deletion-017-3.json", "folder-deletion-17-3.json.tmp",
                              ".folder-deletion-17-3.tmp", "folder-deletion-17-x.json"}) {
        EXPECT_FALSE(deletion_record_maker(other)) << other;
    }
}

// A parent folder with quarantines beside original paths, and a record
// folder.
struct RecordFolder : testing::Test {
    TempDir dir{"tovik-records"};
    fs::path records = dir / "data";
    std::string parent;

    void SetUp() override {
        fs::create_directories(records);
        fs::create_directories(dir / "work");
        parent = test::utf8_text(dir / "work");
    }
    std::string at(const std::string& name) const { return platform::join_path(parent, name); }
    // A record of process `maker` for the folder `name`, moved to `quarantine`.
    DeletionRecord write(uint64_t maker, uint64_t n, const std::string& name, const std::string& quarantine,
                         bool started = false) {
        DeletionRecord record{at(name), at(name), at(quarantine), started};
        test::write_file(records / fmt::format("folder-deletion-{}-{}.json", maker, n),
                         encode_deletion_record(record).value());
        return record;
    }
};

TEST_F(RecordFolder, TheNextStartTakesUpOnlyRecordsOfEndedRunsWhoseQuarantineIsThere) {
    const DeletionRecord whole = write(kEnded, 0, "a", ".tovik-delete-4242-0");
    test::write_file(fs::path(whole.quarantine_path) / "f.txt", "a");
    const DeletionRecord taken = write(kEnded, 1, "b", ".tovik-delete-4242-1", true);
    fs::create_directories(taken.quarantine_path);
    fs::create_directories(taken.original_path);
    // A former process with this process's id.
    const DeletionRecord former = write(platform::current_process_id(), 9, "c",
                                        fmt::format(".tovik-delete-{}-9", platform::current_process_id()));
    fs::create_directories(former.quarantine_path);

    const std::set<std::string> kept = {
        "folder-deletion-4243-0.json",  // its run goes on
        "folder-deletion-4242-5.json",  // its quarantine is a file
        "folder-deletion-4242-6.json",  // not a record
        "folder-deletion-4242-7.json",  // its quarantine is not beside the folder
        "folder-deletion-4242-8.json",  // not a quarantine name
    };
    fs::create_directories(write(kRunning, 0, "d", ".tovik-delete-4243-0").quarantine_path);
    test::write_file(write(kEnded, 5, "e", ".tovik-delete-4242-5").quarantine_path, "x");
    test::write_file(records / "folder-deletion-4242-6.json", "{}");
    {
        DeletionRecord elsewhere{at("f"), at("f"), test::utf8_text(dir / ".tovik-delete-4242-7"), false};
        fs::create_directories(dir / ".tovik-delete-4242-7");
        test::write_file(records / "folder-deletion-4242-7.json", encode_deletion_record(elsewhere).value());
    }
    fs::create_directories(write(kEnded, 8, "g", "g-renamed").quarantine_path);
    // Put back or removed already: the record goes without a word.
    write(kEnded, 2, "h", ".tovik-delete-4242-2");

    // One this process wrote itself is its own business.
    const std::string own_quarantine = at(fmt::format(".tovik-delete-{}-77", platform::current_process_id()));
    Result<std::string> own =
        create_deletion_record(test::utf8_text(records), 77, DeletionRecord{at("i"), at("i"), own_quarantine, false});
    ASSERT_TRUE(own) << own.error();
    fs::create_directories(own_quarantine);

    const std::vector<InterruptedDeletion> found = find_interrupted_deletions(test::utf8_text(records), running);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].record, whole);
    EXPECT_FALSE(found[0].original_taken);
    EXPECT_EQ(found[1].record, taken);
    EXPECT_TRUE(found[1].original_taken);
    EXPECT_EQ(found[2].record, former);

    // Each one found now carries this process's id; the rest is as it was.
    std::set<std::string> expected = kept;
    expected.insert(test::utf8_text(fs::path(*own).filename()));
    for (const InterruptedDeletion& one : found) {
        const std::string name = test::utf8_text(fs::path(one.record_path).filename());
        EXPECT_EQ(deletion_record_maker(name), platform::current_process_id()) << name;
        EXPECT_EQ(parse_deletion_record(test::read_file(one.record_path)).value(), one.record);
        expected.insert(name);
    }
    EXPECT_EQ(names_in(records), expected);
    // A second look in this process finds them as its own.
    EXPECT_TRUE(find_interrupted_deletions(test::utf8_text(records), running).empty());
}

TEST_F(RecordFolder, PuttingBackNeverReplacesAndFinishingRemovesTheQuarantine) {
    const DeletionRecord record = write(kEnded, 0, "a", ".tovik-delete-4242-0");
    test::write_file(fs::path(record.quarantine_path) / "sub" / "f.txt", "a");
    fs::create_directories(record.original_path);
    std::vector<InterruptedDeletion> found = find_interrupted_deletions(test::utf8_text(records), running);
    ASSERT_EQ(found.size(), 1u);

    Result<InterruptedDeletionEnd> refused = put_back_interrupted_deletion(found[0]);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              fmt::format(
                  "原路径 {} 上已有文件或文件夹，无法放回；隔离目录保留在 {}。请先移走原路径上的内容，或选择完成删除。",
                  record.original_path, record.quarantine_path));
    EXPECT_TRUE(fs::exists(found[0].record_path));
    EXPECT_TRUE(fs::is_empty(record.original_path));

    fs::remove(record.original_path);
    Result<InterruptedDeletionEnd> back = put_back_interrupted_deletion(found[0]);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, InterruptedDeletionEnd::PutBack);
    EXPECT_EQ(test::read_file(fs::path(record.original_path) / "sub" / "f.txt"), "a");
    EXPECT_FALSE(fs::exists(found[0].record_path));
    // Asked again once it is gone: nothing is left to do.
    test::write_file(found[0].record_path, encode_deletion_record(record).value());
    EXPECT_EQ(finish_interrupted_deletion(found[0]).value(), InterruptedDeletionEnd::AlreadyGone);
    EXPECT_FALSE(fs::exists(found[0].record_path));

    // Finishing: the record says so before anything goes.
    fs::rename(record.original_path, record.quarantine_path);
    test::write_file(found[0].record_path, encode_deletion_record(record).value());
    Result<InterruptedDeletionEnd> gone = finish_interrupted_deletion(found[0]);
    ASSERT_TRUE(gone) << gone.error();
    EXPECT_EQ(*gone, InterruptedDeletionEnd::Deleted);
    EXPECT_FALSE(fs::exists(record.quarantine_path));
    EXPECT_FALSE(fs::exists(record.original_path));
    EXPECT_TRUE(names_in(records).empty());
}

// The current folder for one scope.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
    ~ScopedCurrentFolder() { fs::current_path(old_); }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    fs::path old_;
};

TEST_F(RecordFolder, ARecordThisProgramCouldNotHaveWrittenIsNeverActedOn) {
    // Relative paths are read from the current folder, where a quarantine
    // of that name lies.
    const ScopedCurrentFolder here(dir.path());
    struct Row {
        const char* what;
        DeletionRecord record;
        bool quarantine_there;
    };
    const std::string up = at("..") + "/work/";
    const std::vector<Row> rows = {
        {"relative paths", {"work/a", "work/a", "work/.tovik-delete-4242-20"}, true},
        {"a relative recent entry", {"a", at("b"), at(".tovik-delete-4242-21")}, true},
        {"paths that step up", {up + "c", up + "c", up + ".tovik-delete-4242-22"}, true},
        {"paths that step up, quarantine gone", {up + "d", up + "d", up + ".tovik-delete-4242-23"}, false},
        {"\".\" in the canonical paths", {at("./e"), at("./e"), at("./.tovik-delete-4242-24")}, true},
        {"a bare root as the recent entry", {"/", at("f"), at(".tovik-delete-4242-25")}, true},
        {"not beside the folder, gone", {at("g"), at("g"), test::utf8_text(dir / ".tovik-delete-4242-26")}, false},
        {"not a quarantine name", {at("h"), at("h"), at("tovik-delete-4242-27")}, true},
        {"a relative quarantine", {at("i"), at("i"), "work/.tovik-delete-4242-28"}, true},
    };
    std::vector<InterruptedDeletion> forged;
    for (size_t n = 0; n < rows.size(); ++n) {
        const fs::path file = records / fmt::format("folder-deletion-{}-{}.json", kEnded, 20 + n);
        test::write_file(file, encode_deletion_record(rows[n].record).value());
        if (rows[n].quarantine_there) test::write_file(fs::path(rows[n].record.quarantine_path) / "f.txt", "q");
        forged.push_back(InterruptedDeletion{test::utf8_text(file), rows[n].record, false, false});
    }
    const std::set<std::string> names = names_in(records);
    const auto untouched = [&](const std::string& when) {
        EXPECT_EQ(names_in(records), names) << when;
        for (size_t n = 0; n < rows.size(); ++n) {
            const DeletionRecord& record = rows[n].record;
            EXPECT_EQ(parse_deletion_record(test::read_file(forged[n].record_path)).value(), record)
                << rows[n].what << when;
            EXPECT_EQ(test::read_file(fs::path(record.quarantine_path) / "f.txt"), rows[n].quarantine_there ? "q" : "")
                << rows[n].what << when;
            EXPECT_FALSE(fs::exists(record.original_path)) << rows[n].what << when;
        }
    };

    EXPECT_TRUE(find_interrupted_deletions(test::utf8_text(records), running).empty());
    untouched(" after the search");
    for (const InterruptedDeletion& one : forged) {
        EXPECT_FALSE(put_back_interrupted_deletion(one)) << one.record.original_path;
        EXPECT_FALSE(finish_interrupted_deletion(one)) << one.record.original_path;
        EXPECT_FALSE(forget_interrupted_deletion(one)) << one.record.original_path;
    }
    untouched(" after putting back, finishing and forgetting");
}

TEST_F(RecordFolder, AQuarantineOutOfReachIsKeptUntilItsFolderIsThereWithoutIt) {
    // A folder that is away, and a file where the folder was.
    DeletionRecord away{at("drive/projects/a"), at("drive/projects/a"), at("drive/projects/.tovik-delete-4242-0"),
                        false};
    DeletionRecord blocked{at("file/b"), at("file/b"), at("file/.tovik-delete-4242-1"), true};
    test::write_file(records / "folder-deletion-4242-0.json", encode_deletion_record(away).value());
    test::write_file(records / "folder-deletion-4242-1.json", encode_deletion_record(blocked).value());
    test::write_file(at("file"), "not a folder");

    const std::vector<InterruptedDeletion> found = find_interrupted_deletions(test::utf8_text(records), running);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].record, away);
    EXPECT_EQ(found[1].record, blocked);
    for (const InterruptedDeletion& one : found) {
        EXPECT_TRUE(one.unreachable) << one.record.original_path;
        EXPECT_FALSE(one.original_taken) << one.record.original_path;
        EXPECT_TRUE(fs::exists(one.record_path)) << one.record.original_path;
        Result<InterruptedDeletionEnd> refused = finish_interrupted_deletion(one);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "隔离目录 " + one.record.quarantine_path +
                                       " 所在的位置现在无法访问，未删除；记录已保留，下次启动时会再次提示。");
        EXPECT_TRUE(fs::exists(one.record_path)) << one.record.original_path;
    }
    EXPECT_EQ(names_in(records).size(), 2u);

    // The folder is back without the quarantine: nothing is left to tell.
    fs::create_directories(at("drive/projects"));
    EXPECT_EQ(put_back_interrupted_deletion(found[0]).value(), InterruptedDeletionEnd::AlreadyGone);
    EXPECT_FALSE(fs::exists(found[0].record_path));
    EXPECT_FALSE(fs::exists(away.original_path));
    EXPECT_TRUE(fs::exists(found[1].record_path));
}

// A parent deleted for good looks to the start as a drive not mounted.
// Forgetting removes the record and nothing else: the quarantine is whole
// when its parent comes back. One whose place is back by then, with or
// without the quarantine, or whose record changed, is not forgotten.
TEST_F(RecordFolder, ForgettingOneOutOfReachRemovesOnlyItsRecord) {
    const auto quarantined = [&](uint64_t n, const std::string& folder) {
        DeletionRecord record = write(kEnded, n, folder + "/proj", fmt::format("{}/.tovik-delete-4242-{}", folder, n));
        test::write_file(fs::path(record.quarantine_path) / "sub" / "f.txt", "kept");
        return record;
    };
    const DeletionRecord gone_for_good = quarantined(0, "a");
    const DeletionRecord comes_back = quarantined(1, "b");
    quarantined(2, "c");
    const DeletionRecord rewritten = quarantined(3, "d");
    for (const char* folder : {"a", "b", "c", "d"}) fs::rename(at(folder), at(std::string(folder) + "-away"));

    const std::vector<InterruptedDeletion> found = find_interrupted_deletions(test::utf8_text(records), running);
    ASSERT_EQ(found.size(), 4u);
    for (const InterruptedDeletion& one : found) ASSERT_TRUE(one.unreachable) << one.record.original_path;
    ASSERT_EQ(found[0].record, gone_for_good);

    // Out of reach still: only the record goes.
    Result<InterruptedDeletionEnd> forgotten = forget_interrupted_deletion(found[0]);
    ASSERT_TRUE(forgotten) << forgotten.error();
    EXPECT_EQ(*forgotten, InterruptedDeletionEnd::Forgotten);
    EXPECT_FALSE(fs::exists(found[0].record_path));
    fs::rename(at("a-away"), at("a"));
    EXPECT_EQ(test::read_file(fs::path(gone_for_good.quarantine_path) / "sub" / "f.txt"), "kept");
    EXPECT_FALSE(fs::exists(gone_for_good.original_path));

    // Back between the dialog and the confirmation: it can be settled now.
    fs::rename(at("b-away"), at("b"));
    EXPECT_EQ(forget_interrupted_deletion(found[1]).value(), InterruptedDeletionEnd::Reachable);
    EXPECT_EQ(parse_deletion_record(test::read_file(found[1].record_path)).value(), comes_back);
    EXPECT_EQ(test::read_file(fs::path(comes_back.quarantine_path) / "sub" / "f.txt"), "kept");
    EXPECT_EQ(finish_interrupted_deletion(found[1]).value(), InterruptedDeletionEnd::Deleted);

    // Back without the quarantine: nothing is left to tell.
    fs::create_directories(at("c"));
    EXPECT_EQ(forget_interrupted_deletion(found[2]).value(), InterruptedDeletionEnd::AlreadyGone);
    EXPECT_FALSE(fs::exists(found[2].record_path));
    EXPECT_EQ(test::read_file(fs::path(at("c-away")) / ".tovik-delete-4242-2" / "sub" / "f.txt"), "kept");

    // A record that no longer says what was shown stays.
    DeletionRecord changed = rewritten;
    changed.removal_started = true;
    test::write_file(found[3].record_path, encode_deletion_record(changed).value());
    EXPECT_FALSE(forget_interrupted_deletion(found[3]));
    EXPECT_EQ(parse_deletion_record(test::read_file(found[3].record_path)).value(), changed);
    EXPECT_EQ(names_in(records), std::set<std::string>{test::utf8_text(fs::path(found[3].record_path).filename())});
}

TEST_F(RecordFolder, FinishingSaysWhenSomethingStandsAtTheOriginalPath) {
    for (const bool taken : {false, true}) {
        const DeletionRecord record = write(kEnded, 0, "a", ".tovik-delete-4242-0");
        test::write_file(fs::path(record.quarantine_path) / "f.txt", "old");
        const std::vector<InterruptedDeletion> found = find_interrupted_deletions(test::utf8_text(records), running);
        ASSERT_EQ(found.size(), 1u);
        // Made after the start found it: the look happens as the quarantine goes.
        if (taken) test::write_file(fs::path(record.original_path) / "new.txt", "new");
        EXPECT_EQ(finish_interrupted_deletion(found[0]).value(),
                  taken ? InterruptedDeletionEnd::QuarantineOnly : InterruptedDeletionEnd::Deleted);
        EXPECT_FALSE(fs::exists(record.quarantine_path));
        EXPECT_EQ(test::read_file(fs::path(record.original_path) / "new.txt"), taken ? "new" : "");
        EXPECT_TRUE(names_in(records).empty());
    }
}

}  // namespace
}  // namespace tovik
