// Remote access verification against a real git server on loopback.

#include "identity/remote_access.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "git/git_commands.hpp"
#include "identity/auth_env.hpp"
#include "identity/git_https_server.hpp"
#include "identity/identity_activation.hpp"
#include "identity/memory_token_vault.hpp"
#include "identity/token_vault.hpp"
#include "settings/repo_reverify.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::GitHttpsServer;
using test::TempDir;
namespace fs = std::filesystem;

constexpr char kToken[] = "s3cret-token-1";
constexpr char kUser[] = "alice";

constexpr std::string_view kAnonymousAlsoFailed = "\n\n此仓库也无法匿名读取：\n";
constexpr std::string_view kNoEntriesNote =
    "当前身份未配置 HTTPS 认证地址和用户名；请在“配置 → 身份与认证”中填写并保存。";
constexpr std::string_view kNotCoveredNote =
    "当前身份的 HTTPS 认证地址与此仓库远程地址不匹配；请切换身份或核对认证地址。";
constexpr std::string_view kNoTokenNote = "当前身份尚未保存访问令牌；请在“配置 → 身份与认证”中填写令牌并保存。";

class RemoteAccessGit : public ::testing::Test {
protected:
    // The server is made once for the suite, outside any one test.
    void SetUp() override { TOVIK_SKIP_ON_WINDOWS(test::GitHttpsServer::kNoHttps); }
    static void SetUpTestSuite() {
        server = new GitHttpsServer({"public.git"}, {{"private.git", kUser, kToken}}, {"echo.git"});
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // A repository with one commit whose origin is `url`.
    std::string repo_with_origin(const std::string& url) {
        const fs::path repo = dir / "repo";
        test::init_repo(repo);
        test::write_file(repo / "a.txt", "a");
        test::commit_all(repo, "first");
        test::git(repo, {"remote", "add", "origin", url});
        return repo.string();
    }

    // The active identity with the given entries, and the store holding it.
    void make_identity(std::vector<AuthEntry> entries) {
        identity = IdentityProfile{};
        identity.id = "alice-1";
        identity.label = "Alice";
        identity.name = "Alice";
        identity.email = "alice@example.com";
        identity.auth_entries = std::move(entries);
        store.profiles = {identity};
        store.active_id = identity.id;
    }

    void save_token(const std::string& entry_url, const std::string& token) {
        ASSERT_FALSE(write_token(vault, store.profiles, identity.id, entry_url, kUser, token));
    }

    // The check of `repo` succeeds, for `url`, with the token accepted.
    void expect_token_accepted(const std::string& repo, const std::string& url) {
        Result<RemoteAccessResult> checked = verify_remote_access(repo, identity, store, vault);
        ASSERT_TRUE(checked) << checked.error();
        EXPECT_EQ(checked->remote_url, url);
        EXPECT_FALSE(checked->is_public);
    }

    // The active identity covering the server's site, with `token` saved for it.
    void make_identity_with_token(const std::string& token) {
        make_identity({{server->site(), kUser, false}});
        save_token(server->site(), token);
    }

    // What the probes of the repository in `folder` run against.
    static ProbeTarget target_of(const std::string& folder) {
        Result<ProbeTarget> target = read_probe_target(folder);
        if (!target) throw std::runtime_error(target.error());
        return std::move(*target);
    }

    // Requests that carried no credentials (the anonymous probe's).
    size_t anonymous_requests() const {
        size_t count = 0;
        for (const std::string& line : server->requests()) count += ends_with(line, " none") ? 1 : 0;
        return count;
    }

    // What the timed re-verification of bound repositories says of `repo`.
    Result<bool> recheck(const fs::path& repo) {
        auto [sender, receiver] = make_channel<RecheckResult>();
        reverify_repositories_job({repo.string()}, identity, store, std::move(sender), vault);
        Received<RecheckResult> rechecked = receiver.try_recv();
        if (!rechecked.has_value()) throw std::runtime_error("the re-verification sent nothing");
        return std::move(rechecked.value->outcome);
    }

    // What the check on activating the identity says of `repo`.
    Result<RemoteAccessResult> check_on_activation(const fs::path& repo) {
        auto [sender, receiver] = make_channel<Result<RemoteAccessResult>>();
        identity_remote_check_job(std::move(sender), repo.string(), identity, store);
        Received<Result<RemoteAccessResult>> checked = receiver.try_recv();
        if (!checked.has_value()) throw std::runtime_error("the check sent nothing");
        return std::move(*checked.value);
    }

    static GitHttpsServer* server;
    TempDir dir;
    IdentityProfile identity;
    IdentityStore store;
    test::MemoryTokenVault vault;
};

GitHttpsServer* RemoteAccessGit::server = nullptr;

TEST_F(RemoteAccessGit, AcceptedTokenIsVerified) {
    const std::string url = server->url("private.git");
    const std::string repo = repo_with_origin(url);
    make_identity({{server->site(), kUser, false}});
    save_token(server->site(), kToken);
    const size_t before = anonymous_requests();

    Result<RemoteAccessResult> result = verify_remote_access(repo, identity, store, vault);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->remote_url, url);
    EXPECT_FALSE(result->is_public);
    EXPECT_EQ(anonymous_requests(), before) << "no anonymous probe after an accepted token";
}

