#pragma once
// The window's side of identities: making one the active identity, and the
// background check whether the active identity can read the open
// repository's remote. `activate_identity` and `start_identity_remote_check`
// take the application record, so they are in app/identity_actions.hpp.

#include <string>
#include <string_view>

#include "identity/identity_types.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace tovik {

inline constexpr std::string_view kSwitchWhileBusyText = "正在执行 Git 操作或验证身份，请完成后再切换身份。";
inline constexpr std::string_view kIdentityCheckRunningText = "正在验证当前身份能否连接此仓库的远程…";

// Body of the check's worker: verifies the repository for the identity and
// sends the one result (a closed receiver drops it).
void identity_remote_check_job(Sender<Result<RemoteAccessResult>> sender, std::string repo_path,
                               IdentityProfile identity, IdentityStore store);

}  // namespace tovik
