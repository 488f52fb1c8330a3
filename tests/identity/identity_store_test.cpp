/*
 * Exercises loading, migrating, editing and writing the identity store against real files under a
 * ScopedHome. Loading reads identities-v3.json if present, otherwise migrates identities-v2.json,
 * otherwise identities.json, writing the v3 file once and leaving the older file as it was;
 * damaged files are refused and never overwritten. Each edit checks its profile, rereads the file
 * under a lock file so that another instance's saves are kept or a conflicting edit is refused,
 * then writes through the process's temporary name and replaces the file. The IdentityStoreFiles
 * fixture fixes the three paths and detects leftover temporary files.
 */
#include "identity/identity_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/scoped_home.hpp"
#include "identity/identity_checks.hpp"
#include "platform/environment.hpp"
#include "platform/file_lock.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// The exact text encode_store_file gives for a version 3 store with no profiles and no active id.
const char kEmptyStoreText[] = "{\n  \"version\": 3,\n  \"active_id\": null,\n  \"profiles\": []\n}";

IdentityProfile profile(std::string id, std::string label) {
    IdentityProfile p;
    p.id = std::move(id);
    p.label = std::move(label);
    p.name = "张三";
    p.email = "zhang@example.com";
    return p;
}

// Encodes as version 3 and records a failure if the encoder refuses.
std::string encode(const std::vector<IdentityProfile>& profiles, std::optional<std::string> active) {
    Result<std::string> text = encode_store_file(StoreFile{3, std::move(active), profiles});
    EXPECT_TRUE(text.ok());
    return text ? *text : std::string();
}

// Version 2 text, used to set up migrations and version mismatches; a refusal just gives an empty
// string.
std::string encode_v2(const std::vector<IdentityProfile>& profiles, std::optional<std::string> active) {
    Result<std::string> text = encode_store_file(StoreFile{2, std::move(active), profiles});
    return text ? *text : std::string();
}

// On failure the error text is recorded and a default store returned, so the test goes on and
// fails on its checks.
IdentityStore loaded(const IdentityResult<IdentityStore>& result) {
    if (!result) {
        ADD_FAILURE() << result.error().text();
        return {};
    }
    return *result;
}

// The reverse of loaded: a load that was expected to fail but succeeded is recorded, and an empty
// error returned.
StoreError failed(const IdentityResult<IdentityStore>& result) {
    if (result.ok()) {
        ADD_FAILURE() << "the load succeeded";
        return {};
    }
    return result.error();
}

// No error maps to "ok", so every outcome can be compared as one string.
std::string text_of(const std::optional<StoreError>& error) { return error ? error->text() : "ok"; }

class IdentityStoreFiles : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so home has to come before dir, which is
    // derived from it.
    test::ScopedHome home;
    fs::path dir = home.data_dir();
    fs::path v3 = dir / "identities-v3.json";
    fs::path v2 = dir / "identities-v2.json";
    fs::path v1 = dir / "identities.json";

    // Temporary files of this process left in the data folder.
    bool temp_left() const {
        if (!fs::exists(dir)) return false;
        for (const auto& item : fs::directory_iterator(dir)) {
            // Any name containing ".tmp." counts, whichever process id it carries.
            if (item.path().filename().string().find(".tmp.") != std::string::npos) return true;
        }
        return false;
    }
};

// With APPDATA set to an absolute folder, the file moves to its "tovik" subfolder.
TEST_F(IdentityStoreFiles, PathFollowsTheDataFolderVariables) {
    EXPECT_EQ(identity_store_path().value(), v3.string());

    test::TempDir appdata;
    test::put_env("APPDATA", appdata.str());
    EXPECT_EQ(identity_store_path().value(), (appdata.path() / "tovik" / "identities-v3.json").string());

    // An empty or relative APPDATA would put the file wherever the process
    // runs (a repository, for the credential helper): it counts as unset.
    test::put_env("APPDATA", "");
    EXPECT_EQ(identity_store_path().value(), v3.string());
    test::put_env("APPDATA", "relative");
    EXPECT_EQ(identity_store_path().value(), v3.string());

    // With neither APPDATA nor HOME set, no path can be found, even though USERPROFILE is set; the
    // load then fails as Unsupported.
    test::put_env("APPDATA", std::nullopt);
    test::put_env("USERPROFILE", home.path().string());  // never consulted for this file
    test::put_env("HOME", std::nullopt);
    EXPECT_FALSE(identity_store_path().ok());
    const StoreError e = failed(load_identity_store());
    EXPECT_EQ(e.kind, StoreError::Kind::Unsupported);
    EXPECT_EQ(e.text(), "当前平台不支持：无法定位用户配置目录");
}

// Loading with no files only builds the empty store in memory; even the data folder is not
// created.
TEST_F(IdentityStoreFiles, NoFilesGiveAnEmptyWritableStoreAndWriteNothing) {
    const IdentityStore store = loaded(load_identity_store());
    EXPECT_EQ(store.path, v3.string());
    EXPECT_TRUE(store.profiles.empty());
    EXPECT_FALSE(store.active_id.has_value());
    EXPECT_TRUE(store.writable);
    EXPECT_FALSE(fs::exists(dir));
}

