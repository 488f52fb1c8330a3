// The Credential Manager vault: the record it writes, raw bytes and the
// not-found rule.
#include "platform/vault.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <wincred.h>

#include <string>

#include "identity/token_vault.hpp"
#include "support/test_support.hpp"

namespace tovik::platform {
namespace {

// Drops the one zero unit that to_wide_nul always appends. wchar_t is 16 bits on Windows, so each
// UTF-16 unit copies into the wstring unchanged.
std::wstring wide(const std::string& text) {
    const std::u16string units = to_wide_nul(text);
    return std::wstring(units.begin(), units.end() - 1);
}

// A failed read records a test failure with its error text and then returns nullopt. The EXPECT,
// not the return value, is what tells a failure apart from a missing credential.
std::optional<std::string> read_ok(const std::string& target) {
    Result<std::optional<std::string>> read = vault_read(target);
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
    return read.ok() ? read.value() : std::nullopt;
}

// The record is read back with CredReadW directly, not through vault_read, so every field the
// write sets can be checked against the system's own copy.
TEST(CredentialManagerVault, WritesAGenericLocalMachineCredentialWithTheExactBytes) {
    const std::string target = "tovik/git-v2/work/686f7374/e5bca0/2f78";
    const std::string user = "张三";
    // The token has a space at each end, an embedded zero byte and an invalid UTF-8 byte. The
    // explicit length 9 keeps the bytes after the zero, which a C-string constructor would cut
    // off.
    const std::string token(" tok\0en\xff ", 9);
    ASSERT_TRUE(vault_write(target, user, token).ok());

    PCREDENTIALW record = nullptr;
    ASSERT_TRUE(CredReadW(wide(target).c_str(), CRED_TYPE_GENERIC, 0, &record));
    EXPECT_EQ(record->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(record->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
    EXPECT_EQ(record->Flags, 0u);
    EXPECT_EQ(std::wstring(record->TargetName), wide(target));
    ASSERT_NE(record->UserName, nullptr);
    EXPECT_EQ(std::wstring(record->UserName), wide(user));
    EXPECT_TRUE(record->Comment == nullptr || std::wstring(record->Comment).empty());
    EXPECT_EQ(record->AttributeCount, 0u);
    // Asserting the size first stops the test before the blob is turned into a string of the wrong
    // length.
    ASSERT_EQ(record->CredentialBlobSize, token.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->CredentialBlob), record->CredentialBlobSize), token);
    // CredReadW hands the caller a record it must release with CredFree.
    CredFree(record);

    EXPECT_EQ(read_ok(target), token);
    // A second write to the same target replaces the stored blob instead of failing.
    ASSERT_TRUE(vault_write(target, user, "second").ok());
    EXPECT_EQ(read_ok(target), std::optional<std::string>("second"));
    ASSERT_TRUE(vault_delete(target).ok());
    // After a delete, the read succeeds and carries no value; it does not return an error.
    EXPECT_EQ(read_ok(target), std::nullopt);
}

TEST(CredentialManagerVault, MissingCredentialsAreNoneAndDeletingThemSucceeds) {
    EXPECT_EQ(read_ok("tovik/test/never-written"), std::nullopt);
    // Deleting a target that never existed also reports success.
    EXPECT_TRUE(vault_delete("tovik/test/never-written").ok());
}

TEST(CredentialManagerVault, AnEmptyBlobReadsAsEmptyAndTheTokenLayerRefusesIt) {
    const std::string target = "tovik/test/empty";
    ASSERT_TRUE(vault_write(target, "u", "").ok());
    EXPECT_EQ(read_ok(target), std::optional<std::string>(""));
    // The vault layer stores and returns the empty blob, while read_token turns it into an error
    // with this message.
    auto token = read_token(target);
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().text(), "凭据操作失败：凭据内容为空");
    ASSERT_TRUE(vault_delete(target).ok());
}

// The longest token the program accepts is the largest blob the system
// stores (CRED_MAX_CREDENTIAL_BLOB_SIZE).
TEST(CredentialManagerVault, TheLongestTokenFits) {
    const std::string target = "tovik/test/long";
    const std::string longest(2560, 't');
    ASSERT_TRUE(vault_write(target, "u", longest).ok());
    EXPECT_EQ(read_ok(target), longest);
    ASSERT_TRUE(vault_delete(target).ok());
}

TEST(CredentialManagerVault, TokensThroughTheIdentityLayer) {
    IdentityProfile profile;
    profile.id = "work";
    profile.label = "工作";
    profile.name = "W";
    profile.email = "w@example.com";
    const std::vector<IdentityProfile> profiles = {profile};

    // write_token returns an optional error. Here it stores under the key {work, host, abc, /a}:
    // the host is lower-cased, the default port 443 and the .git suffix are dropped, and the user
    // " abc " is trimmed. The token " tok " keeps its spaces, as the read below shows.
    ASSERT_FALSE(write_token(profiles, "work", "https://HOST:443/a.git", " abc ", " tok ").has_value());
    const CredentialKey key{"work", "host", "abc", "/a"};
    PCREDENTIALW record = nullptr;
    ASSERT_TRUE(CredReadW(wide(credential_target_v2(key)).c_str(), CRED_TYPE_GENERIC, 0, &record));
    EXPECT_EQ(std::wstring(record->UserName), L"abc");
    CredFree(record);

    auto token = read_entry_token(key, false);
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(*token, std::optional<std::string>(" tok "));
    EXPECT_FALSE(delete_entry_tokens(profiles, "work", AuthEntry{"https://host/a", "abc", false}).has_value());
    EXPECT_EQ(read_ok(credential_target_v2(key)), std::nullopt);
}

}  // namespace
}  // namespace tovik::platform
