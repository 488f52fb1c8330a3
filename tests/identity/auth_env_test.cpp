// The authentication environment: Base64, the nine variables, the token
// lookup with its mismatch explanation, and when a run gets the token at all.
#include "identity/auth_env.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "identity/identity_store.hpp"
#include "identity/memory_token_vault.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::MemoryTokenVault;

IdentityProfile identity(std::string id, std::vector<AuthEntry> entries) {
    IdentityProfile p;
    p.id = std::move(id);
    p.label = "工作";
    p.name = "Worker";
    p.email = "worker@example.com";
    p.auth_entries = std::move(entries);
    return p;
}

std::string target_for(const std::string& id, const std::string& host, const std::string& user,
                       const std::string& path) {
    return credential_target_v2(CredentialKey{id, host, user, path});
}

// The identity store file that auth_env_for_url re-reads.
class StoreOnDisk {
public:
    // Each test starts without a store file, and the destructor removes the file again so no test
    // leaves one for the next.
    StoreOnDisk() : path_(*identity_store_path()) { std::filesystem::remove(path_); }
    ~StoreOnDisk() { std::filesystem::remove(path_); }
    void save(const std::vector<IdentityProfile>& profiles) {
        IdentityStore store;
        store.path = path_;
        store.profiles = profiles;
        store.writable = true;
        // A failed assertion here returns only from save, not from the calling test.
        ASSERT_FALSE(write_identity_store(store).has_value());
    }
    // Leaves the JSON object unterminated, so loading the store fails and reports the file as
    // damaged.
    void damage() { test::write_file(path_, "{\"version\": 3,"); }

private:
    std::string path_;
};

// Covers inputs of one, two and three bytes, so padding of two, one and no "=" characters, plus
// bytes above 0x7F, a leading NUL and multi-byte UTF-8 text.
TEST(Base64, Rfc4648Vectors) {
    // The NUL case is built with an explicit length of 3, since a C string would stop at the first
    // byte.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
        {std::string("\x00\xff\x80", 3), "AP+A"},
        {"用户:令牌", "55So5oi3OuS7pOeJjA=="},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(base64_encode(input), expected) << input;
}

// The credential helper and extraHeader settings are blanked before the URL-specific header is
// set, and three trace variables switched off, giving twelve pairs in a fixed order that later
// tests index into.
TEST(AuthenticationEnvironment, NineVariablesInTheirOrderThenTheTracesOff) {
    const EnvPairs env = authentication_environment(" HTTPS://Host:8443/Team/App.git \t",
                                                    ResolvedCredential{" alice ", " tok "});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"GIT_CONFIG_COUNT", "4"},
        {"GIT_CONFIG_KEY_0", "credential.helper"},
        {"GIT_CONFIG_VALUE_0", ""},
        {"GIT_CONFIG_KEY_1", "http.extraHeader"},
        {"GIT_CONFIG_VALUE_1", ""},
        {"GIT_CONFIG_KEY_2", "http.followRedirects"},
        {"GIT_CONFIG_VALUE_2", "false"},
        // The URL keeps its letter case; only the surrounding blanks go.
        {"GIT_CONFIG_KEY_3", "http.HTTPS://Host:8443/Team/App.git.extraHeader"},
        // The login name goes in with its spaces.
        {"GIT_CONFIG_VALUE_3", "Authorization: Basic " + base64_encode(" alice : tok ")},
        {"GIT_TRACE2", "0"},
        {"GIT_TRACE2_EVENT", "0"},
        {"GIT_TRACE2_PERF", "0"},
    };
    // Sizes are checked first so the index loop can never read past either vector.
    ASSERT_EQ(env.size(), expected.size());
    for (size_t i = 0; i < env.size(); ++i) {
        EXPECT_EQ(env[i].name, expected[i].first) << i;
        EXPECT_EQ(env[i].value, expected[i].second) << i;
    }
}

