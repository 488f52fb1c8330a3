#pragma once
// Cloning a remote repository into a new folder: the checks of the address
// and the target, up to three git runs through the runner (plainly; with the
// chosen identity's HTTPS authentication after an authentication failure;
// with HTTP/1.1 after a broken HTTPS transfer), progress while git runs, and
// the new repository's first snapshot. A run that was stopped leaves no
// half-made target behind, only what the user put there meanwhile (named in
// its failure text when it stands in place of the clone's files).

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "clone/clone_types.hpp"
#include "git/git_runner.hpp"
#include "git/operation_result.hpp"
#include "identity/identity_types.hpp"
#include "identity/token_vault.hpp"
#include "platform/fs.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace tovik {

inline constexpr std::string_view kCloneAuthRetryNotice = "需要认证，改用所选身份重试";
inline constexpr std::string_view kCloneHttp11RetryNotice = "连接中断，改用 HTTP/1.1 重试";
inline constexpr std::string_view kCloneAddressFormText = "远程地址必须以 HTTPS、HTTP、SSH 或 git@ 开头。";
inline constexpr std::string_view kCloneAddressUserInfoText =
    "请不要在地址中包含用户名或密码；HTTPS 认证请在克隆面板选择保存了该站点令牌的身份。";
inline constexpr std::string_view kCloneAddressInvalidText = "远程仓库地址无效。";

// What the clone dialog hands to one clone job, which owns it from then on.
struct CloneRequest {
    Sender<CloneProgress> progress_tx;
    std::string remote_url;    // trimmed
    std::string clone_folder;  // trimmed
    std::optional<IdentityProfile> identity;
    std::optional<std::string> branch;  // none: the remote's default branch
    bool shallow = false;
};

// What tests and callers may change about a run; the defaults are the
// program's.
struct CloneRunOptions {
    // Per attempt.
    uint64_t timeout_secs = kGitCloneTimeoutSecs;
    TokenVault* vault = nullptr;  // none: the system's
    // Told the id of every git child as it starts (its process group).
    std::function<void(long long)> on_child_started;
    // A requested stop ends the attempt like a time-out, with the runner's
    // stopped text; without one the attempt obeys the token its worker put
    // in scope, as every git run does.
    std::stop_token stop;
};

// The address check shared by the clone and the branch listing, on the
// trimmed address: one of the four forms, no user information in an HTTP or
// HTTPS address (git would keep it in the clone's configuration), and no SSH
// host that could be read as an option. None when the address may be used.
std::optional<std::string> check_clone_address(std::string_view address);

// The folder name a clone of `remote_url` gets (with "_{branch}" when a
// branch is chosen); none when the address yields no usable name.
std::optional<std::string> clone_folder_name(std::string_view remote_url, const std::optional<std::string>& branch);

// The folder the clone goes into: `clone_folder` itself when its last
// component already is `name`, else `name` inside it.
std::string clone_target_path(std::string_view clone_folder, std::string_view name);

// How long each look at a stopped clone's files may take.
inline constexpr uint64_t kLeftoverListingTimeoutSecs = 10;

// What a clean-up left of the clone's own paths.
struct CloneLeftovers {
    // Paths of the clone's HEAD ('/'-separated, as git lists them) where
    // something other than what the clone wrote stands (a file saved over
    // or not written to its end, a link or a folder put in a file's place):
    // they stay.
    std::vector<std::string> kept;
    // Paths of the clone's HEAD that git cannot be asked about (a name that
    // starts with a blank): what stands there stays.
    std::vector<std::string> not_checked;
    // git could not compare the files with what the clone wrote, so none of
    // them was removed, and neither was `.git`, which still tells them from
    // the user's.
    bool unchecked = false;
};

// Removes what a clone into `target` made and left: its `.git`, the files of
// its HEAD where they stand, still byte for byte as the clone wrote them and
// unchanged since they were compared, the folders of its HEAD (a
// submodule's included) that leaves empty, and the target itself when it
// was not there before (`kept_folder` is the empty folder that was, worked
// on only while it is still that folder) and is now empty. Anything else in
// the target stays, and nothing outside it is reached: every folder is
// opened from the one holding it, a link never followed.
CloneLeftovers remove_clone_leftovers(const std::string& target,
                                      const std::optional<platform::FileIdentity>& kept_folder);

// The lead-in of the list of files a stopped clone's clean-up kept.
inline constexpr std::string_view kCloneKeptFilesText =
    "以下文件与克隆写入的内容不同（克隆开始后被改动过，或 Git 停止时尚未写完），已保留：";

// The note of a clean-up that could not compare the files; {} is the target.
inline constexpr std::string_view kCloneUncheckedText =
    "无法核对克隆已写入的文件，为免删除改动过的内容，它们连同 .git 文件夹都已保留在 {}，请核对后自行删除。";

// The lead-in of the list of files whose names git cannot be asked about.
inline constexpr std::string_view kCloneNotCheckedFilesText = "以下文件的名称无法交给 Git 核对，未作检查，已保留：";

// `failure` with what the clean-up of the clone into `target` had to keep.
std::string with_leftovers_note(std::string failure, const CloneLeftovers& left, std::string_view target);

// Whether git's error text says that credentials were missing or refused.
bool is_clone_auth_failure(std::string_view text);

// Whether git's error text says that the transfer broke off.
bool has_transport_break(std::string_view text);

// The failure text of the last attempt with the advice that fits it.
std::string transport_retry_advice(const std::vector<std::string>& args, const GitOutput& output);

// A clone that succeeded but whose repository could not be read.
std::string clone_refresh_failed_message(std::string_view failure);

// The arguments of one attempt, without the program name.
std::vector<std::string> clone_arguments(bool force_http11, const std::string& remote_url,
                                         const std::optional<std::string>& branch, bool shallow,
                                         const std::string& target_name);

// The whole clone on the calling thread: the new repository's snapshot, or
// one failure text.
Result<RepoSnapshot> run_clone(std::string_view remote_url, std::string_view clone_folder,
                               const std::optional<IdentityProfile>& identity,
                               const std::optional<std::string>& branch, bool shallow,
                               const Sender<CloneProgress>& progress_tx, const CloneRunOptions& options = {});

// run_clone without the address check, for an address checked already or
// one the program itself never takes (a local file:// remote of a benchmark).
Result<RepoSnapshot> run_clone_unchecked(std::string_view remote_url, std::string_view clone_folder,
                                         const std::optional<IdentityProfile>& identity,
                                         const std::optional<std::string>& branch, bool shallow,
                                         const Sender<CloneProgress>& progress_tx,
                                         const CloneRunOptions& options = {});

// The clone job's body: run_clone of the request; the progress channel is
// closed before the result is returned for sending.
OperationResult clone_job(CloneRequest request, const CloneRunOptions& options = {});

}  // namespace tovik
