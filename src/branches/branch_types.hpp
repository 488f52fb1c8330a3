#pragma once
// What the app layer needs of the branch feature: the action the branch rows
// leave for the side panel, the dialog states it hosts, the job requests and
// the start methods.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "history/history_scope.hpp"
#include "identity/identity_types.hpp"
#include "git/operation_result.hpp"

namespace tovik {

// Kinds of a branch named in an action or a window: 1 local, 2 remote-tracking.
enum class BranchKind : uint8_t { None = 0, Local = 1, RemoteTracking = 2 };

namespace branch_action {
struct ViewCommits { HistoryScope scope; };
struct SwitchBranch { std::string branch; };
struct CheckoutRemote { std::string remote_branch; };
struct CreateRemoteFrom { std::string remote_branch; };
struct SetUpstream { std::string local_branch; std::string remote_branch; };
struct Rename { BranchKind kind = BranchKind::None; std::string branch; };
struct Delete { BranchKind kind = BranchKind::None; std::string branch; };
}  // namespace branch_action

// The one action per frame of the branch rows and menus; empty = monostate.
using BranchPanelAction =
    std::variant<std::monostate, branch_action::ViewCommits, branch_action::SwitchBranch,
                 branch_action::CheckoutRemote, branch_action::CreateRemoteFrom, branch_action::SetUpstream,
                 branch_action::Rename, branch_action::Delete>;

struct CheckoutRemoteDialog {
    std::string remote_branch;
    std::string remote_commit;
    std::string local_name;
};

struct CreateRemoteBranchDialog {
    std::string repo_path;
    std::string source_branch;
    std::string source_commit;
    std::string new_name;
};

struct SetUpstreamDialog {
    std::string repo_path;
    std::string local_branch;
    std::string local_commit;
    std::string remote_branch;
    std::string remote_commit;
    std::optional<std::string> current_upstream;
    bool acknowledged = false;
};

// The rename and delete windows.
struct BranchTargetDialog {
    BranchKind kind = BranchKind::Local;
    std::string branch;              // full name as listed
    std::string expected_commit_id;  // its tip when the window opened
    std::string repo_path;
    std::string input;
    bool confirmed = false;
    bool save_recovery_point = false;
};

struct SwitchBranchRequest {
    OperationSender result_sender;
    std::string repo_path;
    std::string branch;
};

struct DeleteLocalBranchRequest {
    OperationSender result_sender;
    std::string repo_path;
    std::string branch;
    std::string expected_commit_id;
    bool save_recovery_point = false;
};

struct RenameLocalBranchRequest {
    OperationSender result_sender;
    std::string repo_path;
    std::string old_name;
    std::string new_name;
    std::string expected_commit_id;
};

struct DeleteRemoteBranchRequest {
    OperationSender result_sender;
    std::string repo_path;
    std::string remote_branch;
    std::string expected_commit_id;
    std::optional<IdentityProfile> identity;
};

struct CreateRemoteBranchRequest {
    OperationSender result_sender;
    std::string repo_path;
    std::string remote_branch;
    std::string new_name;  // as typed; the job trims and checks it
    std::string expected_commit_id;
    std::optional<IdentityProfile> identity;
};

struct RenameRemoteBranchRequest {
    OperationSender result_sender;
    std::string repo_path;
    std::string remote_branch;
    std::string new_name;
    std::string expected_commit_id;
    std::optional<IdentityProfile> identity;
};

struct CheckoutRemoteBranchRequest {
    OperationSender result_sender;
    std::string repo_path;
    std::string remote_branch;
    std::string local_branch;  // trimmed
    std::string expected_commit_id;
    std::optional<IdentityProfile> identity;
};

struct SetUpstreamRequest {
    OperationSender result_sender;
    std::string repo_path;
    std::string local_branch;
    std::string local_commit;
    std::string remote_branch;
    std::string remote_commit;
    std::optional<std::string> previous_upstream;
};

// The upstream of a local branch ("%(upstream:short)"); none when it has none.
Result<std::optional<std::string>> read_branch_upstream(const std::string& repo_root, const std::string& branch);

// Worker bodies of the dialogs the app layer hosts; each sends one result.
void checkout_remote_branch_job(CheckoutRemoteBranchRequest request);
void set_upstream_job(SetUpstreamRequest request);

}  // namespace tovik
