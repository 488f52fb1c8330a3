/*
 * Turns the diff view's rollback clicks into a pending HunkRollbackRequest and turns a confirmed
 * request into a background job. build_hunk_rollback_request decides whether the shown diff has a
 * source: the unstaged diff of a working-tree file or one file of the selected commit. It checks
 * the header before the first hunk and that diff_key matches the expected key. The request
 * functions check hunk states and blocking state, then store the request with a copy of the diff
 * and the snapshot's head. settle_hunk_rollback_confirmation takes the request out once and runs
 * rollback_hunk_job through start_operation.
 */
#include "app/hunk_rollback_actions.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/jobs.hpp"
#include "git/git_commands.hpp"
#include "git/parsers.hpp"
#include "git/repo_open.hpp"
#include "util/text.hpp"
#include "worktree/diff_load.hpp"
#include "worktree/hunk_patch.hpp"
#include "worktree/hunk_rollback.hpp"
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <variant>
#include <vector>

namespace tovik {

namespace {

// Another operation, a branch rollback, a pending request or a diff load
// each make a click mean nothing.
bool rollback_blocked(const App& app) {
    return app.op.busy || !std::holds_alternative<std::monostate>(app.history.rollback_task) ||
           app.worktree.hunk_rollback_request.has_value() || app.worktree.diff_rx.has_value();
}

void set_request(App& app, HunkScope scope, HunkSource source, std::string diff, std::string label) {
    // Dereferences the snapshot unchecked; both callers return early when app.repo.snapshot is
    // empty.
    const RepoSnapshot& snapshot = *app.repo.snapshot;
    // The head id and head name are recorded as they were when the click happened, alongside the
    // diff copy.
    app.worktree.hunk_rollback_request = HunkRollbackRequest{
        std::move(scope), std::move(source), std::move(diff), std::move(label), snapshot.head_oid, snapshot.head,
    };
}

}  // namespace

std::optional<HunkSource> build_hunk_rollback_request(const App& app) {
    if (app.worktree.diff_text.empty()) return std::nullopt;
    // Asked on every frame the diff is shown: only the lines up to the
    // first hunk are read, however long the diff.
    const std::string_view text = app.worktree.diff_text;
    std::vector<std::string_view> lines_before_hunk;
    bool hunk_found = false;
    // The loop stops at the first hunk header, which is not kept; every earlier line goes into the
    // header.
    for (size_t start = 0; start < text.size() && !hunk_found;) {
        const size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // A trailing CR is dropped only from lines ending in a newline, e.g. "@@ -1 +1 @@\r\n"
        // parses as a header.
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (parse_hunk_header(line)) {
            hunk_found = true;
        } else {
            lines_before_hunk.push_back(line);
        }
        start = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    // A diff without any hunk offers no rollback.
    if (!hunk_found) return std::nullopt;
    // The whole-commit diff has no path, so it never offers a rollback.
    if (!app.worktree.diff_path) return std::nullopt;
    const std::string& path = *app.worktree.diff_path;
    // A rename is taken back as an edit of the file at its new name.
    const std::vector<std::string> header = header_as_edit_at_new_path(lines_before_hunk);
    if (!is_patch_revertible(std::vector<std::string_view>(header.begin(), header.end()))) return std::nullopt;
    if (!app.history.selected_history_row) {
        // Only the unstaged diff of this path qualifies; a staged diff of the same file gives
        // none.
        if (app.worktree.diff_key == worktree_diff_key(path, false)) return HunkSourceUnstaged{path};
        return std::nullopt;
    }
    const RepoSnapshot* snapshot = app.current_snapshot();
    // A selected row beyond the current snapshot's commits gives none.
    if (!snapshot || *app.history.selected_history_row >= snapshot->commits.size()) return std::nullopt;
    const std::string commit = snapshot->commits[*app.history.selected_history_row].hash();
    // The key must match this commit and path, so a diff still loaded from another commit or file
    // gives none.
    if (app.worktree.diff_key == commit_diff_key(commit, path)) return HunkSourceCommit{commit, path};
    return std::nullopt;
}

bool hunk_rollback_enabled(const App& app) { return !rollback_blocked(app); }

void request_hunk_rollback(App& app, size_t index) {
    // State checks come before the blocking check, so their messages appear even while a rollback
    // is blocked; an index beyond the known states skips them.
    if (index < app.worktree.hunk_states.size()) {
        if (app.worktree.hunk_states[index] == HunkState::NotRevertible) {
            set_status(app, kHunkMismatchText);
            return;
        }
        if (app.worktree.hunk_states[index] == HunkState::RolledBack) {
            app.status.status_text = kHunkAlreadyRolledBackText;
            return;
        }
    }
    if (rollback_blocked(app)) return;
    std::optional<HunkSource> source = build_hunk_rollback_request(app);
    if (!source || !app.repo.snapshot) return;
    // The request keeps its own copy, so it holds the diff as it was at the click.
    std::string diff = app.worktree.diff_text;
    // A failed extraction, e.g. an out-of-range index, ends in a status message with no request.
    Result<HunkPatch> patch = extract_hunk_patch(diff, index);
    if (!patch) {
        set_status(app, patch.take_error());
        return;
    }
    std::string label(trim(patch->header_line));
    set_request(app, HunkScopeHunk{static_cast<unsigned>(index)}, std::move(*source), std::move(diff),
                std::move(label));
}

void request_file_rollback(App& app) {
    // Any hunk that is not revertible blocks the whole file; with no states recorded the check
    // passes.
    if (std::any_of(app.worktree.hunk_states.begin(), app.worktree.hunk_states.end(),
                    [](HunkState state) { return state != HunkState::Revertible; })) {
        set_status(app, kFileHasBlockedHunksText);
        return;
    }
    if (rollback_blocked(app)) return;
    std::optional<HunkSource> source = build_hunk_rollback_request(app);
    if (!source || !app.repo.snapshot) return;
    std::string diff = app.worktree.diff_text;
    // Only the first hunk is extracted, to check that the diff parses before the request is
    // stored.
    Result<HunkPatch> first = extract_hunk_patch(diff, 0);
    if (!first) {
        set_status(app, first.take_error());
        return;
    }
    std::string label = fmt::format("此文件的全部 {} 个区块", count_hunk_headers(diff));
    set_request(app, HunkScopeAll{}, std::move(*source), std::move(diff), std::move(label));
}

bool settle_hunk_rollback_confirmation(App& app, bool cancel, bool confirm) {
    if (!app.worktree.hunk_rollback_request) return false;
    // With neither answer the request stays and the window shows again next frame.
    if (!confirm) {
        if (cancel) app.worktree.hunk_rollback_request.reset();
        return false;
    }
    // Taken out before the busy check, so a confirm while an operation runs drops the request
    // rather than keeping it.
    HunkRollbackRequest request = std::move(*app.worktree.hunk_rollback_request);
    app.worktree.hunk_rollback_request.reset();
    if (app.op.busy) return false;
    return start_operation(app, kHunkRollbackBusyText,
                           [request = std::move(request), repo_path = app.repo.repo_path](OperationGuard& guard) {
                               guard.send(rollback_hunk_job(request, repo_path));
                           });
}

}  // namespace tovik
