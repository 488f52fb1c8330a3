/*
 * Pins down the exact text that encode_store_file writes and the exact refusal messages that
 * decode_store_file and decode_legacy_profiles give. The helpers decoded, encoded and decode_error
 * wrap the codec, so each case compares either a round trip or one error text. Beyond the current
 * record layout, the cases cover the positional array form, defaults for optional members, legacy
 * identities.json records with their id derivation and trimming, folding the version 2 auth pair
 * into auth entries, and the temporary file name.
 */
#include "identity/identity_store.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/fs.hpp"

namespace tovik {
namespace {

// Gives "ok" on success, so a case that wrongly decodes shows up as a plain mismatch against its
// expected message.
std::string decode_error(std::string_view text) {
    Result<StoreFile> file = decode_store_file(text);
    return file ? std::string("ok") : file.error();
}

// A refusal is recorded as a test failure with the input and its reason, and an empty StoreFile
// comes back so later checks fail instead of reading an error result.
StoreFile decoded(std::string_view text) {
    Result<StoreFile> file = decode_store_file(text);
    EXPECT_TRUE(file.ok()) << text << ": " << (file ? "" : file.error());
    return file ? *file : StoreFile{};
}

// Same pattern for encoding: a refusal fails the test and yields an empty string.
std::string encoded(const StoreFile& file) {
    Result<std::string> text = encode_store_file(file);
    EXPECT_TRUE(text.ok());
    return text ? *text : std::string();
}

// Two-space indent, `null` for an absent active id, `[]` for no profiles, and the text ends at the
// closing brace.
TEST(IdentityStoreFile, EmptyStoreIsFiveLinesWithoutFinalLineFeed) {
    EXPECT_EQ(encoded(StoreFile{3, std::nullopt, {}}), "{\n  \"version\": 3,\n  \"active_id\": null,\n  \"profiles\": []\n}");
}

TEST(IdentityStoreFile, ExactBytesOfAFullStore) {
    IdentityProfile work;
    work.id = "work";
    work.label = "工作";
    work.name = "张三";
    work.email = "zhang@example.com";
    // AuthEntry's three fields map in order to url, username and legacyVaultKey, as the expected
    // text below shows.
    work.auth_entries = {{"https://git.example.com/team/app", "alice", false}};
    work.pending_token_deletes = {{"https://old.example.com", "alice", true}};
    IdentityProfile home;
    home.id = "home";
    home.label = "a\"b\\c\nd\te\x01\x1f\x7f/é";
    home.name = "n";
    home.email = "e";
    home.auth_url = "https://h";
    home.auth_username = "u";

    // Members come in a fixed order; authUrl and authUsername are always written, even when empty,
    // while pendingTokenDeletes appears only when the list is not empty (work has it, home does
    // not).
    const std::string expected =
        "{\n"
        "  \"version\": 3,\n"
        "  \"active_id\": \"work\",\n"
        "  \"profiles\": [\n"
        "    {\n"
        "      \"id\": \"work\",\n"
        "      \"label\": \"工作\",\n"
        "      \"name\": \"张三\",\n"
        "      \"email\": \"zhang@example.com\",\n"
        "      \"authUrl\": \"\",\n"
        "      \"authUsername\": \"\",\n"
        "      \"authEntries\": [\n"
        "        {\n"
        "          \"url\": \"https://git.example.com/team/app\",\n"
        "          \"username\": \"alice\",\n"
        "          \"legacyVaultKey\": false\n"
        "        }\n"
        "      ],\n"
        "      \"pendingTokenDeletes\": [\n"
        "        {\n"
        "          \"url\": \"https://old.example.com\",\n"
        "          \"username\": \"alice\",\n"
        "          \"legacyVaultKey\": true\n"
        "        }\n"
        "      ]\n"
        "    },\n"
        "    {\n"
        "      \"id\": \"home\",\n"
        "      \"label\": \"a\\\"b\\\\c\\nd\\te\\u0001\\u001f\x7f/é\",\n"
        "      \"name\": \"n\",\n"
        "      \"email\": \"e\",\n"
        "      \"authUrl\": \"https://h\",\n"
        "      \"authUsername\": \"u\",\n"
        "      \"authEntries\": []\n"
        "    }\n"
        "  ]\n"
        "}";
    const StoreFile file{3, std::string("work"), {work, home}};
    EXPECT_EQ(encoded(file), expected);
    // The decoder must accept the encoder's own output and give back equal records, fields and
    // order included.
    EXPECT_EQ(decoded(expected), file);  // and it reads back to the same records
}

// These two writers let other files produce the same layout; an empty list is still written as a
// member holding [].
TEST(IdentityStoreFile, VersionAndAuthEntryListMembersForOtherWriters) {
    json::OrderedJson object = json::OrderedJson::object();
    write_version_member(object, 1);
    write_auth_entry_list(object, "entries", {{"https://h/a", "u", true}});
    write_auth_entry_list(object, "none", {});
    Result<std::string> text = json::write_pretty(object);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              "{\n  \"version\": 1,\n  \"entries\": [\n    {\n      \"url\": \"https://h/a\",\n"
              "      \"username\": \"u\",\n      \"legacyVaultKey\": true\n    }\n  ],\n  \"none\": []\n}");
}

TEST(IdentityStoreFile, OptionalMembersReadWithTheirDefaults) {
    const StoreFile minimal = decoded(
        "{\"version\": 3, \"profiles\": [{\"id\": \"a\", \"label\": \"l\", \"name\": \"n\", \"email\": \"e\","
        " \"authEntries\": [{\"username\": \"u\", \"url\": \"https://h\"}]}]}");
    ASSERT_EQ(minimal.profiles.size(), 1u);
    const IdentityProfile& p = minimal.profiles[0];
    EXPECT_FALSE(minimal.active_id.has_value());
    EXPECT_EQ(p.auth_url, "");
    EXPECT_EQ(p.auth_username, "");
    EXPECT_TRUE(p.pending_token_deletes.empty());
    ASSERT_EQ(p.auth_entries.size(), 1u);
    // An entry without legacyVaultKey reads as false.
    EXPECT_EQ(p.auth_entries[0], (AuthEntry{"https://h", "u", false}));
    // Written back: the two older fields as empty strings, no pendingTokenDeletes.
    EXPECT_EQ(encoded(minimal),
              "{\n  \"version\": 3,\n  \"active_id\": null,\n  \"profiles\": [\n    {\n      \"id\": \"a\",\n"
              "      \"label\": \"l\",\n      \"name\": \"n\",\n      \"email\": \"e\",\n      \"authUrl\": \"\",\n"
              "      \"authUsername\": \"\",\n      \"authEntries\": [\n        {\n          \"url\": \"https://h\",\n"
              "          \"username\": \"u\",\n          \"legacyVaultKey\": false\n        }\n      ]\n    }\n  ]\n}");

    // An explicit null active_id reads the same as an absent one.
    EXPECT_FALSE(decoded("{\"version\": 3, \"active_id\": null}").active_id.has_value());
    // Only version is required at the top level; a missing profiles list reads as empty.
    EXPECT_TRUE(decoded("{\"version\": 3}").profiles.empty());
    // Unknown members are skipped whatever they hold, and not written again.
    const StoreFile later = decoded(
        "{\"future\": {\"x\": [1, null]}, \"version\": 3, \"profiles\": [{\"id\": \"a\", \"label\": \"l\","
        " \"name\": \"n\", \"email\": \"e\", \"colour\": \"red\"}]}");
    EXPECT_EQ(later.profiles.size(), 1u);
    EXPECT_EQ(encoded(later).find("colour"), std::string::npos);
    EXPECT_EQ(encoded(later).find("future"), std::string::npos);
}

// Records may also be arrays: the store as version, active id and profiles, each profile as id,
// label, name, email, authUrl, authUsername, authEntries and pendingTokenDeletes. Trailing members
// may be left off, so the first profile has only its four required ones and the first entry has no
// legacy flag.
TEST(IdentityStoreFile, PositionalRecords) {
    const StoreFile file = decoded(
        "[3, \"w\", [[\"w\", \"l\", \"n\", \"e\"], [\"x\", \"l2\", \"n\", \"e\", \"https://h\", \"u\","
        " [[\"https://h/a\", \"v\"]], [[\"https://h/b\", \"v\", true]]]]]");
    EXPECT_EQ(file.version, 3u);
    EXPECT_EQ(file.active_id, std::optional<std::string>("w"));
    ASSERT_EQ(file.profiles.size(), 2u);
    EXPECT_EQ(file.profiles[0].id, "w");
    EXPECT_TRUE(file.profiles[0].auth_entries.empty());
    EXPECT_EQ(file.profiles[1].auth_url, "https://h");
    EXPECT_EQ(file.profiles[1].auth_entries, (std::vector<AuthEntry>{{"https://h/a", "v", false}}));
    EXPECT_EQ(file.profiles[1].pending_token_deletes, (std::vector<AuthEntry>{{"https://h/b", "v", true}}));
}

// Every refusal names a reason and a 1-based line and column where reading stopped; empty input
// reports column 0. For "{\"version\": 3} x" the 14-character object and a space put the x at
// column 16. Bytes or comments before the value are refused at column 1, and version must fit an
// unsigned 32-bit integer, so 4294967296 is refused.
TEST(IdentityStoreFile, ReaderRefusalsWithTheirPositions) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF{\"version\": 3}", "expected value at line 1 column 1"},
        {"// comment\n{\"version\": 3}", "expected value at line 1 column 1"},
        {"{\"version\": 3} x", "trailing characters at line 1 column 16"},
        {"{\"version\": 3,}", "trailing comma at line 1 column 15"},
        {"{\"version\": 3, \"profiles\": [", "EOF while parsing a list at line 1 column 28"},
        {"{\"version\": 3", "EOF while parsing an object at line 1 column 13"},
        {"{\"version\": 3, \"active_id\": \"ab", "EOF while parsing a string at line 1 column 31"},
        {"{\"profiles\": []}", "missing field `version` at line 1 column 16"},
        {"{\n  \"profiles\": []\n}", "missing field `version` at line 3 column 1"},
        {"{\"version\": \"3\"}", "invalid type: string \"3\", expected u32 at line 1 column 15"},
        {"{\"version\": 3.0}", "invalid type: floating point `3.0`, expected u32 at line 1 column 15"},
        {"{\"version\": -1}", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
        {"{\"version\": 4294967296}", "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
        {"{\"version\": 3, \"version\": 3}", "duplicate field `version` at line 1 column 24"},
        {"[]", "invalid length 0, expected struct StoreFile with 3 elements at line 1 column 2"},
        {"\"x\"", "invalid type: string \"x\", expected struct StoreFile at line 1 column 3"},
        {"{\"version\": 3, \"profiles\": [[\"a\", \"b\", \"c\"]]}",
         "invalid length 3, expected struct IdentityProfile with 8 elements at line 1 column 43"},
        {"{\"version\": 3, \"profiles\": [{\"id\": \"a\", \"label\": \"l\", \"name\": \"n\"}]}",
         "missing field `email` at line 1 column 66"},
        {"{\"version\": 3, \"profiles\": [{\"id\": null, \"label\": \"l\", \"name\": \"n\", \"email\": \"e\"}]}",
         "invalid type: null, expected a string at line 1 column 39"},
        {"{\"version\": 3, \"profiles\": [7]}", "invalid type: integer `7`, expected struct IdentityProfile at line 1 column 29"},
        {"{\"version\": 3, \"profiles\": [[\"a\", \"l\", \"n\", \"e\", \"\", \"\", [[\"https://h\"]]]]}",
         "invalid length 1, expected struct AuthEntry with 3 elements at line 1 column 71"},
        {"{\"version\": 3, \"profiles\": [[\"a\", \"l\", \"n\", \"e\", \"\", \"\", [], [{\"url\": \"u\", \"username\": \"v\","
         " \"legacyVaultKey\": \"yes\"}]]]}",
         "invalid type: string \"yes\", expected a boolean at line 1 column 115"},
        {"{\"version\": 3, \"profiles\": [[\"a\", \"l\", \"n\", \"e\", \"\", \"\", {}]]}",
         "invalid type: map, expected a sequence at line 1 column 57"},
    };
    // The input is printed with each mismatch so the failing case can be found.
    for (const Case& c : cases) EXPECT_EQ(decode_error(c.text), c.message) << c.text;
}

// A legacy file is a list whose records are objects, with unknown members skipped, or arrays of
// exactly label, name and email.
TEST(IdentityStoreFile, LegacyRecords) {
    Result<std::vector<LegacyProfile>> records =
        decode_legacy_profiles("[{\"email\": \"e\", \"name\": \"n\", \"label\": \"l\", \"x\": 1}, [\"l2\", \"n2\", \"e2\"]]");
    ASSERT_TRUE(records.ok()) << records.error();
    EXPECT_EQ(*records, (std::vector<LegacyProfile>{{"l", "n", "e"}, {"l2", "n2", "e2"}}));

    struct Case {
        const char* text;
        const char* message;
    };
    // These messages come from decode_legacy_profiles; a top-level object is refused at column 0,
    // before any of it is read.
    const Case cases[] = {
        {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
        {"[[\"l\", \"n\"]]", "invalid length 2, expected struct LegacyProfile with 3 elements at line 1 column 11"},
        {"[{\"label\": \"l\", \"name\": \"n\"}]", "missing field `email` at line 1 column 28"},
        {"[{\"label\": \"l\", \"name\": \"n\", \"email\": 5}]",
         "invalid type: integer `5`, expected a string at line 1 column 39"},
        {"[] []", "trailing characters at line 1 column 4"},
    };
    for (const Case& c : cases) {
        Result<std::vector<LegacyProfile>> r = decode_legacy_profiles(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.message) << c.text;
    }
}

// Each id is "legacy-" followed by a value computed from the record's texts and its index, so the
// same texts at indexes 0 and 1 give different ids.
TEST(IdentityStoreFile, LegacyIdsAndConversion) {
    EXPECT_EQ(legacy_profile_id({"a", "b", "c"}, 0), "legacy-cf8686f0771486d5");
    EXPECT_EQ(legacy_profile_id({"a", "b", "c"}, 1), "legacy-cf8685f077148522");
    // The texts as read, before trimming, make the id.
    EXPECT_NE(legacy_profile_id({" a", "b", "c"}, 0), legacy_profile_id({"a", "b", "c"}, 0));

    // Conversion trims whitespace from each text, Unicode whitespace as well as ASCII, while the
    // id is computed from the untrimmed texts and index 3.
    const IdentityProfile p = convert_legacy_profile({"\xE3\x80\x80 工作 ", "\t张三", "z@e.com\xC2\xA0"}, 3);
    EXPECT_EQ(p.id, legacy_profile_id({"\xE3\x80\x80 工作 ", "\t张三", "z@e.com\xC2\xA0"}, 3));
    EXPECT_EQ(p.label, "工作");
    EXPECT_EQ(p.name, "张三");
    EXPECT_EQ(p.email, "z@e.com");
    EXPECT_TRUE(p.auth_url.empty() && p.auth_username.empty() && p.auth_entries.empty() &&
                p.pending_token_deletes.empty());
}

// migrate_v2_profile appends the old authUrl/authUsername pair as an entry flagged legacyVaultKey
// true, after the existing entries, and then clears both fields.
TEST(IdentityStoreFile, V2PairMigration) {
    IdentityProfile p;
    p.auth_entries = {{"https://h/x", "u", false}};
    p.auth_url = "https://h/old";
    p.auth_username = "u";
    migrate_v2_profile(p);
    EXPECT_EQ(p.auth_entries, (std::vector<AuthEntry>{{"https://h/x", "u", false}, {"https://h/old", "u", true}}));
    EXPECT_TRUE(p.auth_url.empty() && p.auth_username.empty());

    // An entry with the same login name covering the pair both ways stands for it.
    IdentityProfile covered;
    // Differs from the pair only in host letter case, a .git suffix and a trailing slash, so it
    // counts as covering the pair and nothing is appended.
    covered.auth_entries = {{"https://H/old.git/", "u", false}};
    covered.auth_url = "https://h/old";
    covered.auth_username = "u";
    migrate_v2_profile(covered);
    EXPECT_EQ(covered.auth_entries, (std::vector<AuthEntry>{{"https://H/old.git/", "u", false}}));
    EXPECT_TRUE(covered.auth_url.empty() && covered.auth_username.empty());
}

// The temporary name is the store path plus ".tmp." and the current process id, so two processes
// never share one.
TEST(IdentityStoreFile, TemporaryNameCarriesTheProcessId) {
    const std::string pid = std::to_string(platform::current_process_id());
    EXPECT_EQ(identity_store_temp_path("/d/identities-v3.json"), "/d/identities-v3.json.tmp." + pid);
}

}  // namespace
}  // namespace tovik
