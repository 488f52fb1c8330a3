/*
 * Pushes to remote branches and rewrites commits not yet pushed, checking at each step that the
 * plan the user saw is still current. Each entry point resolves the repository root and compares
 * the local branch, HEAD and tracking refs with what its plan recorded, and a push also compares
 * the branch on the server; any difference fails with a message before anything is pushed or
 * reset. Commits that cannot be pushed as they stand are rebuilt by cherry-pick in a temporary
 * detached worktree inside a private folder, whose owner file names the repository so a leftover
 * can be removed later. After a push the tracking ref is moved if the push did not move it, and a
 * refreshed snapshot is returned.
 */
#include "sync/selective_push.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <utility>

#include "git/commit_identity.hpp"
#include "git/git_commands.hpp"
#include "git/parsers.hpp"
#include "git/repo_open.hpp"
#include "git/repository_layout.hpp"
#include "git/worktree_list.hpp"
#include "identity/auth_env.hpp"
#include "platform/entry_removal.hpp"
#include "platform/fs.hpp"
#include "sync/push_plan.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// Only a name that is already taken leads to another attempt; any other creation error ends the
// search at once.
constexpr int kTempDirAttempts = 8;

// Shared by every temporary worktree of the process, so two made in the same
// nanosecond still get different names.
std::atomic<uint64_t> worktree_counter{0};

// Git output ends with a newline, which would make every comparison of an id against a plan's
// value fail.
std::string trimmed(const std::string& text) { return std::string(trim(text)); }

// `substr` clamps, so an id shorter than seven characters comes back whole.
std::string short_id(std::string_view id) { return std::string(id.substr(0, 7)); }

// A tracking name such as "origin/main" becomes "refs/remotes/origin/main".
std::string tracking_ref(std::string_view tracking_name) { return fmt::format("refs/remotes/{}", tracking_name); }

// Used only after the push has reached the server, so the prefix lets the message show that the
// remote already changed.
std::string after_push(std::string_view text) { return fmt::format("{}{}", kRefreshFailedPrefix, text); }

// Without an identity no variables are added and the commits are made as git would make them
// anyway; a failure of `replay_identity_env` stops the cherry-picks before any is run.
Result<EnvPairs> committer_env(const std::optional<IdentityProfile>& identity) {
    if (!identity) return EnvPairs{};
    return replay_identity_env(identity->name, identity->email);
}

Result<std::string> private_worktree_folder() {
    Result<std::string> base = platform::temp_folder();
    if (!base) return Failure{fmt::format("无法创建临时工作区：{}", base.error())};
    for (int attempt = 0; attempt < kTempDirAttempts; ++attempt) {
        // The name joins the prefix, the process id, the clock in nanoseconds and the shared
        // counter, for example "<prefix>4120-<ns>-0"; the counter alone keeps two calls in one
        // process apart.
        const std::string name =
            fmt::format("{}{}-{}-{}", kSelectivePushDirPrefix, platform::current_process_id(),
                        platform::nanoseconds_since_epoch(), worktree_counter.fetch_add(1));
        const std::string folder = platform::join_path(*base, name);
        // The temporary folder is shared by every user on POSIX: nobody else
        // may look into the copied commits or plant anything at the path.
        bool name_taken = false;
        Status made = platform::create_private_directory(folder, &name_taken);
        if (made) return folder;
        if (!name_taken) return Failure{fmt::format("无法创建临时工作区：{}", made.error())};
    }
    return Failure{"无法创建唯一的临时工作区。"};
}

// The repository's root in the owner file, flushed before git is asked to
// add anything.
Status write_worktree_owner(const TempWorktree& worktree) {
    Result<platform::NewFile> file =
        platform::create_private_file(platform::join_path(worktree.folder, kWorktreeOwnerFile));
    if (!file) return file.take_failure();
    // Each step runs only if the one before it succeeded, so the first error is the one returned.
    Status written = file->write_all(worktree.repo_root);
    if (written) written = file->sync();
    if (written) written = file->close();
    return written;
}

// Reads HEAD's branch, HEAD and the upstream's commit, in this order.
struct LocalState {
    std::string branch;
    std::string head;
};

