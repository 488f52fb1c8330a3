#include "worktree/stage.hpp"

#include "git/git_commands.hpp"
#include "git/repo_open.hpp"
#include "worktree/safe_path.hpp"

namespace tovik {

namespace {

std::vector<std::string> stage_command_args(const std::vector<std::string>& paths, bool stage, bool head_exists) {
    // --literal-pathspecs as a global option: "*.txt" or "[ab].txt" then
    // names exactly that file, and "--" keeps "-n.txt" from being an option.
    std::vector<std::string> args = {"--literal-pathspecs"};
    if (stage) {
        args.insert(args.end(), {"add", "--"});
    } else if (head_exists) {
        args.insert(args.end(), {"restore", "--staged", "--"});
    } else {
        args.insert(args.end(), {"rm", "--cached", "--force", "--"});
    }
    args.insert(args.end(), paths.begin(), paths.end());
    return args;
}

}  // namespace

Status stage_paths_in_root(const std::string& root, const std::vector<std::string>& paths, bool stage) {
    if (Status exact = check_exact_paths(paths); !exact) return exact;
    bool head_exists = true;
    if (!stage) {
        // Only whether it succeeds matters; its failure is never reported.
        head_exists = run_git(root, {"rev-parse", "--verify", "HEAD"}).ok();
    }
    Result<std::string> run = run_git_args(root, stage_command_args(paths, stage, head_exists));
    if (!run) return run.take_failure();
    return ok_status();
}

Result<RepoSnapshot> stage_paths_job(const StageRequest& request) {
    Result<std::string> root = resolve_repo_root(request.repo_path);
    if (!root) return root.take_failure();
    Status done = stage_paths_in_root(root.value(), request.paths, request.stage);
    if (!done) return done.take_failure();
    return refresh_after_operation(root.value());
}

}  // namespace tovik
