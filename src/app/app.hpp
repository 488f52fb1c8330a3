#pragma once
// The one application record of the window mode. Built by load_app_state,
// owned by the GUI runner and touched only on the UI thread; workers answer
// through the receivers held here. Drawing code keeps its own per-id memory
// elsewhere, so this record needs no toolkit types.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "branches/branch_types.hpp"
#include "clone/clone_types.hpp"
#include "folder_delete/folder_delete.hpp"
#include "git/count_job.hpp"
#include "git/operation_result.hpp"
#include "git/repo_types.hpp"
#include "history/commit_files.hpp"
#include "history/history_cache.hpp"
#include "history/history_scope.hpp"
#include "history/rollback_types.hpp"
#include "identity/identity_types.hpp"
#include "identity/token_vault.hpp"
#include "settings/repo_bindings.hpp"
#include "sync/monitor_types.hpp"
#include "sync/push_plan.hpp"
#include "sync/sync_types.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"
#include "util/tracked_text.hpp"
#include "worktree/diff_basis.hpp"
#include "worktree/worktree_types.hpp"

namespace tovik {

// The workspace tab chosen in the side panel.
enum class WorkspaceTab : uint8_t { Worktree = 0, History = 1, Branches = 2, Settings = 3, About = 4 };

struct Point {
    float x = 0;
    float y = 0;
};

// The selection of the changed-files panel.
struct WorktreeSelection {
    std::string filter;
    std::vector<std::string> staged_selected;
    std::vector<std::string> unstaged_selected;
    std::optional<std::vector<std::string>> pending_discard;
};

// What the landing of the running diff load does when something the load
// read changed while it ran: it is loaded once more, and that extra load
// looks again at its own landing only when a snapshot asked it to.
struct DiffLanding {
    bool snapshot_waiting = false;  // a snapshot that would have loaded it again came while it ran
    bool after_landing = false;     // the load is the one a landing started
};

// A background fetch of a recent repository.
struct BackgroundFetchJob {
    Receiver<FetchRemoteResult> receiver;
    std::string path;
    uint64_t cache_generation = 0;
};

// An uncommitted-change count of a recent repository.
struct StatusCountJob {
    Receiver<UncommittedCount> receiver;
    std::string path;
};

// The running check of the open repository for the active identity.
struct IdentityCheckTask {
    Receiver<Result<RemoteAccessResult>> receiver;
    std::string repo_path;
    std::string identity_id;
    std::vector<AuthEntry> auth_entries;  // the identity's effective entries at the start
};

namespace remote_outcome {
// A background re-verification of the repository is under way.
struct Pending {};
struct Failed {
    std::string text;
};
struct Verified {};
struct Public {};
}  // namespace remote_outcome

// The outcome of the latest remote-access check of one repository.
using RemoteCheckOutcome =
    std::variant<remote_outcome::Failed, remote_outcome::Verified, remote_outcome::Public, remote_outcome::Pending>;

// The folder texts of the per-repository caches are the keys as exact text.
template <typename T>
using PathMap = std::unordered_map<std::string, T>;
using PathSet = std::unordered_set<std::string>;

// Map of the record, one nested state per feature. The nesting only groups
// the members by feature: each leaf keeps the one name the panels, the
// actions and the tests all use for it (`repo_path`, `busy`, `snapshot`, …):
//   repo     the open repository: path, name, snapshot, the chosen tab
//   recent   the recent-repository list and its management
//   identity identities, the active identity's remote checks, re-verification
//   settings the bindings store and the configuration tab's editor
//   status   the status line and the messages waiting for a window
//   op       the one user operation in progress and what its result triggers
//   sync     the remote monitor, background fetches and counts, push plan
//   worktree the changed-files panel, the shown diff and the commit box
//   history  the history tab's scope, selection, commit files, rollback task
//   branches the branch windows and the new-branch form
//   clone    the clone dialog
//   folder_delete  the folder-deletion task, and deletions a killed run left
struct App {
    explicit App(Instant now = std::chrono::steady_clock::now());