// `--short` gives the branch without "refs/heads/", the form `plan.branch` is compared in.
Result<LocalState> read_local_state(const std::string& root) {
    Result<std::string> branch = run_git(root, {"symbolic-ref", "--quiet", "--short", "HEAD"});
    if (!branch) return branch.take_failure();
    Result<std::string> head = run_git(root, {"rev-parse", "HEAD"});
    if (!head) return head.take_failure();
    return LocalState{trimmed(*branch), trimmed(*head)};
}

// The tracking reference after a successful push: moved from `old_oid` to
// `new_oid` unless the push did it already; anything else is reported.
Status settle_tracking_ref(const std::string& root, const std::string& ref, const std::string& new_oid,
                           const std::string& old_oid, std::string_view tracking_name) {
    // Three cases: still at `old_oid`, so it is moved; already at `new_oid`, so the push moved it;
    // anywhere else, so something else changed it and the user is asked to look.
    Result<std::string> now = run_git(root, {"rev-parse", "--verify", ref});
    if (!now) return Failure{after_push(now.error())};
    const std::string at = trimmed(*now);
    if (at == old_oid) {
        // Passing `old_oid` as the expected value makes git refuse the update if the ref moved
        // between the read above and this write.
        Result<std::string> moved = run_git(root, {"update-ref", ref, new_oid, old_oid});
        if (!moved) return Failure{after_push(moved.error())};
        return ok_status();
    }
    if (at == new_oid) return ok_status();
    return Failure{fmt::format("{}{} 的跟踪引用已被其他操作修改，请刷新核对。", kRefreshFailedPrefix, tracking_name)};
}

}  // namespace

std::string with_cleanup_failure(std::string_view text, const CleanupFailure& cleanup) {
    // The cleanup failure goes on its own line after the main message, with the path that was left
    // behind.
    return fmt::format("{}\n清理临时工作区 {} 失败：{}", text, cleanup.path, cleanup.text);
}

// The owner file is written before `git worktree add`, so any folder that holds a worktree also
// records which repository it belongs to; the worktree is detached at `base`, so no branch is
// created or checked out.
Result<TempWorktree> add_selective_push_worktree(const std::string& root, const std::string& base) {
    Result<std::string> folder = private_worktree_folder();
    if (!folder) return folder.take_failure();
    TempWorktree worktree{root, *folder, platform::join_path(*folder, "worktree")};
    if (Status recorded = write_worktree_owner(worktree); !recorded) {
        (void)platform::remove_folder_contained(worktree.folder);
        return Failure{fmt::format("无法创建临时工作区：{}", recorded.error())};
    }
    Result<std::string> added = run_git(root, {"worktree", "add", "--detach", worktree.path, base});
    if (added) return worktree;
    // git undoes a failed add itself; the private folder is ours alone.
    if (Status removed = platform::remove_folder_contained(worktree.folder); !removed) {
        return Failure{with_cleanup_failure(added.error(), CleanupFailure{worktree.folder, removed.error()})};
    }
    return added.take_failure();
}

// The worktree is removed through git first, so the repository stops listing it; the owner file
// and the then empty folder follow, and `remove_empty_directory` fails if anything else is still
// inside.
std::optional<CleanupFailure> remove_selective_push_worktree(TempWorktree worktree) {
    Result<std::string> removed = run_git(worktree.repo_root, {"worktree", "remove", "--force", worktree.path});
    if (!removed) return CleanupFailure{worktree.path, removed.take_error()};
    Status gone = platform::remove_file(platform::join_path(worktree.folder, kWorktreeOwnerFile));
    if (gone) gone = platform::remove_empty_directory(worktree.folder);
    if (!gone) return CleanupFailure{worktree.folder, gone.take_error()};
    return std::nullopt;
}

