/*
 * Table-driven tests pin down how remote addresses for token binding are checked and normalised.
 * The pieces covered are host normalisation, HTTPS authority extraction, the auth path with its
 * trailing slashes and one ".git" removed, credential key validation and its check order, and
 * whether a stored address covers a remote. Later tests build profiles and check three more
 * things: how stored entries and the older auth_url/auth_username pair merge into effective
 * entries, which entry is chosen as best, and what auth_for_url reports. Each case is compared as
 * one outcome string, so a mismatch shows the input beside the expected value or error text.
 */
#include "identity/auth_urls.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovik {
namespace {

// "ok:{value}" or the error's inner text.
template <typename T>
std::string outcome(const IdentityResult<T>& result) {
    // Every failure in these tests must be of kind Invalid; its detail text is returned so that
    // the tables can hold error messages next to "ok:" values.
    if (!result) {
        EXPECT_EQ(result.error().kind, StoreError::Kind::Invalid);
        return result.error().detail;
    }
    // A bool result renders as "ok:true" or "ok:false"; any other T is appended to "ok:", so only
    // string-like results fit.
    if constexpr (std::is_same_v<T, bool>) {
        return *result ? "ok:true" : "ok:false";
    } else {
        return "ok:" + *result;
    }
}

// One input and the outcome string expected for it.
struct Case {
    std::string input;
    std::string expected;
};

// Host rules in these cases. Blanks are trimmed and letters lowercased. A port may carry "+" or
// leading zeros and is read as a number in 1..65535. Port 443 is dropped, so "host:00000000443"
// reads as 443 and becomes "host". An unbracketed colon is refused as IPv6. Bracketed IPv6 is
// lowercased but never compressed. 512 bytes is the longest accepted host.
TEST(AuthHost, Normalisation) {
    const Case cases[] = {
        {"host", "ok:host"},
        {"host:8443", "ok:host:8443"},
        {"HOST:443", "ok:host"},
        {"Host.Example.COM", "ok:host.example.com"},
        {"  host  ", "ok:host"},
        {"host:+80", "ok:host:80"},
        {"host:0080", "ok:host:80"},
        {"host:00000000443", "ok:host"},
        {"host:65535", "ok:host:65535"},
        {"192.168.0.1:8080", "ok:192.168.0.1:8080"},
        {"xn--fiqs8s", "ok:xn--fiqs8s"},
        {":80", "主机格式无效"},
        {"host:", "主机端口格式无效"},
        {"host:0", "主机端口格式无效"},
        {"host:65536", "主机端口格式无效"},
        {"host:+", "主机端口格式无效"},
        {"host:-1", "主机端口格式无效"},
        {"host:8a", "主机端口格式无效"},
        {"a:b:c", "IPv6 主机必须使用方括号"},
        {"::1", "IPv6 主机必须使用方括号"},
        {"[::1]", "ok:[::1]"},
        {"[::1]:443", "ok:[::1]"},
        {"[::ABCD]:8443", "ok:[::abcd]:8443"},
        {"[2001:DB8:0:0:0:0:0:1]", "ok:[2001:db8:0:0:0:0:0:1]"},  // kept as written, not shortened
        {"[::ffff:192.0.2.1]", "ok:[::ffff:192.0.2.1]"},
        {"[1:2:3:4:5:6:7:8]", "ok:[1:2:3:4:5:6:7:8]"},
        {"[1:2:3:4:5:6:1.2.3.4]", "ok:[1:2:3:4:5:6:1.2.3.4]"},
        {"[1::]", "ok:[1::]"},
        {"[::]", "ok:[::]"},
        {"[::1]x", "主机端口格式无效"},
        {"[::1]:", "主机端口格式无效"},
        {"[::1]:0", "主机端口格式无效"},
        {"[zz::1]", "IPv6 主机格式无效"},
        {"[::1", "IPv6 主机格式无效"},
        {"[]", "IPv6 主机格式无效"},
        {"[1:2:3:4:5:6:7:8:9]", "IPv6 主机格式无效"},
        {"[1:2:3:4:5:6:7::8]", "IPv6 主机格式无效"},  // "::" must stand for at least one group
        {"[1::2::3]", "IPv6 主机格式无效"},
        {"[12345::1]", "IPv6 主机格式无效"},
        {"[::1%eth0]", "IPv6 主机格式无效"},
        {"[::256.1.1.1]", "IPv6 主机格式无效"},
        {"[1.2.3.4::]", "IPv6 主机格式无效"},
        {"[:: 1]", "IPv6 主机格式无效"},
        {"host_1", "主机应为域名、IP 或 ASCII/Punycode 域名"},
        {"中文.cn", "主机应为域名、IP 或 ASCII/Punycode 域名"},
        {"ho st", "主机格式无效"},
        {"host\xC2\xA0x", "主机格式无效"},  // no-break space inside
        {"a/b", "主机格式无效"},
        {"a?b", "主机格式无效"},
        {"a#b", "主机格式无效"},
        {"u@host", "主机格式无效"},
        {"a\\b", "主机格式无效"},
        {"", "主机不能为空且不能包含控制字符"},
        {"   ", "主机不能为空且不能包含控制字符"},
        {"ho\x01st", "主机不能为空且不能包含控制字符"},
        {std::string(512, 'a'), "ok:" + std::string(512, 'a')},
        {std::string(513, 'a'), "主机不能为空且不能包含控制字符"},
    };
    // Streaming the input names the failing case in the test output.
    for (const Case& c : cases) EXPECT_EQ(outcome(normalize_auth_host(c.input)), c.expected) << c.input;
}

// The scheme is matched without case and the whole address is trimmed first. Blanks around the
// host are trimmed, and a query or fragment ends the authority. A control byte or backslash
// anywhere is refused. A non-URL form and a non-HTTPS scheme get different errors, and an empty
// authority shares the user-info error.
TEST(AuthAddress, Authority) {
    const Case cases[] = {
        {"HTTPS://Git.Example.COM:443/Team/App.git/", "ok:git.example.com"},
        {"https://git.example.com:8443/a", "ok:git.example.com:8443"},
        {"  https://host/a  ", "ok:host"},
        {"https://host/a\n", "ok:host"},  // trimmed before the control check
        {"https:// host /a", "ok:host"},
        {"https://host?x=1", "ok:host"},
        {"https://host#frag", "ok:host"},
        {"https://[::1]:8443/x", "ok:[::1]:8443"},
        {"https://ho\nst/a", "远程地址不能包含控制字符或反斜杠"},
        {"https://host\\a", "远程地址不能包含控制字符或反斜杠"},
        {"https://host/a\x7f", "远程地址不能包含控制字符或反斜杠"},
        {"git@host:team/app.git", "远程地址必须是 HTTPS URL"},
        {"host/a", "远程地址必须是 HTTPS URL"},
        {"http://host/a", "令牌只允许绑定 HTTPS 远程地址"},
        {"ssh://host/a", "令牌只允许绑定 HTTPS 远程地址"},
        {"xhttps://host/a", "令牌只允许绑定 HTTPS 远程地址"},
        {"://host/a", "令牌只允许绑定 HTTPS 远程地址"},
        {"HtTpS://host", "ok:host"},
        {"https://user@host/a", "HTTPS 远程地址不能包含用户信息"},
        {"https://user:pw@host/a", "HTTPS 远程地址不能包含用户信息"},
        {"https://", "HTTPS 远程地址不能包含用户信息"},
        {"https:///a", "HTTPS 远程地址不能包含用户信息"},
        {"https://?a", "HTTPS 远程地址不能包含用户信息"},
        // git reaches the host past a third slash: refused rather than read two ways.
        {"https:///host/a", "HTTPS 远程地址不能包含用户信息"},
        {"https:///user:pw@host/a", "HTTPS 远程地址不能包含用户信息"},
        {"https://ho st/a", "主机格式无效"},
        {"https://host:0/a", "主机端口格式无效"},
        {"https://host_1/a", "主机应为域名、IP 或 ASCII/Punycode 域名"},
    };
    // Each case's input is streamed so that a failing row can be found.
    for (const Case& c : cases) EXPECT_EQ(outcome(https_authority(c.input)), c.expected) << c.input;
}

// Trailing slashes are removed, then one trailing ".git" (compared with case), and nothing
// further: "/a/.git/" gives "/a/". A host alone or slashes only give an empty path. Query and
// fragment are refused here, though https_authority accepts them. The 2048-byte limit applies to
// the raw path: "/" plus 2048 bytes is 2049 and refused, while 2047 bytes plus "/" is 2048 and
// accepted.
TEST(AuthAddress, Path) {
    // Exactly at the limit, so it must pass, and one byte more must fail.
    const std::string long_path = "/" + std::string(2047, 'p');  // 2048 bytes
    const Case cases[] = {
        {"https://host", "ok:"},
        {"https://host/", "ok:"},
        {"https://host///", "ok:"},
        {"https://host/Team/App.git/", "ok:/Team/App"},
        {"https://host//a//", "ok://a"},
        {"https://host/a.GIT", "ok:/a.GIT"},
        {"https://host/a.git.git", "ok:/a.git"},
        {"https://host/.git", "ok:/"},
        {"https://host/a/.git/", "ok:/a/"},
        {"https://host/a b", "ok:/a b"},
        {"https://host/%41", "ok:/%41"},
        {"  https://host/a/  ", "ok:/a"},
        {"https://host?x=1", "HTTPS 认证地址不能包含查询参数或片段"},
        {"https://host/a?x=1", "HTTPS 认证地址不能包含查询参数或片段"},
        {"https://host/a#top", "HTTPS 认证地址不能包含查询参数或片段"},
        {"http://host/a", "令牌只允许绑定 HTTPS 远程地址"},
        {"https://host" + long_path, "ok:" + long_path},
        {"https://host/" + std::string(2048, 'p'), "HTTPS 认证地址过长"},
        {"https://host" + long_path.substr(0, 2047) + "/", "ok:" + long_path.substr(0, 2047)},
        {"https://host" + long_path + "/", "HTTPS 认证地址过长"},  // counted before the "/" is removed
    };
    // Only the first 60 bytes are streamed, which keeps messages for the long inputs readable.
    for (const Case& c : cases) EXPECT_EQ(outcome(auth_url_path(c.input)), c.expected) << c.input.substr(0, 60);
}

// The key holds the id, the normalised host ("Host:443" gives "host"), the trimmed login name and
// the path with its case kept.
TEST(AuthAddress, CredentialKeyAndCheckOrder) {
    IdentityResult<CredentialKey> key = validate_auth_entry("work", "HTTPS://Host:443/Team/App.git/", "  alice ");
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(*key, (CredentialKey{"work", "host", "alice", "/Team/App"}));

    // Each row is valid up to the check meant to fail, so the error returned shows which check
    // runs first.
    struct OrderCase {
        const char* id;
        const char* url;
        const char* username;
        const char* text;
    };
    const OrderCase cases[] = {
        // host first, then the id, the login name, and the path last
        {"bad id", "http://host/a", "", "令牌只允许绑定 HTTPS 远程地址"},
        {"bad id", "https://host/a?x", "", "身份 ID 格式无效"},
        {"work", "https://host/a?x", "", "用户名不能为空且不能包含控制字符"},
        {"work", "https://host/a?x", "alice", "HTTPS 认证地址不能包含查询参数或片段"},
        {"work", "https://host/a", "al\tice", "用户名不能为空且不能包含控制字符"},
    };
    for (const OrderCase& c : cases) {
        IdentityResult<CredentialKey> result = validate_auth_entry(c.id, c.url, c.username);
        ASSERT_FALSE(result.ok()) << c.url;
        EXPECT_EQ(result.error().detail, c.text) << c.url;
    }
}

// Host and port must match after normalisation, and then the normalised paths must be equal, with
// case. An empty auth path covers every path of its host. A bad address is an error rather than
// false, but a differing host answers false before any path is parsed, as the auth address with a
// query shows.
TEST(AuthAddress, Coverage) {
    struct CoverCase {
        const char* auth;
        const char* remote;
        std::string expected;
    };
    const CoverCase cases[] = {
        {"https://host", "https://host/any/repo.git", "ok:true"},
        {"https://host/", "https://HOST:443/x", "ok:true"},
        {"https://host/team/app", "HTTPS://Host:443/team/app.git/", "ok:true"},
        {"https://host/team/app.git", "https://host/team/app", "ok:true"},
        {"https://host/team", "https://host/team/app", "ok:false"},  // never a longer path below it
        {"https://host/team/app", "https://host/team", "ok:false"},
        {"https://host/team/app", "https://host/Team/App", "ok:false"},
        {"https://host/team/app", "https://host:8443/team/app", "ok:false"},
        {"https://host", "https://other/team/app", "ok:false"},
        {"https://host", "git@host:team/app.git", "远程地址必须是 HTTPS URL"},  // an error, not false
        {"http://host", "https://host/a", "令牌只允许绑定 HTTPS 远程地址"},
        {"https://host/a", "https://host/a?x", "HTTPS 认证地址不能包含查询参数或片段"},
        {"https://host/a?x", "https://other/a", "ok:false"},  // other host: no path is looked at
        // A token goes only to a host that every reader sees alike.
        {"https://host", "https:///host/a", "HTTPS 远程地址不能包含用户信息"},
    };
    for (const CoverCase& c : cases) {
        EXPECT_EQ(outcome(auth_url_covers(c.auth, c.remote)), c.expected) << c.auth << " / " << c.remote;
        // The or_false form turns every error into false, so it is true exactly where the checked
        // result is "ok:true".
        EXPECT_EQ(auth_url_covers_or_false(c.auth, c.remote), c.expected == "ok:true") << c.auth << " / " << c.remote;
    }
    // The path rule alone does not look at hosts.
    EXPECT_EQ(outcome(auth_path_covers("https://a/x", "https://b/x")), "ok:true");
    EXPECT_EQ(outcome(auth_path_covers("https://a/x", "https://b/y")), "ok:false");
}

// A minimal profile holding the given entries and no older pair.
IdentityProfile profile_with(std::vector<AuthEntry> entries) {
    IdentityProfile p;
    p.id = "work";
    p.label = "工作";
    p.name = "n";
    p.email = "e";
    p.auth_entries = std::move(entries);
    return p;
}

// The older pair is appended as a legacy entry (last field true) unless a stored entry with a
// byte-equal name both covers it and is covered by it. A pair missing its name is ignored.
TEST(AuthEntries, EffectiveEntriesAddTheOlderPairUnlessItIsCovered) {
    IdentityProfile p = profile_with({{"https://host/a.git", "alice", false}});
    EXPECT_EQ(effective_auth_entries(p), p.auth_entries);  // no older pair

    p.auth_url = "https://host/a";
    p.auth_username = "alice";
    EXPECT_EQ(effective_auth_entries(p), p.auth_entries);  // covered both ways with the same name

    p.auth_username = "Alice";  // names compared byte for byte
    std::vector<AuthEntry> expected = p.auth_entries;
    expected.push_back({"https://host/a", "Alice", true});
    EXPECT_EQ(effective_auth_entries(p), expected);

    p.auth_username = "alice";
    p.auth_entries = {{"https://host", "alice", false}};  // covers the pair, but the pair does not cover it
    expected = p.auth_entries;
    expected.push_back({"https://host/a", "alice", true});
    EXPECT_EQ(effective_auth_entries(p), expected);

    p.auth_username.clear();  // an incomplete pair is never an entry
    EXPECT_EQ(effective_auth_entries(p), p.auth_entries);
}

// The covering entry with the longest normalised path wins, and on a tie the earlier one is kept.
// No covering entry gives an empty optional, and a bad remote gives an error.
TEST(AuthEntries, BestEntryPrefersTheLongestCoveringPathAndTheEarlierOnTies) {
    IdentityProfile p = profile_with({{"https://host", "site", false}, {"https://host/team/app", "repo", false}});
    auto best = [&](const char* url) -> std::string {
        IdentityResult<std::optional<AuthEntry>> result = best_auth_entry(p, url);
        if (!result) return result.error().detail;
        const std::optional<AuthEntry>& found = *result;
        return found ? found->username : "none";
    };
    EXPECT_EQ(best("https://host/team/app.git"), "repo");
    EXPECT_EQ(best("https://host/team/other"), "site");
    EXPECT_EQ(best("https://other/team/app"), "none");
    EXPECT_EQ(best("ssh://host/team/app"), "令牌只允许绑定 HTTPS 远程地址");

    // Both normalise to host "host" and path "/x", an equal length, so the first is kept.
    p.auth_entries = {{"https://host/x", "first", false}, {"https://HOST/x.git", "second", false}};
    EXPECT_EQ(best("https://host/x"), "first");

    p.auth_entries = {{"https://host/x", "first", false}, {"https://host", "second", false}};
    EXPECT_EQ(best("https://host/x"), "first");  // longer path wins even when it comes first

    // An unusable stored address ends the search, even when another entry covers.
    p.auth_entries = {{"https://host", "site", false}, {"http://host/x", "broken", false}};
    EXPECT_EQ(best("https://host/x"), "令牌只允许绑定 HTTPS 远程地址");
}

// An empty profile answers NoEntries. The best entry answers RepositoryEntry when it has a path
// and SiteEntry when it is host-wide; the matched entry is returned too.
TEST(AuthEntries, MatchVariants) {
    EXPECT_EQ(auth_for_url(profile_with({}), "https://host/a").kind, AuthMatch::Kind::NoEntries);

    IdentityProfile p = profile_with({{"https://host", "site", false}, {"https://host/team/app", "repo", false}});
    AuthMatch repo = auth_for_url(p, "https://host/team/app");
    EXPECT_EQ(repo.kind, AuthMatch::Kind::RepositoryEntry);
    EXPECT_EQ(repo.entry, p.auth_entries[1]);
    AuthMatch site = auth_for_url(p, "https://host/other");
    EXPECT_EQ(site.kind, AuthMatch::Kind::SiteEntry);
    EXPECT_EQ(site.entry, p.auth_entries[0]);

    IdentityProfile others = profile_with({{"https://z.example/a", "u", false}, {"https://b.example", "u", false},
                                           {"https://b.example", "v", false}});
    AuthMatch none = auth_for_url(others, "https://host/a");
    EXPECT_EQ(none.kind, AuthMatch::Kind::NotCovered);
    // The addresses come back sorted byte for byte, with duplicates kept.
    EXPECT_EQ(none.urls, (std::vector<std::string>{"https://b.example", "https://b.example", "https://z.example/a"}));

    // A failed search answers NotCovered with every stored address, the older pair included.
    IdentityProfile broken = profile_with({{"https://host", "site", false}, {"http://host/x", "b", false}});
    broken.auth_url = "https://Host/y";
    broken.auth_username = "old";
    AuthMatch failed = auth_for_url(broken, "https://host/x");
    EXPECT_EQ(failed.kind, AuthMatch::Kind::NotCovered);
    // With byte order, "http:" sorts before "https:" and "H" before "h"; the older pair's address
    // is listed among them.
    EXPECT_EQ(failed.urls, (std::vector<std::string>{"http://host/x", "https://Host/y", "https://host"}));
    // A remote that is not an HTTPS URL also ends as NotCovered rather than as an error.
    EXPECT_EQ(auth_for_url(p, "git@host:team/app").kind, AuthMatch::Kind::NotCovered);
}

}  // namespace
}  // namespace tovik