TEST_F(RemoteAccessGit, VerifiesFromAFolderInsideTheRepository) {
    const std::string url = server->url("private.git");
    const std::string repo = repo_with_origin(url);
    fs::create_directories(fs::path(repo) / "sub");
    make_identity({{url, kUser, false}});
    save_token(url, kToken);

    Result<RemoteAccessResult> result = verify_remote_access(repo + "/sub", identity, store, vault);
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->is_public);
}

TEST_F(RemoteAccessGit, RefusedTokenOnAPublicRepositoryIsPublic) {
    const std::string url = server->url("public.git");
    const std::string repo = repo_with_origin(url);
    make_identity({{server->site(), kUser, false}});
    save_token(server->site(), "wrong-token");

    Result<RemoteAccessResult> result = verify_remote_access(repo, identity, store, vault);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->remote_url, url);
    EXPECT_TRUE(result->is_public);
}

TEST_F(RemoteAccessGit, RefusedTokenOnAPrivateRepositoryGivesTheTokenProbesText) {
    const std::string url = server->url("private.git");
    const std::string repo = repo_with_origin(url);
    make_identity({{server->site(), kUser, false}});
    save_token(server->site(), "wrong-token-7");
    const size_t before = anonymous_requests();

    Result<RemoteAccessResult> result = verify_remote_access(repo, identity, store, vault);
    ASSERT_FALSE(result);
    EXPECT_GT(anonymous_requests(), before) << "the refusal must lead to the anonymous probe";
    EXPECT_EQ(result.error(), *token_probe(target_of(repo), kUser, "wrong-token-7"));
    EXPECT_EQ(result.error().find(kAnonymousAlsoFailed), std::string::npos);
    EXPECT_EQ(result.error().find("wrong-token-7"), std::string::npos);
}

TEST_F(RemoteAccessGit, TokenAndBasicCredentialNeverReachTheMessage) {
    // This server quotes the header and the password it received in its
    // refusal, so git's own words carry both secrets.
    const std::string url = server->url("echo.git");
    const std::string repo = repo_with_origin(url);
    make_identity({{server->site(), kUser, false}});
    save_token(server->site(), kToken);
    const std::string credential = basic_credential(kUser, kToken);

    Result<RemoteAccessResult> result = verify_remote_access(repo, identity, store, vault);
    ASSERT_FALSE(result);
    const std::string& text = result.error();
    EXPECT_TRUE(starts_with(text, std::string(kAdviceRefused) + "\n\nGit 返回：")) << text;
    EXPECT_NE(text.find("header was Basic [凭据已隐藏]; password was [凭据已隐藏]"), std::string::npos) << text;
    EXPECT_EQ(text.find(kToken), std::string::npos) << text;
    EXPECT_EQ(text.find(credential), std::string::npos) << text;
}

