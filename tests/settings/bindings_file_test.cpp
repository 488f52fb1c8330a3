// The bindings file as real files in a temporary HOME: its exact bytes, the
// versions it loads, and the read-only protection after a damaged load.

#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "app/scoped_home.hpp"
#include "platform/fs.hpp"
#include "settings/repo_bindings.hpp"
#include "support/canonical.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Absolute paths of this platform in the records and texts below.
#ifdef _WIN32
#define ROOT "C:"
#else
// On POSIX the prefix is empty, so ROOT "/srv/b" is just "/srv/b". On Windows it becomes
// "C:/srv/b", an absolute path there.
#define ROOT ""
#endif

// The file the program must use: repository-identities.json in the scoped home's data folder, as
// UTF-8 text.
std::string bindings_file(const test::ScopedHome& home) {
    return test::utf8_text(home.data_dir() / "repository-identities.json");
}

// Arguments follow Binding's field order: path, identity id, confirmed, public, then aliases.
Binding binding(std::string path, std::string id, bool confirmed, bool is_public, std::vector<std::string> aliases) {
    return Binding{std::move(path), std::move(id), confirmed, is_public, std::move(aliases)};
}

// With a temporary home in place, the path the program computes must equal the one this test
// builds from the same data folder.
TEST(BindingsFile, LiesUnderConfigOfHomeWithoutAppdata) {
    test::ScopedHome home;
    EXPECT_EQ(bindings_file_path(), bindings_file(home));
}

TEST(BindingsFile, SavesTheExactBytesAndLoadsThemBack) {
    test::ScopedHome home;
    BindingStoreLoad empty = load_binding_store();  // no file yet: empty and writable
    ASSERT_FALSE(empty.message.has_value());
    ASSERT_TRUE(empty.store.writable);
    EXPECT_TRUE(empty.store.bindings.empty());

    // Copying the loaded store keeps its path and writable flag, which save_bindings needs.
    BindingStore store = empty.store;
    store.bindings = {binding(ROOT "/srv/仓库", "id-1", true, false, {ROOT "/home/u/仓库", ROOT "/mnt/x"}),
                      binding(ROOT "/srv/b", "id-2", true, true, {})};
    ASSERT_FALSE(save_bindings(store).has_value());
    // The saved form puts version first and uses two-space indents. Each binding's keys come in
    // the order path, identityId, confirmed, public, aliases. Non-ASCII text is written unescaped,
    // and there is no newline at the end.
    const std::string expected =
        "{\n"
        "  \"version\": 2,\n"
        "  \"bindings\": [\n"
        "    {\n"
        "      \"path\": \"" ROOT "/srv/仓库\",\n"
        "      \"identityId\": \"id-1\",\n"
        "      \"confirmed\": true,\n"
        "      \"public\": false,\n"
        "      \"aliases\": [\n"
        "        \"" ROOT "/home/u/仓库\",\n"
        "        \"" ROOT "/mnt/x\"\n"
        "      ]\n"
        "    },\n"
        "    {\n"
        "      \"path\": \"" ROOT "/srv/b\",\n"
        "      \"identityId\": \"id-2\",\n"
        "      \"confirmed\": true,\n"
        "      \"public\": true,\n"
        "      \"aliases\": []\n"
        "    }\n"
        "  ]\n"
        "}";
    EXPECT_EQ(test::read_file(bindings_file(home)), expected);
    // No temporary file is left beside it.
    size_t entries = 0;
    // Saves go through a temporary file beside the target, so a count of exactly one entry shows
    // it was renamed into place or removed.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(home.data_dir())) ++entries;
    EXPECT_EQ(entries, 1u);

    BindingStoreLoad again = load_binding_store();
    EXPECT_FALSE(again.message.has_value());
    EXPECT_TRUE(again.store.writable);
    // Reloading gives bindings equal to the saved ones, field by field, including the order of the
    // aliases.
    EXPECT_EQ(again.store.bindings, store.bindings);
}

TEST(BindingsFile, VersionOneLoadsUnconfirmedAndIsRewrittenAsVersionTwo) {
    test::ScopedHome home;
    fs::create_directories(home.data_dir());
    // The version-1 file has keys out of order, unknown keys with nested values, leading spaces
    // and a trailing newline, and all of these are accepted.
    test::write_file(bindings_file(home),
                     "  {\"bindings\": [{\"extra\": [1, {}], \"identityId\": \"a\", \"path\": \"" ROOT "/r\", \"confirmed\": true}],"
                     " \"version\": 1, \"other\": null}\n");
    BindingStoreLoad load = load_binding_store();
    ASSERT_FALSE(load.message.has_value()) << *load.message;
    ASSERT_EQ(load.store.bindings.size(), 1u);
    // A version-1 binding loads as unconfirmed even though the file says confirmed true. It also
    // gets public false and no aliases.
    EXPECT_EQ(load.store.bindings[0], binding(ROOT "/r", "a", false, false, {}));

    // Saving writes the version-2 layout whatever version was loaded.
    ASSERT_FALSE(save_bindings(load.store).has_value());
    EXPECT_EQ(test::read_file(bindings_file(home)),
              "{\n  \"version\": 2,\n  \"bindings\": [\n    {\n      \"path\": \"" ROOT "/r\",\n      \"identityId\": \"a\",\n"
              "      \"confirmed\": false,\n      \"public\": false,\n      \"aliases\": []\n    }\n  ]\n}");
}

