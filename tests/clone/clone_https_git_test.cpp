// Clones and branch listings against a real HTTPS server on loopback: a
// public clone, a private one that needs the identity's token, a transfer
// cut in the middle of the pack, and a server that stops answering, where
// the time limit or a stop request ends the clone.
#include "clone/clone_run.hpp"

#include <dirent.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clone/remote_branches.hpp"
#include "git/git_commands.hpp"
#include "git/outside_repository.hpp"
#include "git/redaction.hpp"
#include "identity/auth_env.hpp"
#include "identity/auth_urls.hpp"
#include "identity/git_https_server.hpp"
#include "identity/memory_token_vault.hpp"
#include "identity/test_profile.hpp"
#include "identity/token_vault.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::MemoryTokenVault;
using test::TempDir;
namespace fs = std::filesystem;

const std::string kToken = "s3cret-clone-token";

// The processes of a process group that have not ended (zombies have).
std::vector<long> live_members(long group) {
    std::vector<long> members;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (comm) state ppid pgrp ...": the name may hold spaces.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        long ppid = 0;
        long pgrp = 0;
        rest >> state >> ppid >> pgrp;
        if (pgrp == group && state != 'Z' && state != 'X') members.push_back(std::stol(name));
    }
    return members;
}

class HttpsClone : public ::testing::Test {
protected:
    HttpsClone()
        : server_({"public.git", "cut-once.git", "cut.git", "stall.git"}, {{"private.git", "alice", kToken}}, {},
                  test::ServerFaults{{"cut.git"}, {"cut-once.git"}, {"stall.git"}, {}}) {}

    void SetUp() override {
        std::vector<IdentityProfile> profiles;
        ASSERT_FALSE(test::write_work_identity(server_.url("private.git"), profiles, store_path_).has_value());
        work_ = profiles[0];
        vault_.put(credential_target_v2(CredentialKey{"work", "127.0.0.1:" + std::to_string(server_.port()), "alice",
                                                      "/private"}),
                   kToken);
        auto [tx, rx] = make_channel<CloneProgress>();
        tx_ = std::move(tx);
        rx_ = std::move(rx);
        options_.vault = &vault_;
    }
    void TearDown() override { fs::remove(store_path_); }

    Result<RepoSnapshot> clone(const std::string& repo, const std::optional<IdentityProfile>& identity) {
        return run_clone(server_.url(repo), dir_.str(), identity, std::nullopt, false, tx_, options_);
    }

    std::vector<std::string> progress_texts() {
        std::vector<std::string> texts;
        for (Received<CloneProgress> got = rx_.try_recv(); got.has_value(); got = rx_.try_recv())
            texts.push_back(got.value->text);
        return texts;
    }
    std::vector<std::string> notices() {
        std::vector<std::string> found;
        for (const std::string& text : progress_texts()) {
            if (text == kCloneAuthRetryNotice || text == kCloneHttp11RetryNotice) found.push_back(text);
        }
        return found;
    }
    // The git runs that talked to a repository: each starts with one
    // request for its references.
    size_t git_runs(const std::string& repo) const {
        size_t n = 0;
        for (const std::string& line : server_.requests()) n += starts_with(line, "GET /" + repo + "/info/refs");
        return n;
    }

    test::GitHttpsServer server_;
    TempDir dir_{"tovik-https-clone"};
    IdentityProfile work_;
    MemoryTokenVault vault_;
    std::string store_path_;
    Sender<CloneProgress> tx_;
    Receiver<CloneProgress> rx_;
    CloneRunOptions options_;
};

TEST_F(HttpsClone, APublicCloneStreamsItsPhasesAndOpensTheRepository) {
    Result<RepoSnapshot> run = clone("public.git", work_);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->path, test::utf8_text(fs::canonical(dir_ / "public")));
    const std::vector<std::string> texts = progress_texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "连接远程");
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return starts_with(t, "接收对象"); }))
        << join(texts, " | ");
    EXPECT_TRUE(std::none_of(texts.begin(), texts.end(),
                             [](const std::string& t) { return t == kCloneAuthRetryNotice || t == kCloneHttp11RetryNotice; }));
}