TEST_F(RemoteAccessGit, WithoutACredentialTheAnonymousProbeDecides) {
    const std::string public_url = server->url("public.git");
    const std::string private_url = server->url("private.git");
    struct Case {
        std::string name;
        std::vector<AuthEntry> entries;
        bool vault_fails;  // reading the entry's token fails
        std::string_view note;
    };
    for (const Case& c : std::vector<Case>{
             {"no entries", {}, false, kNoEntriesNote},
             {"entry for another site", {{"https://example.invalid", kUser, false}}, false, kNotCoveredNote},
             {"covering entry without token", {{server->site(), kUser, false}}, false, kNoTokenNote},
             {"unreadable vault", {{server->site(), kUser, false}}, true, kNoTokenNote},
         }) {
        SCOPED_TRACE(c.name);
        make_identity(c.entries);
        vault.failures.clear();
        if (c.vault_fails) {
            IdentityResult<CredentialKey> key = validate_auth_entry(identity.id, server->site(), kUser);
            ASSERT_TRUE(key.ok());
            vault.failures[credential_target_v2(*key)] = "The name is not activatable (os error 2)";
        }

        TempDir pub_dir;
        test::init_repo(pub_dir.path());
        test::git(pub_dir.path(), {"remote", "add", "origin", public_url});
        Result<RemoteAccessResult> pub = verify_remote_access(pub_dir.str(), identity, store, vault);
        ASSERT_TRUE(pub) << pub.error();
        EXPECT_TRUE(pub->is_public);
        EXPECT_EQ(pub->remote_url, public_url);

        TempDir priv_dir;
        test::init_repo(priv_dir.path());
        test::git(priv_dir.path(), {"remote", "add", "origin", private_url});
        Result<RemoteAccessResult> priv = verify_remote_access(priv_dir.str(), identity, store, vault);
        ASSERT_FALSE(priv);
        const std::optional<std::string> anonymous = anonymous_probe(target_of(priv_dir.str()));
        ASSERT_TRUE(anonymous);
        EXPECT_EQ(priv.error(), std::string(c.note) + std::string(kAnonymousAlsoFailed) + *anonymous);
        for (const auto& [target, error] : vault.failures) {
            EXPECT_NE(std::find(vault.reads.begin(), vault.reads.end(), target), vault.reads.end());
        }
    }
}

TEST_F(RemoteAccessGit, RefusesBeforeRunningGit) {
    const std::string url = server->url("private.git");
    const std::string repo = repo_with_origin(url);
    make_identity({{server->site(), kUser, false}});
    save_token(server->site(), kToken);
    const size_t before = server->requests().size();

    IdentityProfile other = identity;
    other.id = "bob-2";
    store.profiles.push_back(other);
    Result<RemoteAccessResult> not_active = verify_remote_access(repo, other, store, vault);
    ASSERT_FALSE(not_active);
    EXPECT_EQ(not_active.error(), "此身份尚未启用；请先在左侧选择身份。");

    store.active_id.reset();
    Result<RemoteAccessResult> none_active = verify_remote_access(repo, identity, store, vault);
    ASSERT_FALSE(none_active);
    EXPECT_EQ(none_active.error(), "此身份尚未启用；请先在左侧选择身份。");

    store.active_id = identity.id;
    test::git(repo, {"remote", "set-url", "origin", "git@127.0.0.1:private.git"});
    Result<RemoteAccessResult> ssh = verify_remote_access(repo, identity, store, vault);
    ASSERT_FALSE(ssh);
    EXPECT_EQ(ssh.error(), "此仓库的远程不是 HTTPS；仅当前身份模式需要该身份保存的 HTTPS 令牌，SSH 和本地远程可在“全部仓库”中查看。");

    Result<RemoteAccessResult> no_repo = verify_remote_access(dir.str(), identity, store, vault);
    ASSERT_FALSE(no_repo);
    EXPECT_TRUE(starts_with(no_repo.error(), "所选文件夹不是 Git 仓库：")) << no_repo.error();

    EXPECT_EQ(server->requests().size(), before);
}

