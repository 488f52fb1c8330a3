#pragma once
// A server on loopback that accepts every connection and never answers, as
// a host does that hangs after the handshake: git's network commands wait on
// it until something ends them. It runs as a process of its own (the
// stand-in child's "silent" mode), so a program under test that exits does
// not take the server, and with it the connections, along. POSIX only.

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik::test {

class SilentServer {
public:
    SilentServer() {
        platform::SpawnRequest request;
        request.program = test_child_program();
        request.args = {"silent", (dir_ / "accepted").string()};
        request.working_dir = dir_.str();
        request.environment = platform::current_environment();
        Result<platform::ChildProcess> child = platform::ChildProcess::spawn(request);
        if (!child) throw std::runtime_error("cannot start the silent server: " + child.error());
        child_ = std::move(*child);
        platform::PipeReader out = child_.take_stdout();
        std::string line;
        char c = 0;
        while (out.read_some(&c, 1) == 1 && c != '\n') line.push_back(c);
        unsigned value = 0;
        if (!starts_with(line, "port ") || !parse_u32(std::string_view(line).substr(5), value))
            throw std::runtime_error("the silent server did not start: " + line);
        port_ = value;
    }
    ~SilentServer() { child_.terminate_tree(); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // "http://127.0.0.1:{port}/{path}"
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }

    // Waits until `wanted` connections have been accepted, up to `limit`.
    bool wait_for_connections(size_t wanted, std::chrono::seconds limit) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (split_lines(read_file(dir_ / "accepted")).size() < wanted) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    TempDir dir_{"tovik-silent"};
    platform::ChildProcess child_;
    unsigned port_ = 0;
};

}  // namespace tovik::test