TEST_F(HttpsClone, APrivateCloneSucceedsOnItsSecondAttemptWithTheIdentity) {
    Result<RepoSnapshot> run = clone("private.git", work_);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(notices(), std::vector<std::string>{std::string(kCloneAuthRetryNotice)});
    const std::vector<std::string> requests = server_.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(ends_with(requests.front(), " none"));
    EXPECT_TRUE(ends_with(requests.back(), " basic"));
    // git kept nothing of the token: no header, no credential, no address with a user.
    const std::string config = test::read_file(dir_ / "private" / ".git" / "config");
    EXPECT_EQ(config.find(kToken), std::string::npos) << config;
    EXPECT_EQ(config.find(base64_encode("alice:" + kToken)), std::string::npos) << config;
    EXPECT_EQ(ascii_lower(config).find("extraheader"), std::string::npos) << config;
    EXPECT_EQ(config.find("alice"), std::string::npos) << config;
    EXPECT_NE(config.find("url = " + server_.url("private.git")), std::string::npos) << config;
}

TEST_F(HttpsClone, AnIdentityThatDoesNotCoverTheAddressMakesNoSecondAttempt) {
    IdentityProfile elsewhere = work_;
    elsewhere.auth_entries = {{server_.url("public.git"), "alice", false}};
    Result<RepoSnapshot> run = clone("private.git", elsewhere);
    ASSERT_FALSE(run.ok());
    EXPECT_NE(run.error().find("公开仓库可以直接匿名克隆"), std::string::npos) << run.error();
    EXPECT_TRUE(notices().empty());
    for (const std::string& line : server_.requests()) EXPECT_TRUE(ends_with(line, " none")) << line;
    EXPECT_FALSE(fs::exists(dir_ / "private"));
}

TEST_F(HttpsClone, ACutPackIsRetriedOnceWithHttp11) {
    Result<RepoSnapshot> run = clone("cut-once.git", std::nullopt);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(notices(), std::vector<std::string>{std::string(kCloneHttp11RetryNotice)});
    EXPECT_EQ(git_runs("cut-once.git"), 2u);
    // The server's HEAD names no branch, so git checks nothing out; the
    // history arrived whole.
    EXPECT_EQ(test::git(dir_ / "cut-once", {"rev-parse", "origin/main"}),
              test::git(dir_ / "cut-once", {"rev-parse", "origin/main^{commit}"}));
    EXPECT_NO_THROW(test::git(dir_ / "cut-once", {"fsck", "--no-dangling"}));
}

TEST_F(HttpsClone, APackCutEveryTimeEndsWithTheTransportAdvice) {
    Result<RepoSnapshot> run = clone("cut.git", work_);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error().rfind("Git 命令失败：", 0), 0u) << run.error();
    EXPECT_NE(run.error().find("已自动改用 HTTP/1.1 重试一次仍失败"), std::string::npos) << run.error();
    EXPECT_EQ(notices(), std::vector<std::string>{std::string(kCloneHttp11RetryNotice)});
    EXPECT_EQ(git_runs("cut.git"), 2u);
}