// Vault keys use the entry's path without ".git", and an empty path for a site-wide entry. The
// entry with true as its third field is stored under the legacy target name, and the lookup still
// finds it there.
TEST(ResolveRemoteAuth, TokenOfTheCoveringEntryOrNone) {
    const IdentityProfile work = identity("work", {{"https://example.com", " alice ", false},
                                                   {"https://example.com/team/app.git", "bob", false},
                                                   {"https://old.example/x", "carol", true}});
    const std::vector<IdentityProfile> profiles = {work};
    MemoryTokenVault vault;
    vault.put(target_for("work", "example.com", "alice", ""), "site-token");
    vault.put(target_for("work", "example.com", "bob", "/team/app"), "repo-token");
    vault.put(credential_target_legacy(CredentialKey{"work", "old.example", "carol", "/x"}), "old-token");

    struct Case {
        const char* url;
        std::optional<std::pair<std::string, std::string>> credential;
    };
    // The second URL differs from bob's entry only by host case, the default port 443, a trailing
    // slash and no ".git". It still picks bob's entry over alice's site-wide one, which covers it
    // too.
    const Case cases[] = {
        // Stored with blanks, the login name goes out trimmed, as the
        // credential helper hands it out.
        {"https://example.com/other.git", std::make_pair("alice", "site-token")},
        {"https://EXAMPLE.com:443/team/app/", std::make_pair("bob", "repo-token")},
        {"https://old.example/x.git", std::make_pair("carol", "old-token")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto result = resolve_remote_auth(profiles, work, c.url, vault);
        ASSERT_TRUE(result.ok());
        const auto& got = *result;
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->username, c.credential->first);
        EXPECT_EQ(got->token, c.credential->second);
    }

    // Covered, but nothing stored.
    vault.items.clear();
    auto missing = resolve_remote_auth(profiles, work, "https://example.com/a", vault);
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->has_value());

    // No entries at all.
    const IdentityProfile bare = identity("bare", {});
    auto none = resolve_remote_auth({bare}, bare, "https://example.com/a", vault);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
}