TEST_F(RemoteAccessGit, TokenProbeAcceptsTheRightTokenOnly) {
    const std::string url = server->url("private.git");
    const std::string repo = repo_with_origin(url);
    EXPECT_EQ(token_probe(target_of(repo), kUser, kToken), std::nullopt);
    const std::optional<std::string> wrong = token_probe(target_of(repo), kUser, "not-it");
    ASSERT_TRUE(wrong);
    EXPECT_TRUE(is_auth_failure(*wrong)) << *wrong;
    EXPECT_EQ(wrong->find("not-it"), std::string::npos);
    EXPECT_EQ(wrong->find(basic_credential(kUser, "not-it")), std::string::npos);
}

TEST_F(RemoteAccessGit, ProbesIgnoreTheUsersStoredCredentialsAndHeaders) {
    const std::string url = server->url("private.git");
    const std::string repo = repo_with_origin(url);
    const fs::path stored = dir / "stored-credentials";
    test::write_file(stored, "https://" + std::string(kUser) + ":" + kToken + "@127.0.0.1:" +
                                 std::to_string(server->port()) + "\n");
    {
        test::GlobalSetting helper("credential.helper", "store --file=" + stored.string());
        test::git(repo, {"ls-remote", "--", url});  // a plain git gets in
        EXPECT_TRUE(anonymous_probe(target_of(repo)));
        EXPECT_TRUE(token_probe(target_of(repo), kUser, "wrong-token"));
    }
    {
        test::GlobalSetting header("http.extraHeader", "Authorization: Basic " + basic_credential(kUser, kToken));
        test::git(repo, {"ls-remote", "--", url});
        EXPECT_TRUE(anonymous_probe(target_of(repo)));
        EXPECT_TRUE(token_probe(target_of(repo), kUser, "wrong-token"));
    }
}

// git keeps a setting for an address over a general one: emptied under the
// general keys only, a header the user set for the site or the repository
// still went with the anonymous probe, and a private repository passed for a
// public one; with the token probe it went ahead of the identity's header, and
// a wrong token passed for an accepted one.
TEST_F(RemoteAccessGit, ProbesSendNothingTheUsersConfigurationHoldsForTheAddress) {
    const std::string url = server->url("private.git");
    const std::string repo = repo_with_origin(url);
    const std::string header = "Authorization: Basic " + basic_credential(kUser, kToken);
    const std::string helper = "!f() { echo username=" + std::string(kUser) + "; echo password=" + kToken + "; }; f";
    struct Setting {
        std::string key;
        std::string value;
    };
    struct Row {
        const char* what;
        std::vector<Setting> settings;
    };
    for (const Row& row : std::vector<Row>{
             {"a header for the site", {{"http." + server->site() + "/.extraHeader", header}}},
             {"a header for the repository", {{"http." + url + ".extraHeader", header}}},
             {"a helper for the site", {{"credential." + server->site() + ".helper", helper}}},
             {"a helper for the repository",
              {{"credential.useHttpPath", "true"}, {"credential." + url + ".helper", helper}}},
         }) {
        SCOPED_TRACE(row.what);
        vault.items.clear();
        std::vector<std::unique_ptr<test::GlobalSetting>> settings;
        for (const Setting& setting : row.settings)
            settings.push_back(std::make_unique<test::GlobalSetting>(setting.key, setting.value));
        // The set-up: a plain git gets in with what the configuration holds.
        test::git(dir.path(), {"ls-remote", "--", url});

        // No token: the anonymous probe alone decides.
        make_identity({{server->site(), kUser, false}});
        Result<RemoteAccessResult> anonymous = verify_remote_access(repo, identity, store, vault);
        ASSERT_FALSE(anonymous) << (anonymous->is_public ? "reported public" : "token accepted");
        EXPECT_TRUE(starts_with(anonymous.error(), kNoTokenNote)) << anonymous.error();
        // A wrong token is refused, and so is the anonymous probe after it:
        // the token probe's refusal.
        save_token(server->site(), "wrong-token-3");
        Result<RemoteAccessResult> wrong = verify_remote_access(repo, identity, store, vault);
        ASSERT_FALSE(wrong) << (wrong->is_public ? "reported public" : "token accepted");
        EXPECT_TRUE(is_auth_failure(wrong.error())) << wrong.error();
        EXPECT_EQ(wrong.error().find(kAnonymousAlsoFailed), std::string::npos) << wrong.error();
    }
}