TEST(BindingsFile, TwoBindingsMayShareAnAlias) {
    test::ScopedHome home;
    fs::create_directories(home.data_dir());
    // Aliases are not required to be unique across bindings, and confirmed and public may be left
    // out of a version-2 record.
    test::write_file(bindings_file(home),
                     "{\"version\": 2, \"bindings\": [{\"path\": \"" ROOT "/a\", \"identityId\": \"x\", \"aliases\": [\"" ROOT "/l\"]},"
                     " {\"path\": \"" ROOT "/b\", \"identityId\": \"x\", \"aliases\": [\"" ROOT "/l\"]}]}");
    BindingStoreLoad load = load_binding_store();
    EXPECT_FALSE(load.message.has_value());
    EXPECT_EQ(load.store.bindings.size(), 2u);
}

TEST(BindingsFile, ADamagedFileKeepsTheStoreEmptyReadOnlyAndUntouched) {
    struct Case {
        std::string text;
        std::string reason;
    };
    // Each case is a damaged text and the reason expected in the message. Parse errors carry a
    // position: "{\"version\": 2}" is 14 characters long, so the missing field is reported at
    // column 14, and the empty text reports column 0. The later cases pass parsing but fail the
    // checks on version, path, identity id and duplicate paths.
    std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"version\": 2}", "missing field `bindings` at line 1 column 14"},
        {"{\"version\": 2, \"version\": 2, \"bindings\": []}", "duplicate field `version` at line 1 column 24"},
        {"{\"version\": 2, \"bindings\": [{\"identityId\": \"a\"}]}", "missing field `path` at line 1 column 47"},
        {"{\"version\": 2, \"bindings\": []} x", "trailing characters at line 1 column 32"},
        {"{\"version\": 3, \"bindings\": []}", "不支持的数据版本 3"},
        {"{\"version\": 2, \"bindings\": [{\"path\": \"rel/x\", \"identityId\": \"a\"}]}", "包含无效的仓库路径"},
        {"{\"version\": 2, \"bindings\": [{\"path\": \"\", \"identityId\": \"a\"}]}", "包含无效的仓库路径"},
        {"{\"version\": 2, \"bindings\": [{\"path\": \"" ROOT "/r\", \"identityId\": \"   \"}]}", "包含空的身份 ID"},
        {"{\"version\": 2, \"bindings\": [{\"path\": \"" ROOT "/r\", \"identityId\": \"a\"},"
         " {\"path\": \"" ROOT "/r\", \"identityId\": \"b\"}]}",
         "包含重复的仓库路径"},
    };
#ifdef _WIN32
    // Letter case does not tell Windows folders apart; a drive-relative path is not absolute.
    cases.push_back({"{\"version\": 2, \"bindings\": [{\"path\": \"C:\\\\r\", \"identityId\": \"a\"},"
                     " {\"path\": \"c:\\\\R\", \"identityId\": \"b\"}]}",
                     "包含重复的仓库路径"});
    // "C:r" names a path relative to drive C's working folder, so it is rejected. The case just
    // before it shows "C:\\r" and "c:\\R" counting as duplicates.
    cases.push_back({"{\"version\": 2, \"bindings\": [{\"path\": \"C:r\", \"identityId\": \"a\"}]}",
                     "包含无效的仓库路径"});
#endif
    // Each case gets a fresh home, so one damaged file never leaks into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::ScopedHome home;
        fs::create_directories(home.data_dir());
        const std::string file = bindings_file(home);
        test::write_file(file, c.text);

        BindingStoreLoad load = load_binding_store();
        ASSERT_TRUE(load.message.has_value());
        // The message names the damaged file and the reason, and promises that the file was left
        // unwritten.
        EXPECT_EQ(*load.message, fmt::format("仓库身份绑定文件 {} 已损坏：{}（原文件未覆盖）", file, c.reason));
        EXPECT_FALSE(load.store.writable);
        EXPECT_TRUE(load.store.bindings.empty());
        // The store keeps the file's path even after a damaged load. Only writable being false
        // stops later saves from overwriting the file.
        EXPECT_EQ(load.store.path, file);

        // Every save of the run is refused and the damaged file stays as it was.
        BindingStore changed = load.store;
        changed.bindings.push_back(binding(ROOT "/r", "a", true, false, {}));
        // The save is refused with kind Invalid before anything is written, as the unchanged bytes
        // below confirm.
        std::optional<StoreError> refused = save_bindings(changed);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->kind, StoreError::Kind::Invalid);
        EXPECT_EQ(refused->text(),
                  "仓库身份绑定无效：仓库身份绑定配置处于只读保护状态；请先修复或备份损坏的文件后重启");
        EXPECT_EQ(test::read_file(file), c.text);
    }
}