// The active id "gone" names no profile, so it is dropped in memory; the file keeps it until the
// next write puts null there.
TEST_F(IdentityStoreFiles, ReadsTheStoreAndDropsAStaleActiveIdUntilTheNextWrite) {
    const std::string text = encode({profile("a", "A"), profile("b", "B")}, "gone");
    test::write_file(v3, text);
    IdentityStore store = loaded(load_identity_store());
    ASSERT_EQ(store.profiles.size(), 2u);
    EXPECT_EQ(store.profiles[1].id, "b");
    EXPECT_FALSE(store.active_id.has_value());
    EXPECT_EQ(active_profile(store), nullptr);
    EXPECT_EQ(test::read_file(v3), text);  // nothing written back

    ASSERT_FALSE(upsert_identity(store, profile("c", "C")));
    EXPECT_EQ(test::read_file(v3), encode({profile("a", "A"), profile("b", "B"), profile("c", "C")}, std::nullopt));

    test::write_file(v3, encode({profile("a", "A"), profile("b", "B")}, "b"));
    store = loaded(load_identity_store());
    ASSERT_NE(active_profile(store), nullptr);
    EXPECT_EQ(active_profile(store)->label, "B");
}

// A damaged v3 file never falls back to the v2 file beside it; every case is Corrupt, reports its
// reason inside the fixed message, and leaves both files as they were.
TEST_F(IdentityStoreFiles, DamagedStoreIsCorruptAndNothingIsMigrated) {
    const std::string v2_text = encode_v2({profile("a", "A")}, "a");
    test::write_file(v2, v2_text);
    struct Case {
        std::string text;
        std::string reason;
    };
    IdentityProfile bad_label = profile("a", "A");
    // A trailing line feed is a control character, so the label fails the checks on load.
    bad_label.label = "A\n";
    IdentityProfile bad_entry = profile("b", "B");
    // An authUrl without an authUsername is half a pair and is refused with the username message.
    bad_entry.auth_url = "https://host/x";
    const Case cases[] = {
        {"{\"version\": 3} x", "trailing characters at line 1 column 16"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF" + encode({}, std::nullopt), "expected value at line 1 column 1"},
        {encode_v2({}, std::nullopt), "不支持的数据版本 2"},
        {"{\"version\": 7}", "不支持的数据版本 7"},
        {encode({bad_label}, std::nullopt), "身份配置无效：身份名称不能为空且不能包含控制字符"},
        {encode({profile("a", "A"), bad_entry}, std::nullopt), "身份配置无效：用户名不能为空且不能包含控制字符"},
        {encode({profile("a", "A"), profile("b", "B"), profile("a", "C")}, std::nullopt), "重复的身份 ID a"},
        // The first failing profile decides, whether by a check or a repeated id.
        {encode({profile("a", "A"), profile("a", "B"), bad_label}, std::nullopt), "重复的身份 ID a"},
    };
    for (const Case& c : cases) {
        test::write_file(v3, c.text);
        const StoreError e = failed(load_identity_store());
        EXPECT_EQ(e.kind, StoreError::Kind::Corrupt) << c.reason;
        EXPECT_EQ(e.text(), "身份文件 " + v3.string() + " 已损坏：" + c.reason + "（原文件未覆盖）");
        EXPECT_EQ(test::read_file(v3), c.text);
        EXPECT_EQ(test::read_file(v2), v2_text);
    }
}

// Invalid UTF-8 and a folder at the store path count as Io, not Corrupt, and the error carries the
// path and a detail from the system.
TEST_F(IdentityStoreFiles, UnreadableStoreIsAnIoError) {
    test::write_file(v3, "{\"version\": 3, \"active_id\": \"\xff\"}");
    StoreError e = failed(load_identity_store());
    EXPECT_EQ(e.kind, StoreError::Kind::Io);
    EXPECT_EQ(e.text(), "无法读写身份文件 " + v3.string() + ": stream did not contain valid UTF-8");

    fs::remove(v3);
    fs::create_directories(v3 / "inside");  // something that cannot be read as a file
    e = failed(load_identity_store());
    EXPECT_EQ(e.kind, StoreError::Kind::Io);
    EXPECT_EQ(e.path, v3.string());
    EXPECT_NE(e.detail.find("(os error "), std::string::npos) << e.detail;
}

TEST_F(IdentityStoreFiles, MigratesAVersion2StoreOnceAndLeavesItUntouched) {
    IdentityProfile pair = profile("a", "A");
    pair.auth_entries = {{"https://h/x", "u", false}};
    pair.auth_url = "https://h/old";
    pair.auth_username = "u";
    IdentityProfile covered = profile("b", "B");
    covered.auth_entries = {{"https://h/old.git", "u", false}};
    covered.auth_url = "https://H/old/";
    covered.auth_username = "u";
    covered.pending_token_deletes = {{"https://h/p", "u", true}};
    const std::string v2_text = encode_v2({pair, covered, profile("c", "C")}, "b");
    test::write_file(v2, v2_text);
    test::write_file(v1, "not even JSON");  // never looked at while identities-v2.json exists

    const IdentityStore store = loaded(load_identity_store());
    IdentityProfile pair_after = pair;
    pair_after.auth_entries.push_back({"https://h/old", "u", true});
    pair_after.auth_url.clear();
    pair_after.auth_username.clear();
    IdentityProfile covered_after = covered;
    covered_after.auth_url.clear();
    covered_after.auth_username.clear();
    const std::vector<IdentityProfile> expected = {pair_after, covered_after, profile("c", "C")};
    EXPECT_EQ(store.path, v3.string());
    EXPECT_EQ(store.profiles, expected);
    EXPECT_EQ(store.active_id, std::optional<std::string>("b"));
    EXPECT_TRUE(store.writable);
    // The v3 file holds the migrated profiles and the same active id, written as version 3, while
    // the v2 file is left as it was and no temporary file remains.
    EXPECT_EQ(test::read_file(v3), encode(expected, "b"));
    EXPECT_EQ(test::read_file(v2), v2_text);
    EXPECT_FALSE(temp_left());

    // From now on only identities-v3.json is read.
    test::write_file(v2, "garbage");
    EXPECT_EQ(loaded(load_identity_store()).profiles, expected);
}

// A v2 file is refused on its own path: text claiming version 3, a half pair, or a positional
// profile too short. No v3 file appears.
TEST_F(IdentityStoreFiles, RefusedVersion2StoreIsReportedOnItsOwnPathAndNothingIsWritten) {
    struct Case {
        std::string text;
        std::string reason;
    };
    IdentityProfile half = profile("a", "A");
    half.auth_url = "https://h/x";
    const Case cases[] = {
        {encode({profile("a", "A")}, std::nullopt), "不支持的数据版本 3"},
        {encode_v2({half}, std::nullopt), "身份配置无效：用户名不能为空且不能包含控制字符"},
        {"[2, null, [[\"a\"]]]", "invalid length 1, expected struct IdentityProfile with 8 elements at line 1 column 16"},
    };
    for (const Case& c : cases) {
        test::write_file(v2, c.text);
        const StoreError e = failed(load_identity_store());
        EXPECT_EQ(e.text(), "身份文件 " + v2.string() + " 已损坏：" + c.reason + "（原文件未覆盖）");
        EXPECT_FALSE(fs::exists(v3));
        EXPECT_FALSE(temp_left());
        EXPECT_EQ(test::read_file(v2), c.text);
    }
}

// Two records differ only in spaces around the label and trim to the same label, yet keep distinct
// ids made from their untrimmed texts and indexes. The first migrated profile becomes active.
TEST_F(IdentityStoreFiles, MigratesTheOldestFile) {
    const std::string v1_text =
        "[{\"label\": \" 工作 \", \"name\": \"张三\", \"email\": \"z@e.com\"},"
        " [\"工作 \", \"张三\", \"z@e.com\"], {\"label\": \"l\", \"name\": \"n\", \"email\": \"e\", \"x\": 1}]";
    test::write_file(v1, v1_text);
    const IdentityStore store = loaded(load_identity_store());
    ASSERT_EQ(store.profiles.size(), 3u);
    const std::string id0 = legacy_profile_id({" 工作 ", "张三", "z@e.com"}, 0);
    const std::string id1 = legacy_profile_id({"工作 ", "张三", "z@e.com"}, 1);
    EXPECT_NE(id0, id1);
    EXPECT_EQ(store.profiles[0].id, id0);
    EXPECT_EQ(store.profiles[1].id, id1);
    EXPECT_EQ(store.profiles[0].label, "工作");
    EXPECT_EQ(store.profiles[1].label, "工作");  // labels are not checked for repeats on load
    EXPECT_EQ(store.active_id, std::optional<std::string>(id0));
    EXPECT_EQ(test::read_file(v3), encode(store.profiles, id0));
    EXPECT_EQ(test::read_file(v1), v1_text);

    // Two records with the very same texts still get two ids.
    EXPECT_NE(legacy_profile_id({"a", "b", "c"}, 0), legacy_profile_id({"a", "b", "c"}, 1));
}

// Even an empty list writes the empty v3 file, and from then on identities.json is ignored.
TEST_F(IdentityStoreFiles, AnEmptyOldestFileStillProducesTheNewFile) {
    test::write_file(v1, "[]");
    const IdentityStore store = loaded(load_identity_store());
    EXPECT_TRUE(store.profiles.empty());
    EXPECT_FALSE(store.active_id.has_value());
    EXPECT_EQ(test::read_file(v3), kEmptyStoreText);

    test::write_file(v1, "[{\"label\": \"x\", \"name\": \"n\", \"email\": \"e\"}]");
    EXPECT_TRUE(loaded(load_identity_store()).profiles.empty());  // identities.json is not read again
}

// A label of only spaces trims to empty and fails the check, a top-level object is refused because
// the legacy file is a list, and invalid UTF-8 is an I/O error. No v3 file is written in any case.
TEST_F(IdentityStoreFiles, RefusedOldestFileWritesNothing) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"[{\"label\": \"  \", \"name\": \"n\", \"email\": \"e\"}]",
         "身份文件 " + v1.string() + " 已损坏：身份配置无效：身份名称不能为空且不能包含控制字符（原文件未覆盖）"},
        {"[{\"label\": \"l\", \"name\": \"n\"}]",
         "身份文件 " + v1.string() + " 已损坏：missing field `email` at line 1 column 28（原文件未覆盖）"},
        {"{\"version\": 3}", "身份文件 " + v1.string() + " 已损坏：invalid type: map, expected a sequence at line 1 column 0（原文件未覆盖）"},
        {"[\"\xfe\"]", "无法读写身份文件 " + v1.string() + ": stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        test::write_file(v1, c.text);
        EXPECT_EQ(failed(load_identity_store()).text(), c.message);
        EXPECT_FALSE(fs::exists(v3));
        EXPECT_EQ(test::read_file(v1), c.text);
    }
}

