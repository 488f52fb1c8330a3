#pragma once
// Waits, with a deadline, until a folder watch vouches for what it sees:
// it is set up on every folder.

#include <chrono>
#include <thread>

#include "platform/folder_watch.hpp"

namespace tovik::test {

inline bool wait_until_set_up(platform::FolderWatch& watch) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!watch.take().unreliable) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace tovik::test
