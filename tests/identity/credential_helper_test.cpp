// The credential helper's answer to git's requests and its run over given
// streams (the real process, with git calling it, is tested under POSIX).
#include "identity/credential_helper.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "identity/identity_store.hpp"
#include "identity/memory_token_vault.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::MemoryTokenVault;

// Three entries: a host-wide one whose name has blanks around it, a repository entry, and a legacy
// entry (last field true).
IdentityProfile work_identity() {
    IdentityProfile p;
    p.id = "work";
    p.label = "工作";
    p.name = "Worker";
    p.email = "worker@example.com";
    p.auth_entries = {{"https://example.com", " alice ", false},
                      {"https://repo.example/team/app.git", "bob", false},
                      {"https://old.example", "carol", true}};
    return p;
}

// Tokens sit under targets built from the key with the trimmed name and the normalised path. The
// legacy entry uses the legacy target form. Bob's token keeps its inner and trailing blanks, which
// the answer must pass through.
MemoryTokenVault filled_vault() {
    MemoryTokenVault vault;
    vault.put(credential_target_v2({"work", "example.com", "alice", ""}), "alice-token");
    vault.put(credential_target_v2({"work", "repo.example", "bob", "/team/app"}), "bob token ");
    vault.put(credential_target_legacy({"work", "old.example", "carol", ""}), "carol-token");
    return vault;
}

// An answer is a username line, a password line and a blank line.
const std::string kAlice = "username=alice\npassword=alice-token\n\n";
const std::string kBob = "username=bob\npassword=bob token \n\n";

// Request rules in these cases. Lines are read as key=value up to the first blank line, and a
// later key overrides an earlier one. Unknown keys, lines without "=", CRLF endings and a missing
// last line feed are all tolerated. Leading slashes of the path are dropped. A repository entry
// answers only when the path matches exactly. A username in the request must equal the trimmed
// stored name. An empty optional means no answer.
TEST(AnswerCredentialRequest, AnswersOnlyCoveredHttpsRequests) {
    const std::vector<IdentityProfile> profiles = {work_identity()};
    struct Case {
        const char* what;
        std::string request;
        std::optional<std::string> answer;
    };
    const Case cases[] = {
        {"site entry", "protocol=https\nhost=example.com\n\n", kAlice},
        {"capitals and the default port", "protocol=HTTPS\nhost=EXAMPLE.COM:443\n\n", kAlice},
        {"site entry covers every path", "protocol=https\nhost=example.com\npath=any/repo.git\n", kAlice},
        {"repository entry", "protocol=https\nhost=repo.example\npath=team/app.git\n", kBob},
        {"leading slashes of the path", "protocol=https\nhost=repo.example\npath=//team/app\n", kBob},
        {"repository entry, no path", "protocol=https\nhost=repo.example\n", std::nullopt},
        {"repository entry, other path", "protocol=https\nhost=repo.example\npath=team/other\n", std::nullopt},
        {"repository entry, path below", "protocol=https\nhost=repo.example\npath=team/app/sub\n", std::nullopt},
        {"other port", "protocol=https\nhost=example.com:8443\n", std::nullopt},
        {"plain http", "protocol=http\nhost=example.com\n", std::nullopt},
        // The entry is stored as " alice "; the login name in use is trimmed.
        {"the login name in use", "protocol=https\nhost=example.com\nusername=alice\n", kAlice},
        {"the login name with blanks", "protocol=https\nhost=example.com\nusername= alice \n", std::nullopt},
        {"another login name", "protocol=https\nhost=example.com\nusername=bob\n", std::nullopt},
        {"CRLF lines", "protocol=https\r\nhost=example.com\r\n\r\n", kAlice},
        {"the later value wins", "protocol=http\nprotocol=https\nhost=other\nhost=example.com\n", kAlice},
        {"other keys and lines without =", "capability[]=authtype\nnonsense\nprotocol=https\nhost=example.com\n",
         kAlice},
        {"no final line feed", "protocol=https\nhost=example.com", kAlice},
        {"older credential of a legacy entry", "protocol=https\nhost=old.example\n",
         "username=carol\npassword=carol-token\n\n"},
        {"blank line ends the request", "protocol=https\nhost=example.com\n\nhost=repo.example\npath=team/app\n",
         kAlice},
    };
    // A fresh vault for each case, so no case sees another's reads.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryTokenVault vault = filled_vault();
        auto answer = answer_credential_request(profiles, "work", c.request, vault);
        ASSERT_TRUE(answer.ok()) << answer.error().text();
        EXPECT_EQ(*answer, c.answer);
    }
}