// A folder at the temporary name makes the migration's write fail; that failure, naming the
// temporary path, is the load's result, and no v3 file remains. Once the folder is gone, the next
// load migrates again.
TEST_F(IdentityStoreFiles, FailedMigrationWriteIsTheResult) {
    test::write_file(v1, "[[\"l\", \"n\", \"e\"]]");
    const fs::path temp = identity_store_temp_path(v3.string());
    fs::create_directories(temp / "blocked");
    const StoreError e = failed(load_identity_store());
    EXPECT_EQ(e.kind, StoreError::Kind::Io);
    EXPECT_EQ(e.path, temp.string());
    EXPECT_FALSE(fs::exists(v3));

    fs::remove_all(temp);
    EXPECT_EQ(loaded(load_identity_store()).profiles.size(), 1u);  // the next load migrates
    EXPECT_TRUE(fs::exists(v3));
}

// Entry usernames and the old pair's username are trimmed, including Unicode spaces, both in
// memory and in the file.
TEST_F(IdentityStoreFiles, LoginNamesAreSavedTrimmed) {
    IdentityStore store = loaded(load_identity_store());
    IdentityProfile p = profile("a", "A");
    p.auth_entries = {{"https://example.com", " alice\u3000", false}, {"https://repo.example/x", "bob", true}};
    p.auth_url = "https://old.example";
    p.auth_username = " carol\u00a0";
    ASSERT_FALSE(upsert_identity(store, p));
    IdentityProfile expected = p;
    expected.auth_entries[0].username = "alice";
    expected.auth_username = "carol";
    ASSERT_EQ(store.profiles.size(), 1u);
    EXPECT_EQ(store.profiles[0], expected);
    EXPECT_EQ(test::read_file(v3), encode({expected}, std::nullopt));

    // Still checked as typed: a line feed at the end is a control character.
    p.auth_entries[0].username = "alice\n";
    EXPECT_EQ(text_of(upsert_identity(store, p)), "身份配置无效：用户名不能为空且不能包含控制字符");
}

