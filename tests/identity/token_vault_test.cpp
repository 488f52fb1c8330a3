// The naming, writing, reading and deleting of tokens, against a vault held
// in memory (the system stores have tests of their own under platform/).

#include "identity/token_vault.hpp"

#include <gtest/gtest.h>

#include "identity/memory_token_vault.hpp"

namespace tovik {
namespace {

using test::MemoryTokenVault;

// Builds a profile with a fixed label, name and e-mail, so that only the identity id and its
// entries differ between tests.
IdentityProfile profile_with(std::string id, std::vector<AuthEntry> entries) {
    IdentityProfile p;
    p.id = std::move(id);
    p.label = "工作";
    p.name = "Worker";
    p.email = "worker@example.com";
    p.auth_entries = std::move(entries);
    return p;
}

// The fields go in the order identity id, host, login name, path. An empty path stands for a
// site-wide entry, as the test of target names shows.
CredentialKey key_of(std::string id, std::string host, std::string user, std::string path) {
    return CredentialKey{std::move(id), std::move(host), std::move(user), std::move(path)};
}

// Unwraps a result for a comparison. On an error it records a non-fatal failure and returns a
// default-constructed static T, so the surrounding EXPECT still runs. The static is one per T and
// lives for the whole program, so the returned reference stays valid.
template <typename T>
const T& value_of(const IdentityResult<T>& result) {
    if (!result) {
        ADD_FAILURE() << "unexpected error: " << result.error().text();
        static const T empty{};
        return empty;
    }
    return *result;
}

// Gives "(no error)" on success, so comparing a successful result with an expected message fails
// with a readable value instead of reaching for an error that is not there.
std::string error_text(const IdentityResult<std::optional<std::string>>& result) {
    return result ? "(no error)" : result.error().text();
}

// Each byte becomes two lowercase hex digits, whether it is ASCII, a multi-byte UTF-8 character or
// a zero byte. An empty component stays empty.
TEST(TargetNames, ComponentsAreHexBytesAndTheTwoTemplates) {
    EXPECT_EQ(encode_target_component(""), "");
    EXPECT_EQ(encode_target_component("abc"), "616263");
    EXPECT_EQ(encode_target_component("A"), "41");
    EXPECT_EQ(encode_target_component("中"), "e4b8ad");
    // The length-2 constructor keeps the embedded zero byte, which a C-string constructor would
    // cut off.
    EXPECT_EQ(encode_target_component(std::string("\xff\x00", 2)), "ff00");

    const CredentialKey key = key_of("work", "host", "abc", "/x");
    // The current name keeps the identity id as it is and hex-encodes the host, login and path, so
    // "/x" becomes 2f78. The older name has no path, so every path with one host and one login
    // maps to the same older credential.
    EXPECT_EQ(credential_target_v2(key), "tovik/git-v2/work/686f7374/616263/2f78");
    EXPECT_EQ(credential_target_legacy(key), "tovik/git/work/686f7374/616263");
    // A site-wide entry has an empty path: the current name ends in a slash.
    EXPECT_EQ(credential_target_v2(key_of("work", "host", "abc", "")), "tovik/git-v2/work/686f7374/616263/");
}

// The three addresses differ in scheme and host case, the default port 443, a trailing slash, a
// .git suffix and leading spaces. All of them reduce to host "host" and path "/team/app". The
// login " abc " is trimmed to "abc" but the token is not trimmed, so each write lands on one
// target.
TEST(WriteToken, EquivalentAddressesShareOneCredentialUnderTheTrimmedLogin) {
    const std::vector<IdentityProfile> profiles = {profile_with("work", {})};
    MemoryTokenVault vault;
    for (const char* url : {"HTTPS://Host:443/team/app.git/", "https://host/team/app", "  https://HOST/team/app/"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(write_token(vault, profiles, "work", url, " abc ", "  tok en  ").has_value());
    }
    ASSERT_EQ(vault.items.size(), 1u);
    // This is the expected name: hex of "host", hex of "abc", then the encoded path.
    const std::string target = "tovik/git-v2/work/686f7374/616263/" + encode_target_component("/team/app");
    ASSERT_TRUE(vault.has(target));
    EXPECT_EQ(vault.items[target].user_name, "abc");
    EXPECT_EQ(vault.items[target].bytes, "  tok en  ");

    // Read back unchanged, spaces included.
    const auto token = read_entry_token(key_of("work", "host", "abc", "/team/app"), false, vault);
    EXPECT_EQ(value_of(token), std::optional<std::string>("  tok en  "));
}

// Each row breaks a different check: an unknown identity, a newline in the token, an empty token,
// a token one byte over the limit, an http address, and a login made only of spaces. A fresh vault
// for each row shows that the refusal comes before any write.
TEST(WriteToken, RefusalsWriteNothing) {
    const std::vector<IdentityProfile> profiles = {profile_with("work", {})};
    struct Case {
        const char* id;
        const char* url;
        const char* user;
        std::string token;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"other", "https://host/x", "abc", "tok", "身份配置无效：身份不存在"},
        {"work", "https://host/x", "abc", "tok\nen", "身份配置无效：令牌不能为空、不能包含控制字符且不能超过 2560 字节"},
        {"work", "https://host/x", "abc", "", "身份配置无效：令牌不能为空、不能包含控制字符且不能超过 2560 字节"},
        {"work", "https://host/x", "abc", std::string(2561, 't'),
         "身份配置无效：令牌不能为空、不能包含控制字符且不能超过 2560 字节"},
        {"work", "http://host/x", "abc", "tok", "身份配置无效：令牌只允许绑定 HTTPS 远程地址"},
        {"work", "https://host/x", "  ", "tok", "身份配置无效：用户名不能为空且不能包含控制字符"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MemoryTokenVault vault;
        std::optional<StoreError> error = write_token(vault, profiles, c.id, c.url, c.user, c.token);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->text(), c.text);
        EXPECT_TRUE(vault.items.empty());
    }

    // The longest token that passes is stored whole.
    MemoryTokenVault vault;
    // 2560 bytes is the largest token accepted; 2561 is refused in the rows above.
    EXPECT_FALSE(write_token(vault, profiles, "work", "https://host/x", "abc", std::string(2560, 't')).has_value());
    ASSERT_EQ(vault.items.size(), 1u);
    EXPECT_EQ(vault.items.begin()->second.bytes.size(), 2560u);
}

TEST(WriteToken, AStoreFailureIsACredentialErrorWithTheSystemText) {
    const std::vector<IdentityProfile> profiles = {profile_with("work", {})};
    MemoryTokenVault vault;
    vault.failures["tovik/git-v2/work/686f7374/616263/"] = "Access is denied. (os error 5)";
    std::optional<StoreError> error = write_token(vault, profiles, "work", "https://host", "abc", "tok");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, StoreError::Kind::Credential);
    // The error text is the credential prefix followed by the system's message, word for word.
    EXPECT_EQ(error->text(), "凭据操作失败：Access is denied. (os error 5)");
}

// A missing target is a success holding nullopt, not an error. Empty content and bytes that are
// not valid UTF-8 (0xC3 followed by 0x28) are errors. A vault failure passes its own text through.
TEST(ReadToken, MissingEmptyBrokenAndFailingCredentials) {
    MemoryTokenVault vault;
    vault.put("t/ok", " tok ");
    vault.put("t/empty", "");
    vault.put("t/binary", std::string("\xc3\x28", 2));
    vault.failures["t/fail"] = "The service is unavailable. (os error 1722)";

    EXPECT_EQ(value_of(read_token("t/ok", vault)), std::optional<std::string>(" tok "));
    EXPECT_EQ(value_of(read_token("t/missing", vault)), std::nullopt);
    EXPECT_EQ(error_text(read_token("t/empty", vault)), "凭据操作失败：凭据内容为空");
    EXPECT_EQ(error_text(read_token("t/binary", vault)), "凭据操作失败：凭据不是有效 UTF-8");
    EXPECT_EQ(error_text(read_token("t/fail", vault)), "凭据操作失败：The service is unavailable. (os error 1722)");
}

// The bool argument is the entry's legacy flag. vault.reads records each name read, in order,
// which shows exactly which names were touched.
TEST(ReadEntryToken, TheOlderNameIsOnlyAFallbackForLegacyEntries) {
    const CredentialKey key = key_of("work", "host", "abc", "/team/app");
    const std::string current = credential_target_v2(key);
    const std::string older = credential_target_legacy(key);

    {
        SCOPED_TRACE("flag off: the older name is never read");
        MemoryTokenVault vault;
        vault.put(older, "old");
        // With the flag off, the result is nullopt even though the older name holds a token.
        EXPECT_EQ(value_of(read_entry_token(key, false, vault)), std::nullopt);
        EXPECT_EQ(vault.reads, std::vector<std::string>{current});
    }
    {
        SCOPED_TRACE("flag on, both stored: the current one wins");
        MemoryTokenVault vault;
        vault.put(older, "old");
        vault.put(current, "new");
        EXPECT_EQ(value_of(read_entry_token(key, true, vault)), std::optional<std::string>("new"));
        // Once the current name is found, the older name is not read at all.
        EXPECT_EQ(vault.reads, std::vector<std::string>{current});
    }
    {
        SCOPED_TRACE("flag on, only the older one");
        MemoryTokenVault vault;
        vault.put(older, "old");
        // Only when the current name is absent does the read move on to the older one.
        EXPECT_EQ(value_of(read_entry_token(key, true, vault)), std::optional<std::string>("old"));
    }
    {
        SCOPED_TRACE("a failed read of the current name does not fall back");
        MemoryTokenVault vault;
        vault.put(older, "old");
        vault.failures[current] = "boom (os error 31)";
        // A failed read is not the same as an absent name: the error is returned and the older
        // name is never read.
        EXPECT_EQ(error_text(read_entry_token(key, true, vault)), "凭据操作失败：boom (os error 31)");
        EXPECT_EQ(vault.reads, std::vector<std::string>{current});
    }
    {
        SCOPED_TRACE("an empty current credential is an error, not a reason to fall back");
        MemoryTokenVault vault;
        vault.put(older, "old");
        vault.put(current, "");
        EXPECT_EQ(error_text(read_entry_token(key, true, vault)), "凭据操作失败：凭据内容为空");
    }
}

TEST(DeleteToken, AMissingCredentialCountsAsDeleted) {
    MemoryTokenVault vault;
    EXPECT_FALSE(delete_token("t/none", vault).has_value());
    vault.failures["t/x"] = "nope (os error 5)";
    std::optional<StoreError> error = delete_token("t/x", vault);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text(), "凭据操作失败：nope (os error 5)");
}