// Error texts carry a fixed prefix. The identity id is compared with case, so "Work" is unknown,
// and a host given after the blank line is never seen.
TEST(AnswerCredentialRequest, Failures) {
    const std::vector<IdentityProfile> profiles = {work_identity()};
    struct Case {
        const char* what;
        std::string id;
        std::string request;
        std::string text;
    };
    const Case cases[] = {
        {"unknown identity", "Work", "protocol=https\nhost=example.com\n", "身份配置无效：身份不存在"},
        {"no protocol", "work", "host=example.com\n", "身份配置无效：Git 凭据请求缺少协议"},
        {"nothing at all", "work", "", "身份配置无效：Git 凭据请求缺少协议"},
        {"no host", "work", "protocol=https\n", "身份配置无效：Git 凭据请求缺少主机"},
        {"host after the blank line", "work", "protocol=https\n\nhost=example.com\n",
         "身份配置无效：Git 凭据请求缺少主机"},
        {"bad host", "work", "protocol=https\nhost=exa mple.com\n", "身份配置无效：主机格式无效"},
        {"query in the path", "work", "protocol=https\nhost=repo.example\npath=team/app?x=1\n",
         "身份配置无效：HTTPS 认证地址不能包含查询参数或片段"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryTokenVault vault = filled_vault();
        auto answer = answer_credential_request(profiles, c.id, c.request, vault);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().text(), c.text);
    }
}

// A missing token means no answer rather than an error.
TEST(AnswerCredentialRequest, StoredTokensAreCheckedBeforeTheyGoOut) {
    const std::vector<IdentityProfile> profiles = {work_identity()};
    const std::string target = credential_target_v2({"work", "example.com", "alice", ""});
    const std::string request = "protocol=https\nhost=example.com\n";

    MemoryTokenVault missing;
    auto none = answer_credential_request(profiles, "work", request, missing);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());

    // A line break in a stored token would add lines of its own to the answer.
    MemoryTokenVault injected;
    injected.put(target, "tok\nusername=mallory");
    auto refused = answer_credential_request(profiles, "work", request, injected);
    ASSERT_FALSE(refused.ok());
    // The token is refused with an error instead of being written out.
    EXPECT_EQ(refused.error().text(), "身份配置无效：令牌不能为空、不能包含控制字符且不能超过 2560 字节");

    MemoryTokenVault failing;
    failing.failures[target] = "no service (os error 2)";
    auto failed = answer_credential_request(profiles, "work", request, failing);
    ASSERT_FALSE(failed.ok());
    // The vault's own failure text is passed through behind the credential-failure prefix.
    EXPECT_EQ(failed.error().text(), "凭据操作失败：no service (os error 2)");
}

// Streams that record what the helper did with them.
struct FakeStreams {
    // Bytes that the reader hands out, up to the limit asked for.
    std::string input;
    bool read_fails = false;
    bool write_fails = false;
    // The limit of every read call, in order.
    std::vector<size_t> reads;
    std::string output;

    CredentialHelperIo io() {
        return CredentialHelperIo{
            [this](size_t limit) -> std::optional<std::string> {
                reads.push_back(limit);
                if (read_fails) return std::nullopt;
                // Only the first limit bytes come back, as from one bounded read.
                return input.substr(0, limit);
            },
            [this](std::string_view text) {
                if (write_fails) return false;
                output.append(text);
                return true;
            },
        };
    }
};

// SetUp writes a store holding the work identity at identity_store_path, from which
// run_credential_helper reads its profiles; TearDown removes the file.
class CredentialHelperRun : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = *identity_store_path();
        IdentityStore store;
        store.path = path_;
        store.profiles = {work_identity()};
        store.writable = true;
        ASSERT_FALSE(write_identity_store(store).has_value());
    }
    void TearDown() override { std::filesystem::remove(path_); }

    // The argument list is given as the process would receive it: program name, subcommand,
    // "--identity", id, operation.
    Status run(FakeStreams& streams, const std::string& operation = "get", const std::string& id = "work") {
        return run_credential_helper({"tovik", "credential-helper", "--identity", id, operation}, streams.io(),
                                     vault_);
    }

    std::string path_;
    MemoryTokenVault vault_ = filled_vault();
};