TEST(BindingsFile, WithoutAnyDataFolderTheStoreIsReadOnly) {
    test::ScopedHome home;
    // With HOME removed inside the scoped home, no data folder can be located. bindings_file_path
    // yields nothing, and the load reports why and returns a read-only, empty store.
    test::put_env("HOME", std::nullopt);
    EXPECT_FALSE(bindings_file_path().has_value());
    BindingStoreLoad load = load_binding_store();
    EXPECT_EQ(load.message, std::optional<std::string>("当前平台不支持：无法定位用户配置目录"));
    EXPECT_FALSE(load.store.writable);
    EXPECT_TRUE(load.store.bindings.empty());
}

TEST(BindingsFile, ASaveThatCannotCreateItsTemporaryFileLeavesTheTargetAlone) {
    test::ScopedHome home;
    BindingStore store = load_binding_store().store;
    store.bindings = {binding(ROOT "/a", "x", true, false, {})};
    // This first save creates the file, so there is a known target whose bytes must survive the
    // failed save.
    ASSERT_FALSE(save_bindings(store).has_value());
    const std::string before = test::read_file(bindings_file(home));

    // Every name the next saves of this process could pick is taken.
    const uint64_t pid = platform::current_process_id();
    // Temporary names take the form .repository-identities.json.tmp.<pid>.<k>; this fills k from 0
    // to 63 with existing files.
    for (int k = 0; k < 64; ++k) {
        test::write_file(home.data_dir() / fmt::format(".repository-identities.json.tmp.{}.{}", pid, k), "taken");
    }
    store.bindings.push_back(binding(ROOT "/b", "y", true, false, {}));
    std::optional<StoreError> failed = save_bindings(store);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->kind, StoreError::Kind::Io);
    // The error carries the temporary name it gave up on. The target keeps its earlier bytes, and
    // the existing file under that name is not overwritten.
    EXPECT_NE(failed->path.find(fmt::format(".repository-identities.json.tmp.{}.", pid)), std::string::npos);
    EXPECT_EQ(test::read_file(bindings_file(home)), before);
    EXPECT_EQ(test::read_file(failed->path), "taken");
}

TEST(BindingPathForms, LexicalFormsDropDotsWithoutTouchingTheDisk) {
#ifdef _WIN32
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\a\\.\\b\\..\\c\\", "C:\\a\\c"},
        {"C:\\..\\..\\b", "C:\\b"},
        {"C:/x/y", "C:/x\\y"},
        {"\\\\?\\C:\\x\\..\\..\\y", "\\\\?\\C:\\y"},
        {"\\\\srv\\share\\..\\d", "\\\\srv\\share\\d"},
        {"\\\\?\\UNC\\srv\\share\\.\\d", "\\\\?\\UNC\\srv\\share\\d"},
    };
#else
    // On POSIX a trailing slash is dropped, "/.." stays at "/", and doubled slashes collapse.
    // "/No/Such/../Case" normalizes although no such folder exists, because only the text is
    // examined.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/./b/../c/", "/a/c"}, {"/..", "/"}, {"//a//b", "/a/b"}, {"/No/Such/../Case", "/No/Case"},
    };
#endif
    for (const auto& [input, expected] : cases) {
        Result<std::string> got = normalize_repo_path(input);
        ASSERT_TRUE(got) << input;
        EXPECT_EQ(*got, expected) << input;
    }
    // A relative path starts from the working folder.
    const std::string cwd = test::utf8_text(fs::current_path());
    // "x/../y" is joined onto the working folder, then reduced to cwd/y.
    EXPECT_EQ(*normalize_repo_path("x/../y"), platform::join_path(cwd, "y"));
    std::string lexical;
    // lexical_path_text returns an error value that is empty on success and writes its result into
    // the second argument.
    ASSERT_FALSE(lexical_path_text("y/.", lexical));
    EXPECT_EQ(lexical, platform::join_path(cwd, "y"));
}

// ---- Two instances over one data folder ------------------------------------
// Two stores loaded from one file stand for two windows of the program.

std::vector<std::string> bound_paths(const std::vector<Binding>& bindings) {
    // Collects each binding's path in stored order, so whole lists can be compared at once.
    std::vector<std::string> paths;
    paths.reserve(bindings.size());
    for (const Binding& b : bindings) paths.push_back(b.path);
    return paths;
}