// Removes a temporary folder left by an earlier run. Its worktree is handed to git only after
// three checks: the owner file names a repository, that repository shares the worktree's common
// git folder, and it lists the worktree. A worktree entry that is not a folder, or that leads to
// no repository, is removed with the folder alone.
Status remove_selective_push_leftover(const std::string& folder) {
    const std::string path = platform::join_path(folder, "worktree");
    // The entry is looked at without following a link, so a link planted at the path is not taken
    // for a worktree.
    Result<platform::LinkStatus> tree = platform::status_no_follow(path);
    if (!tree) return tree.take_failure();
    // A worktree whose .git file leads to no repository folder is known to
    // no repository: nothing of git's refers to it any more.
    std::optional<RepositoryFolders> its =
        tree->kind == platform::FileKind::Directory ? find_repository_folders(path) : std::nullopt;
    if (its) {
        Result<std::string> owner = platform::read_file(platform::join_path(folder, kWorktreeOwnerFile));
        if (!owner) return Failure{fmt::format("临时工作区 {} 未记录所属仓库：{}", path, owner.error())};
        const std::string& root = *owner;
        // The worktree is removed only as the repository's own: its .git
        // file leads into that repository now, and the repository lists it.
        std::optional<RepositoryFolders> owners = find_repository_folders(root);
        if (!owners || !platform::same_components(owners->common_dir, its->common_dir)) {
            return Failure{fmt::format("临时工作区 {} 不属于记录的仓库 {}", path, root)};
        }
        Result<bool> listed = worktree_listed(root, path);
        if (!listed) return listed.take_failure();
        if (!*listed) return Failure{fmt::format("仓库 {} 未列出临时工作区 {}", root, path)};
        Result<std::string> removed = run_git(root, {"worktree", "remove", "--force", path});
        if (!removed) return removed.take_failure();
    }
    return platform::remove_entry(folder);
}

// The chosen commits can be pushed as they are only when they are exactly the commits between the
// upstream and the last chosen one. Example: with upstream U and commits A, B, C on top, choosing
// A and B gives U..B = {A, B}, so B is pushed directly; choosing A and C gives U..C = {A, B, C},
// so A and C must be copied.
Result<SelectiveRangeState> selected_commit_range(const SelectivePushPlan& plan) {
    const std::vector<std::string> checked = checked_commit_ids(plan.commits);
    if (checked.empty()) return Failure{"请至少选择一个提交。"};
    const std::string& last = checked.back();
    Result<std::string> root = resolve_repo_root(plan.repo_path);
    if (!root) return root.take_failure();
    // In the history the pre-push list was read from.
    Result<std::string> listed =
        run_git_args(*root, {"--no-replace-objects", "rev-list", fmt::format("{}..{}", plan.upstream_oid, last)});
    if (!listed) return listed.take_failure();
    std::set<std::string> range;
    for (std::string_view line : split_lines(*listed)) {
        if (!trim(line).empty()) range.emplace(trim(line));
    }
    // Duplicate ids collapse in the set, so they do not by themselves force a copy.
    const std::set<std::string> chosen(checked.begin(), checked.end());
    if (range == chosen) return SelectiveRangeState{selective_range::Direct{last}};
    for (const PrepushCommit& commit : plan.commits) {
        // Only checked commits are looked at; a copy replays them one by one with plain
        // cherry-picks, which git refuses for a commit with two or more parents unless a mainline
        // is given.
        if (commit.checked && commit.parents.size() >= 2) {
            return Failure{"所选提交包含合并提交，无法单独复制。请改选其祖先提交，或使用“全部推送”。"};
        }
    }
    return SelectiveRangeState{selective_range::Copy{}};
}

Result<std::string> cherry_pick_as_identity(const std::vector<std::string>& ids,
                                            const std::optional<IdentityProfile>& identity,
                                            const TempWorktree& worktree) {
    Result<EnvPairs> env = committer_env(identity);
    if (!env) return env.take_failure();
    for (const std::string& id : ids) {
        // The picks land in `ids` order on the worktree's HEAD; `-x` adds a line naming the
        // original commit to each copy's message.
        Result<std::string> picked = run_git_with_env(worktree.path, {"cherry-pick", "-x", id}, *env);
        if (!picked) {
            return Failure{fmt::format("复制提交 {} 时失败：{}\n远程未修改，当前工作区未修改。", short_id(id), picked.error())};
        }
    }
    Result<std::string> head = run_git(worktree.path, {"rev-parse", "HEAD"});
    if (!head) return head.take_failure();
    return trimmed(*head);
}