// Only the exact operation "get" reads anything. "GET", "store", "erase" and "" succeed without
// reading input, writing output or asking the vault.
TEST_F(CredentialHelperRun, OtherOperationsTouchNeitherStream) {
    for (const char* operation : {"store", "erase", "GET", ""}) {
        SCOPED_TRACE(operation);
        FakeStreams streams;
        streams.input = "protocol=https\nhost=example.com\n";
        EXPECT_TRUE(run(streams, operation).ok());
        EXPECT_TRUE(streams.reads.empty());
        EXPECT_EQ(streams.output, "");
        EXPECT_TRUE(vault_.reads.empty());
    }
}

TEST_F(CredentialHelperRun, AnswersAndStaysSilentWithoutAnAnswer) {
    FakeStreams answered;
    answered.input = "protocol=https\nhost=example.com\n\n";
    ASSERT_TRUE(run(answered).ok());
    // A single read, bounded by the request limit.
    EXPECT_EQ(answered.reads, std::vector<size_t>{kCredentialRequestMaxBytes});
    EXPECT_EQ(answered.output, kAlice);

    FakeStreams unanswered;
    unanswered.input = "protocol=http\nhost=example.com\n\n";
    ASSERT_TRUE(run(unanswered).ok());
    EXPECT_EQ(unanswered.output, "");
}

// First, the request plus padding fills the limit exactly, and the bad bytes lie past it.
TEST_F(CredentialHelperRun, OnlyTheFirst16384BytesAreRead) {
    // What lies beyond the limit, broken text included, is never looked at.
    FakeStreams long_input;
    long_input.input = "protocol=https\nhost=example.com\n\n";
    long_input.input += std::string(kCredentialRequestMaxBytes - long_input.input.size(), 'x');
    long_input.input += "\xff\xfe";
    ASSERT_TRUE(run(long_input).ok());
    EXPECT_EQ(long_input.output, kAlice);

    // A cut inside a character makes the input unreadable.
    FakeStreams cut;
    cut.input = "protocol=https\nhost=example.com\n\n";
    // Padding stops one byte short of the limit, so the read ends after the first byte of the
    // three-byte character.
    cut.input += std::string(kCredentialRequestMaxBytes - cut.input.size() - 1, 'x');
    cut.input += "中";
    Status status = run(cut);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "无法读取凭据请求");
    EXPECT_EQ(cut.output, "");
}

// Each stage has its own error text: reading and UTF-8 decoding, matching (unknown identity,
// missing host), and writing. No stage leaves any output.
TEST_F(CredentialHelperRun, EveryFailureWritesNothing) {
    struct Case {
        const char* what;
        std::string input;
        std::string id;
        bool read_fails = false;
        bool write_fails = false;
        std::string text;
    };
    const Case cases[] = {
        {"read error", "", "work", true, false, "无法读取凭据请求"},
        {"invalid UTF-8", "protocol=https\nhost=\xc3\x28\n", "work", false, false, "无法读取凭据请求"},
        {"unknown identity", "protocol=https\nhost=example.com\n", "nobody", false, false, "无法读取匹配凭据"},
        {"request without host", "protocol=https\n", "work", false, false, "无法读取匹配凭据"},
        {"write error", "protocol=https\nhost=example.com\n", "work", false, true, "无法提供凭据"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeStreams streams;
        streams.input = c.input;
        streams.read_fails = c.read_fails;
        streams.write_fails = c.write_fails;
        Status status = run(streams, "get", c.id);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), c.text);
        EXPECT_EQ(streams.output, "");
    }
}

// A store that is not valid JSON fails the run, and its bytes stay as they were.
TEST_F(CredentialHelperRun, ADamagedStoreIsAFailureAndStaysUntouched) {
    test::write_file(path_, "{\"version\": 3, \"profiles\": [}");
    FakeStreams streams;
    streams.input = "protocol=https\nhost=example.com\n";
    Status status = run(streams);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "无法读取身份配置");
    EXPECT_EQ(streams.output, "");
    EXPECT_EQ(test::read_file(path_), "{\"version\": 3, \"profiles\": [}");
}

}  // namespace
}  // namespace tovik