TEST_F(RemoteAccessGit, AnonymousProbeDropsConfigurationFromAParentGit) {
    const std::string url = server->url("private.git");
    const std::string repo = repo_with_origin(url);
    // What `git -c http.extraHeader=...` hands to its children.
    const std::string parameters =
        "'http.extraheader'='Authorization: Basic " + basic_credential(kUser, kToken) + "'";
    const ProbeTarget target = target_of(repo);
    test::set_env("GIT_CONFIG_PARAMETERS", parameters);
    test::git(repo, {"ls-remote", "--", url});
    const std::optional<std::string> anonymous = anonymous_probe(target);
    test::unset_env("GIT_CONFIG_PARAMETERS");
    EXPECT_TRUE(anonymous);
}

// The remote check and the re-verification give git the address as the
// repository configures it, so git rewrites it once, as a fetch would, under
// the transport limits of a fetch nobody clicked. Given the address that
// `remote get-url` already rewrote, git rewrote it a second time: two chained
// rules then ran the ext:: command of a repository that allows ext.
TEST_F(RemoteAccessGit, ProbesLetGitRewriteTheAddressOnce) {
    const std::string url = server->url("private.git");
    const std::string configured = "https://example.invalid/team/x.git";
    const fs::path marker = dir / "marker";
    const std::string ext = "ext::sh -c touch% " + marker.string();
    struct Row {
        const char* what;
        bool included;  // the second rule and the ext allowance come from an included file
    };
    for (const Row& row : {Row{"rules in .git/config", false}, Row{"second rule from an included file", true}}) {
        SCOPED_TRACE(row.what);
        TempDir here;
        const fs::path repo = here / "repo";
        test::init_repo(repo);
        test::commit_all(repo, "first");
        test::git(repo, {"remote", "add", "origin", configured});
        test::git(repo, {"config", "url." + url + ".insteadOf", configured});
        const std::string file =
            row.included ? (here / "included.config").string() : (repo / ".git" / "config").string();
        test::git(here.path(), {"config", "--file", file, "url." + ext + ".insteadOf", url});
        test::git(here.path(), {"config", "--file", file, "protocol.ext.allow", "always"});
        if (row.included) test::git(repo, {"config", "include.path", file});
        ASSERT_EQ(trim(test::git(repo, {"remote", "get-url", "origin"})), url);

        // With the identity's token, in the window's check and in the re-verification.
        make_identity({{server->site(), kUser, false}});
        save_token(server->site(), kToken);
        Result<RemoteAccessResult> checked = verify_remote_access(repo.string(), identity, store, vault);
        ASSERT_TRUE(checked) << checked.error();
        EXPECT_EQ(checked->remote_url, url);
        EXPECT_FALSE(checked->is_public);
        Result<bool> rechecked = recheck(repo);
        ASSERT_TRUE(rechecked) << rechecked.error();
        EXPECT_FALSE(*rechecked);
        // Without a token: the anonymous probe, which the private repository refuses.
        make_identity({});
        Result<RemoteAccessResult> anonymous = check_on_activation(repo);
        ASSERT_FALSE(anonymous);
        EXPECT_TRUE(starts_with(anonymous.error(), kNoEntriesNote)) << anonymous.error();
        EXPECT_FALSE(fs::exists(marker));

        // The set-up: git given the rewritten address runs the command.
        (void)run_git_args(repo.string(), {"ls-remote", "--", url});
        EXPECT_TRUE(fs::exists(marker));
        fs::remove(marker);
    }
}