// After each failing write the in-memory store is unchanged, so no profile is shown that was not
// saved.
TEST_F(IdentityStoreFiles, WriteFailuresNameTheirPlaceAndChangeNothing) {
    IdentityStore store = loaded(load_identity_store());

    // The folder cannot be made: a file stands where it should be.
    test::write_file(home.path() / ".config", "file");
    std::optional<StoreError> e = upsert_identity(store, profile("a", "A"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, StoreError::Kind::Io);
    EXPECT_EQ(e->path, dir.string());
    EXPECT_TRUE(store.profiles.empty());
    fs::remove(home.path() / ".config");

    // The replace fails: a folder stands where the file should be.
    fs::create_directories(v3 / "inside");
    e = upsert_identity(store, profile("a", "A"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, StoreError::Kind::Io);
    EXPECT_EQ(e->path, v3.string());
    EXPECT_TRUE(store.profiles.empty());
    EXPECT_FALSE(temp_left());
    fs::remove_all(v3);

    // The temporary file cannot be made.
    const fs::path temp = identity_store_temp_path(v3.string());
    fs::create_directories(temp / "inside");
    e = upsert_identity(store, profile("a", "A"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->path, temp.string());
    EXPECT_EQ(e->text().rfind("无法读写身份文件 " + temp.string() + ": ", 0), 0u) << e->text();
    EXPECT_FALSE(fs::exists(v3));
    fs::remove_all(temp);

    // A leftover temporary file of an earlier process with the same id is replaced.
    test::write_file(temp, "left over from a crash, much longer than the new text would be");
    ASSERT_FALSE(upsert_identity(store, profile("a", "A")));
    EXPECT_EQ(test::read_file(v3), encode({profile("a", "A")}, std::nullopt));
    EXPECT_FALSE(temp_left());
}

// The trailing 0xff byte is not valid UTF-8; the encoder refuses it as Invalid before any file is
// touched.
TEST_F(IdentityStoreFiles, AnEncoderRefusalIsInvalidAndWritesNothing) {
    test::write_file(v3, encode({profile("a", "A")}, "a"));
    IdentityStore store = loaded(load_identity_store());
    const std::string before = test::read_file(v3);
    IdentityProfile broken = profile("b", "B\xff");  // passes the checks, but is no UTF-8
    const std::optional<StoreError> e = upsert_identity(store, broken);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, StoreError::Kind::Invalid);
    EXPECT_NE(e->detail.find("UTF-8"), std::string::npos) << e->detail;
    EXPECT_EQ(store.profiles.size(), 1u);
    EXPECT_EQ(test::read_file(v3), before);
    EXPECT_FALSE(temp_left());
}

TEST_F(IdentityStoreFiles, ReadOnlyStoreIsNeverWritten) {
    test::write_file(v3, encode({profile("a", "A")}, "a"));
    IdentityStore store = loaded(load_identity_store());
    // Marks the loaded store read-only, as it is after a failed start.
    store.writable = false;
    const std::string before = test::read_file(v3);
    const std::string read_only = "身份配置无效：身份配置处于只读保护状态，请先修复或备份损坏的身份文件后重启；原文件未覆盖";

    EXPECT_EQ(text_of(write_identity_store(store)), read_only);
    EXPECT_EQ(text_of(set_active_identity(store, "a")), read_only);
    EXPECT_EQ(text_of(upsert_identity(store, profile("b", "B"))), read_only);
    IdentityResult<IdentityProfile> removed = delete_identity(store, "a");
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().text(), read_only);
    EXPECT_EQ(store.profiles.size(), 1u);
    EXPECT_EQ(test::read_file(v3), before);
    EXPECT_FALSE(temp_left());

    // The empty store kept after a failed start: unknown ids first, then the check, then read-only.
    IdentityStore empty{v3.string(), {}, std::nullopt, false};
    EXPECT_EQ(text_of(set_active_identity(empty, "a")), "身份配置无效：要启用的身份不存在");
    EXPECT_EQ(delete_identity(empty, "a").error().text(), "身份配置无效：要删除的身份不存在");
    // The space in "bad id" fails the id format check before the read-only state is considered.
    EXPECT_EQ(text_of(upsert_identity(empty, profile("bad id", "B"))), "身份配置无效：身份 ID 格式无效");
    EXPECT_EQ(text_of(upsert_identity(empty, profile("b", "B"))), read_only);
    EXPECT_EQ(test::read_file(v3), before);
}

// set_active_identity matches ids only, so the label "B" is unknown and nothing changes.
TEST_F(IdentityStoreFiles, SetActiveIdentity) {
    IdentityStore store = loaded(load_identity_store());
    ASSERT_FALSE(upsert_identity(store, profile("a", "A")));
    ASSERT_FALSE(upsert_identity(store, profile("b", "B")));

    EXPECT_EQ(text_of(set_active_identity(store, "B")), "身份配置无效：要启用的身份不存在");
    EXPECT_FALSE(store.active_id.has_value());

    ASSERT_FALSE(set_active_identity(store, "b"));
    EXPECT_EQ(store.active_id, std::optional<std::string>("b"));
    EXPECT_EQ(test::read_file(v3), encode(store.profiles, "b"));

    // Enabling the active identity again still writes the file.
    test::write_file(v3, encode(store.profiles, std::nullopt));
    ASSERT_FALSE(set_active_identity(store, "b"));
    EXPECT_EQ(test::read_file(v3), encode(store.profiles, "b"));

    // A file damaged meanwhile is never overwritten by an edit.
    test::write_file(v3, "changed elsewhere");
    const std::optional<StoreError> e = set_active_identity(store, "a");
    ASSERT_TRUE(e);
    // The reread before the write finds the damaged file and refuses as Corrupt; the in-memory
    // active id stays "b".
    EXPECT_EQ(e->kind, StoreError::Kind::Corrupt);
    EXPECT_EQ(test::read_file(v3), "changed elsewhere");
    EXPECT_EQ(store.active_id, std::optional<std::string>("b"));
}

// The taken-label check tells letter case apart, so "Work" and "work" may both exist. A replaced
// profile keeps its position and the active id stays.
TEST_F(IdentityStoreFiles, UpsertKeepsPlacesAndRefusesTakenLabels) {
    IdentityStore store = loaded(load_identity_store());
    ASSERT_FALSE(upsert_identity(store, profile("a", "Work")));
    ASSERT_FALSE(upsert_identity(store, profile("b", "work")));  // labels differ in letter case only
    ASSERT_FALSE(set_active_identity(store, "a"));

    IdentityProfile renamed = profile("a", "Office");
    renamed.auth_entries = {{"https://h/x", "u", false}};
    ASSERT_FALSE(upsert_identity(store, renamed));
    ASSERT_EQ(store.profiles.size(), 2u);
    EXPECT_EQ(store.profiles[0], renamed);  // replaced in its place
    EXPECT_EQ(store.active_id, std::optional<std::string>("a"));
    ASSERT_FALSE(upsert_identity(store, renamed));  // its own label is no conflict

    const std::string before = test::read_file(v3);
    EXPECT_EQ(text_of(upsert_identity(store, profile("c", "Office"))), "身份配置无效：身份名称已存在，请修改名称");
    EXPECT_EQ(text_of(upsert_identity(store, profile("b", "Office"))), "身份配置无效：身份名称已存在，请修改名称");
    IdentityProfile twice = profile("c", "C");
    twice.auth_entries = {{"https://h/x", "u", false}, {"https://h/x.git", "v", false}};
    // The URLs are equivalent through the .git suffix, so the profile is refused even though its
    // usernames differ.
    EXPECT_EQ(text_of(upsert_identity(store, twice)), "身份配置无效：同一身份不能重复配置等价的 HTTPS 认证地址");
    EXPECT_EQ(store.profiles.size(), 2u);
    EXPECT_EQ(test::read_file(v3), before);

    // A new id is appended at the end of the list.
    ASSERT_FALSE(upsert_identity(store, profile("c", "C")));
    EXPECT_EQ(store.profiles.back().id, "c");
    EXPECT_EQ(test::read_file(v3), encode(store.profiles, "a"));
    EXPECT_EQ(loaded(load_identity_store()).profiles, store.profiles);
}

// Deleting the active identity clears the active id; deleting any other identity leaves it.
TEST_F(IdentityStoreFiles, DeleteLeavesNoIdentityEnabled) {
    IdentityStore store = loaded(load_identity_store());
    for (const char* id : {"a", "b", "c"}) ASSERT_FALSE(upsert_identity(store, profile(id, std::string("L") + id)));
    ASSERT_FALSE(set_active_identity(store, "b"));

    IdentityResult<IdentityProfile> unknown = delete_identity(store, "x");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().text(), "身份配置无效：要删除的身份不存在");

    IdentityResult<IdentityProfile> removed = delete_identity(store, "b");
    ASSERT_TRUE(removed.ok());
    // delete_identity returns the removed profile as it was stored.
    EXPECT_EQ(*removed, profile("b", "Lb"));
    ASSERT_EQ(store.profiles.size(), 2u);
    EXPECT_EQ(store.profiles[0].id, "a");
    EXPECT_EQ(store.profiles[1].id, "c");
    EXPECT_FALSE(store.active_id.has_value());
    EXPECT_EQ(test::read_file(v3), encode(store.profiles, std::nullopt));

    ASSERT_FALSE(set_active_identity(store, "a"));
    ASSERT_TRUE(delete_identity(store, "c").ok());
    EXPECT_EQ(store.active_id, std::optional<std::string>("a"));  // another identity's removal keeps it
}

