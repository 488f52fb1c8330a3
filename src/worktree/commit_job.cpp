#include "worktree/commit_job.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "git/git_commands.hpp"
#include "git/git_runner.hpp"
#include "git/repo_open.hpp"
#include "platform/fs.hpp"
#include "platform/temp_copy.hpp"
#include "util/text.hpp"
#include "worktree/safe_path.hpp"

namespace tovik {

namespace {

constexpr int kTempDirAttempts = 8;

// Shared by every commit of the process; one value per attempt.
std::atomic<uint64_t> temp_dir_counter{0};

// The temporary files of one commit. Releasing removes them one by one and
// then the folder without recursion, ignoring every error: whatever else
// might be inside is not ours to delete.
class TempCommitDir {
public:
    explicit TempCommitDir(std::string folder)
        : dir_(std::move(folder)),
          index_(platform::join_path(dir_, "index")),
          patch_(platform::join_path(dir_, "patch.diff")) {}
    TempCommitDir(const TempCommitDir&) = delete;
    TempCommitDir& operator=(const TempCommitDir&) = delete;
    ~TempCommitDir() { release(); }

    const std::string& index() const { return index_; }
    const std::string& patch() const { return patch_; }

    void release() {
        if (released_) return;
        released_ = true;
        (void)platform::remove_file(index_);
        (void)platform::remove_file(platform::join_path(dir_, "index.lock"));
        (void)platform::remove_file(patch_);
        (void)platform::remove_empty_directory(dir_);
    }

private:
    std::string dir_;
    std::string index_;
    std::string patch_;
    bool released_ = false;
};

Result<std::string> create_temp_commit_dir() {
    Result<std::string> base = platform::temp_folder();
    if (!base) return Failure{fmt::format("无法创建临时提交目录：{}", base.error())};
    return detail::create_temp_commit_dir_in(base.value(), platform::current_process_id(),
                                             platform::nanoseconds_since_epoch(), temp_dir_counter);
}

// The staged changes of exactly the listed paths, byte for byte. The options
// keep the user's diff settings (text conversion, colour, external diff
// programs, other path prefixes, a context that leaves git apply nothing to
// place a hunk by, a submodule shown as its log or ignored) out of the bytes
// that get committed.
Result<std::string> export_staged_patch(const std::string& root, const CommitRequest& request) {
    std::vector<std::string> args = {"--literal-pathspecs",
                                     "diff",
                                     "--cached",
                                     "--binary",
                                     "--no-ext-diff",
                                     "--no-textconv",
                                     "--no-color",
                                     "--src-prefix=a/",
                                     "--dst-prefix=b/",
                                     "--unified=3",
                                     "--submodule=short",
                                     "--ignore-submodules=none",
                                     "--"};
    args.insert(args.end(), request.paths.begin(), request.paths.end());
    args.insert(args.end(), request.rename_sources.begin(), request.rename_sources.end());
    Result<GitOutput> run = run_git_process(root, args, {}, kGitTimeoutSecs);
    if (!run) return run.take_failure();
    if (run->exit_code != 0) return Failure{git_failure_text(args, run.value())};
    if (run->stdout_bytes.empty()) return Failure{"所选文件没有已暂存的内容。"};
    return std::move(run->stdout_bytes);
}

Status write_patch(const std::string& path, const std::string& patch) {
    Result<platform::NewFile> file = platform::create_new_file(path);
    if (!file) return Failure{fmt::format("无法创建临时提交补丁：{}", file.error())};
    if (Status written = file->write_all(patch); !written) {
        return Failure{fmt::format("无法写入临时提交补丁：{}", written.error())};
    }
    file->close();
    return ok_status();
}

Status build_temp_index(const std::string& root, const EnvPairs& index_env) {
    if (run_git(root, {"rev-parse", "--verify", "HEAD"})) {
        Result<std::string> read = run_git_with_env(root, {"read-tree", "HEAD"}, index_env);
        if (!read) return read.take_failure();
        return ok_status();
    }
    // No commit yet: the first commit starts from an empty tree.
    Result<std::string> status = run_git(root, {"status", "--porcelain"});
    if (!status) return status.take_failure();
    Result<std::string> read = run_git_with_env(root, {"read-tree", "--empty"}, index_env);
    if (!read) return read.take_failure();
    return ok_status();
}

}  // namespace

namespace detail {

Result<std::string> create_temp_commit_dir_in(const std::string& base, uint64_t pid, uint64_t ns,
                                              std::atomic<uint64_t>& counter) {
    for (int attempt = 0; attempt < kTempDirAttempts; ++attempt) {
        const std::string name = fmt::format("{}{}-{}-{}", kTempCommitDirPrefix, pid, ns, counter.fetch_add(1));
        const std::string dir = platform::join_path(base, name);
        // The temporary folder is shared by every user on POSIX; the staged
        // patch inside is nobody else's business.
        bool name_taken = false;
        Status made = platform::create_private_directory(dir, &name_taken);
        if (made) return dir;
        if (!name_taken) return Failure{fmt::format("无法创建临时提交目录：{}", made.error())};
    }
    return Failure{"无法创建唯一的临时提交目录。"};
}

}  // namespace detail

CommitRequest make_commit_request(std::string repo_path, std::string_view message,
                                  const std::vector<StatusEntry>& entries, std::string author_name,
                                  std::string author_email) {
    CommitRequest request;
    request.repo_path = std::move(repo_path);
    request.message = std::string(trim(message));
    for (const StatusEntry& entry : entries) {
        if (!entry.staged) continue;
        request.paths.push_back(entry.path);
        if (entry.orig_path) request.rename_sources.push_back(*entry.orig_path);
    }
    request.author_name = std::move(author_name);
    request.author_email = std::move(author_email);
    return request;
}

Status commit_staged_in_root(const std::string& root, const CommitRequest& request) {
    // With unmerged entries a merge is in progress: a commit now would
    // record the merge as done and drop the other side's changes.
    Result<std::string> unmerged = run_git(root, {"ls-files", "-u", "-z"});
    if (!unmerged) return unmerged.take_failure();
    if (!unmerged->empty()) return Failure{"存在未解决的冲突文件，请先解决并暂存后再提交。"};

    if (Status exact = check_exact_paths(request.paths); !exact) return exact;
    if (Status exact = check_exact_paths(request.rename_sources); !exact) return exact;
    Result<std::string> patch = export_staged_patch(root, request);
    if (!patch) return patch.take_failure();

    Result<std::string> dir = create_temp_commit_dir();
    if (!dir) return dir.take_failure();
    TempCommitDir temp(std::move(dir.value()));

    if (Status written = write_patch(temp.patch(), patch.value()); !written) return written;

    // Only the commands that write an index get the private one.
    const EnvPairs index_env = {{"GIT_INDEX_FILE", temp.index()}};
    if (Status built = build_temp_index(root, index_env); !built) return built;

    Result<std::string> applied =
        run_git_with_env(root, {"apply", "--cached", "--whitespace=nowarn", temp.patch()}, index_env);
    if (!applied) return applied.take_failure();

    Result<std::string> committed = run_git_with_env(
        root,
        {"-c", "user.name=" + request.author_name, "-c", "user.email=" + request.author_email, "commit", "-m",
         request.message},
        index_env);
    if (!committed) return committed.take_failure();

    temp.release();
    return ok_status();
}

Result<RepoSnapshot> commit_job(const CommitRequest& request) {
    Result<std::string> root = resolve_repo_root(request.repo_path);
    if (!root) return root.take_failure();
    Status done = commit_staged_in_root(root.value(), request);
    if (!done) return done.take_failure();
    return refresh_after_operation(root.value());
}

}  // namespace tovik
