// The argument list of the unattended fetches against real repositories:
// its exact words, the refusal of a name git would read as an option, of SSH
// transports that could prompt and of programs the repository names; and
// both fetches that nobody clicked, run for real on repositories that name
// a program to run.
#include "sync/fetch_args.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "app/scoped_home.hpp"
#include "git/git_commands.hpp"
#include "identity/git_https_server.hpp"
#include "support/test_support.hpp"
#include "sync/monitor_workers.hpp"
#include "sync/sync_types.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::TempDir;

// The words every unattended fetch starts with: no credential prompt, no askpass program, and
// every transport refused unless it is listed. The https, http, ssh, git and file transports are
// then allowed again by name.
const std::vector<std::string> kHead = {"-c", "credential.interactive=false", "-c", "core.askPass=",
                                        "-c", "protocol.allow=never",         "-c", "protocol.https.allow=always",
                                        "-c", "protocol.http.allow=always",   "-c", "protocol.ssh.allow=always",
                                        "-c", "protocol.git.allow=always",    "-c", "protocol.file.allow=always"};
// After the transports, for every address: batch ssh, and no hooks of the
// repository's own (none of the user's either, in these tests).
const std::vector<std::string> kTail = {
    "-c",
    "core.sshCommand=ssh -o BatchMode=yes -o ConnectTimeout=15 -o StrictHostKeyChecking=yes -o ServerAliveInterval=15 "
    "-o ServerAliveCountMax=4",
    "-c", "core.hookspath=/dev/null"};

// The exact list build_fetch_command must return: the head, any extra transport refusals, the
// tail, then the fetch options. A "--" precedes the remote, so the name can never be read as an
// option. Example: expected("origin") ends with "--no-auto-gc", "--", "origin".
std::vector<std::string> expected(const std::string& remote, const std::vector<std::string>& transports = {}) {
    std::vector<std::string> args = kHead;
    args.insert(args.end(), transports.begin(), transports.end());
    args.insert(args.end(), kTail.begin(), kTail.end());
    for (const char* word : {"fetch", "--prune", "--no-recurse-submodules", "--no-auto-gc", "--"}) args.emplace_back(word);
    args.push_back(remote);
    return args;
}

// Restores one variable of this process's environment (no thread runs).
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name), old_(platform::get_env(name)) {
        test::put_env(name, value);
    }
    ~ScopedVariable() { test::put_env(name_, old_); }

private:
    // Points at the caller's text, in these tests always a string literal that outlives the
    // object.
    const char* name_;
    std::optional<std::string> old_;
};

struct Repo {
    TempDir dir;
    std::string path;
    // The repository lies in the subfolder r of the temporary folder; path is its text as
    // build_fetch_command takes it.
    Repo() : path((dir / "r").string()) { test::init_repo(path); }
    void remote(const std::string& name, const std::string& url) { test::git(path, {"remote", "add", name, url}); }
};

TEST(FetchArgs, TheWordsAreTheSameForAnAddressThatIsNotSshAndForSsh) {
    struct Case {
        const char* name;
        const char* url;
    };
    const Case cases[] = {{"origin", "https://example.com/r.git"},
                          {"local", "/srv/r.git"},
                          {"short", "git@example.com:team/r.git"},
                          {"scheme", "ssh://example.com/r.git"}};
    Repo repo;
    for (const Case& c : cases) repo.remote(c.name, c.url);
    for (const Case& c : cases) {
        Result<FetchCommand> command = build_fetch_command(repo.path, c.name);
        ASSERT_TRUE(command) << command.error();
        // The ssh addresses get no extra words; the batch ssh settings of kTail are there for
        // every address.
        EXPECT_EQ(command->args, expected(c.name)) << c.name;
        // The remote's address comes back exactly as it was added.
        EXPECT_EQ(command->url, c.url) << c.name;
    }
}

TEST(FetchArgs, ANameGitWouldReadAsAnOptionIsRefusedBeforeAnyRun) {
    // Not a repository: a git run would fail with git's own words.
    TempDir dir;
    // A leading dash, an option with a value, and names holding a newline or a carriage return;
    // each must fail with the same fixed text.
    for (const std::string name : {"-x", "--upload-pack=touch pwned", "a\nb", "a\rb"}) {
        Result<FetchCommand> args = build_fetch_command(dir.str(), name);
        ASSERT_FALSE(args);
        EXPECT_EQ(args.error(), kInvalidRemoteNameText);
    }
}