    struct Repo {
        std::string repo_path;
        std::string repo_name;
        std::shared_ptr<const RepoSnapshot> snapshot;
        bool opening_repository = false;
        // The first page of the history of the repository being opened,
        // shown while its whole history is read (the open's result).
        std::optional<Receiver<RepoSnapshot>> first_page_rx;
        WorkspaceTab selected_tab = WorkspaceTab::History;
        // What the first page replaced. An open that fails after its page
        // went out puts it back, as if the open had failed before the page:
        // the page alone would show the failed repository as opened, with
        // no changes and a history loading for good.
        struct ShownBeforePage {
            std::string repo_path;
            std::string repo_name;
            std::shared_ptr<const RepoSnapshot> snapshot;
            WorkspaceTab selected_tab = WorkspaceTab::History;
        };
        std::optional<ShownBeforePage> shown_before_page;
    } repo;

    struct Recent {
        std::vector<std::string> recent_repos;
        std::string recent_repos_file;
        bool recent_repos_damaged = false;  // moved aside before the first save
        std::optional<std::string> dragged_recent_repo;
        bool show_all_repositories = true;
        bool manage_recent_repositories = false;
        // The listed folders and the open one as the file system last
        // described them. The side panel draws every frame from these; they
        // are read again once a second, so a long list costs no file-system
        // calls per frame.
        PathMap<FolderFacts> folder_facts;
        std::optional<Instant> folder_facts_read_at;
    } recent;

    struct Identity {
        IdentityStore identity_store;
        std::vector<IdentityProfile> identity_profiles;
        // Remote-access verification of the open repository and the bound ones.
        std::optional<IdentityCheckTask> identity_check_task;
        std::optional<Receiver<RecheckResult>> remote_check_rx;
        PathMap<RemoteCheckOutcome> remote_check_results;
        PathMap<Instant> remote_check_times;
        PathSet user_checked_repos;
        Instant next_reverify_at;
        std::optional<ReverifyContext> reverify_context;
    } identity;

    struct Settings {
        BindingStore binding_store;
        // The configuration tab's editor.
        std::string editor_name;
        std::string editor_email;
        std::string editor_label;
        std::vector<AuthEntry> editor_auth_entries;
        std::string label_input;
        std::string name_input;
        std::string email_input;
        std::string auth_url_input;
        std::string auth_username_input;
        std::string token_input;
        std::string settings_notice;
        std::optional<size_t> editor_profile_index;
        std::optional<size_t> selected_entry;  // the edited authentication entry
        bool editor_form_filled = false;
        std::optional<std::string> editing_id;  // the identity shown in the form
        // That identity as the form was filled from it or last saved it: a
        // save is judged against this, not against the list as last read.
        std::optional<IdentityProfile> editing_loaded;
        // The open repository's HTTPS remote as last read for the form.
        std::optional<Result<std::string>> form_remote;
        // Where the editor reads and writes tokens; none is the system's store.
        TokenVault* token_vault = nullptr;
    } settings;

    struct Status {
        std::string status_text = "请选择或导入 Git 仓库";
        std::optional<std::string> result_message;
        std::optional<std::string> push_hint;
        std::optional<std::string> pending_push_hint;
        std::optional<std::string> init_candidate;
    } status;

    struct Op {
        bool busy = false;
        std::optional<OperationReceiver> op_rx;
        std::optional<Instant> refresh_spin_start;
        std::optional<Instant> refresh_spin_end;
        std::optional<std::string> pending_history_branch;
        std::optional<std::pair<HistoryScope, HistoryScope>> pending_scope_rename;  // expected, new
        std::optional<std::pair<std::string, std::string>> pending_recovery_point;   // branch, recovery ref
        std::optional<std::string> committing_message;
        bool push_after_bind = false;
    } op;

    struct Sync {
        // `monitor` also holds auto_fetch, fetch_requested, fetch_interval_secs,
        // next_fetch_at, op_changed_at and op_counter.
        RemoteMonitor monitor;
        std::vector<BackgroundFetchJob> fetch_jobs;
        std::vector<StatusCountJob> status_count_jobs;
        PathMap<uint32_t> repo_behind_counts;
        PathMap<uint32_t> repo_ahead_counts;
        PathMap<uint32_t> repo_uncommitted_counts;
        PathMap<Instant> repo_fetched_at;
        PathMap<Instant> repo_counted_at;
        // Recent entries in which the last background fetch or count found
        // no repository of their own (kNoRepositoryOfItsOwnText).
        PathSet repo_without_repository;
        uint64_t repo_cache_generation = 0;
        std::optional<PushPlan> push_plan;
        // The push dialog's work off the UI thread: its plan being built, and
        // the check of the commits chosen for a selective push.
        std::optional<PushPlanBuild> push_plan_build;
        std::optional<SelectiveRangeReceiver> selective_range_rx;
        std::optional<std::string> add_origin_url;