// Inside a repository git reads an address on its command line as the name
// of a remote first: a section of the repository's configuration bearing that
// name supplied another address and an upload-pack program, and the probe of
// a repository the server does not have then came back as a token accepted.
// So it did from a temporary folder inside the repository whose name holds
// ":" (";" on Windows), where git splits the stop of its search into other
// folders, and while the program's own environment named the repository.
TEST_F(RemoteAccessGit, ProbesReachTheVerifiedAddressThroughNoRemoteSection) {
    const std::string url = server->url("nowhere.git");  // the server answers 404
    const fs::path bare = dir / "elsewhere.git";
    test::git(dir.path(), {"init", "-q", "--bare", "-b", "main", bare.string()});
    const fs::path marker = dir / "marker";
    const std::string upload_pack = "touch '" + marker.string() + "'; git-upload-pack";
    struct Row {
        const char* what;
        const char* origin;   // origin's configured address; empty: the verified one
        const char* section;  // the remote section's name; empty: the verified address
        bool included;        // the section comes from an included file
        const char* temp;     // the temporary folder, inside the repository; none: the system's
        bool named_in_environment;  // GIT_DIR and GIT_WORK_TREE name the repository
    };
    for (const Row& row :
         {Row{"a section named like the address", "", "", false, nullptr, false},
          Row{"the same section from an included file", "", "", true, nullptr, false},
          Row{"a rewritten address and the section of its short name", "app", "app", false, nullptr, false},
          Row{"a temporary folder whose name holds the list separator", "", "", false, test::kNameWithListSeparator,
              false},
          Row{"the program's environment names the repository", "", "", false, nullptr, true}}) {
        SCOPED_TRACE(row.what);
        TempDir here;
        const fs::path repo = here / "repo";
        test::init_repo(repo);
        test::commit_all(repo, "first");
        test::git(bare, {"fetch", "-q", repo.string(), "+main:main"});
        const std::string origin = *row.origin ? row.origin : url;
        const std::string section = *row.section ? row.section : url;
        test::git(repo, {"remote", "add", "origin", origin});
        if (*row.origin) test::git(repo, {"config", "url." + url + ".insteadOf", origin});
        const std::string file =
            row.included ? (here / "included.config").string() : (repo / ".git" / "config").string();
        test::git(here.path(), {"config", "--file", file, "remote." + section + ".url", bare.string()});
        test::git(here.path(), {"config", "--file", file, "remote." + section + ".uploadpack", upload_pack});
        if (row.included) test::git(repo, {"config", "include.path", file});
        ASSERT_EQ(trim(test::git(repo, {"remote", "get-url", "origin"})), url);
        std::optional<test::ScopedEnv> temp_folder;
        if (row.temp) {
            const fs::path temp = repo / row.temp;
            fs::create_directories(temp / "plain");
            // The set-up: git in a folder there, its search stopped above it, runs the program.
            (void)run_git_process((temp / "plain").string(), {"ls-remote", "--", url},
                                  {{"GIT_CEILING_DIRECTORIES", temp.string()}}, 60);
            ASSERT_TRUE(fs::exists(marker));
            fs::remove(marker);
            temp_folder.emplace(test::kTempFolderVariable, temp.string());
        }
        std::optional<test::ScopedEnv> git_dir;
        std::optional<test::ScopedEnv> work_tree;
        if (row.named_in_environment) {
            git_dir.emplace("GIT_DIR", (repo / ".git").string());
            work_tree.emplace("GIT_WORK_TREE", repo.string());
        }

        // With the identity's token, in the window's check and in the re-verification.
        make_identity_with_token(kToken);
        Result<RemoteAccessResult> checked = verify_remote_access(repo.string(), identity, store, vault);
        ASSERT_FALSE(checked) << "accepted as " << checked->remote_url;
        // The server's own answer, for the address verified.
        EXPECT_NE(checked.error().find("nowhere.git/' not found"), std::string::npos) << checked.error();
        EXPECT_FALSE(recheck(repo));
        // Without a token: the anonymous probe alone.
        make_identity({});
        EXPECT_FALSE(check_on_activation(repo));
        EXPECT_FALSE(fs::exists(marker));

        // The set-up: git given the address in the repository (or anywhere,
        // the environment naming it) runs the program.
        (void)run_git_args(row.named_in_environment ? dir.str() : repo.string(), {"ls-remote", "--", origin});
        EXPECT_TRUE(fs::exists(marker));
        fs::remove(marker);
    }
}

