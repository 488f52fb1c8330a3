/*
 * Checks branch names and maps between a remote-tracking name such as "origin/main" and its remote
 * and branch. The mapping uses each remote's fetch refspecs rather than splitting the text.
 * split_remote_branch goes from the tracking name to the owning remote and branch.
 * tracking_name_for goes the other way, then checks that the result reads back to the same remote
 * and source. Both fail when no remote or several remotes own the ref. recovery_ref_name names the
 * ref used for a deleted branch's commit.
 */
#include "branches/branch_names.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "git/git_commands.hpp"
#include "util/text.hpp"

namespace tovik {

Status validate_branch_name(std::string_view name) {
    // Only the trimmed text is checked, but the caller keeps the name as given, so " x " passes
    // here.
    const std::string_view t = trim(name);
    // Rejects, for example, "-x", "a..b", "a@{1}", "x." and any name holding a line break.
    const bool bad = t.empty() || t.front() == '-' || t.find('\n') != std::string_view::npos ||
                     t.find('\r') != std::string_view::npos || t.find("..") != std::string_view::npos ||
                     t.find("@{") != std::string_view::npos || t.back() == '.';
    if (bad) return Failure{"分支名称无效。"};
    return ok_status();
}

Status check_new_branch_name(const std::string& root, const std::string& name) {
    // Any failure from running git check-ref-format, including the one an invalid name causes, is
    // returned unchanged.
    Result<std::string> checked = run_git(root, {"check-ref-format", "--branch", name});
    if (!checked) return checked.take_failure();
    // git prints the normalised branch name. Any difference from the input, such as surrounding
    // spaces or an expanded @{-N} shorthand, counts as invalid.
    if (trim(checked.value()) != name) return Failure{"分支名称无效。"};
    return ok_status();
}

namespace {

constexpr std::string_view kRemotesPrefix = "refs/remotes/";
constexpr std::string_view kHeadsPrefix = "refs/heads/";

std::string remote_names(const std::vector<TrackingRefOwner>& owners) {
    std::string names;
    for (const TrackingRefOwner& owner : owners) {
        // Names are joined with an ideographic comma to match the message they go into.
        if (!names.empty()) names += "、";
        names += owner.remote;
    }
    return names;
}

Failure claimed_by_several(std::string_view tracking_name, const std::vector<TrackingRefOwner>& owners) {
    return Failure{fmt::format(
        "无法确定远程分支 {} 属于哪个远程：远程 {} 的获取规则都对应它。请修改远程设置，使它只属于一个远程。",
        tracking_name, remote_names(owners))};
}

}  // namespace

Result<RemoteBranchParts> split_remote_branch(std::string_view tracking_name,
                                              const std::vector<RemoteFetchRefspecs>& remotes) {
    const size_t slash = tracking_name.find('/');
    // Cheap rejections before any refspec lookup: "main" (no slash), "/main", "origin/" and
    // "-o/main" all fail.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == tracking_name.size() ||
        tracking_name.front() == '-') {
        return Failure{"远程分支名称无效。"};
    }
    // The text alone cannot tell where the remote's name ends: it may hold
    // "/" itself. git's own answer is the remote whose refspecs fetch into
    // this ref, and only when there is exactly one.
    const std::vector<TrackingRefOwner> owners =
        tracking_ref_owners(remotes, fmt::format("{}{}", kRemotesPrefix, tracking_name));
    if (owners.empty()) {
        return Failure{fmt::format(
            "无法确定远程分支 {} 属于哪个远程：没有远程的获取规则对应它。请检查远程设置并刷新仓库。", tracking_name)};
    }
    if (owners.size() > 1) return claimed_by_several(tracking_name, owners);
    const TrackingRefOwner& owner = owners.front();
    // An owner may match through a refspec whose source is not a branch. That case is refused, and
    // the failure names the source.
    const std::optional<std::string_view> branch = owner.branch();
    if (!branch) {
        return Failure{fmt::format("远程分支 {} 对应的不是远程 {} 上的分支（{}），无法在此操作。", tracking_name,
                                   owner.remote, owner.source)};
    }
    // The remote name is checked too, so a name starting with '-' is never handed on.
    if (owner.remote.empty() || owner.remote.front() == '-') return Failure{"远程分支名称无效。"};
    if (Status s = validate_branch_name(*branch); !s) return s.take_failure();
    return RemoteBranchParts{owner.remote, std::string(*branch)};
}

Result<std::string> tracking_name_for(const std::string& remote, std::string_view branch,
                                      const std::vector<RemoteFetchRefspecs>& remotes) {
    // The branch's ref on the remote, e.g. "refs/heads/main", is what the fetch refspecs map.
    const std::string source = fmt::format("{}{}", kHeadsPrefix, branch);
    // Built once and returned on every path where the remote does not keep this branch.
    const Failure not_kept{fmt::format("远程 {} 的获取规则不包含分支 {}，无法为它建立远程跟踪记录。", remote, branch)};
    const auto it =
        std::find_if(remotes.begin(), remotes.end(), [&](const RemoteFetchRefspecs& r) { return r.remote == remote; });
    if (it == remotes.end()) return not_kept;
    const std::optional<std::string> local_ref = fetch_destination_of(it->refspecs, source);
    // The destination must be a non-empty ref under refs/remotes/, since one stored elsewhere has
    // no tracking name.
    if (!local_ref || !starts_with(*local_ref, kRemotesPrefix) || local_ref->size() == kRemotesPrefix.size())
        return not_kept;
    // Under the usual refspec, remote origin and branch main give refs/remotes/origin/main and the
    // name "origin/main".
    std::string name = local_ref->substr(kRemotesPrefix.size());
    // The ref must read back as this remote's branch, or the next operation
    // on it would find another remote, or none.
    const std::vector<TrackingRefOwner> owners = tracking_ref_owners(remotes, *local_ref);
    if (owners.size() > 1) return claimed_by_several(name, owners);
    // Also fails when the ref's single owner is another remote, or the same remote fetching it
    // from another source.
    if (owners.size() != 1 || owners.front().remote != remote || owners.front().source != source) return not_kept;
    return name;
}

std::pair<std::string, std::string> recovery_ref_name(std::string_view branch, std::string_view commit_id) {
    // The branch is returned unchanged, and the commit id is appended verbatim under the recovery
    // namespace.
    return {std::string(branch), fmt::format("refs/tovik-recovery/deleted/{}", commit_id)};
}

}  // namespace tovik