        explicit Sync(Instant now) : monitor(now) {}
    } sync;

    struct Worktree {
        WorktreeSelection worktree_selection;
        float worktree_split = 0.5f;
        float file_list_width_ratio = 0.4f;
        bool diff_staged = false;
        std::string diff_key;
        TrackedText diff_text;
        std::optional<std::string> diff_path;
        std::vector<HunkState> hunk_states;
        std::optional<Receiver<Result<DiffLoad>>> diff_rx;
        // Stops the git run of the load behind diff_rx once nothing wants it.
        std::stop_source diff_stop;
        uint64_t diff_generation = 0;
        // What the shown diff was loaded from, read as its load started: a
        // new snapshot loads it again only when this no longer holds.
        std::optional<DiffBasis> diff_basis;
        DiffLanding diff_landing;
        std::optional<HunkRollbackRequest> hunk_rollback_request;
        std::string commit_message;
        bool commit_box_open = false;
        std::optional<Point> commit_box_pos;
    } worktree;

    struct History {
        HistoryScope history_scope;
        bool show_remote_branches = true;
        std::string history_filter_text;  // the author / e-mail filter
        std::optional<std::string> selected_commit;
        std::set<std::string> selected_commit_set;
        std::vector<CommitFileEntry> commit_files;
        std::optional<std::string> commit_files_id;
        std::optional<Receiver<Result<CommitFileList>>> commit_files_rx;
        uint64_t commit_files_generation = 0;
        float history_height_ratio = 0.55f;
        std::optional<size_t> selected_history_row;
        bool commit_files_loading = false;
        RollbackTask rollback_task;
        // What the tab derives from the snapshot, recomputed when its inputs change.
        HistoryViewCache view_cache;
    } history;

    struct Branches {
        std::optional<BranchTargetDialog> rename_branch_dialog;
        std::optional<BranchTargetDialog> delete_branch_dialog;
        std::optional<CheckoutRemoteDialog> checkout_remote_dialog;
        std::optional<CreateRemoteBranchDialog> create_remote_branch_dialog;
        std::optional<SetUpstreamDialog> set_upstream_dialog;
        // The new-branch form's field; kept when the repository changes.
        std::string new_branch_name;
    } branches;

    struct Clone {
        bool clone_panel_open = false;
        std::optional<std::string> clone_identity_choice;
        std::optional<Receiver<CloneProgress>> clone_progress_rx;
        std::optional<CloneProgress> clone_progress_text;
        std::optional<Receiver<Result<RemoteBranchListing>>> clone_branches_rx;
        bool clone_branches_loading = false;
        std::vector<std::string> clone_branches;
        std::vector<std::string> clone_unusable_branches;
        std::optional<std::string> clone_branches_message;
        std::optional<std::string> clone_branch_choice;
        std::optional<std::string> clone_default_branch;
        bool clone_shallow = false;
        // The clone dialog's address and parent-folder fields.
        std::string clone_url_input;
        std::string clone_folder_input;
    } clone;

    struct FolderDelete {
        FolderDeleteTask folder_delete_task;
        // Deletions a killed run left in quarantine, found at start; the
        // first is shown until it is settled or left for a later start.
        std::vector<InterruptedDeletion> interrupted_deletions;
        InterruptedDeletionStep interrupted_step;
        // The search at start, while it runs.
        std::optional<Receiver<std::vector<InterruptedDeletion>>> interrupted_search;
    } folder_delete;

    // The open repository's snapshot, or none.
    const RepoSnapshot* current_snapshot() const { return repo.snapshot.get(); }
};

inline App::App(Instant now) : sync(now) { identity.next_reverify_at = now; }

}  // namespace tovik
