#include "branches/branch_names.hpp"

#include <fmt/format.h>

#include "git/git_commands.hpp"
#include "util/text.hpp"

namespace tovik {

Status validate_branch_name(std::string_view name) {
    const std::string_view t = trim(name);
    const bool bad = t.empty() || t.front() == '-' || t.find('\n') != std::string_view::npos ||
                     t.find('\r') != std::string_view::npos || t.find("..") != std::string_view::npos ||
                     t.find("@{") != std::string_view::npos || t.back() == '.';
    if (bad) return Failure{"分支名称无效。"};
    return ok_status();
}

Status check_new_branch_name(const std::string& root, const std::string& name) {
    Result<std::string> checked = run_git(root, {"check-ref-format", "--branch", name});
    if (!checked) return checked.take_failure();
    if (trim(checked.value()) != name) return Failure{"分支名称无效。"};
    return ok_status();
}

Result<RemoteBranchParts> split_remote_branch(std::string_view tracking_name) {
    const size_t slash = tracking_name.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == tracking_name.size() ||
        tracking_name.front() == '-') {
        return Failure{"远程分支名称无效。"};
    }
    const std::string_view branch = tracking_name.substr(slash + 1);
    if (Status s = validate_branch_name(branch); !s) return s.take_failure();
    return RemoteBranchParts{std::string(tracking_name.substr(0, slash)), std::string(branch)};
}

std::pair<std::string, std::string> recovery_ref_name(std::string_view branch, std::string_view commit_id) {
    return {std::string(branch), fmt::format("refs/tovik-recovery/deleted/{}", commit_id)};
}

}  // namespace tovik
