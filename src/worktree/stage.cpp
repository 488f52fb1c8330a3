#include "worktree/stage.hpp"

#include "git_access/git_commands.hpp"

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

Status stage_paths(const StageRequest& request) {
    bool head_exists = true;
    if (!request.stage) {
        // Only whether it succeeds matters; its failure is never reported.
        head_exists = run_git(request.repo_path, {"rev-parse", "--verify", "HEAD"}).ok();
    }
    Result<std::string> run =
        run_git_args(request.repo_path, stage_command_args(request.paths, request.stage, head_exists));
    if (!run) return Failure{run.take_error()};
    return ok_status();
}

}  // namespace tovik