TEST_F(HttpsClone, AStalledTransferEndsAtTheLimitOrOnAStopWithoutARetryAndLeavesNothingOfItsOwn) {
    struct Ending {
        const char* name;
        bool stop;             // a stop request, as closing the window makes; else the time limit
        bool existing_folder;  // the target is an empty folder made before
        bool user_file;        // the user saves a file into the target while git waits
    };
    for (const Ending ending : {Ending{"time limit", false, false, false}, Ending{"stop request", true, false, false},
                                Ending{"time limit, a file saved into the empty folder", false, true, true},
                                Ending{"stop request, a file saved into the folder git made", true, false, true}}) {
        SCOPED_TRACE(ending.name);
        const fs::path target = dir_ / "stall";
        if (ending.existing_folder) fs::create_directory(target);
        std::vector<long long> children;
        options_.timeout_secs = ending.stop ? 600 : 2;
        options_.on_child_started = [&children](long long id) { children.push_back(id); };
        const size_t runs_before = git_runs("stall.git");
        const size_t requests_before = server_.requests().size();
        // The stop comes once the server holds the pack back, as a worker's
        // token in scope would bring it.
        std::stop_source stop;
        std::chrono::steady_clock::time_point stopped_at{};
        std::thread stopper;
        if (ending.stop || ending.user_file) {
            stopper = std::thread([&] {
                const auto until = std::chrono::steady_clock::now() + 60s;
                while (std::chrono::steady_clock::now() < until) {
                    const std::vector<std::string> requests = server_.requests();
                    if (std::any_of(
                            requests.begin() + static_cast<std::ptrdiff_t>(requests_before), requests.end(),
                            [](const std::string& r) { return starts_with(r, "POST /stall.git/git-upload-pack"); }))
                        break;
                    std::this_thread::sleep_for(20ms);
                }
                if (ending.user_file) test::write_file(target / "notes.txt", "mine\n");
                if (!ending.stop) return;
                stopped_at = std::chrono::steady_clock::now();
                stop.request_stop();
            });
        }
        const auto start = std::chrono::steady_clock::now();
        Result<RepoSnapshot> run = [&] {
            StopScope scope(stop.get_token());
            return clone("stall.git", std::nullopt);
        }();
        const auto ended_at = std::chrono::steady_clock::now();
        if (stopper.joinable()) stopper.join();
        ASSERT_FALSE(run.ok());
        if (ending.stop) {
            EXPECT_EQ(run.error(), kGitStoppedText);
            EXPECT_LT(ended_at - stopped_at, platform::kChildEndGrace + kReaderDrainBound + 3s);
        } else {
            EXPECT_EQ(run.error(), "Git 操作超过 2 秒，已停止以避免界面一直等待。");
            EXPECT_LT(ended_at - start, 2s + platform::kChildEndGrace + kReaderDrainBound + 3s);
        }
        EXPECT_TRUE(notices().empty());
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(git_runs("stall.git"), runs_before + 1);
        if (ending.user_file) {
            // The half-made clone is gone, and only that.
            EXPECT_EQ(test::read_file(target / "notes.txt"), "mine\n");
            EXPECT_FALSE(fs::exists(target / ".git"));
            fs::remove_all(target);
        } else if (ending.existing_folder) {
            EXPECT_TRUE(fs::is_empty(target));
            fs::remove(target);
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
        // The whole group was stopped, git's HTTPS helper with it. A killed
        // process may take a moment to be gone.
        std::vector<long> left = live_members(static_cast<long>(children.front()));
        for (int i = 0; i < 100 && !left.empty(); ++i) {
            std::this_thread::sleep_for(20ms);
            left = live_members(static_cast<long>(children.front()));
        }
        EXPECT_TRUE(left.empty()) << left.size() << " processes of the clone's group still run";
    }
}

TEST_F(HttpsClone, TheListingReadsBranchesAndRetriesOnceWithTheIdentity) {
    ListRemoteOptions options;
    options.vault = &vault_;
    Result<RemoteBranchListing> open = list_remote_branches(server_.url("public.git"), std::nullopt, options);
    ASSERT_TRUE(open.ok()) << open.error();
    EXPECT_EQ(open->branches, std::vector<std::string>{"main"});
    // The server's repositories keep HEAD at a branch that was never pushed.
    EXPECT_EQ(open->default_branch, std::nullopt);

    const size_t before = server_.requests().size();
    Result<RemoteBranchListing> closed = list_remote_branches(server_.url("private.git"), work_, options);
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(closed->branches, std::vector<std::string>{"main"});
    const std::vector<std::string> requests = server_.requests();
    ASSERT_GT(requests.size(), before + 1);
    EXPECT_TRUE(ends_with(requests[before], " none"));
    EXPECT_TRUE(ends_with(requests.back(), " basic"));

    // Without an identity that covers it, one plain run and git's refusal.
    Result<RemoteBranchListing> refused = list_remote_branches(server_.url("private.git"), std::nullopt, options);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("Git 命令失败：", 0), 0u) << refused.error();

    // Each run had a folder of its own, gone afterwards.
    const std::string own = std::string(kOutsideFolderPrefix) + std::to_string(platform::current_process_id()) + "-";
    for (const fs::directory_entry& entry : fs::directory_iterator(*platform::temp_folder()))
        EXPECT_FALSE(starts_with(entry.path().filename().string(), own)) << entry.path();
}