Result<RepoSnapshot> push_commit_to_branch(const PushCommitRequest& request) {
    // A failure of the git call itself also counts as "not a successor", so nothing is pushed
    // then.
    if (!run_git(request.root, {"merge-base", "--is-ancestor", request.base, request.commit})) {
        return Failure{"目标提交不是远程分支的后继，已取消推送。"};
    }
    const std::string refspec = fmt::format("{}:{}", request.commit, fmt::format("refs/heads/{}", request.remote_branch));
    Result<std::string> pushed =
        run_git_authenticated(request.root, {"push", request.remote, refspec}, request.identity, request.remote_url);
    if (!pushed) return pushed.take_failure();
    Result<std::string> now = run_git(request.root, {"rev-parse", "--verify", request.tracking_ref});
    if (!now) return Failure{after_push(now.error())};
    // The tracking ref is moved only if it still stands at `base`; standing anywhere else it is
    // left as it is, and no error is reported.
    if (trimmed(*now) == request.base) {
        Result<std::string> moved = run_git(request.root, {"update-ref", request.tracking_ref, request.commit, request.base});
        if (!moved) return Failure{after_push(moved.error())};
    }
    return refresh_after_operation(request.root);
}

void push_refspec(std::vector<std::string>& args, const std::vector<PushTarget>& rows, const std::string& commit) {
    // Every row gets the same commit, for example "abc123:refs/heads/main" and
    // "abc123:refs/heads/release".
    for (const PushTarget& row : rows) args.push_back(fmt::format("{}:refs/heads/{}", commit, row.branch));
}

std::string not_fast_forward_message(const PushTarget& row) {
    return fmt::format("{} 与当前本地分支不构成快进关系。请先合并或切换到对应分支。", row.tracking_name);
}

Result<RepoSnapshot> push_to_selected_branches(PushPlan plan, std::optional<IdentityProfile> identity) {
    Result<std::string> root_read = resolve_repo_root(plan.repo_path);
    if (!root_read) return root_read.take_failure();
    const std::string root = std::move(root_read).value();
    Result<LocalState> local = read_local_state(root);
    if (!local) return local.take_failure();
    // `kPlanChangedText` covers both a switched branch and a HEAD moved since the push box was
    // opened.
    if (local->branch != plan.branch || local->head != plan.head_oid) return Failure{std::string(kPlanChangedText)};
    Result<std::string> remote = check_push_targets(plan.targets);
    if (!remote) return remote.take_failure();
    const std::vector<PushTarget> rows = selected_push_targets(plan.targets);
    Result<std::string> url = check_single_remote_url(root, *remote);
    if (!url) return url.take_failure();

    // Nothing leaves the machine unless every chosen branch is, locally and
    // on the server, where the user saw it, and HEAD extends it.
    for (const PushTarget& row : rows) {
        Result<std::string> tracked = run_git(root, {"rev-parse", "--verify", tracking_ref(row.tracking_name)});
        if (!tracked) return tracked.take_failure();
        if (trimmed(*tracked) != row.oid) {
            return Failure{fmt::format("{} 的本地跟踪状态已变化，请重新打开推送框。", row.tracking_name)};
        }
        Result<std::string> on_server = remote_branch_head(root, *remote, row.branch, identity, *url);
        if (!on_server) return on_server.take_failure();
        if (*on_server != row.oid) {
            return Failure{fmt::format("{} 在远程已有新变化。请先获取变更，再重新选择推送。", row.tracking_name)};
        }
        if (!run_git(root, {"merge-base", "--is-ancestor", row.oid, plan.head_oid})) {
            return Failure{not_fast_forward_message(row)};
        }
    }
    // When every chosen branch already holds HEAD there is nothing to push; with no rows at all
    // `all_of` is also true, so that case ends here as well.
    if (std::all_of(rows.begin(), rows.end(), [&](const PushTarget& row) { return row.oid == plan.head_oid; })) {
        return Failure{"所选远程分支都已包含当前提交，无需推送。"};
    }

    std::vector<std::string> args = {"push"};
    // With more than one branch `--atomic` asks the server to update all of them or none, so the
    // branches never end up split between the old and the new commit.
    if (rows.size() > 1) args.push_back("--atomic");
    args.push_back(*remote);
    push_refspec(args, rows, plan.head_oid);
    Result<std::string> pushed = run_git_authenticated(root, std::move(args), identity, *url);
    if (!pushed) return pushed.take_failure();

    for (const PushTarget& row : rows) {
        // Each row is settled in order, and the first that fails stops the rest, although the push
        // has already succeeded for all of them.
        Status settled = settle_tracking_ref(root, tracking_ref(row.tracking_name), plan.head_oid, row.oid, row.tracking_name);
        if (!settled) return settled.take_failure();
    }
    return refresh_after_operation(root);
}

