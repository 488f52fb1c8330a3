#include "identity/identity_activation.hpp"

#include <utility>

#include <fmt/format.h>

#include "identity/remote_access.hpp"

namespace tovik {

void identity_remote_check_job(Sender<Result<RemoteAccessResult>> sender, std::string repo_path,
                               IdentityProfile identity, IdentityStore store) {
    try {
        sender.send(verify_remote_access(repo_path, identity, store));
    } catch (...) {
        // Nothing is sent: the frame sees the worker gone and reports the
        // check as interrupted.
    }
}

}  // namespace tovik