TEST_F(IdentityStoreFiles, WritesOfOneProcessDoNotOverlap) {
    // The temporary name carries only the process id: two threads writing at
    // once must still each succeed and leave one whole file.
    IdentityStore first{v3.string(), {profile("a", "A")}, std::nullopt, true};
    IdentityStore second{v3.string(), {profile("b", "B"), profile("c", "C")}, "c", true};
    std::vector<std::string> failures[2];
    auto writer = [](const IdentityStore& store, std::vector<std::string>& out) {
        for (int i = 0; i < 20; ++i) {
            if (std::optional<StoreError> e = write_identity_store(store)) out.push_back(e->text());
        }
    };
    std::thread one(writer, std::cref(first), std::ref(failures[0]));
    std::thread two(writer, std::cref(second), std::ref(failures[1]));
    one.join();
    two.join();
    EXPECT_TRUE(failures[0].empty()) << failures[0].front();
    EXPECT_TRUE(failures[1].empty()) << failures[1].front();
    const std::string text = test::read_file(v3);
    // The file holds one writer's whole text, never a mix of the two.
    EXPECT_TRUE(text == encode(first.profiles, std::nullopt) || text == encode(second.profiles, "c")) << text;
    EXPECT_FALSE(temp_left());
}

// ---- Two instances over one data folder ------------------------------------
// Two stores loaded from one file stand for two windows of the program.

