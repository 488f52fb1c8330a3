#include "app/diff_jobs.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "util/text.hpp"
#include "util/worker_launcher.hpp"
#include "worktree/diff_basis.hpp"
#include "worktree/diff_load.hpp"

namespace tovik {

namespace {

// A new channel in diff_rx (the old receiver is dropped first, so an earlier
// load can no longer deliver); returns its sending end.
Sender<DiffLoadResult> replace_diff_receiver(App& app) {
    auto [tx, rx] = make_channel<DiffLoadResult>();
    app.worktree.diff_rx.reset();
    app.worktree.diff_rx.emplace(std::move(rx));
    return std::move(tx);
}

// Starts a load whose git runs stop as soon as a newer load (or a reset)
// replaces it: a load only reads, so cutting it off anywhere is safe.
template <typename Body, typename... Args>
void start_diff_load(App& app, Body body, Args&&... args) {
    app.worktree.diff_stop.request_stop();
    Result<std::stop_source> started =
        worker_launcher().launch([body, ... args = std::forward<Args>(args)](std::stop_token stop) mutable {
            StopScope scope(std::move(stop));
            body(std::move(args)...);
        });
    // No thread: the sender is gone with the arguments, the poll sees a
    // closed channel and the next selection loads again.
    if (started) app.worktree.diff_stop = std::move(started).value();
}

// What a working-tree diff of `path` reads besides the objects: the index,
// and the file (unstaged) or HEAD (staged, with the name a staged rename
// came from); the attributes of both names.
std::optional<DiffSubject> worktree_diff_subject(const App& app, const std::string& path, bool staged,
                                                 const std::optional<std::string>& renamed_from) {
    if (!app.repo.snapshot) return std::nullopt;
    const RepoSnapshot& snapshot = *app.repo.snapshot;
    DiffSubject subject;
    subject.worktree = snapshot.path;
    subject.paths.push_back(path);
    if (renamed_from) subject.paths.push_back(*renamed_from);
    subject.reads_worktree = !staged;
    subject.reads_index = true;
    subject.reads_head = staged;
    return subject;
}

// The commit a commit diff's key names.
std::optional<std::string> commit_of_key(std::string_view key) {
    constexpr std::string_view kPrefix = "commit:";
    if (!starts_with(key, kPrefix)) return std::nullopt;
    const size_t end = key.find(':', kPrefix.size());
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(key.substr(kPrefix.size(), end - kPrefix.size()));
}

// A commit's objects never change, but what git makes of them does: its
// settings and the attributes of each file it changes, the shallow boundary
// that hides its parent. A single file's hunk states are decided against
// the working tree and the index (under both names of a rename). A whole
// commit's files are those of its listed files; none when the list is of
// another commit.
std::optional<DiffSubject> commit_diff_subject(const App& app, const std::string& commit,
                                               const std::optional<std::string>& path) {
    if (!app.repo.snapshot) return std::nullopt;
    DiffSubject subject;
    subject.worktree = app.repo.snapshot->path;
    if (path) {
        subject.paths.push_back(*path);
        for (const CommitFileEntry& file : app.history.commit_files) {
            if (file.path == *path && file.old_path) subject.paths.push_back(*file.old_path);
        }
        subject.reads_worktree = true;
        subject.reads_index = true;
        return subject;
    }
    if (app.history.commit_files_id != commit) return std::nullopt;
    for (const CommitFileEntry& file : app.history.commit_files) {
        subject.paths.push_back(file.path);
        if (file.old_path) subject.paths.push_back(*file.old_path);
    }
    // An attributes file missing in the working tree is read from the index.
    subject.reads_index = true;
    return subject;
}

// The old path of a rename the index holds for `path`, as the snapshot lists it.
std::optional<std::string> staged_rename_source(const App& app, const std::string& path) {
    std::optional<std::string> renamed_from;
    if (!app.repo.snapshot) return renamed_from;
    for (const StatusEntry& entry : app.repo.snapshot->entries) {
        if (entry.path == path && entry.staged_rename) renamed_from = entry.orig_path;
    }
    return renamed_from;
}

std::optional<DiffBasis> basis_of(const std::optional<DiffSubject>& subject) {
    if (!subject) return std::nullopt;
    return read_diff_basis(*subject);
}

}  // namespace

void load_worktree_diff_async(App& app, const std::string& path, bool staged) {
    if (app.repo.repo_path.empty()) return;
    app.worktree.diff_generation += 1;
    const uint64_t generation = app.worktree.diff_generation;
    app.worktree.diff_key = worktree_diff_key(path, staged);
    app.worktree.diff_landing = DiffLanding{};
    app.worktree.diff_path = path;
    app.worktree.diff_staged = staged;
    app.worktree.diff_text = kWorktreeDiffLoading;
    app.worktree.hunk_states.clear();
    // A rename the index holds: its staged diff names the old path too.
    std::optional<std::string> renamed_from;
    if (staged) renamed_from = staged_rename_source(app, path);
    // Read before the load starts: a change while it runs reads as a change.
    app.worktree.diff_basis = basis_of(worktree_diff_subject(app, path, staged, renamed_from));
    Sender<DiffLoadResult> tx = replace_diff_receiver(app);
    start_diff_load(app, load_worktree_diff_job, std::move(tx), app.repo.repo_path, path, generation, staged,
                    std::move(renamed_from));
}

void load_commit_diff_async(App& app, const std::string& commit, const std::optional<std::string>& path) {
    if (app.repo.repo_path.empty()) return;
    app.worktree.diff_generation += 1;
    const uint64_t generation = app.worktree.diff_generation;
    app.worktree.diff_key = commit_diff_key(commit, path);
    app.worktree.diff_landing = DiffLanding{};
    app.worktree.diff_text = kCommitDiffLoading;
    app.worktree.hunk_states.clear();
    app.worktree.diff_basis = basis_of(commit_diff_subject(app, commit, path));
    Sender<DiffLoadResult> tx = replace_diff_receiver(app);
    start_diff_load(app, load_commit_diff_job, std::move(tx), app.repo.repo_path, commit, path, generation);
}

namespace {

// What the load of the shown diff reads, as the state now names it.
std::optional<DiffSubject> shown_diff_subject(const App& app) {
    const App::Worktree& wt = app.worktree;
    if (const std::optional<std::string> commit = commit_of_key(wt.diff_key)) {
        if (commit_diff_key(*commit, wt.diff_path) != wt.diff_key) return std::nullopt;
        return commit_diff_subject(app, *commit, wt.diff_path);
    }
    if (wt.diff_path && wt.diff_key == worktree_diff_key(*wt.diff_path, wt.diff_staged)) {
        return worktree_diff_subject(app, *wt.diff_path, wt.diff_staged,
                                     wt.diff_staged ? staged_rename_source(app, *wt.diff_path) : std::nullopt);
    }
    return std::nullopt;
}

// The shown diff loaded again, its text and hunk states left in view until
// the new ones arrive.
void reload_shown_diff(App& app) {
    App::Worktree& wt = app.worktree;
    TrackedText shown = std::move(wt.diff_text);
    std::vector<HunkState> states = std::move(wt.hunk_states);
    if (const std::optional<std::string> commit = commit_of_key(wt.diff_key)) {
        load_commit_diff_async(app, *commit, wt.diff_path);
    } else if (wt.diff_path) {
        load_worktree_diff_async(app, std::string(*wt.diff_path), wt.diff_staged);
    }
    wt.diff_text = std::move(shown);
    wt.hunk_states = std::move(states);
}

}  // namespace

bool shown_diff_unchanged(const App& app) {
    const App::Worktree& wt = app.worktree;
    if (!wt.diff_basis) return false;
    const std::optional<DiffSubject> subject = shown_diff_subject(app);
    if (!subject) return false;
    return diff_basis_holds(*wt.diff_basis, read_diff_basis(*subject));
}

void follow_shown_diff(App& app) {
    App::Worktree& wt = app.worktree;
    if (shown_diff_unchanged(app)) return;
    // A load that is running is never cut off for a newer state: under a
    // file written every moment each new load would be cut off in turn, and
    // no diff would ever arrive. Its landing decides instead.
    if (wt.diff_rx) {
        wt.diff_landing.snapshot_waiting = true;
        return;
    }
    reload_shown_diff(app);
}

void recheck_landed_diff(App& app) {
    App::Worktree& wt = app.worktree;
    const DiffLanding landing = wt.diff_landing;
    // A load of its own landing's making looks again only when a snapshot
    // asked it to: landings never chain on their own, however busy the file.
    if (landing.after_landing && !landing.snapshot_waiting) return;
    if (!wt.diff_basis) return;
    const std::optional<DiffSubject> subject = shown_diff_subject(app);
    if (!subject) return;
    const DiffBasis now = read_diff_basis(*subject);
    // A snapshot that waited for the landing decides as it would have; else
    // only a change seen while the load ran makes it stale, not the doubt of
    // a file written just before, which the next snapshot weighs.
    const bool stale =
        landing.snapshot_waiting ? !diff_basis_holds(*wt.diff_basis, now) : diff_basis_changed(*wt.diff_basis, now);
    if (!stale) return;
    reload_shown_diff(app);
    wt.diff_landing.after_landing = true;
}

}  // namespace tovik