Result<RepoSnapshot> push_selected_commits(SelectivePushPlan plan, std::optional<IdentityProfile> identity) {
    Result<std::string> root_read = resolve_repo_root(plan.repo_path);
    if (!root_read) return root_read.take_failure();
    const std::string root = std::move(root_read).value();
    Result<LocalState> local = read_local_state(root);
    if (!local) return local.take_failure();
    Result<std::string> upstream = run_git(root, {"rev-parse", "--verify", tracking_ref(plan.upstream)});
    if (!upstream) return upstream.take_failure();
    // The upstream is compared as well, because the range and the copies are computed against
    // `plan.upstream_oid`.
    if (local->branch != plan.branch || local->head != plan.head_oid || trimmed(*upstream) != plan.upstream_oid) {
        return Failure{"本地分支或远程跟踪状态已变化，请重新打开推送列表。"};
    }
    Result<SelectiveRangeState> range = selected_commit_range(plan);
    if (!range) return range.take_failure();
    Result<std::string> url = check_single_remote_url(root, plan.remote);
    if (!url) return url.take_failure();
    Result<std::string> on_server = remote_branch_head(root, plan.remote, plan.remote_branch, identity, *url);
    if (!on_server) return on_server.take_failure();
    // Checked before any worktree is made, so a branch that moved on the server costs no
    // cherry-picks.
    if (*on_server != plan.upstream_oid) return Failure{"远程分支已有新变化；本次未推送。请先获取变更并重新选择。"};
    const std::vector<std::string> ids = checked_commit_ids(plan.commits);

    std::string commit;
    std::optional<TempWorktree> worktree;
    if (const auto* direct = std::get_if<selective_range::Direct>(&*range)) {
        commit = direct->commit_id;
    } else {
        Result<TempWorktree> added = add_selective_push_worktree(root, plan.upstream_oid);
        if (!added) return added.take_failure();
        worktree = std::move(added).value();
        Result<std::string> copied = cherry_pick_as_identity(ids, identity, *worktree);
        if (!copied) {
            (void)run_git(worktree->path, {"cherry-pick", "--abort"});
            if (std::optional<CleanupFailure> left = remove_selective_push_worktree(std::move(*worktree))) {
                return Failure{with_cleanup_failure(copied.error(), *left)};
            }
            return copied.take_failure();
        }
        commit = std::move(copied).value();
    }

    Result<RepoSnapshot> pushed = push_commit_to_branch(PushCommitRequest{
        root, tracking_ref(plan.upstream), plan.remote, plan.remote_branch, plan.upstream_oid, commit, identity, *url});
    // A direct push made no worktree, so its result goes back unchanged.
    if (!worktree) return pushed;
    std::optional<CleanupFailure> left = remove_selective_push_worktree(std::move(*worktree));
    if (!left) return pushed;
    if (!pushed) return Failure{with_cleanup_failure(pushed.error(), *left)};
    // The push succeeded here, so only the cleanup is reported, behind the prefix that marks a
    // remote already changed.
    return Failure{fmt::format("{}已推送，但清理临时工作区 {} 失败：{}", kRefreshFailedPrefix, left->path, left->text)};
}

// Replays the commits after `index` onto the worktree's HEAD, which the caller sets to the undone
// commit's parent. Example: rows A, B, C, D with B undone start from A and pick C and D; the new
// head is the copy of D, with B left out of its history. No `-x` is used, so the messages stay as
// they were.
Result<std::string> replay_commit_as_identity(const std::vector<PrepushCommit>& commits, size_t index,
                                              const std::optional<IdentityProfile>& identity,
                                              const TempWorktree& worktree) {
    Result<EnvPairs> env = committer_env(identity);
    if (!env) return env.take_failure();
    for (size_t i = index + 1; i < commits.size(); ++i) {
        Result<std::string> picked = run_git_with_env(worktree.path, {"cherry-pick", commits[i].id}, *env);
        if (!picked) {
            return Failure{fmt::format("重建后续提交 {} 时发生冲突：{}\n原分支和文件未修改。请先处理提交之间的依赖。",
                                       short_id(commits[i].id), picked.error())};
        }
    }
    Result<std::string> head = run_git(worktree.path, {"rev-parse", "HEAD"});
    if (!head) return head.take_failure();
    return trimmed(*head);
}

