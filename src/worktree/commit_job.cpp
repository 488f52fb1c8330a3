#include "worktree/commit_job.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "git/commit_identity.hpp"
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

// The commit HEAD names now; none on a branch without commits.
std::optional<std::string> head_commit(const std::string& root) {
    Result<std::string> head = run_git(root, {"rev-parse", "--verify", "HEAD"});
    if (!head) return std::nullopt;
    return std::string(trim(head.value()));
}

Status build_temp_index(const std::string& root, const std::optional<std::string>& head, const EnvPairs& index_env) {
    if (head) {
        Result<std::string> read = run_git_with_env(root, {"read-tree", *head}, index_env);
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

// While that lock exists another git may be writing the index, as plain
// `git commit` warns; a commit now could be followed by that git writing an
// index from before it.
Status check_index_unlocked(const std::string& root) {
    Result<std::string> where = run_git_raw(root, {"rev-parse", "--git-path", "index.lock"});
    if (!where) return where.take_failure();
    const std::string lock = git_path_on_disk(root, where.value());
    Result<bool> exists = platform::probe_exists(lock);
    if (!exists) return Failure{fmt::format("无法检查 {}：{}", decode_utf8_lossy(lock), exists.error())};
    if (exists.value()) return Failure{fmt::format(fmt::runtime(kIndexLockedText), decode_utf8_lossy(lock))};
    return ok_status();
}

// Of the given paths, those where the real index holds something other than
// `before` (the new commit's parent; nothing on a branch without commits):
// content staged there, before the commit or while it ran.
Result<std::unordered_set<std::string>> staged_against(const std::string& root,
                                                       const std::optional<std::string>& before,
                                                       const std::vector<std::string>& paths) {
    std::vector<std::string> args;
    if (before) {
        // Plumbing, so the user's diff settings do not apply; a submodule's
        // staged commit counts like any other staged content.
        args = {"--literal-pathspecs", "diff-index", "--cached", "-z", "--name-only"};
        args.insert(args.end(), {"--no-renames", "--ignore-submodules=none", *before, "--"});
    } else {
        args = {"--literal-pathspecs", "ls-files", "-z", "--"};
    }
    args.insert(args.end(), paths.begin(), paths.end());
    Result<std::string> listed = run_git_raw(root, std::move(args));
    if (!listed) return listed.take_failure();
    std::unordered_set<std::string> staged;
    for (std::string_view piece : split(listed.value(), '\0')) {
        if (!piece.empty()) staged.emplace(piece);
    }
    return staged;
}

// Brings the real index in line with the new commit for every listed path,
// and for each other path the commit changed (a pre-commit hook's staged fix
// went into the private index only) where the real index still holds what
// the commit's parent holds: otherwise it would offer the old content back
// as a staged change. Content staged for an unlisted path, before the commit
// or while it ran, stays staged, as plain `git commit -- <paths>` keeps it.
Status sync_index_with_commit(const std::string& root, const std::optional<std::string>& before,
                              const CommitRequest& request) {
    std::optional<std::string> after = head_commit(root);
    if (!after) return Failure{"无法读取新提交。"};
    std::vector<std::string> diff_args = {"diff-tree", "-r", "-z", "--no-commit-id", "--name-only", "--no-renames"};
    if (before) {
        diff_args.push_back(*before);
    } else {
        diff_args.push_back("--root");
    }
    diff_args.push_back(*after);
    Result<std::string> changed = run_git_raw(root, std::move(diff_args));
    if (!changed) return changed.take_failure();

    std::vector<std::string> paths = request.paths;
    paths.insert(paths.end(), request.rename_sources.begin(), request.rename_sources.end());
    std::unordered_set<std::string> listed(paths.begin(), paths.end());
    std::vector<std::string> unlisted;
    for (std::string_view piece : split(changed.value(), '\0')) {
        if (!piece.empty() && listed.emplace(piece).second) unlisted.emplace_back(piece);
    }
    if (!unlisted.empty()) {
        Result<std::unordered_set<std::string>> staged = staged_against(root, before, unlisted);
        if (!staged) return staged.take_failure();
        for (std::string& path : unlisted) {
            if (!staged->contains(path)) paths.push_back(std::move(path));
        }
    }
    std::vector<std::string> reset_args = {"--literal-pathspecs", "reset", "--quiet", *after, "--"};
    reset_args.insert(reset_args.end(), paths.begin(), paths.end());
    Result<std::string> reset = run_git_args(root, std::move(reset_args));
    if (!reset) return reset.take_failure();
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
    // git would put another person into the commit without a word: refused
    // before any git runs, so nothing is left half done.
    Result<EnvPairs> identity_env = new_commit_identity_env(request.author_name, request.author_email);
    if (!identity_env) return identity_env.take_failure();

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
    const std::optional<std::string> before = head_commit(root);
    if (Status built = build_temp_index(root, before, index_env); !built) return built;

    Result<std::string> applied =
        run_git_with_env(root, {"apply", "--cached", "--whitespace=nowarn", temp.patch()}, index_env);
    if (!applied) return applied.take_failure();

    if (Status unlocked = check_index_unlocked(root); !unlocked) return unlocked;
    EnvPairs commit_env = index_env;
    for (platform::EnvVar& pair : *identity_env) commit_env.push_back(std::move(pair));
    // The box's text is committed as typed: no cleanup setting of the user's
    // may take typed lines for comments, and the bytes are UTF-8 whatever
    // encoding the configuration would label them with.
    Result<std::string> committed = run_git_with_env(
        root, {"-c", "i18n.commitEncoding=UTF-8", "commit", "--cleanup=whitespace", "-m", request.message}, commit_env);
    if (!committed) return committed.take_failure();

    temp.release();
    if (Status synced = sync_index_with_commit(root, before, request); !synced) {
        return Failure{fmt::format("{}提交已创建，但暂存区未能与新提交同步：{}", kRefreshFailedPrefix, synced.error())};
    }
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
