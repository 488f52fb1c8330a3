#pragma once
// The message of the job channel: what a user operation's worker sends back
// exactly once, a fresh snapshot of the repository or a failure text.

#include <optional>
#include <string>
#include <utility>

#include "git/repo_types.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace tovik {

struct OperationResult {
    Result<RepoSnapshot> outcome;
    // For a failure that offers to initialise a folder: the folder itself,
    // carried beside the text so that it never has to be read back out of it.
    std::optional<std::string> init_folder;

    OperationResult(RepoSnapshot snapshot) : outcome(std::move(snapshot)) {}
    OperationResult(Failure failure) : outcome(std::move(failure)) {}
    OperationResult(Result<RepoSnapshot> result) : outcome(std::move(result)) {}

    bool ok() const { return outcome.ok(); }
};

using OperationSender = Sender<OperationResult>;
using OperationReceiver = Receiver<OperationResult>;

}  // namespace tovik