// Two branches whose names differ only in bytes that are not UTF-8 would
// both be shown as "a\uFFFD": they are listed apart, never offered, and a
// default branch among them marks none of the others.
TEST_F(HttpsClone, BranchNamesThatAreNotUtf8AreListedApartAndNeverOffered) {
    const std::string bare = server_.repo_path("public.git");
    const std::string main_id = std::string(trim(test::git(bare, {"rev-parse", "refs/heads/main"})));
    const std::string tree = std::string(trim(test::git(bare, {"rev-parse", "main^{tree}"})));
    const std::string other = std::string(trim(test::git(
        bare, {"-c", "user.name=t", "-c", "user.email=t@example.com", "commit-tree", tree, "-p", main_id, "-m", "b"})));
    const std::string ff = "refs/heads/a\xff";
    const std::string fe = "refs/heads/a\xfe";
    test::git(bare, {"update-ref", ff, main_id});
    test::git(bare, {"update-ref", fe, other});
    test::git(bare, {"symbolic-ref", "HEAD", ff});
    // Plain git lists both names as their own bytes, and HEAD at the first.
    const std::string plain = test::git(dir_.path(), {"ls-remote", "--symref", server_.url("public.git")});
    ASSERT_NE(plain.find(main_id + "\t" + ff + "\n"), std::string::npos) << plain;
    ASSERT_NE(plain.find(other + "\t" + fe + "\n"), std::string::npos) << plain;
    ASSERT_NE(plain.find("ref: " + ff + "\tHEAD"), std::string::npos) << plain;

    ListRemoteOptions options;
    options.vault = &vault_;
    Result<RemoteBranchListing> listing = list_remote_branches(server_.url("public.git"), std::nullopt, options);
    ASSERT_TRUE(listing.ok()) << listing.error();
    EXPECT_EQ(listing->branches, std::vector<std::string>{"main"});
    EXPECT_EQ(listing->unusable_branches, (std::vector<std::string>{"a\uFFFD", "a\uFFFD"}));
    // main is on HEAD's commit, but HEAD names another branch.
    EXPECT_EQ(listing->default_branch, std::nullopt);
}

// The files under `dir` whose bytes hold `secret`.
std::vector<std::string> files_holding(const fs::path& dir, const std::string& secret) {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && test::read_file(entry.path()).find(secret) != std::string::npos)
            found.push_back(fs::relative(entry.path(), dir).generic_string());
    }
    return found;
}

// A third slash after "https:" hides the user and token from a reading of
// the authority that starts right after "://"; curl skips it and connects
// with them, and git keeps the address in the clone's configuration and
// reflogs.
TEST_F(HttpsClone, AUserAndTokenBehindAThirdSlashAreRefusedThoughGitWouldSendThem) {
    const std::string address =
        "https:///alice:" + kToken + "@127.0.0.1:" + std::to_string(server_.port()) + "/private.git";
    // git on its own is let in with them.
    const size_t before = server_.requests().size();
    EXPECT_NE(test::git(dir_.path(), {"ls-remote", address}).find("refs/heads/main"), std::string::npos);
    const std::vector<std::string> plain = server_.requests();
    ASSERT_GT(plain.size(), before);
    EXPECT_TRUE(ends_with(plain.back(), " basic")) << plain.back();

    ListRemoteOptions options;
    options.vault = &vault_;
    Result<RemoteBranchListing> listing = list_remote_branches(address, work_, options);
    EXPECT_EQ(listing.ok() ? "listed" : listing.error(), kCloneAddressUserInfoText);
    Result<RepoSnapshot> run = run_clone(address, dir_.str(), work_, std::nullopt, false, tx_, options_);
    EXPECT_EQ(run.ok() ? "cloned" : run.error(), kCloneAddressUserInfoText);

    // Neither asked the server anything, and nothing holds the token.
    EXPECT_EQ(server_.requests().size(), plain.size());
    EXPECT_FALSE(fs::exists(dir_ / "private"));
    EXPECT_EQ(files_holding(dir_.path(), kToken), std::vector<std::string>{});
}

