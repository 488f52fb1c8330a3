#pragma once
// A server on loopback that accepts every connection and never answers, as
// a host does that hangs after the handshake: git's network commands wait on
// it until something ends them. It runs as a process of its own (the
// stand-in child's "silent" mode), so a program under test that exits does
// not take the server, and with it the connections, along. POSIX only.

#include <chrono>
#include <string>
#include <thread>

#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik::test {

class SilentServer {
public:
    SilentServer()
        : server_(start_server_process("silent server", test_child_program(), {"silent", (dir_ / "accepted").string()},
                                       dir_.str())) {}
    ~SilentServer() { server_.child.terminate_tree(); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // "http://127.0.0.1:{port}/{path}"
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.port) + "/" + path;
    }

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
    ServerProcess server_;
};

}  // namespace tovik::test