// fetch rewrites the configured address once, and `remote get-url` gives it
// so rewritten; outside the repository git rewrote that address again when a
// second rule of the user's matched it, and the probes asked a mirror that
// fetch never reaches (here a public repository, which passed for the
// private one being public).
TEST_F(RemoteAccessGit, ProbesRefuseAnAddressGitWouldRewriteAgain) {
    const std::string url = server->url("private.git");
    const std::string mirror = server->url("public.git");
    const std::string configured = "https://example.invalid/team/x.git";
    const fs::path repo = repo_with_origin(configured);
    test::GlobalSetting first("url." + url + ".insteadOf", configured);
    const std::string refusal =
        "此仓库获取时使用的远程地址 https://127.0.0.1/…（路径和参数已隐藏） 在仓库之外会被用户或系统的 Git 配置"
        "（如 url.<base>.insteadOf 重写规则）再次改写为 https://127.0.0.1/…（路径和参数已隐藏），检测将无法确认访问的"
        "是获取所用的服务器，已停止检测。请检查这些配置中的 URL 重写规则。";
    {
        test::GlobalSetting second("url." + mirror + ".insteadOf", url);
        // The set-up: fetch's address is the private repository's, which git
        // outside the repository sends to the mirror.
        ASSERT_EQ(trim(test::git(repo, {"remote", "get-url", "origin"})), url);
        ASSERT_EQ(trim(test::git(dir.path(), {"ls-remote", "--get-url", "--", url})), mirror);
        const size_t before = server->requests().size();

        make_identity({{server->site(), kUser, false}});
        Result<RemoteAccessResult> anonymous = verify_remote_access(repo.string(), identity, store, vault);
        ASSERT_FALSE(anonymous) << (anonymous->is_public ? "reported public" : "token accepted");
        EXPECT_EQ(anonymous.error(), refusal);
        save_token(server->site(), kToken);
        Result<RemoteAccessResult> with_token = verify_remote_access(repo.string(), identity, store, vault);
        ASSERT_FALSE(with_token) << (with_token->is_public ? "reported public" : "token accepted");
        EXPECT_EQ(with_token.error(), refusal);
        EXPECT_EQ(server->requests().size(), before);
    }
    // One rule alone: the probes ask the server fetch asks.
    expect_token_accepted(repo.string(), url);
}

// A trace2 target in the user's configuration records, with configParams,
// the configuration a run is handed in its environment: the token's header.
TEST_F(RemoteAccessGit, NoTraceOfTheTokenProbeHoldsTheToken) {
    const std::string url = server->url("private.git");
    const std::string repo = repo_with_origin(url);
    make_identity_with_token(kToken);
    const std::string credential = basic_credential(kUser, kToken);
    const test::Trace2Events events(dir / "events");
    // The set-up: a plain git handed the header writes it into the file.
    Result<GitOutput> plain = run_git_process(dir.str(), {"ls-remote", "--", url},
                                              {{"GIT_CONFIG_COUNT", "1"},
                                               {"GIT_CONFIG_KEY_0", "http." + url + ".extraHeader"},
                                               {"GIT_CONFIG_VALUE_0", "Authorization: Basic " + credential}},
                                              60);
    ASSERT_TRUE(plain) << plain.error();
    ASSERT_NE(events.text().find(credential), std::string::npos);
    events.clear();

    expect_token_accepted(repo, url);
    const std::string written = events.text();
    EXPECT_FALSE(written.empty()) << "the runs around the probe are traced";
    EXPECT_EQ(written.find(credential), std::string::npos);
    EXPECT_EQ(written.find(kToken), std::string::npos);
}

// ---- read_https_remote ----------------------------------------------------

class ReadHttpsRemoteGit : public ::testing::Test {
protected:
    fs::path make_repo() {
        const fs::path repo = dir / "repo";
        test::init_repo(repo);
        test::write_file(repo / "a.txt", "a");
        test::commit_all(repo, "first");
        return repo;
    }
    TempDir dir;
};

