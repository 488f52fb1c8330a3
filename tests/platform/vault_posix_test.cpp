// The Secret Service vault against a real gnome-keyring on a private bus.

#include "platform/vault.hpp"

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <set>
#include <thread>
#include <vector>

#include "git/git_runner.hpp"
#include "identity/token_vault.hpp"
#include "platform/secret_service_session.hpp"

namespace tovik {
namespace {

// Registers the private Secret Service at static start-up. gtest takes ownership of the object and
// sets it up before the first test, then tears it down after the last. The variable exists only to
// make the call.
[[maybe_unused]] ::testing::Environment* const secret_service =
    ::testing::AddGlobalTestEnvironment(new test::SecretServiceEnvironment);

// Matches items by "target" alone. SECRET_SCHEMA_DONT_MATCH_NAME lets a search find items of any
// schema name, including ones stored by other programs. The function-local static is built once
// and lives for the whole program.
const SecretSchema& any_schema() {
    static const SecretSchema schema = {
        "test.Any",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return schema;
}

// What the store holds for one item: its label and all of its attributes.
struct StoredItem {
    std::string label;
    std::map<std::string, std::string> attributes;
};

// Every item of the store whose "target" is the given text.
std::vector<StoredItem> items_with_target(const std::string& target) {
    GError* error = nullptr;
    // SECRET_SEARCH_ALL returns every matching item, not just the first. This is what lets the
    // tests count duplicates of one target.
    GList* found = secret_password_search_sync(&any_schema(), SECRET_SEARCH_ALL, nullptr, &error, "target",
                                               target.c_str(), nullptr);
    // A failed search is recorded as a test failure, and the empty list comes back.
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return {};
    }
    std::vector<StoredItem> items;
    for (GList* l = found; l; l = l->next) {
        auto* item = SECRET_RETRIEVABLE(l->data);
        StoredItem stored;
        gchar* label = secret_retrievable_get_label(item);
        // A null label is kept as an empty string.
        stored.label = label ? label : "";
        g_free(label);
        GHashTable* attributes = secret_retrievable_get_attributes(item);
        GHashTableIter it;
        gpointer key = nullptr, value = nullptr;
        g_hash_table_iter_init(&it, attributes);
        while (g_hash_table_iter_next(&it, &key, &value)) {
            stored.attributes[static_cast<const char*>(key)] = static_cast<const char*>(value);
        }
        // Drops the reference that the attribute getter handed over.
        g_hash_table_unref(attributes);
        // gnome-keyring reports items created without a schema under its
        // generic one, at times and not at others; the write itself sends only
        // "target" (seen on the bus). Any other schema name would be ours.
        const auto schema = stored.attributes.find("xdg:schema");
        // Only the generic schema name is dropped, so the comparison with {{"target", target}}
        // stays stable. Any other schema name stays in and fails that comparison.
        if (schema != stored.attributes.end() && schema->second == "org.freedesktop.Secret.Generic") {
            stored.attributes.erase(schema);
        }
        items.push_back(std::move(stored));
    }
    // Frees the list and drops the reference held on each item.
    g_list_free_full(found, g_object_unref);
    return items;
}

// Reads one target and records a failed read as a test failure. The failure then returns nullopt,
// the same value as a missing item.
std::optional<std::string> read_ok(const std::string& target) {
    Result<std::optional<std::string>> read = platform::vault_read(target);
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
    return read.ok() ? read.value() : std::nullopt;
}

TEST(SecretServiceVault, WriteReplaceReadAndDeleteOneItemPerTarget) {
    const std::string target = "tovik/git-v2/work/686f7374/616263/2f78";
    EXPECT_EQ(read_ok(target), std::nullopt);
    EXPECT_TRUE(platform::vault_delete(target).ok()) << "deleting a missing item succeeds";

    // Raw bytes, not text: spaces, a zero byte and a byte that is not UTF-8.
    const std::string first(" tok\0en\xff ", 9);
    // The explicit length of 9 keeps the zero byte and the spaces at both ends. The read must
    // return all 9 bytes.
    ASSERT_TRUE(platform::vault_write(target, "abc", first).ok());
    EXPECT_EQ(read_ok(target), first);

    // A second write to the same target under another user name must leave one item, with the new
    // secret and the new name as its label.
    ASSERT_TRUE(platform::vault_write(target, "abc2", "second").ok());
    EXPECT_EQ(read_ok(target), std::optional<std::string>("second"));
    const std::vector<StoredItem> items = items_with_target(target);
    ASSERT_EQ(items.size(), 1u) << "a write replaces the item of the same target";
    EXPECT_EQ(items[0].label, "abc2") << "the user name is the label";
    EXPECT_EQ(items[0].attributes, (std::map<std::string, std::string>{{"target", target}}));

    // `other` has `target` as its prefix. Deleting `target` must leave `other` in place.
    const std::string other = target + "0";
    ASSERT_TRUE(platform::vault_write(other, "abc", "other").ok());
    ASSERT_TRUE(platform::vault_delete(target).ok());
    EXPECT_EQ(read_ok(target), std::nullopt);
    EXPECT_EQ(read_ok(other), std::optional<std::string>("other")) << "targets are not prefixes of each other";
    EXPECT_TRUE(items_with_target(target).empty());
    ASSERT_TRUE(platform::vault_delete(other).ok());
}

// A stored empty secret must read as an empty value, not as nullopt.
TEST(SecretServiceVault, AnEmptySecretReadsAsEmptyNotMissing) {
    const std::string target = "tovik/test/empty";
    ASSERT_TRUE(platform::vault_write(target, "u", "").ok());
    EXPECT_EQ(read_ok(target), std::optional<std::string>(""));
    ASSERT_TRUE(platform::vault_delete(target).ok());
}

// Items are found by their target alone, whoever stored them.
TEST(SecretServiceVault, FindsAnItemStoredByAnotherProgram) {
    // The target reaches the shell as $1 and the secret on standard input, so neither needs
    // quoting inside the script.
    const std::string target = "tovik/git/work/686f7374/616263";
    Result<GitOutput> stored = run_program_process(
        Result<std::string>(std::string("/bin/sh")), test::test_home().string(),
        {"-c", "printf '%s' 'from-elsewhere' | secret-tool store --label=other target \"$1\"", "sh", target}, {}, 30);
    ASSERT_TRUE(stored.ok()) << stored.error();
    ASSERT_EQ(stored->exit_code, 0u) << stored->stderr_bytes;
    EXPECT_EQ(read_ok(target), std::optional<std::string>("from-elsewhere"));
    ASSERT_TRUE(platform::vault_delete(target).ok());
    EXPECT_TRUE(items_with_target(target).empty());
}

// Six threads each use a target of their own for five rounds, writing a secret and reading it
// back.
TEST(SecretServiceVault, CallsFromManyThreadsAllComplete) {
    constexpr int kThreads = 6;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes only its own slot and the vector never
    // moves.
    std::vector<std::string> failures(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            const std::string target = "tovik/test/thread/" + std::to_string(t);
            for (int round = 0; round < 5; ++round) {
                const std::string secret = "s" + std::to_string(t) + "-" + std::to_string(round);
                if (!platform::vault_write(target, "u", secret).ok()) failures[t] = "write";
                Result<std::optional<std::string>> read = platform::vault_read(target);
                if (!read.ok() || read.value() != secret) failures[t] = "read";
            }
            if (!platform::vault_delete(target).ok()) failures[t] = "delete";
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

// The token layer on the real store: names, the trimmed login as the label,
// the unusable contents, and the shared older credential.
TEST(SecretServiceVault, TokensThroughTheIdentityLayer) {
    // Two entries for one login on one host, with the paths /a and /b.
    IdentityProfile profile;
    profile.id = "work";
    profile.label = "工作";
    profile.name = "W";
    profile.email = "w@example.com";
    profile.auth_entries = {{"https://host/a", "abc", true}, {"https://host/b", "abc", true}};
    const std::vector<IdentityProfile> profiles = {profile};

    // An empty optional means success. The URL's upper-case host, port 443 and ".git" must all
    // reduce to host "host" and path "/a". The login " abc " is trimmed for the label, while the
    // token " tok " keeps its spaces.
    ASSERT_FALSE(write_token(profiles, "work", "https://HOST:443/a.git", " abc ", " tok ").has_value());
    // The key the write must have used. Its v2 target names exactly one stored item.
    const CredentialKey key_a{"work", "host", "abc", "/a"};
    const std::vector<StoredItem> items = items_with_target(credential_target_v2(key_a));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "abc");

    auto token = read_entry_token(key_a, true);
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(*token, std::optional<std::string>(" tok "));

    // An older credential shared by /a and /b stays after /a goes.
    ASSERT_TRUE(platform::vault_write(credential_target_legacy(key_a), "abc", "old").ok());
    // Deletes /a's tokens. The older credential stays, because /b on the same host and login may
    // still need it.
    EXPECT_FALSE(delete_entry_tokens(profiles, "work", profile.auth_entries[0]).has_value());
    EXPECT_EQ(read_ok(credential_target_v2(key_a)), std::nullopt);
    EXPECT_EQ(read_ok(credential_target_legacy(key_a)), std::optional<std::string>("old"));
    auto saved = has_saved_token(profiles, "work", "https://host/b", "abc");
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(*saved) << "the older credential still serves /b";

    // Without /b the older credential goes with /a.
    IdentityProfile alone = profile;
    // Leaves only the /a entry, so nothing else shares the older credential.
    alone.auth_entries.pop_back();
    EXPECT_FALSE(delete_entry_tokens({alone}, "work", alone.auth_entries[0]).has_value());
    EXPECT_EQ(read_ok(credential_target_legacy(key_a)), std::nullopt);

    // Contents the token layer refuses.
    ASSERT_TRUE(platform::vault_write("tovik/test/empty-token", "u", "").ok());
    // Two bytes that are not valid UTF-8.
    ASSERT_TRUE(platform::vault_write("tovik/test/binary-token", "u", std::string("\xc3\x28", 2)).ok());
    auto empty = read_token("tovik/test/empty-token");
    auto binary = read_token("tovik/test/binary-token");
    ASSERT_FALSE(empty.ok());
    ASSERT_FALSE(binary.ok());
    // Each refused content gets its own error text: one for the empty token, one for the bytes
    // that are not UTF-8.
    EXPECT_EQ(empty.error().text(), "凭据操作失败：凭据内容为空");
    EXPECT_EQ(binary.error().text(), "凭据操作失败：凭据不是有效 UTF-8");
    // Clean-up only, so the results are not checked.
    platform::vault_delete("tovik/test/empty-token");
    platform::vault_delete("tovik/test/binary-token");
}

}  // namespace
}  // namespace tovik