// Two legacy entries on one host with one login name share the older
// credential; deleting one keeps it only while another path still needs it.
TEST(DeleteEntryTokens, TheSharedOlderCredentialStaysWhileAnotherPathNeedsIt) {
    // The legacy entry being deleted. Its older name is shared by every path with host "host" and
    // login "abc".
    const AuthEntry first{"https://host/a", "abc", true};
    const CredentialKey first_key = key_of("work", "host", "abc", "/a");
    const std::string first_current = credential_target_v2(first_key);
    const std::string older = credential_target_legacy(first_key);

    struct Case {
        const char* what;
        std::vector<AuthEntry> entries;
        bool older_kept;
    };
    // The older credential is kept only while another legacy entry of the same identity, on the
    // same host and with the same login as stored, has a different path. A login with extra spaces
    // does not match. An entry whose path cannot be computed still keeps it. An address with no
    // host does not. "HOST/a.git" reduces to the same path "/a" as the first entry, so it keeps
    // nothing.
    const std::vector<Case> cases = {
        {"second legacy entry with another path", {first, {"https://host/b", "abc", true}}, true},
        {"second entry gone", {first}, false},
        {"second entry with another login", {first, {"https://host/b", "abd", true}}, false},
        {"second entry with the login in other spaces", {first, {"https://host/b", " abc", true}}, false},
        {"second entry without the legacy flag", {first, {"https://host/b", "abc", false}}, false},
        {"second entry on another host", {first, {"https://other/b", "abc", true}}, false},
        {"second entry whose path cannot be computed", {first, {"https://host/b?x=1", "abc", true}}, true},
        {"second entry whose address gives no host", {first, {"not an address", "abc", true}}, false},
        {"second entry with an equivalent path", {first, {"https://HOST/a.git", "abc", true}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<IdentityProfile> profiles = {profile_with("work", c.entries)};
        MemoryTokenVault vault;
        vault.put(first_current, "new");
        vault.put(older, "old");
        // In every row the current name of the first entry is removed and the deletion reports
        // success.
        EXPECT_FALSE(delete_entry_tokens(profiles, "work", first, vault).has_value());
        EXPECT_FALSE(vault.has(first_current));
        EXPECT_EQ(vault.has(older), c.older_kept);
    }
}

TEST(DeleteEntryTokens, NonLegacyEntriesFailuresAndUnknownIdentities) {
    const AuthEntry entry{"https://host/a", "abc", false};
    const CredentialKey key = key_of("work", "host", "abc", "/a");
    const std::vector<IdentityProfile> profiles = {profile_with("work", {entry})};
    {
        SCOPED_TRACE("without the legacy flag only the current name is deleted");
        MemoryTokenVault vault;
        vault.put(credential_target_legacy(key), "old");
        EXPECT_FALSE(delete_entry_tokens(profiles, "work", entry, vault).has_value());
        // Without the legacy flag only one removal is tried, and the older token stays even though
        // it exists.
        EXPECT_EQ(vault.removals, std::vector<std::string>{credential_target_v2(key)});
        EXPECT_TRUE(vault.has(credential_target_legacy(key)));
    }
    {
        SCOPED_TRACE("nothing stored: success");
        MemoryTokenVault vault;
        AuthEntry legacy = entry;
        legacy.legacy_vault_key = true;
        EXPECT_FALSE(delete_entry_tokens(profiles, "work", legacy, vault).has_value());
        // With the flag, both names are tried even when nothing is stored. Absent names count as
        // deleted, and the stored entry is not a legacy one, so nothing holds the older name.
        EXPECT_EQ(vault.removals.size(), 2u);
    }
    {
        SCOPED_TRACE("a failed deletion of the current name leaves the older one for later");
        MemoryTokenVault vault;
        AuthEntry legacy = entry;
        legacy.legacy_vault_key = true;
        vault.put(credential_target_legacy(key), "old");
        // When removing the current name fails, the deletion stops before the older name. The
        // error comes back and the older name remains for a later attempt.
        vault.failures[credential_target_v2(key)] = "locked (os error 1)";
        std::optional<StoreError> error = delete_entry_tokens(profiles, "work", legacy, vault);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->text(), "凭据操作失败：locked (os error 1)");
        EXPECT_EQ(vault.removals, std::vector<std::string>{credential_target_v2(key)});
        EXPECT_TRUE(vault.has(credential_target_legacy(key)));
    }
    {
        SCOPED_TRACE("unknown identity");
        MemoryTokenVault vault;
        // An unknown identity is refused before any removal is tried.
        std::optional<StoreError> error = delete_entry_tokens(profiles, "nobody", entry, vault);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->text(), "身份配置无效：身份不存在");
        EXPECT_TRUE(vault.removals.empty());
    }
}