Status reset_branch_soft(const std::string& new_head, const std::string& root, const PushPlan& plan) {
    // The plan is checked again right before the reset, because the replay took time and the
    // branch could have moved meanwhile.
    if (Status current = check_push_plan_current(root, plan); !current) return current;
    // `--soft` moves only the branch; the index and the files stay as they were, so the undone
    // commit's changes are kept rather than lost.
    Result<std::string> reset = run_git(root, {"reset", "--soft", new_head});
    if (!reset) return reset.take_failure();
    return ok_status();
}

Result<RepoSnapshot> undo_prepush_commit(PushPlan plan, std::string commit_id, std::optional<IdentityProfile> identity) {
    constexpr const char* kUnfinished = "当前有未完成的合并、变基或拣选，请先完成它。";
    Result<std::string> root_read = resolve_repo_root(plan.repo_path);
    if (!root_read) return root_read.take_failure();
    const std::string root = std::move(root_read).value();
    if (Status current = check_push_plan_current(root, plan); !current) return current.take_failure();
    if (rebase_in_progress(root)) return Failure{kUnfinished};
    // `rev-parse -q --verify` succeeds only when the marker exists, so any marker present means an
    // unfinished merge, cherry-pick or revert.
    for (const char* marker : {"MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD"}) {
        if (run_git(root, {"rev-parse", "-q", "--verify", marker})) return Failure{kUnfinished};
    }
    Result<std::vector<PrepushCommit>> fresh = list_prepush_commits(root, *plan.upstream_oid, plan.head_oid);
    if (!fresh) return fresh.take_failure();
    const std::vector<PrepushCommit>& rows = *fresh;
    // The ids are read again and must match the plan one for one, in the same order, so `index`
    // refers to the row the user clicked.
    const bool same = rows.size() == plan.prepush_commits.size() &&
                      std::equal(rows.begin(), rows.end(), plan.prepush_commits.begin(),
                                 [](const PrepushCommit& a, const PrepushCommit& b) { return a.id == b.id; });
    if (!same || rows.empty() || rows.back().id != plan.head_oid) return Failure{"预推送提交已变化，请刷新后重试。"};
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const PrepushCommit& c) { return c.id == commit_id; });
    if (found == rows.end()) return Failure{"该提交不在当前预推送列表中。"};
    const size_t index = static_cast<size_t>(found - rows.begin());
    if (!can_undo_prepush_commit(rows, index)) return Failure{"此提交之后的历史包含合并或分叉，无法安全地只撤销这一项。"};
    // The first parent is where the branch starts over: every later commit is rebuilt on it.
    const std::string parent = found->parents.front();

    // The undone commit is HEAD itself, so a soft reset to its parent is enough and no worktree is
    // made.
    if (index + 1 == rows.size()) {
        Result<std::string> reset = run_git(root, {"reset", "--soft", parent});
        if (!reset) return reset.take_failure();
        return refresh_after_operation(root);
    }

    Result<TempWorktree> added = add_selective_push_worktree(root, parent);
    if (!added) return added.take_failure();
    TempWorktree worktree = std::move(added).value();
    Status outcome = ok_status();
    Result<std::string> rebuilt = replay_commit_as_identity(rows, index, identity, worktree);
    if (!rebuilt) {
        (void)run_git(worktree.path, {"cherry-pick", "--abort"});
        outcome = Failure{rebuilt.take_error()};
    } else {
        outcome = reset_branch_soft(*rebuilt, root, plan);
    }
    // The worktree is removed whatever the outcome; with both a failure and a failed cleanup, the
    // messages are joined into one.
    std::optional<CleanupFailure> left = remove_selective_push_worktree(std::move(worktree));
    if (outcome) {
        if (!left) return refresh_after_operation(root);
        return Failure{fmt::format("{}提交已撤销，但清理临时工作区 {} 失败：{}", kRefreshFailedPrefix, left->path, left->text)};
    }
    if (left) return Failure{with_cleanup_failure(outcome.error(), *left)};
    return outcome.take_failure();
}

}  // namespace tovik
