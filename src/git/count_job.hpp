#pragma once
// The background count of a recent repository's uncommitted changes: the
// number of entries its snapshot would list, without reading anything else.
// It runs no program the repository's own configuration names (see
// status_program_overrides): a file whose filter that leaves out is compared
// by its bytes, so it may count as changed where the filter would have
// found nothing new, never the other way round; opening the repository shows
// the exact list. Changes inside a submodule's working tree are not looked
// at: the submodule's own configuration would choose what runs there; a
// submodule at another commit counts.

#include <cstdint>
#include <string>

#include "util/channel.hpp"
#include "util/result.hpp"

namespace tovik {

// The number of status entries, or the failure text of the status command.
using UncommittedCount = Result<uint32_t>;

// Sends exactly one message; a receiver that is gone drops it silently.
// `folder` is not resolved first, and git looks for the repository in it
// only: a folder that holds none of its own (an emptied ".git") fails with
// kNoRepositoryOfItsOwnText instead of counting the repository around it.
void count_uncommitted_job(Sender<UncommittedCount> sender, std::string folder);

}  // namespace tovik
