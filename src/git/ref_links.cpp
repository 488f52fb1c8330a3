#include "git/ref_links.hpp"

#include <vector>

#include "git/git_commands.hpp"
#include "git/git_runner.hpp"
#include "util/text.hpp"

namespace tovik {

Result<std::optional<std::string>> symbolic_ref_target(const std::string& folder, std::string_view ref) {
    // git follows a chain of links to its end unless told not to.
    const std::vector<std::string> args = {"symbolic-ref", "--quiet", "--no-recurse", std::string(ref)};
    Result<GitOutput> run = run_git_process(folder, args, {}, kGitTimeoutSecs);
    if (!run) return run.take_failure();
    // 1: a plain ref, or none of that name.
    if (run->exit_code == 1) return std::optional<std::string>();
    if (run->exit_code != 0) return Failure{git_failure_text(args, *run)};
    return std::optional<std::string>(std::string(trim(decode_utf8_lossy(run->stdout_bytes))));
}

Result<std::string> resolved_ref_name(const std::string& folder, std::string_view ref) {
    Result<std::string> out = run_git(folder, {"rev-parse", "--symbolic-full-name", ref});
    if (!out) return out;
    return std::string(trim(out.value()));
}

}  // namespace tovik