std::string changed_elsewhere_text(const std::string& label) {
    // The refusal given when an edit would undo another window's change to the identity with this
    // label.
    return fmt::format("身份“{}”已在其他窗口中修改或删除，本次更改未保存；已重新读取身份列表，请核对后重试。", label);
}

// Wraps delete_identity so it has the same shape as the other edits.
std::optional<StoreError> deletion(IdentityStore& store, const std::string& id) {
    IdentityResult<IdentityProfile> removed = delete_identity(store, id);
    return removed ? std::nullopt : std::optional<StoreError>(removed.error());
}

// Adds an entry for the login name "ann", making a change another window can conflict with.
IdentityProfile with_entry(IdentityProfile p, const std::string& url) {
    p.auth_entries.push_back({url, "ann", false});
    return p;
}

// In the file, the second window's edit keeps the first window's new profile and its active id
// "a", while the second window's own active id stays "x".
TEST_F(IdentityStoreFiles, AnEditKeepsWhatAnotherInstanceSavedMeanwhile) {
    test::write_file(v3, encode({profile("x", "X")}, "x"));
    IdentityStore first = loaded(load_identity_store());
    IdentityStore second = loaded(load_identity_store());

    ASSERT_FALSE(upsert_identity(first, profile("a", "A")));
    ASSERT_FALSE(set_active_identity(first, "a"));
    // The second window adds its own: the first one's identity stays, and so
    // does its choice for the next start; the second keeps its own enabled one.
    ASSERT_FALSE(upsert_identity(second, profile("b", "B")));
    const std::vector<IdentityProfile> all = {profile("x", "X"), profile("a", "A"), profile("b", "B")};
    EXPECT_EQ(test::read_file(v3), encode(all, "a"));
    EXPECT_EQ(second.profiles, all);
    EXPECT_EQ(second.active_id, std::optional<std::string>("x"));

    // The first window, which never saw "b", removes "x" and changes "a".
    ASSERT_TRUE(delete_identity(first, "x").ok());
    ASSERT_FALSE(upsert_identity(first, with_entry(profile("a", "A"), "https://h.example/a")));
    const std::vector<IdentityProfile> now = {with_entry(profile("a", "A"), "https://h.example/a"), profile("b", "B")};
    EXPECT_EQ(test::read_file(v3), encode(now, "a"));
    EXPECT_EQ(first.profiles, now);

    // The second window's enabled identity is gone with the next edit there.
    ASSERT_FALSE(upsert_identity(second, profile("c", "C")));
    EXPECT_EQ(test::read_file(v3), encode({now[0], now[1], profile("c", "C")}, "a"));
    // "x" is no longer in the file, so the second window drops its active id on this edit.
    EXPECT_FALSE(second.active_id.has_value());
    ASSERT_FALSE(set_active_identity(second, "b"));
    EXPECT_EQ(test::read_file(v3), encode({now[0], now[1], profile("c", "C")}, "b"));
    EXPECT_EQ(loaded(load_identity_store()).profiles, second.profiles);
}