TEST(FetchArgs, AMissingRemoteFailsWithGitsText) {
    Repo repo;
    Result<FetchCommand> args = build_fetch_command(repo.path, "gone");
    ASSERT_FALSE(args);
    // git's own words for the unknown remote, found anywhere within the error text.
    EXPECT_NE(args.error().find("No such remote 'gone'"), std::string::npos) << args.error();
}

TEST(FetchArgs, ACustomSshTransportIsRefusedWithoutTouchingTheConfiguration) {
    struct Case {
        const char* what;
        const char* variable;
        const char* value;
        const char* config_key;
        const char* config_value;
        bool refused;
    };
    // Each case sets at most one variable or one repository setting. An empty GIT_SSH_COMMAND
    // passes, while core.sshCommand set to an empty value is refused.
    const Case cases[] = {
        {"plain", nullptr, nullptr, nullptr, nullptr, false},
        {"GIT_SSH_COMMAND", "GIT_SSH_COMMAND", "ssh -i key", nullptr, nullptr, true},
        {"empty GIT_SSH_COMMAND", "GIT_SSH_COMMAND", "", nullptr, nullptr, false},
        {"GIT_SSH", "GIT_SSH", "/usr/bin/plink", nullptr, nullptr, true},
        {"GIT_SSH_VARIANT", "GIT_SSH_VARIANT", "simple", nullptr, nullptr, true},
        {"core.sshCommand", nullptr, nullptr, "core.sshCommand", "ssh -v", true},
        {"empty core.sshCommand", nullptr, nullptr, "core.sshCommand", "", true},
        {"ssh.variant", nullptr, nullptr, "ssh.variant", "ssh", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh repository per case, so one case's setting cannot reach the next.
        Repo repo;
        repo.remote("origin", "git@example.com:team/r.git");
        if (c.config_key) test::git(repo.path, {"config", c.config_key, c.config_value});
        // Read before the build, to show afterwards that neither refusing nor accepting wrote into
        // the repository's file.
        const std::string config_before = test::read_file(std::filesystem::path(repo.path) / ".git" / "config");
        std::optional<ScopedVariable> variable;
        // Emplaced only for cases that name a variable; the variable is restored when the
        // iteration ends, before the next case.
        if (c.variable) variable.emplace(c.variable, c.value);
        Result<FetchCommand> args = build_fetch_command(repo.path, "origin");
        if (c.refused) {
            ASSERT_FALSE(args);
            EXPECT_EQ(args.error(), kCustomSshTransportText);
        } else {
            ASSERT_TRUE(args) << args.error();
            EXPECT_EQ(args->args, expected("origin"));
        }
        EXPECT_EQ(test::read_file(std::filesystem::path(repo.path) / ".git" / "config"), config_before);
    }
}

TEST(FetchArgs, TheSameCustomTransportDoesNotMatterForAnAddressThatIsNotSsh) {
    Repo repo;
    repo.remote("origin", "https://example.com/r.git");
    test::git(repo.path, {"config", "core.sshCommand", "ssh -v"});
    // Both a repository setting and a variable name a custom ssh program, yet an HTTPS address is
    // fetched with the usual words.
    ScopedVariable variable("GIT_SSH_COMMAND", "ssh -i key");
    Result<FetchCommand> args = build_fetch_command(repo.path, "origin");
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(args->args, expected("origin"));
}

TEST(FetchArgs, EveryOtherTransportTheConfigurationAllowsByNameIsForbiddenByName) {
    Repo repo;
    repo.remote("origin", "https://example.com/r.git");
    test::git(repo.path, {"config", "protocol.ext.allow", "always"});
    test::git(repo.path, {"config", "protocol.https.allow", "never"});
    test::git(repo.path, {"config", "protocol.fd.allow", "user"});
    Result<FetchCommand> args = build_fetch_command(repo.path, "origin");
    ASSERT_TRUE(args) << args.error();
    // https, which kHead already allows, gets no extra word; ext and fd, which kHead does not
    // name, each get a refusal by name.
    EXPECT_EQ(args->args, expected("origin", {"-c", "protocol.ext.allow=never", "-c", "protocol.fd.allow=never"}));
}

TEST(FetchArgs, ARemoteWithAProgramOfItsOwnIsRefusedWithoutTouchingTheConfiguration) {
    // Section and name are any case; the remote's own name is matched as written.
    const std::pair<const char*, const char*> cases[] = {{"origin", "remote.origin.uploadpack"},
                                                         {"origin", "remote.origin.receivepack"},
                                                         {"origin", "remote.origin.vcs"},
                                                         {"Up.Stream", "REMOTE.Up.Stream.UploadPack"}};
    // Each key is tried with a local path and with an scp-like address, so the refusal holds for
    // both kinds.
    for (const auto& [remote, key] : cases) {
        for (const char* url : {"/srv/r.git", "git@example.com:team/r.git"}) {
            SCOPED_TRACE(std::string(key) + " " + url);
            Repo repo;
            repo.remote(remote, url);
            // The value would write the marker before it runs the real program.
            test::git(repo.path, {"config", key, "touch marker; git-upload-pack"});
            const std::string config_before = test::read_file(std::filesystem::path(repo.path) / ".git" / "config");
            Result<FetchCommand> args = build_fetch_command(repo.path, remote);
            ASSERT_FALSE(args);
            EXPECT_EQ(args.error(), kCustomRemoteProgramText);
            EXPECT_EQ(test::read_file(std::filesystem::path(repo.path) / ".git" / "config"), config_before);
        }
    }
    // Another remote's program does not stand in the way.
    Repo repo;
    repo.remote("origin", "/srv/r.git");
    repo.remote("other", "/srv/o.git");
    // Only the fetched remote's programs count; other's uploadpack leaves the words unchanged.
    test::git(repo.path, {"config", "remote.other.uploadpack", "touch marker; git-upload-pack"});
    Result<FetchCommand> args = build_fetch_command(repo.path, "origin");
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(args->args, expected("origin"));
}

TEST(FetchArgs, APromisorRemoteOtherThanTheOneFetchedIsRefused) {
    struct Case {
        const char* what;
        const char* config;  // added to the repository's file as it stands
        bool refused;
    };
    // promisor = off is a false boolean, so "other" is no promisor. In the case set and then set
    // false again, a true value is refused even though a later value is false.
    const Case cases[] = {
        {"the fetched remote, by the extension", "[extensions]\n\tpartialClone = origin\n", false},
        {"the fetched remote, by its own setting", "[remote \"origin\"]\n\tpromisor = true\n", false},
        {"another remote, by the extension", "[extensions]\n\tpartialClone = other\n", true},
        {"an address, by the extension", "[extensions]\n\tpartialClone = /srv/o.git\n", true},
        {"another remote, by its own setting", "[remote \"other\"]\n\tpromisor = yes\n", true},
        {"another remote, by a key without a value", "[remote \"other\"]\n\tpromisor\n", true},
        {"another remote, set and set false again", "[remote \"other\"]\n\tpromisor = 1\n\tpromisor = false\n", true},
        {"another remote, not a promisor", "[remote \"other\"]\n\tpromisor = off\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Repo repo;
        repo.remote("origin", "/srv/r.git");
        repo.remote("other", "/srv/o.git");
        const std::filesystem::path config = std::filesystem::path(repo.path) / ".git" / "config";
        // Appended as raw text rather than through git config, so the file holds the case's lines
        // exactly, including a key without a value.
        test::write_file(config, test::read_file(config) + c.config);
        Result<FetchCommand> args = build_fetch_command(repo.path, "origin");
        if (c.refused) {
            ASSERT_FALSE(args);
            EXPECT_EQ(args.error(), kCustomRemoteProgramText);
        } else {
            ASSERT_TRUE(args) << args.error();
            EXPECT_EQ(args->args, expected("origin"));
        }
    }
}

// A repository with one commit whose origin has one it lacks, and the
// marker that a program the test names writes when it runs.
struct Hostile {
    TempDir dir;
    // These paths are built from dir during construction, so dir must stay the first member.
    std::filesystem::path repo = dir / "r";
    std::filesystem::path bare = dir / "remote.git";
    std::filesystem::path marker = dir / "marker";
    // A shell command, and a shell function, that write the marker. A
    // remote helper talks with git both ways, so its stand-in must not wait
    // for the end of its input; a credential helper is only written to, so
    // its stand-in reads all of it first, as a real one does.
    std::string touch = "touch '" + marker.string() + "'";
    // Wrapping touch in a shell function lets "!" commands ignore the arguments git appends, since
    // f takes none.
    std::string touch_function = "f() { " + touch + "; }; f";
    std::string helper_function = "f() { cat >/dev/null; " + touch + "; }; f";

    // work makes a commit and pushes it into the bare repository. repo then gets its own empty
    // commit with no shared history, so a fetch from bare always has something to bring.
    Hostile() {
        const std::filesystem::path work = dir / "work";
        test::init_repo(work);
        test::write_file(work / "a.txt", "a");
        test::commit_all(work, "theirs");
        test::git(dir.path(), {"init", "--bare", "-q", bare.string()});
        test::git(work, {"push", "-q", bare.string(), "main"});
        test::init_repo(repo);
        test::commit_all(repo, "ours");
    }
    void set(const std::string& key, const std::string& value) const { test::git(repo, {"config", key, value}); }
    void origin(const std::string& url) const { test::git(repo, {"remote", "add", "origin", url}); }
    // A file of settings that the repository's configuration includes.
    void include(const std::vector<std::pair<std::string, std::string>>& settings) const {
        const std::string file = (dir / "included.config").string();
        // git config --file writes into the included file, creating it on the first call.
        for (const auto& [key, value] : settings) test::git(dir.path(), {"config", "--file", file, key, value});
        set("include.path", file);
    }
    // A shell script that writes the marker and fails.
    std::string script(const std::string& name) const {
        const std::filesystem::path path = dir / name;
        test::write_file(path, "#!/bin/sh\n" + touch + "\nexit 1\n");
        // owner_all replaces the modes, making the script executable by its owner only.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }
    // The reference-transaction hook that writes the marker, in `folder`.
    void hook(const std::filesystem::path& folder) const {
        std::filesystem::create_directories(folder);
        // cat reads all of the hook's input first, then the marker is written.
        test::write_file(folder / "reference-transaction", "#!/bin/sh\ncat >/dev/null\n" + touch + "\n");
        std::filesystem::permissions(folder / "reference-transaction", std::filesystem::perms::owner_all);
    }
    // Makes the repository lack the parent of its last commit, as a partial
    // clone lacks what its filter left out: a fetch's walk over the local
    // history reads it, and so does a count of that history.
    void lose_parent() const {
        test::commit_all(repo, "ours again");
        // HEAD~1 is the constructor's "ours" commit; deleting its loose object leaves a parent
        // that a walk cannot read.
        const std::string parent(trim(test::git(repo, {"rev-parse", "HEAD~1"})));
        // A loose object lives in objects/ under a folder named by the first two hex digits, with
        // the rest of the id as the file name.
        std::filesystem::remove(repo / ".git" / "objects" / parent.substr(0, 2) / parent.substr(2));
    }
    // The remote, or address, that git fetches a missing object from.
    void promisor(const std::string& name) const {
        set("core.repositoryFormatVersion", "1");
        set("extensions.partialClone", name);
    }
    // Forgets what a fetch brought, without a hook, so that the next fetch
    // updates a ref again; and the marker.
    void forget() const {
        // Every remote-tracking ref is deleted, so the next fetch updates refs again and would
        // fire a reference-transaction hook.
        const std::string refs = test::git(repo, {"for-each-ref", "--format=%(refname)", "refs/remotes/"});
        for (std::string_view ref : split_lines(refs)) {
            // core.hooksPath=/dev/null keeps these deletions from running the test's own
            // reference-transaction hook and writing the marker.
            if (!ref.empty()) test::git(repo, {"-c", "core.hooksPath=/dev/null", "update-ref", "-d", std::string(ref)});
        }
        std::filesystem::remove(marker);
    }
};

using test::GlobalSetting;

// The failure text a fetch worker sends, run on this thread.
template <typename Answer, typename Job>
std::string failure_of(Job job, const std::string& repo) {
    // The job runs synchronously on this thread with the sender, and whatever it sent is taken
    // without waiting.
    auto [sender, receiver] = make_channel<Answer>();
    job(std::move(sender), repo, std::nullopt);
    Received<Answer> got = receiver.try_recv();
    // A job that sent nothing gives "(no answer)"; a successful answer gives "(fetched)", a failed
    // one its error text.
    if (!got.has_value()) return "(no answer)";
    return *got.value ? std::string("(fetched)") : got.value->error();
}

// kFetched matches failure_of's success text. kFails marks a row whose fetch must fail, whatever
// its text.
constexpr std::string_view kFetched = "(fetched)";
constexpr std::string_view kFails = "(fails)";

constexpr char kUser[] = "alice";
constexpr char kToken[] = "t0ken-of-alice";

// Every way the repository's own configuration names a program that a fetch
// would run: neither unattended fetch runs it, while the same fetch run by
// hand does (each row proves its set-up so). What the user's configuration
// names keeps working.
TEST(UnattendedFetch, NeitherFetchRunsAProgramTheRepositorysConfigurationNames) {
    // An HTTPS server holding one private repository that only kUser with kToken may read; without
    // those credentials it answers 401.
    test::GitHttpsServer server({}, {{"private.git", kUser, kToken}});
    const std::string https = server.url("private.git");
    struct Row {
        const char* what;
        std::function<void(const Hostile&)> set_up;
        // Settings of the user's own for the row: the key, and the value
        // made from the fixture.
        std::vector<std::pair<std::string, std::function<std::string(const Hostile&)>>> global;
        std::string_view outcome;   // kFetched, kFails or the failure's words
        bool user_program = false;  // the user's own program: it runs in our fetch too
        // Reached by the count after the background fetch alone: the
        // automatic fetch reads the open repository again afterwards, as
        // opening it does.
        bool count_only = false;
        // The run by hand that proves the set-up.
        std::vector<std::string> by_hand = {"fetch", "origin"};
    };
    const std::vector<Row> rows = {
        {"upload-pack",
         [](const Hostile& h) {
             h.origin(h.bare.string());
             // The value runs touch and then the real git-upload-pack, so the fetch by hand both
             // writes the marker and succeeds.
             h.set("remote.origin.uploadpack", h.touch + "; git-upload-pack");
         },
         {},
         kCustomRemoteProgramText},
        {"ext:: address",
         [](const Hostile& h) {
             // An ext:: address runs its command as the transport; the repository allows ext
             // itself.
             h.origin("ext::touch " + h.marker.string());
             h.set("protocol.ext.allow", "always");
         },
         {},
         kCustomRemoteProgramText},
        {"a scheme of its own with a transport it allows",
         [](const Hostile& h) {
             h.origin("tovik://example.invalid/r.git");
             h.set("protocol.tovik.allow", "always");
             // A fetch by hand finds the helper for the scheme tovik through the alias
             // remote-tovik and writes the marker. The unattended fetch forbids that transport by
             // name, so git itself refuses it with the expected words.
             h.set("alias.remote-tovik", "!" + h.touch_function);
         },
         {},
         "transport 'tovik' not allowed"},
        {"remote helper of an allowed transport, by address (ssh::)",
         [](const Hostile& h) {
             h.origin("ssh::example.invalid/r.git");
             // ssh:: selects the remote helper remote-ssh, which the alias supplies.
             h.set("alias.remote-ssh", "!" + h.touch_function);
         },
         {},
         kCustomRemoteProgramText},
        {"remote helper of an allowed transport, by setting (remote.origin.vcs)",
         [](const Hostile& h) {
             h.origin(h.bare.string());
             // remote.origin.vcs=file has git use the helper remote-file for this remote, and the
             // alias supplies it.
             h.set("remote.origin.vcs", "file");
             h.set("alias.remote-file", "!" + h.touch_function);
         },
         {},
         kCustomRemoteProgramText},
        {"credential.helper, HTTPS remote answering 401",
         [&](const Hostile& h) {
             h.origin(https);
             // The helper would be asked only after the server's 401; the unattended fetch must
             // fail without running it.
             h.set("credential.helper", "!" + h.helper_function);
         },
         {},
         kFails},
        {"credential.<url>.helper from an included file",
         [&](const Hostile& h) {
             h.origin(https);
             // The helper is keyed by the server's site and comes from a file the repository
             // includes; it is refused just like a direct setting.
             h.include({{"credential." + server.site() + ".helper", "!" + h.helper_function}});
         },
         {},
         kFails},
        {"credential.helper beside the user's own, which authenticates",
         [&](const Hostile& h) {
             h.origin(https);
             h.set("credential.helper", "!" + h.helper_function);
             // The user's store helper reads this file, so the fetch authenticates and succeeds
             // while the repository's helper still never runs.
             test::write_file(h.dir / "stored", "https://" + std::string(kUser) + ":" + kToken +
                                                    "@127.0.0.1:" + std::to_string(server.port()) + "\n");
         },
         {{"credential.helper", [](const Hostile& h) { return "store --file=" + (h.dir / "stored").string(); }}},
         kFetched},
        {"core.gitProxy, git:// remote",
         [](const Hostile& h) {
             h.origin("git://127.0.0.1:9/r.git");
             // The proxy script writes the marker and exits 1.
             h.set("core.gitProxy", h.script("proxy"));
         },
         {},
         kCustomRemoteProgramText},
        {"core.gitProxy of the user's own",
         [](const Hostile& h) { h.origin("git://127.0.0.1:9/r.git"); },
         {{"core.gitProxy", [](const Hostile& h) { return h.script("proxy"); }}},
         kFails,
         true},
        {"core.alternateRefsCommand, with objects/info/alternates",
         [](const Hostile& h) {
             h.origin(h.bare.string());
             // The alternates file lends bare's objects to repo, which is what lets git run
             // core.alternateRefsCommand; the fetch itself still succeeds.
             test::write_file(h.repo / ".git" / "objects" / "info" / "alternates",
                              (h.bare / "objects").string() + "\n");
             h.set("core.alternateRefsCommand", h.touch + "; true");
         },
         {},
         kFetched},
        {"reference-transaction hook in .git/hooks",
         [](const Hostile& h) {
             h.origin(h.bare.string());
             // The hook sits in the default hooks folder; the fetch succeeds while the hook must
             // not run.
             h.hook(h.repo / ".git" / "hooks");
         },
         {},
         kFetched},
        {"reference-transaction hook in the repository's core.hooksPath",
         [](const Hostile& h) {
             h.origin(h.bare.string());
             h.hook(h.dir / "hooks");
             // The repository points core.hooksPath at the hook's folder; the unattended fetch
             // must not run it.
             h.set("core.hooksPath", (h.dir / "hooks").string());
         },
         {},
         kFetched},
        {"reference-transaction hook in the core.hooksPath of config.worktree",
         [](const Hostile& h) {
             h.origin(h.bare.string());
             h.hook(h.dir / "hooks");
             // extensions.worktreeConfig lets config --worktree write config.worktree, one more
             // place where the repository can set hooksPath.
             h.set("extensions.worktreeConfig", "true");
             test::git(h.repo, {"config", "--worktree", "core.hooksPath", (h.dir / "hooks").string()});
         },
         {},
         kFetched},
        {"reference-transaction hook in the user's core.hooksPath",
         [](const Hostile& h) {
             h.origin(h.bare.string());
             // The user names this folder for hooks: user_program is true, so the marker must
             // appear after the unattended fetches too.
             h.hook(h.dir / "hooks");
         },
         {{"core.hooksPath", [](const Hostile& h) { return (h.dir / "hooks").string(); }}},
         kFetched,
         true},
        {"core.sshCommand, ssh+git:// address",
         [](const Hostile& h) {
             h.origin("ssh+git://example.invalid/r.git");
             h.set("core.sshCommand", h.touch + "; false");
         },
         {},
         kCustomSshTransportText},
        {"core.sshCommand, scp-like address with a one-letter host",
         [](const Hostile& h) {
             // "x:r.git" is an scp-like ssh address with the host x.
             h.origin("x:r.git");
             h.set("core.sshCommand", h.touch + "; false");
         },
         {},
         kCustomSshTransportText},
        {"core.sshCommand, insteadOf rewrite to ssh+git://",
         [](const Hostile& h) {
             h.origin("https://example.invalid/r.git");
             h.set("url.ssh+git://example.invalid/.insteadOf", "https://example.invalid/");
             h.set("core.sshCommand", h.touch + "; false");
         },
         {},
         kCustomSshTransportText},
        {"core.sshCommand, insteadOf rewrite to a one-letter host from an included file",
         [](const Hostile& h) {
             h.origin("https://example.invalid/r.git");
             // Both the rewrite and the ssh command come from the included file.
             h.include({{"url.x:.insteadOf", "https://example.invalid/"}, {"core.sshCommand", h.touch + "; false"}});
         },
         {},
         kCustomSshTransportText},
        {"upload-pack of another promisor remote, for a missing commit",
         [](const Hostile& h) {
             h.origin(h.bare.string());
             h.lose_parent();
             test::git(h.repo, {"remote", "add", "promised", h.bare.string()});
             h.set("remote.promised.uploadpack", h.touch + "; git-upload-pack");
             // After lose_parent the walk needs a missing commit, which git would fetch from the
             // promisor remote "promised" by running that remote's upload-pack.
             h.promisor("promised");
         },
         {},
         kCustomRemoteProgramText},
        {"remote helper of an allowed transport, by another promisor remote's address (file::)",
         [](const Hostile& h) {
             h.origin(h.bare.string());
             h.lose_parent();
             // file:: selects the remote helper remote-file, which the alias supplies.
             test::git(h.repo, {"remote", "add", "promised", "file::" + h.bare.string()});
             h.set("remote.promised.promisor", "true");
             h.set("alias.remote-file", "!" + h.touch_function);
         },
         {},
         kCustomRemoteProgramText},
        {"remote helper of an allowed transport, by the address extensions.partialClone names (ssh::)",
         [](const Hostile& h) {
             h.origin(h.bare.string());
             h.lose_parent();
             // extensions.partialClone names an address here rather than a remote.
             h.promisor("ssh::example.invalid/r.git");
             h.set("alias.remote-ssh", "!" + h.touch_function);
         },
         {},
         kCustomRemoteProgramText},
        {"core.alternateRefsCommand, in a fetch of a missing commit from the fetched remote for the count",
         [](const Hostile& h) {
             h.origin(h.bare.string());
             h.set("branch.main.remote", "origin");
             h.set("branch.main.merge", "refs/heads/main");
             h.lose_parent();
             // Only the background fetch runs for this row. By hand, the count of HEAD's history
             // must fetch the missing commit from origin, which runs the alternate refs command.
             h.promisor("origin");
             test::write_file(h.repo / ".git" / "objects" / "info" / "alternates",
                              (h.bare / "objects").string() + "\n");
             h.set("core.alternateRefsCommand", h.touch + "; true");
         },
         {},
         kFails,
         false,
         true,
         {"rev-list", "--count", "HEAD"}},
    };
    // Each row gets a fresh fixture, so one row's marker and settings never reach the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Hostile h;
        row.set_up(h);
        std::vector<std::unique_ptr<GlobalSetting>> global;
        // The user's settings are made after the row's set-up, from the fixture, and removed when
        // global goes out of scope at the end of the row.
        for (const auto& [key, value] : row.global) global.push_back(std::make_unique<GlobalSetting>(key, value(h)));

        const std::string repo = h.repo.string();
        // Both unattended fetches run on the same set-up, the automatic one first.
        for (const bool automatic : {true, false}) {
            SCOPED_TRACE(automatic ? "automatic fetch" : "background fetch");
            // count_only rows skip the automatic fetch.
            if (automatic && row.count_only) continue;
            // Clears the refs and the marker, so each fetch has refs to update and the marker
            // reflects this fetch alone.
            h.forget();
            const std::string got = automatic ? failure_of<FetchOutcome>(auto_fetch_current_job, repo)
                                              : failure_of<FetchRemoteResult>(fetch_remote_state, repo);
            // kFails accepts any failure text, but neither success nor no answer at all.
            if (row.outcome == kFails) {
                EXPECT_TRUE(got != kFetched && got != "(no answer)") << got;
            } else if (row.outcome == kFetched) {
                EXPECT_EQ(got, kFetched);
            } else {
                EXPECT_NE(got.find(row.outcome), std::string::npos) << got;
            }
            // The marker exists only when the program is the user's own.
            EXPECT_EQ(std::filesystem::exists(h.marker), row.user_program);
        }
        // The same fetch started by hand runs what the configuration names.
        h.forget();
        (void)run_git_args(repo, row.by_hand);
        // If the marker is still missing after the fetch by hand, the row's set-up named nothing
        // that git runs, and the row would prove nothing.
        EXPECT_TRUE(std::filesystem::exists(h.marker)) << "the set-up names no program that git runs";
    }
}

}  // namespace
}  // namespace tovik
