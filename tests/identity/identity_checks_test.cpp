/*
 * Checks the identity validation functions through tables of inputs and expected outcomes. The
 * StoreError constructors are compared by their display texts, and every validation failure is
 * expected to be of the Invalid kind with one fixed text per rule. Single fields, tokens and ids
 * are checked on their own; whole profiles are then checked field by field in a fixed order, with
 * the first failing field reported. The last tests cover how HTTPS authentication addresses count
 * as equivalent, both among a profile's entries and among its pending token deletions.
 */
#include "identity/identity_checks.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovik {
namespace {

// The display text of a check's failure, or "" on success.
std::string failure_text(const std::optional<StoreError>& error) {
    // No error maps to "", so the tables can use "" for success and compare texts directly.
    if (!error) return "";
    EXPECT_EQ(error->kind, StoreError::Kind::Invalid);
    return error->text();
}

TEST(IdentityErrors, DisplayTextsOfEveryVariant) {
    // The io and corrupt errors name the file path; invalid, credential and unsupported show only
    // their message after a fixed prefix.
    EXPECT_EQ(StoreError::io(kIdentityStore, "/d/identities-v3.json", "Is a directory (os error 21)").text(),
              "无法读写身份文件 /d/identities-v3.json: Is a directory (os error 21)");
    EXPECT_EQ(
        StoreError::corrupt(kIdentityStore, "/d/identities-v3.json", "trailing characters at line 1 column 3").text(),
        "身份文件 /d/identities-v3.json 已损坏：trailing characters at line 1 column 3（原文件未覆盖）");
    EXPECT_EQ(StoreError::invalid(kIdentityStore, "身份不存在").text(), "身份配置无效：身份不存在");
    EXPECT_EQ(StoreError::credential(kIdentityStore, "凭据内容为空").text(), "凭据操作失败：凭据内容为空");
    EXPECT_EQ(StoreError::unsupported(kIdentityStore, "无法定位用户配置目录").text(),
              "当前平台不支持：无法定位用户配置目录");
}

TEST(IdentityChecks, ControlCharactersAreC0DeleteAndC1) {
    struct Case {
        char32_t cp;
        bool control;
    };
    // The boundaries are exact: 0x1F is control and 0x20 is not, 0x7E is not and 0x7F is, 0x9F is
    // and 0xA0 is not. No-break space, ideographic space and zero-width space are not control
    // characters.
    const Case cases[] = {{0x00, true},  {0x09, true},  {0x0A, true},  {0x1F, true},  {0x20, false}, {0x7E, false},
                          {0x7F, true},  {0x85, true},  {0x9F, true},  {0xA0, false}, {0x3000, false}, {0x200B, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(is_identity_control_character(c.cp), c.control) << std::hex << static_cast<uint32_t>(c.cp);
    }
    // C2 85 is how U+0085 is written in UTF-8, so the string check must decode the text rather
    // than look at single bytes; C2 A0, the no-break space, passes.
    EXPECT_TRUE(contains_control_character("ab\xC2\x85"));  // U+0085 in UTF-8
    EXPECT_FALSE(contains_control_character("张三 \xC2\xA0"));
}

TEST(IdentityChecks, TextFieldLimits) {
    struct Case {
        std::string value;
        bool ok;
    };
    // The limit is 512 bytes, not characters: 170 + 3 + 339 = 512 passes with a 3-byte character.
    // 510 letters plus 3 spaces is 513 bytes and fails, so the length is measured before trimming.
    // Text that trims to nothing fails, and a line feed fails even at an edge where trimming would
    // remove it.
    const Case cases[] = {
        {std::string(512, 'a'), true},
        {std::string(513, 'a'), false},
        {std::string(510, 'a') + "   ", false},  // the excess is spaces: counted before trimming
        {std::string(170, 'a') + std::string("中", 3) + std::string(339, 'b'), true},  // 512 bytes with a 3-byte character
        {"   ", false},
        {"", false},
        {"\xE3\x80\x80\t", false},  // ideographic space and a tab
        {"  张三  ", true},
        {"line\n", false},  // trimming would remove it, but a line feed is a control character
        {"\nline", false},
        {"a\x7F", false},
        {"a\xC2\x9F", false},
    };
    for (const Case& c : cases) {
        const std::optional<StoreError> error = validate_identity_field("姓名", c.value);
        EXPECT_EQ(!error, c.ok) << c.value.size() << " bytes: " << c.value;
        if (error) {
            EXPECT_EQ(error->text(), "身份配置无效：姓名不能为空且不能包含控制字符");
        }
    }
    // The field's name given by the caller appears in the failure text.
    EXPECT_EQ(failure_text(validate_identity_field("邮箱", "")), "身份配置无效：邮箱不能为空且不能包含控制字符");
}

TEST(IdentityChecks, TokenLimitsAndSpaces) {
    struct Case {
        std::string token;
        bool ok;
    };
    // A token may be up to 2560 bytes. Unlike text fields it is not trimmed: three spaces pass and
    // inner spaces are allowed, while the empty string, tab, line feed and DEL fail. Non-ASCII
    // text passes.
    const Case cases[] = {
        {std::string(2560, 'x'), true},   {std::string(2561, 'x'), false}, {"", false},
        {"abc\tdef", false},              {"abc\n", false},                {" a b ", true},
        {"   ", true},                    {"tok\x7F", false},              {"令牌", true},
    };
    for (const Case& c : cases) {
        const std::optional<StoreError> error = check_token_text(c.token);
        EXPECT_EQ(!error, c.ok) << c.token.size() << " bytes";
        if (error) {
            EXPECT_EQ(failure_text(error), "身份配置无效：令牌不能为空、不能包含控制字符且不能超过 2560 字节");
        }
    }
}

TEST(IdentityChecks, IdentityIds) {
    struct Case {
        std::string id;
        bool ok;
    };
    // Ids of 1 to 128 bytes made of ASCII letters, digits, underscore and hyphen pass; a dot,
    // space, slash or non-ASCII letter fails.
    const Case cases[] = {
        {std::string(128, 'a'), true},
        {std::string(129, 'a'), false},
        {"", false},
        {"Az09_-", true},
        {"legacy-cf8686f0771486d5", true},
        {"a.b", false},
        {"a b", false},
        {"é", false},
        {"a/b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_identity_id(c.id), c.ok) << c.id;
}

// The base profile is valid on its own, so each table case changes only what it names.
IdentityProfile base_profile() {
    IdentityProfile p;
    p.id = "work";
    p.label = "工作";
    p.name = "张三";
    p.email = "zhang@example.com";
    return p;
}

AuthEntry entry(std::string url, std::string username, bool legacy = false) {
    return AuthEntry{std::move(url), std::move(username), legacy};
}

TEST(IdentityProfileValidation, FieldsInOrder) {
    struct Case {
        const char* what;
        void (*change)(IdentityProfile&);
        const char* text;  // "" for success
    };
    // Cases that break two fields show the order: the id is checked before the label and the label
    // before the name. The older single address and user name must come together; each missing
    // half has its own message. Entries must be HTTPS, and pending deletions are validated like
    // entries.
    const Case cases[] = {
        {"plain", [](IdentityProfile&) {}, ""},
        {"128-byte id", [](IdentityProfile& p) { p.id = std::string(128, 'x'); }, ""},
        {"129-byte id", [](IdentityProfile& p) { p.id = std::string(129, 'x'); }, "身份配置无效：身份 ID 格式无效"},
        {"empty id", [](IdentityProfile& p) { p.id.clear(); }, "身份配置无效：身份 ID 格式无效"},
        {"dot in id", [](IdentityProfile& p) { p.id = "a.b"; }, "身份配置无效：身份 ID 格式无效"},
        {"non-ASCII id", [](IdentityProfile& p) { p.id = "ä"; }, "身份配置无效：身份 ID 格式无效"},
        {"bad id before bad label",
         [](IdentityProfile& p) {
             p.id = "a b";
             p.label.clear();
         },
         "身份配置无效：身份 ID 格式无效"},
        {"blank label", [](IdentityProfile& p) { p.label = " "; }, "身份配置无效：身份名称不能为空且不能包含控制字符"},
        {"label before name",
         [](IdentityProfile& p) {
             p.label.clear();
             p.name.clear();
         },
         "身份配置无效：身份名称不能为空且不能包含控制字符"},
        {"blank name", [](IdentityProfile& p) { p.name = "\t"; }, "身份配置无效：姓名不能为空且不能包含控制字符"},
        {"blank email", [](IdentityProfile& p) { p.email.clear(); }, "身份配置无效：邮箱不能为空且不能包含控制字符"},
        {"email without @ is fine", [](IdentityProfile& p) { p.email = "nobody"; }, ""},
        {"older address without user name", [](IdentityProfile& p) { p.auth_url = "https://host/a"; },
         "身份配置无效：用户名不能为空且不能包含控制字符"},
        {"older user name without address", [](IdentityProfile& p) { p.auth_username = "u"; },
         "身份配置无效：远程地址必须是 HTTPS URL"},
        {"older pair complete",
         [](IdentityProfile& p) {
             p.auth_url = "https://host/a";
             p.auth_username = "u";
         },
         ""},
        {"bad entry address", [](IdentityProfile& p) { p.auth_entries = {entry("http://host/a", "u")}; },
         "身份配置无效：令牌只允许绑定 HTTPS 远程地址"},
        {"bad pending entry", [](IdentityProfile& p) { p.pending_token_deletes = {entry("https://host/a", "")}; },
         "身份配置无效：用户名不能为空且不能包含控制字符"},
    };
    for (const Case& c : cases) {
        IdentityProfile p = base_profile();
        c.change(p);
        EXPECT_EQ(failure_text(validate_identity_profile(p)), c.text) << c.what;
    }
}

// Scheme and host case, the default port 443, a trailing slash and a ".git" suffix do not make a
// different place, and user names do not separate equivalent places. Path case, another port, a
// shorter path or another host do.
TEST(IdentityProfileValidation, EquivalentEntriesAreRefusedWhateverTheirUserNames) {
    const char* same_place[] = {"HTTPS://HOST.example/team/app", "https://host.example:443/team/app",
                                "https://host.example/team/app/", "https://host.example/team/app.git",
                                "https://host.example/team/app.git/"};
    for (const char* other : same_place) {
        IdentityProfile p = base_profile();
        p.auth_entries = {entry("https://host.example/team/app", "alice"), entry(other, "bob")};
        EXPECT_EQ(failure_text(validate_identity_profile(p)), "身份配置无效：同一身份不能重复配置等价的 HTTPS 认证地址")
            << other;
    }
    const char* other_place[] = {"https://host.example/Team/App", "https://host.example:8443/team/app",
                                 "https://host.example/team", "https://host.example", "https://other.example/team/app"};
    for (const char* other : other_place) {
        IdentityProfile p = base_profile();
        p.auth_entries = {entry("https://host.example/team/app", "alice"), entry(other, "alice")};
        EXPECT_EQ(failure_text(validate_identity_profile(p)), "") << other;
    }
}

// The older pair counts only when no entry already has its place and user name: "a" and "a.git"
// are the same place, so with alice on both the pair is left out, and with bob it is added and
// repeats the place.
TEST(IdentityProfileValidation, OlderPairCountsOnlyWhenItIsAnEffectiveEntry) {
    IdentityProfile p = base_profile();
    p.auth_entries = {entry("https://host/a.git", "alice")};
    p.auth_url = "https://host/a";
    p.auth_username = "alice";
    EXPECT_EQ(failure_text(validate_identity_profile(p)), "");  // the pair is left out: no duplicate

    p.auth_username = "bob";  // another login name: the pair is added and repeats the place
    EXPECT_EQ(failure_text(validate_identity_profile(p)), "身份配置无效：同一身份不能重复配置等价的 HTTPS 认证地址");
}

// Pending deletions repeat only when the places are equivalent and the user names match after
// trimming; the legacy flag on one of them does not keep them apart. A pending deletion may share
// a place with a current entry.
TEST(IdentityProfileValidation, PendingDeletionsRepeatOnlyWithTheSameTrimmedUserName) {
    IdentityProfile p = base_profile();
    p.pending_token_deletes = {entry("https://host/a", "alice"), entry("https://HOST/a.git", " alice ", true)};
    EXPECT_EQ(failure_text(validate_identity_profile(p)), "身份配置无效：待清理的 HTTPS 认证地址重复");

    p.pending_token_deletes[1].username = "bob";
    EXPECT_EQ(failure_text(validate_identity_profile(p)), "");

    // A pending deletion may name an address that is still an entry.
    p.auth_entries = {entry("https://host/a", "alice")};
    EXPECT_EQ(failure_text(validate_identity_profile(p)), "");
}

}  // namespace
}  // namespace tovik