TEST_F(ReadHttpsRemoteGit, ReadsTheCurrentBranchsRemote) {
    const fs::path repo = make_repo();
    test::git(repo, {"remote", "add", "origin", "https://origin.example/o.git"});
    test::git(repo, {"remote", "add", "up", "HTTPS://Up.Example/u.git"});
    Result<std::string> origin = read_https_remote(repo.string());
    ASSERT_TRUE(origin) << origin.error();
    EXPECT_EQ(*origin, "https://origin.example/o.git");

    // The branch's own remote wins over origin; letter case stays as git prints it.
    test::git(repo, {"config", "branch.main.remote", "up"});
    fs::create_directories(repo / "sub");
    Result<std::string> up = read_https_remote((repo / "sub").string());
    ASSERT_TRUE(up) << up.error();
    EXPECT_EQ(*up, "HTTPS://Up.Example/u.git");

    // A branch that tracks a local branch has no remote at all.
    test::git(repo, {"config", "branch.main.remote", "."});
    Result<std::string> local = read_https_remote(repo.string());
    ASSERT_FALSE(local);
    EXPECT_EQ(local.error(), "此仓库没有可检测的远程；请先配置 HTTPS 远程。");
}

TEST_F(ReadHttpsRemoteGit, DetachedHeadUsesTheOnlyRemote) {
    const fs::path repo = make_repo();
    test::git(repo, {"remote", "add", "upstream", "https://only.example/x"});
    test::git(repo, {"checkout", "-q", "--detach"});
    Result<std::string> url = read_https_remote(repo.string());
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*url, "https://only.example/x");
}

TEST_F(ReadHttpsRemoteGit, RefusesWhatCannotBeVerified) {
    const fs::path repo = make_repo();
    Result<std::string> none = read_https_remote(repo.string());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "此仓库没有可检测的远程；请先配置 HTTPS 远程。");

    test::git(repo, {"remote", "add", "a", "https://a.example/x"});
    test::git(repo, {"remote", "add", "b", "https://b.example/x"});
    Result<std::string> several = read_https_remote(repo.string());
    ASSERT_FALSE(several);
    EXPECT_EQ(several.error(),
              "当前分支没有设置跟踪远程，且仓库有多个远程（没有 origin）；请先配置当前分支的上游，避免从错误的远程获取。");

    test::git(repo, {"config", "branch.main.remote", "a"});
    test::git(repo, {"remote", "set-url", "a", "/srv/git/x.git"});
    Result<std::string> local_path = read_https_remote(repo.string());
    ASSERT_FALSE(local_path);
    EXPECT_EQ(local_path.error(),
              "此仓库的远程不是 HTTPS；仅当前身份模式需要该身份保存的 HTTPS 令牌，SSH 和本地远程可在“全部仓库”中查看。");

    // User information in the address: only scheme and host are shown.
    test::git(repo, {"remote", "set-url", "a", "  https://bob:tok3n@git.example.com/team/x.git?p=1  "});
    Result<std::string> with_user = read_https_remote(repo.string());
    ASSERT_FALSE(with_user);
    EXPECT_EQ(with_user.error(),
              "此仓库的 HTTPS 远程地址无效。Git 实际选用的地址：https://git.example.com/…（路径和参数已隐藏）。"
              "原因：身份配置无效：HTTPS 远程地址不能包含用户信息。请检查仓库的远程配置及 URL 重写规则。");
    EXPECT_EQ(with_user.error().find("tok3n"), std::string::npos);

    // A configured remote that does not exist: git's own failure, sanitised.
    test::git(repo, {"config", "branch.main.remote", "gone"});
    Result<std::string> gone = read_https_remote(repo.string());
    ASSERT_FALSE(gone);
    EXPECT_TRUE(starts_with(gone.error(), "Git 命令失败：")) << gone.error();

    TempDir plain;
    Result<std::string> not_repo = read_https_remote(plain.str());
    ASSERT_FALSE(not_repo);
    EXPECT_TRUE(starts_with(not_repo.error(), "所选文件夹不是 Git 仓库：")) << not_repo.error();
}

TEST_F(ReadHttpsRemoteGit, TrimsTheAddress) {
    const fs::path repo = make_repo();
    test::git(repo, {"remote", "add", "origin", "https://h.example/x.git  "});
    Result<std::string> url = read_https_remote(repo.string());
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*url, "https://h.example/x.git");
}

}  // namespace
}  // namespace tovik