// In each case the first window saves an edit and the second, holding the older list, makes a
// conflicting one. The refusal leaves the file as saved, replaces the second window's list with
// the file's but keeps its active id "y", and running the edit again gives c.again.
TEST_F(IdentityStoreFiles, AnEditThatWouldUndoAnotherInstancesChangeIsRefusedAndShowsTheFile) {
    using Edit = std::function<std::optional<StoreError>(IdentityStore&)>;
    const Edit change_x = [](IdentityStore& s) {
        return upsert_identity(s, with_entry(profile("x", "X"), "https://h/1"));
    };
    const Edit other_change_x = [](IdentityStore& s) {
        return upsert_identity(s, with_entry(profile("x", "X2"), "https://h/2"));
    };
    const Edit delete_x = [](IdentityStore& s) { return deletion(s, "x"); };
    const Edit enable_x = [](IdentityStore& s) { return set_active_identity(s, "x"); };
    const Edit add_z = [](IdentityStore& s) { return upsert_identity(s, profile("z1", "Z")); };
    const Edit add_other_z = [](IdentityStore& s) { return upsert_identity(s, profile("z2", "Z")); };
    const Edit rename_y_to_z = [](IdentityStore& s) { return upsert_identity(s, profile("y", "Z")); };
    struct Case {
        const char* what;
        Edit first;
        Edit second;
        std::string refusal;
        std::string again;  // the second edit once the file's list is shown
    };
    const std::string taken = "身份配置无效：身份名称已存在，请修改名称";
    const Case cases[] = {
        {"both change x", change_x, other_change_x, changed_elsewhere_text("X"), "ok"},
        {"one changes x, the other deletes it", change_x, delete_x, changed_elsewhere_text("X"), "ok"},
        {"one deletes x, the other changes it", delete_x, other_change_x, changed_elsewhere_text("X"), "ok"},
        {"one deletes x, the other enables it", delete_x, enable_x, changed_elsewhere_text("X"),
         "身份配置无效：要启用的身份不存在"},
        {"both add the label Z", add_z, add_other_z, taken, taken},
        {"one adds the label Z, the other renames y to it", add_z, rename_y_to_z, taken, taken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(v3, encode({profile("x", "X"), profile("y", "Y")}, "y"));
        IdentityStore first = loaded(load_identity_store());
        IdentityStore second = loaded(load_identity_store());
        ASSERT_EQ(text_of(c.first(first)), "ok");
        const std::string saved = test::read_file(v3);

        const std::optional<StoreError> refused = c.second(second);
        EXPECT_EQ(text_of(refused), c.refusal);
        EXPECT_EQ(test::read_file(v3), saved);
        // The refused window shows the file's list, its enabled identity kept.
        EXPECT_EQ(second.profiles, first.profiles);
        EXPECT_EQ(second.active_id, std::optional<std::string>("y"));
        // Shown the file, the user can make the change now.
        EXPECT_EQ(text_of(c.second(second)), c.again);
    }
}

TEST_F(IdentityStoreFiles, AnEditWaitsForAnotherInstancesSaveWhileReadersNeverDo) {
    IdentityStore store = loaded(load_identity_store());
    ASSERT_FALSE(upsert_identity(store, profile("a", "A")));
    const std::string lock_path = store_lock_path(v3.string());
    const std::string before = test::read_file(v3);
    {
        // Another instance in the middle of its save holds the file.
        Result<std::optional<platform::FileLock>> other = platform::lock_file(lock_path, std::chrono::milliseconds(0));
        ASSERT_TRUE(other.ok() && other->has_value());
        // The edit does not wait for the held lock but fails with the store path and the
        // other-window message, changing neither the file nor the list.
        EXPECT_EQ(text_of(upsert_identity(store, profile("b", "B"))),
                  "无法读写身份文件 " + v3.string() + ": 另一个窗口正在保存此文件，请稍后重试");
        EXPECT_EQ(test::read_file(v3), before);
        EXPECT_EQ(store.profiles, std::vector<IdentityProfile>{profile("a", "A")});
        // The credential helper and the jobs only read the file: never held up.
        EXPECT_EQ(loaded(load_identity_store()).profiles, store.profiles);
    }
    ASSERT_FALSE(upsert_identity(store, profile("b", "B")));

    // A sequence of this window holds the file across its own edits.
    {
        // While this window holds the store lock, its own edits still succeed.
        IdentityResult<IdentityStoreLock> held = lock_identity_store(store);
        ASSERT_TRUE(held.ok()) << held.error().text();
        ASSERT_FALSE(upsert_identity(store, profile("c", "C")));
        ASSERT_TRUE(delete_identity(store, "c").ok());
        Result<std::optional<platform::FileLock>> other = platform::lock_file(lock_path, std::chrono::milliseconds(0));
        ASSERT_TRUE(other.ok());
        // Taking the lock elsewhere now gives no value rather than an error.
        EXPECT_FALSE(other->has_value());
    }
    // The held lock is given back when it leaves its scope.
    Result<std::optional<platform::FileLock>> after = platform::lock_file(lock_path, std::chrono::milliseconds(0));
    ASSERT_TRUE(after.ok());
    EXPECT_TRUE(after->has_value());
    EXPECT_FALSE(temp_left());
}

// Two processes saving identities at the same moment, each from the list it
// read before the other began: every identity of both is in the file.
TEST_F(IdentityStoreFiles, TwoProcessesSavingAtOnceKeepEveryIdentity) {
    constexpr int kEach = 12;
    const auto pause = std::chrono::milliseconds(3);
    // When this variable is set, this run is the child process started below, saving into the
    // store path passed to it.
    if (std::optional<std::string> path = platform::get_env("TOVIK_TEST_SECOND_WRITER_STORE")) {
        // The second process.
        IdentityStore store = loaded(load_identity_store_at(*path));
        for (int i = 0; i < kEach; ++i) {
            // Every edit starts from a list that misses the parent's profiles, which the file must
            // keep.
            ASSERT_EQ(text_of(upsert_identity(store, profile(fmt::format("child-{}", i), fmt::format("子{}", i)))),
                      "ok");
            std::this_thread::sleep_for(pause);
        }
        return;
    }

    IdentityStore store = loaded(load_identity_store());
    platform::SpawnRequest request;
    request.program = test::this_program();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The child runs only this one test of the same program.
    request.args = {fmt::format("--gtest_filter={}.{}", info->test_suite_name(), info->name())};
    request.working_dir = home.path().string();
    request.environment = platform::current_environment();
    platform::env_set(request.environment, "TOVIK_TEST_SECOND_WRITER_STORE", v3.string());
    // A sharded run hands its shard to the child too, which would then find
    // this one test in another shard and run nothing.
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"}) {
        platform::env_remove(request.environment, name);
    }
    Result<platform::ChildProcess> child = platform::ChildProcess::spawn(request);
    ASSERT_TRUE(child.ok()) << child.error();
    platform::PipeReader out = child->take_stdout();
    // The child's output, read on a thread of its own so that its pipe never fills.
    std::string output;
    std::thread reader([&] {
        char chunk[4096];
        long n;
        while ((n = out.read_some(chunk, sizeof chunk)) > 0) output.append(chunk, static_cast<size_t>(n));
    });

    // Once the other process has begun, this one saves from its older list.
    // Read as the program reads it: a reader must never keep the other
    // process from replacing the file (Windows refuses that while a file is
    // open without delete sharing).
    auto child_began = [&] {
        Result<std::optional<std::string>> text = platform::read_file_if_exists(v3.string());
        return text.ok() && text->has_value() && (*text)->find("child-0") != std::string::npos;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits at most 60 seconds for the child's first save to appear, then goes on either way.
    while (!child_began() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // This store was loaded before the child began, so each save must keep whatever the child
    // saved meanwhile.
    for (int i = 0; i < kEach; ++i) {
        EXPECT_EQ(text_of(upsert_identity(store, profile(fmt::format("parent-{}", i), fmt::format("父{}", i)))), "ok");
        std::this_thread::sleep_for(pause);
    }
    const platform::PollResult ended = child->wait();
    reader.join();
    EXPECT_EQ(ended.state, platform::PollState::Exited);
    EXPECT_EQ(ended.exit_code, 0u) << output;
    // The child's output must report one passed test, so a child that ran nothing cannot pass.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;

    const IdentityStore file = loaded(load_identity_store());
    // 12 profiles from each side, 24 in all, none lost to an overlapping save.
    ASSERT_EQ(file.profiles.size(), 2u * kEach);
    for (int i = 0; i < kEach; ++i) {
        for (const char* side : {"child", "parent"}) {
            const std::string id = fmt::format("{}-{}", side, i);
            EXPECT_TRUE(std::any_of(file.profiles.begin(), file.profiles.end(), [&](const IdentityProfile& p) {
                return p.id == id;
            })) << id;
        }
    }
    // The child may have saved after this process's last edit: taking in
    // what it saved shows the whole file.
    EXPECT_EQ(text_of(refresh_identity_store(store, "parent-0")), "ok");
    EXPECT_EQ(store.profiles, file.profiles);
    EXPECT_FALSE(temp_left());
}

}  // namespace
}  // namespace tovik