// The second case differs from "work" only in letter case, so profile ids are matched exactly.
TEST(ResolveRemoteAuth, Failures) {
    const IdentityProfile work = identity("work", {{"https://example.com/team/app", "bob", false}});
    MemoryTokenVault vault;
    struct Case {
        std::vector<IdentityProfile> profiles;
        const char* url;
        std::string text;
    };
    // Reading this target from the vault fails with the given text, which reaches the caller after
    // the credential prefix.
    vault.failures[target_for("work", "example.com", "bob", "/team/app")] = "locked (os error 5)";
    const Case cases[] = {
        {{}, "https://example.com/team/app", "身份配置无效：身份不存在"},
        {{identity("Work", {})}, "https://example.com/team/app", "身份配置无效：身份不存在"},
        {{work}, "https://example.com/team/app?x=1", "身份配置无效：HTTPS 认证地址不能包含查询参数或片段"},
        {{work}, "git@example.com:team/app.git", "身份配置无效：远程地址必须是 HTTPS URL"},
        {{work}, "https://example.com/team/app", "凭据操作失败：locked (os error 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = resolve_remote_auth(c.profiles, work, c.url, vault);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text(), c.text);
    }
}

// In byte order the upper-case "B" sorts before the lower-case "a", so the listed scopes are not
// in case-insensitive order.
TEST(ResolveRemoteAuth, MismatchExplanationListsTheScopesInByteOrder) {
    const IdentityProfile work = identity("work", {{"https://b.example/x", "u", false},
                                                   {"https://a.example", "u", false},
                                                   {"https://B.example/x", "v", false}});
    MemoryTokenVault vault;
    auto result = resolve_remote_auth({work}, work, "https://C.example:8443/team/app.git", vault);
    ASSERT_FALSE(result.ok());
    const StoreError& error = result.error();
    EXPECT_EQ(error.kind, StoreError::Kind::Invalid);
    // The suggested site address lower-cases the host, while the suggested new entry keeps the URL
    // exactly as given.
    EXPECT_EQ(error.detail,
              "身份「工作」的 HTTPS 认证地址与仓库远程地址不匹配：没有覆盖 https://C.example:8443/team/app.git。"
              "\n\n该身份当前保存的认证范围："
              "\n  · https://B.example/x"
              "\n  · https://a.example"
              "\n  · https://b.example/x"
              "\n\n可以这样处理："
              "\n  · 把认证地址改为 https://c.example:8443，让整个站点共用（已保存的令牌可沿用）"
              "\n  · 或新增 https://C.example:8443/team/app.git 这一条认证"
              "\n  · 或在克隆面板把「身份」换成拥有该仓库权限的账号");
    // A URL that no entry covers is refused before any token is read.
    EXPECT_TRUE(vault.reads.empty());
}

// A run gets the header only when every condition holds: there is an identity, the URL is HTTPS,
// an entry covers it, the identity is still in the store file, and a token can be read. Every
// other case yields an ok, empty result rather than an error.
TEST(AuthEnvForUrl, WhenTheTokenGoesWithTheRun) {
    const IdentityProfile work = identity("work", {{"https://example.com/team/app", "bob", false}});
    StoreOnDisk file;
    file.save({work});
    MemoryTokenVault vault;
    vault.put(target_for("work", "example.com", "bob", "/team/app"), "repo-token");

    struct Case {
        const char* what;
        std::optional<IdentityProfile> identity;
        std::string url;
        // When set, the expected key of the URL-specific header, which is the pair at index 7.
        std::optional<std::string> header_key;  // none: a plain run
    };
    const Case cases[] = {
        {"covered", work, "https://example.com/team/app.git", "http.https://example.com/team/app.git.extraHeader"},
        {"capital scheme", work, "HTTPS://example.com/team/app", "http.HTTPS://example.com/team/app.extraHeader"},
        {"trailing blanks", work, "https://example.com/team/app  ", "http.https://example.com/team/app.extraHeader"},
        {"no identity", std::nullopt, "https://example.com/team/app", std::nullopt},
        {"no entries", identity("work", {}), "https://example.com/team/app", std::nullopt},
        {"empty url", work, "", std::nullopt},
        {"leading blank", work, " https://example.com/team/app", std::nullopt},
        {"plain http", work, "http://example.com/team/app", std::nullopt},
        {"ssh", work, "ssh://git@example.com/team/app", std::nullopt},
        {"not covered", work, "https://example.com/team/other", std::nullopt},
        {"invalid url", work, "https://example.com/team/app?x", std::nullopt},
        {"identity gone from the file", identity("gone", {{"https://example.com/team/app", "bob", false}}),
         "https://example.com/team/app", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result<std::optional<EnvPairs>> env = auth_env_for_url(".", c.identity, c.url, vault);
        ASSERT_TRUE(env.ok()) << env.error();
        ASSERT_EQ(env->has_value(), c.header_key.has_value());
        if (c.header_key) {
            // Indexes 7 and 8 are the header key and value, in the order the environment test
            // above fixes.
            ASSERT_EQ((*env)->size(), 12u);
            EXPECT_EQ((**env)[7].value, *c.header_key);
            EXPECT_EQ((**env)[8].value, "Authorization: Basic " + base64_encode("bob:repo-token"));
        }
    }

    // Covered but nothing stored, or the store failing: a plain run.
    vault.items.clear();
    Result<std::optional<EnvPairs>> no_token = auth_env_for_url(".", work, "https://example.com/team/app", vault);
    ASSERT_TRUE(no_token.ok());
    EXPECT_FALSE(no_token->has_value());
    // Unlike resolve_remote_auth, a failing vault here gives a plain run and no error.
    vault.failures[target_for("work", "example.com", "bob", "/team/app")] = "locked (os error 5)";
    Result<std::optional<EnvPairs>> failing = auth_env_for_url(".", work, "https://example.com/team/app", vault);
    ASSERT_TRUE(failing.ok());
    EXPECT_FALSE(failing->has_value());
}

// The store file is only read for URLs the identity covers. A damaged file therefore fails the
// covered run with the loader's own message, before the vault is read, and leaves an uncovered run
// plain.
TEST(AuthEnvForUrl, ADamagedStoreStopsOnlyCoveredRuns) {
    const IdentityProfile work = identity("work", {{"https://example.com/team/app", "bob", false}});
    StoreOnDisk file;
    file.damage();
    MemoryTokenVault vault;
    vault.put(target_for("work", "example.com", "bob", "/team/app"), "repo-token");

    Result<std::optional<EnvPairs>> covered = auth_env_for_url(".", work, "https://example.com/team/app", vault);
    ASSERT_FALSE(covered.ok());
    EXPECT_EQ(covered.error(), load_identity_store().error().text());
    EXPECT_NE(covered.error().find("已损坏"), std::string::npos) << covered.error();
    EXPECT_TRUE(vault.reads.empty());

    Result<std::optional<EnvPairs>> other = auth_env_for_url(".", work, "https://example.com/elsewhere", vault);
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_FALSE(other->has_value());
}

// A missing store file is not an error: it counts as the identity being gone, so the run goes
// without the token.
TEST(AuthEnvForUrl, AMissingStoreFileMeansTheIdentityIsGone) {
    const IdentityProfile work = identity("work", {{"https://example.com", "bob", false}});
    StoreOnDisk file;  // removes any file
    MemoryTokenVault vault;
    vault.put(target_for("work", "example.com", "bob", ""), "site-token");
    Result<std::optional<EnvPairs>> env = auth_env_for_url(".", work, "https://example.com/x", vault);
    ASSERT_TRUE(env.ok()) << env.error();
    EXPECT_FALSE(env->has_value());
}

}  // namespace
}  // namespace tovik
