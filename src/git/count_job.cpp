#include "git/count_job.hpp"

#include "git/git_commands.hpp"
#include "git/parsers.hpp"

namespace tovik {

void count_uncommitted_job(Sender<UncommittedCount> sender, std::string folder) {
    // No --branch: only the entries matter here.
    Result<std::string> status = run_git(folder, {"status", "--porcelain=2", "--untracked-files=all", "-z"});
    if (!status) {
        sender.send(UncommittedCount(Failure{status.take_error()}));
        return;
    }
    const PorcelainStatus parsed = parse_porcelain_v2_status(status.value());
    sender.send(UncommittedCount(static_cast<uint32_t>(parsed.entries.size())));
}

}  // namespace tovik