TEST(BindingsFile, AChangeKeepsWhatAnotherInstanceSavedMeanwhile) {
    test::ScopedHome home;
    test::TempDir one, two, three;
    const std::string p1 = test::canonical(one.path()), p2 = test::canonical(two.path()),
                      p3 = test::canonical(three.path());
    // Both stores are loaded from the same empty file, as two windows would be, before either
    // makes a change.
    BindingStore first = load_binding_store().store;
    BindingStore second = load_binding_store().store;

    ASSERT_FALSE(bind_repository(first, one.str(), "id-a", false));
    ASSERT_FALSE(bind_repository(second, two.str(), "id-b", true));
    // The file holds both bindings even though first never saw second's. Each change therefore
    // merges with what is on disk instead of writing only its own list, and second's memory
    // already matches the file.
    EXPECT_EQ(bound_paths(load_binding_store().store.bindings), (std::vector<std::string>{p1, p2}));
    EXPECT_EQ(second.bindings, load_binding_store().store.bindings);

    // The first window, which never saw the second's binding, releases its own.
    ASSERT_FALSE(unbind_repositories(first, one.str(), {}));
    EXPECT_EQ(bound_paths(load_binding_store().store.bindings), std::vector<std::string>{p2});
    // Releasing also refreshes first's memory from the file, so it now holds the binding for p2
    // that it never made.
    EXPECT_EQ(bound_paths(first.bindings), std::vector<std::string>{p2});

    // Removing an identity's bindings takes those another window made for it
    // meanwhile, and brings back none it released.
    ASSERT_FALSE(bind_repository(first, three.str(), "id-b", false));
    // second never saw the id-b binding for p3 that first made, yet it is removed too. The p1
    // binding first released does not come back from second's stale memory.
    ASSERT_FALSE(unbind_identity(second, "id-b"));
    EXPECT_TRUE(load_binding_store().store.bindings.empty());
    EXPECT_TRUE(second.bindings.empty());
    // Nothing of the identity left: nothing is written.
    const std::string before = test::read_file(bindings_file(home));
    // The appended newline acts as a marker: any rewrite would remove it, so its survival proves
    // nothing was saved.
    test::write_file(bindings_file(home), before + "\n");
    ASSERT_FALSE(unbind_identity(first, "id-b"));
    EXPECT_EQ(test::read_file(bindings_file(home)), before + "\n");
    EXPECT_TRUE(first.bindings.empty());
}

TEST(BindingsFile, AChangeToABindingAnotherInstanceChangedIsRefusedAndShowsTheFile) {
    test::ScopedHome home;
    test::TempDir repo;
    const std::string path = test::canonical(repo.path());
    struct Case {
        const char* what;
        std::function<std::optional<StoreError>(BindingStore&)> first;
        std::function<std::optional<StoreError>(BindingStore&)> second;
    };
    const auto rebind = [&](BindingStore& s) { return bind_repository(s, repo.str(), "id-b", false); };
    const auto release = [&](BindingStore& s) { return unbind_repositories(s, repo.str(), {}); };
    const auto as_public = [&](BindingStore& s) { return bind_repository(s, repo.str(), "id-a", true); };
    // Each case has one window change the single binding of repo, then the other change it from a
    // stale view.
    const Case cases[] = {
        {"one binds it to another identity, the other releases it", rebind, release},
        {"one releases it, the other binds it as public", release, as_public},
        {"both bind it, to different identities", rebind, as_public},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from a file holding only repo bound to id-a, unconfirmed.
        BindingStore start = load_binding_store().store;
        start.bindings.clear();
        // save_bindings and the bind functions return an optional error, so a false result means
        // success.
        ASSERT_FALSE(save_bindings(start));
        ASSERT_FALSE(bind_repository(start, repo.str(), "id-a", false));
        BindingStore first = load_binding_store().store;
        BindingStore second = load_binding_store().store;
        ASSERT_FALSE(c.first(first));
        const std::string saved = test::read_file(bindings_file(home));

        // second still believes repo is bound to id-a unconfirmed, but the file now differs for
        // that path, so its change is refused and nothing is saved.
        const std::optional<StoreError> refused = c.second(second);
        ASSERT_TRUE(refused);
        EXPECT_EQ(
            refused->text(),
            fmt::format("仓库 {} 的身份关联已在其他窗口中更改，本次更改未保存；已重新读取仓库关联，请核对后重试。",
                        path));
        EXPECT_EQ(test::read_file(bindings_file(home)), saved);
        // The refusal also reloads second from the file, leaving it equal to first.
        EXPECT_EQ(second.bindings, first.bindings);
        // Shown the file, the change goes through.
        EXPECT_FALSE(c.second(second));
    }
}

}  // namespace
}  // namespace tovik