TEST(HasSavedToken, TheMatchingEntryLendsItsLegacyFlag) {
    const CredentialKey key = key_of("work", "host", "abc", "/a");
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy entry" : "current entry");
        // The stored address has a .git suffix while the lookup uses "HOST/a/". The match still
        // finds this entry, and its flag decides whether the older name counts.
        const std::vector<IdentityProfile> profiles = {profile_with("work", {{"https://host/a.git", "abc", legacy}})};
        MemoryTokenVault vault;
        vault.put(credential_target_legacy(key), "old");
        // The address given differs only in form from the stored one.
        IdentityResult<bool> saved = has_saved_token(vault, profiles, "work", "https://HOST/a/", "abc");
        // Only the older name holds a token, so the answer is exactly the entry's legacy flag.
        EXPECT_EQ(value_of(saved), legacy);
    }

    const std::vector<IdentityProfile> profiles = {profile_with("work", {{"https://host/a", "abc", false}})};
    MemoryTokenVault vault;
    vault.put(credential_target_v2(key), "new");
    EXPECT_TRUE(value_of(has_saved_token(vault, profiles, "work", "https://host/a", "abc")));
    // The login name is matched as stored: another spelling lends no flag but
    // the key (trimmed) is the same.
    EXPECT_TRUE(value_of(has_saved_token(vault, profiles, "work", "https://host/a", " abc ")));

    IdentityResult<bool> unknown = has_saved_token(vault, profiles, "nobody", "https://host/a", "abc");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().text(), "身份配置无效：身份不存在");

    vault.failures[credential_target_v2(key)] = "gone (os error 2)";
    // A failed read of the current name comes back as an error, not as false.
    IdentityResult<bool> failed = has_saved_token(vault, profiles, "work", "https://host/a", "abc");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), "凭据操作失败：gone (os error 2)");
}

}  // namespace
}  // namespace tovik
