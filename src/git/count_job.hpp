#pragma once
// The background count of a recent repository's uncommitted changes: the
// number of entries its snapshot would list, without reading anything else.

#include <cstdint>
#include <string>

#include "util/channel.hpp"
#include "util/result.hpp"

namespace tovik {

// The number of status entries, or the failure text of the status command.
using UncommittedCount = Result<uint32_t>;

// Sends exactly one message; a receiver that is gone drops it silently.
// `folder` is not resolved first: git finds the repository from it.
void count_uncommitted_job(Sender<UncommittedCount> sender, std::string folder);

}  // namespace tovik
