#pragma once
// A real git server on loopback for the verification tests: git_https_server.py
// serves bare repositories through `git http-backend` over TLS, some of them
// behind Basic authentication. The certificate is made for this run and git
// trusts it through GIT_SSL_CAINFO, which the constructor sets in this
// process's environment: build the server before any thread starts.
// On Windows the test that builds one is skipped: the git built there has
// no HTTPS transport (Debian has no curl for mingw).

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "git/git_runner.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik::test {

struct PrivateRepo {
    std::string name;  // "private.git"
    std::string username;
    std::string token;
};

// Faults of the answer that carries a repository's pack (see the script).
struct ServerFaults {
    std::vector<std::string> cut;        // every pack answer cut in half
    std::vector<std::string> cut_first;  // only the first one
    std::vector<std::string> stall;      // half sent, then nothing more
    std::vector<std::string> slow;       // sent in small pieces with pauses
};

class GitHttpsServer {
public:
    // A skip from inside the constructor of a test's fixture skips the test
    // (a constructor cannot hold GTEST_SKIP's return).
    static void skip_the_test() { TOVIK_SKIP_ON_WINDOWS(kNoHttps); }

    static constexpr const char* kNoHttps = "the git built for Windows here has no HTTPS transport (no curl for mingw)";

    GitHttpsServer(const std::vector<std::string>& public_repos, const std::vector<PrivateRepo>& private_repos,
                   const std::vector<std::string>& echo_repos = {}, const ServerFaults& faults = {}) {
#ifdef _WIN32
        skip_the_test();
        static_cast<void>(public_repos);
        static_cast<void>(private_repos);
        static_cast<void>(echo_repos);
        static_cast<void>(faults);
#else
        make_certificate();
        fs::create_directories(root());
        std::vector<std::string> args = {source_dir() + "/tests/identity/git_https_server.py",
                                         "--root", root().string(),
                                         "--cert", (dir_ / "cert.pem").string(),
                                         "--key", (dir_ / "key.pem").string(),
                                         "--log", log_path().string()};
        for (const std::string& name : public_repos) make_repo(name);
        for (const PrivateRepo& repo : private_repos) {
            make_repo(repo.name);
            args.push_back("--private");
            args.push_back(repo.name + "=" + repo.username + ":" + repo.token);
        }
        for (const std::string& name : echo_repos) {
            args.push_back("--echo");
            args.push_back(name);
        }
        const auto add_fault = [&args](const char* option, const std::vector<std::string>& names) {
            for (const std::string& name : names) {
                args.push_back(option);
                args.push_back(name);
            }
        };
        add_fault("--cut", faults.cut);
        add_fault("--cut-first", faults.cut_first);
        add_fault("--stall", faults.stall);
        add_fault("--slow", faults.slow);
        ::setenv("GIT_SSL_CAINFO", (dir_ / "cert.pem").c_str(), 1);
        for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(proxy);
        }

        ServerProcess server = start_server_process("test server", python(), args, dir_.str());
        child_ = std::move(server.child);
        port_ = server.port;
#endif
    }
    ~GitHttpsServer() { child_.terminate_tree(); }
    GitHttpsServer(const GitHttpsServer&) = delete;
    GitHttpsServer& operator=(const GitHttpsServer&) = delete;

    std::string url(const std::string& repo) const {
        return "https://127.0.0.1:" + std::to_string(port_) + "/" + repo;
    }
    unsigned port() const { return port_; }
    // The bare repository served under `name`, for a test that pushes more
    // history into it.
    std::string repo_path(const std::string& name) const { return (root() / name).string(); }
    std::string site() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // One line per request: "METHOD PATH basic|none".
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        if (!fs::exists(log_path())) return lines;
        // The text outlives the loop: the views split_lines returns point into it.
        const std::string log = read_file(log_path());
        for (std::string_view line : split_lines(log)) lines.emplace_back(line);
        return lines;
    }

private:
    fs::path root() const { return dir_ / "root"; }
    fs::path log_path() const { return dir_ / "requests.log"; }

public:
    static std::string python() {
        Result<std::string> found =
            platform::find_program_in_path("python3", platform::get_env("PATH").value_or("/usr/bin"));
        if (!found) throw std::runtime_error("python3 not found");
        return *found;
    }

    // A self-signed certificate for 127.0.0.1 as cert.pem and key.pem in `dir`.
    static void make_certificate(const TempDir& dir) {
        Result<std::string> openssl =
            platform::find_program_in_path("openssl", platform::get_env("PATH").value_or("/usr/bin"));
        Result<GitOutput> made =
            run_program_process(openssl, dir.str(),
                                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                 "-keyout", "key.pem", "-out", "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1",
                                 "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"},
                                {}, 60);
        if (!made || made->exit_code != 0) throw std::runtime_error("cannot make the test certificate");
    }

private:
    void make_certificate() { make_certificate(dir_); }

    // A bare repository with one commit on main.
    void make_repo(const std::string& name) {
        const fs::path work = dir_ / ("work-" + name);
        init_repo(work);
        write_file(work / "README", name);
        commit_all(work, "first");
        git(dir_.path(), {"init", "-q", "--bare", (root() / name).string()});
        git(work, {"push", "-q", (root() / name).string(), "main"});
    }

    TempDir dir_{"tovik-https"};
    platform::ChildProcess child_;
    unsigned port_ = 0;
};

// Another machine on loopback (git_https_server.py --rogue) at `host` and
// `port`: it presents a self-signed certificate that nothing trusts, answers
// direct TLS connections and a proxy's CONNECT alike, and logs every request
// that reaches it, with whether it carried an Authorization header.
class RogueHttpsServer {
public:
    RogueHttpsServer(const std::string& host, unsigned port) {
#ifdef _WIN32
        static_cast<void>(host);
        static_cast<void>(port);
        GitHttpsServer::skip_the_test();
#else
        GitHttpsServer::make_certificate(dir_);
        fs::create_directories(dir_ / "root");
        ServerProcess server = start_server_process(
            "rogue server", GitHttpsServer::python(),
            {source_dir() + "/tests/identity/git_https_server.py", "--root", (dir_ / "root").string(), "--cert",
             certificate(), "--key", (dir_ / "key.pem").string(), "--log", (dir_ / "requests.log").string(), "--host",
             host, "--port", std::to_string(port), "--rogue"},
            dir_.str());
        child_ = std::move(server.child);
#endif
    }
    ~RogueHttpsServer() { child_.terminate_tree(); }
    RogueHttpsServer(const RogueHttpsServer&) = delete;
    RogueHttpsServer& operator=(const RogueHttpsServer&) = delete;

    std::string certificate() const { return (dir_ / "cert.pem").string(); }
    // How many requests carried an Authorization header so far.
    size_t authorized_requests() const {
        if (!fs::exists(dir_ / "requests.log")) return 0;
        size_t count = 0;
        const std::string log = read_file(dir_ / "requests.log");
        for (std::string_view line : split_lines(log)) count += ends_with(line, " basic") ? 1 : 0;
        return count;
    }

private:
    TempDir dir_{"tovik-rogue"};
    platform::ChildProcess child_;
};

}  // namespace tovik::test
