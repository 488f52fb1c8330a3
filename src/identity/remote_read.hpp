#pragma once
// Reading the open repository's HTTPS remote from the UI thread. The read is
// local (the branch's remote and its address), but git may still hang on a
// slow or stuck file system; the caller waits only a short while and the
// read is stopped after that.

#include <chrono>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tovik {

inline constexpr std::chrono::seconds kRemoteReadWait{5};
inline constexpr std::string_view kRemoteReadTimeoutText = "读取仓库远程地址超过 {} 秒，已停止以避免界面一直等待。";

// read_https_remote on a worker, waited for at most `wait`; after that the
// worker's git run is stopped and the answer is the time-out text.
Result<std::string> read_https_remote_bounded(const std::string& folder,
                                              std::chrono::milliseconds wait = kRemoteReadWait);

}  // namespace tovik
