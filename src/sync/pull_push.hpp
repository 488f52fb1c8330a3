#pragma once
// Pulling the current branch from its upstream and pushing it to its remote,
// and binding an `origin` remote to a repository that has none. The checks
// that decide what runs are plain functions over the snapshot and the typed
// text; the job bodies run on a worker and return the one result the app layer
// takes in.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/operation_result.hpp"
#include "git/repo_types.hpp"
#include "identity/identity_types.hpp"
#include "identity/token_vault.hpp"
#include "util/result.hpp"

namespace tovik {

inline constexpr std::string_view kFetchRunningText = "正在获取远程状态，请获取完成后再执行拉取或推送。";
inline constexpr std::string_view kRebaseUnfinishedText = "仓库已有未完成的变基。";
inline constexpr std::string_view kOriginExistsText = "此仓库已绑定 origin 远程，无需重复绑定。";
inline constexpr std::string_view kOriginRewrittenTemplate =
    "此仓库自己的 Git 配置中有地址改写规则（url.<base>.pushInsteadOf 或 insteadOf），推送到“{}”时实际会推送到“{}”。"
    "已拒绝绑定，仓库未作任何更改；请检查仓库配置中的改写规则，或直接填写实际要推送的地址。";

// What a pull or push job owns.
struct PullPushJob {
    std::string repo_path;
    // The final git argument list: "pull", "--rebase", remote, branch, or
    // "push", ["-u",] remote, "HEAD:refs/heads/<branch>".
    std::vector<std::string> args;
    std::optional<IdentityProfile> identity;
};

// Where a pull or push of the current branch goes.
struct PullPushPlan {
    std::vector<std::string> args;
    std::string remote;
    std::string remote_branch;
    bool set_upstream = false;
};

// Turns the caller's short list ("pull", "--rebase" or "push") into the
// final one for the snapshot's branch, or the refusal text (not yet
// classified).
Result<PullPushPlan> plan_pull_push(const RepoSnapshot& snapshot, const std::vector<std::string>& args);

// Whether a stopped rebase's folder lies in the repository's git folder. A
// look at the disk only, cheap enough for the UI thread.
bool rebase_folder_present(const std::string& repo_root);

// The worker: a fast-forward-only pull first and the rebase pull only when
// git says a fast-forward is not possible, or the push; then a fresh
// snapshot. A pull's failure comes back as its diagnosis, a push's rejection
// with its hint.
OperationResult run_pull_push(const PullPushJob& job, TokenVault& vault = system_token_vault());

// ---- Binding an origin remote ----

// One frame's answer of the bind-remote window.
enum class BindRemoteAction { None = 0, Cancel = 1, BindOnly = 2, BindAndPush = 3 };

struct BindRemoteButtonStates {
    bool bind_only = false;
    bool bind_and_push = false;
};

// "仅绑定" needs an address; "绑定并推送" also a commit and an active identity.
BindRemoteButtonStates bind_remote_button_states(std::string_view address, bool has_commit, bool has_identity);

// The address trimmed, or why it cannot be bound: empty, a leading "-", a
// control character or backslash, an unsupported form, or a user name or
// password in an HTTP(S) address.
Result<std::string> check_origin_address(std::string_view address);

struct AddOriginJob {
    std::string repo_path;
    std::string address;
};

// Adds the remote `origin` unless there is one already, then reads the
// repository afresh. Runs nothing on the network. Refused, with nothing
// added, when a rewrite rule of the repository's own configuration would
// send git's pushes to `origin` to another address than the one typed; the
// user's and the system's rules are the user's own choice and stay.
OperationResult add_origin_job(const AddOriginJob& job);

}  // namespace tovik