// Toward a closed port git's own failure line names the address whole: after
// a third slash, or after a backslash that curl refuses but that readers
// following the browsers' rules take for a slash.
TEST(HttpsCloneClosedPort, NoFailureTextShowsTheUserOrTokenBehindAThirdSlashOrABackslash) {
    TOVIK_SKIP_ON_WINDOWS(test::GitHttpsServer::kNoHttps);
    struct Row {
        std::string address;
        std::string shown;  // what the redaction leaves of it in git's line
    };
    for (const Row& row :
         {Row{"https:///alice:" + kToken + "@127.0.0.1:1/none.git", "'https:///127.0.0.1:1/none.git/'"},
          Row{"http://\\/alice:" + kToken + "@127.0.0.1:1/none.git", "'http://\\/127.0.0.1:1/none.git/'"}}) {
        SCOPED_TRACE(row.address);
        TempDir dir{"tovik-closed-port"};
        Result<GitOutput> plain = run_git_process(dir.str(), {"ls-remote", row.address}, {}, 60);
        ASSERT_TRUE(plain.ok()) << plain.error();
        ASSERT_NE(plain->exit_code, 0);
        ASSERT_NE(plain->stderr_bytes.find(kToken), std::string::npos) << plain->stderr_bytes;
        const std::string shown = sanitize_git_text(plain->stderr_bytes);
        EXPECT_NE(shown.find(row.shown), std::string::npos) << shown;
        EXPECT_EQ(shown.find(kToken), std::string::npos) << shown;
        EXPECT_EQ(shown.find("alice"), std::string::npos) << shown;

        // The clone's check refuses the address before git runs.
        Result<RemoteBranchListing> listing = list_remote_branches(row.address, std::nullopt);
        EXPECT_EQ(listing.ok() ? "listed" : listing.error(), kCloneAddressUserInfoText);
        auto [tx, rx] = make_channel<CloneProgress>();
        Result<RepoSnapshot> run = run_clone(row.address, dir.str(), std::nullopt, std::nullopt, false, tx);
        EXPECT_EQ(run.ok() ? "cloned" : run.error(), kCloneAddressUserInfoText);
        for (Received<CloneProgress> got = rx.try_recv(); got.has_value(); got = rx.try_recv())
            EXPECT_EQ(got.value->text.find(kToken), std::string::npos) << got.value->text;
        EXPECT_EQ(files_holding(dir.path(), kToken), std::vector<std::string>{});
    }
}

// The listing runs git in a folder of its own in the temporary folder, and
// that folder may lie inside a repository: git then read that repository's
// configuration, whose section named like the address supplied another
// address and an upload-pack program.
TEST_F(HttpsClone, TheListingFindsNoRepositoryAroundTheTemporaryFolder) {
    const std::string url = server_.url("public.git");
    TempDir here;
    const fs::path source = here / "source";
    test::init_repo(source);
    test::commit_all(source, "first");
    test::git(source, {"branch", "elsewhere"});
    const fs::path marker = here / "marker";
    const std::string upload_pack = "touch '" + marker.string() + "'; git-upload-pack";
    struct Row {
        const char* what;
        const char* name;   // the repository's folder
        bool bare;          // the temporary folder is a bare repository
        const char* below;  // where in the repository it lies; none: outside it
        bool named_in_environment;  // GIT_DIR names the repository
    };
    for (const Row& row :
         {Row{"in a working tree", "repo", false, "tmp", false}, Row{"a bare repository", "bare.git", true, "", false},
          // git splits its stop's list of folders there
          Row{"a name holding the list separator", "sep", false, test::kNameWithListSeparator, false},
          Row{"the program's environment names the repository", "named", false, nullptr, true}}) {
        SCOPED_TRACE(row.what);
        const fs::path repo = here / row.name;
        if (row.bare) {
            test::git(here.path(), {"init", "-q", "--bare", "-b", "main", repo.string()});
        } else {
            test::init_repo(repo);
        }
        test::git(repo, {"config", "remote." + url + ".url", source.string()});
        test::git(repo, {"config", "remote." + url + ".uploadpack", upload_pack});
        const fs::path temp = !row.below ? here / "tmp" : *row.below ? repo / row.below : repo;
        fs::create_directories(temp / "plain");
        std::optional<test::ScopedEnv> git_dir;
        if (row.named_in_environment) git_dir.emplace("GIT_DIR", (repo / ".git").string());
        // The set-up: git in a folder there runs the program.
        (void)run_git_args((temp / "plain").string(), {"ls-remote", "--", url});
        ASSERT_TRUE(fs::exists(marker));
        fs::remove(marker);

        test::ScopedEnv temp_folder(test::kTempFolderVariable, temp.string());
        ListRemoteOptions options;
        options.vault = &vault_;
        Result<RemoteBranchListing> listed = list_remote_branches(url, std::nullopt, options);
        ASSERT_TRUE(listed.ok()) << listed.error();
        EXPECT_EQ(listed->branches, std::vector<std::string>{"main"});
        Result<RemoteBranchListing> with_identity = list_remote_branches(server_.url("private.git"), work_, options);
        ASSERT_TRUE(with_identity.ok()) << with_identity.error();
        EXPECT_FALSE(fs::exists(marker));
    }
}

}  // namespace
}  // namespace tovik
