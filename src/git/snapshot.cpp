#include "git/snapshot.hpp"

#include <algorithm>

#include "git/git_commands.hpp"
#include "git/parsers.hpp"
#include "git/redaction.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

constexpr std::string_view kLogFormat = "--format=%H%x1f%P%x1f%an <%ae>%x1f%aI%x1f%s%x1e";

void read_local_branches(const std::string& folder, RepoSnapshot& snapshot) {
    Result<std::string> out = run_git(folder, {"for-each-ref", "--format=%(refname:short)%00%(objectname)", "refs/heads"});
    if (!out) return;
    LineCursor lines(out.value());
    while (std::optional<std::string_view> line = lines.next()) {
        const size_t nul = line->find('\0');
        if (nul == std::string_view::npos) continue;
        const std::string_view name = trim(line->substr(0, nul));
        const std::string_view oid = trim(line->substr(nul + 1));
        if (name.empty() || oid.empty()) continue;
        snapshot.local_branch_oids.insert_or_assign(std::string(name), std::string(oid));
    }
    snapshot.local_branches.reserve(snapshot.local_branch_oids.size());
    // The map's order is byte order already.
    for (const auto& entry : snapshot.local_branch_oids) snapshot.local_branches.push_back(entry.first);
}

void read_remote_branches(const std::string& folder, RepoSnapshot& snapshot) {
    Result<std::string> out =
        run_git(folder, {"for-each-ref", "--format=%(refname:strip=2)%00%(objectname)", "refs/remotes"});
    if (!out) return;
    LineCursor lines(out.value());
    while (std::optional<std::string_view> line = lines.next()) {
        const size_t nul = line->find('\0');
        if (nul == std::string_view::npos) continue;
        const std::string_view name = line->substr(0, nul);
        // A remote's symbolic HEAD is not a branch of its own.
        if (name.empty() || ends_with(name, "/HEAD")) continue;
        const std::string_view oid = trim(line->substr(nul + 1));
        if (oid.empty()) continue;
        snapshot.remote_branch_oids.insert_or_assign(std::string(name), std::string(oid));
    }
}

void read_history(const std::string& folder, RepoSnapshot& snapshot) {
    Result<std::string> out = run_git(folder, {"log", "--all", "--date-order", "--date=iso-strict", kLogFormat});
    if (!out) return;
    const std::string& text = out.value();
    snapshot.commits.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\x1e')));
    SplitCursor records(text, '\x1e');
    while (std::optional<CommitEntry> commit = next_commit_entry(records)) snapshot.commits.push_back(std::move(*commit));
}

std::optional<std::string> trimmed_output(const std::string& folder, const std::vector<std::string_view>& args) {
    Result<std::string> out = run_git(folder, args);
    if (!out) return std::nullopt;
    const std::string_view value = trim(out.value());
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::string origin_address_without_user(std::string_view address) {
    if (address.find("://") != std::string_view::npos) return sanitize_url(address);
    const size_t at = address.find('@');
    if (at == std::string_view::npos) return std::string(address);
    return std::string(address.substr(at + 1));
}

CommitSyncMarks read_sync_marks(const std::string& folder, std::string_view head, std::string_view head_oid,
                                std::string_view upstream) {
    CommitSyncMarks unavailable;
    unavailable.unavailable = std::string(kSyncMarksUnavailable);

    const std::string branch_ref = "refs/heads/" + std::string(head);
    Result<std::string> refs = run_git(
        folder,
        {"for-each-ref", "--format=%(refname)%00%(objectname)%00%(upstream)%00%(upstream:short)", branch_ref});
    if (!refs) return unavailable;

    std::optional<std::string> upstream_ref;
    LineCursor lines(refs.value());
    while (std::optional<std::string_view> line = lines.next()) {
        SplitCursor split(*line, '\0');
        const std::vector<std::string_view> fields = collect_split_fields(split);
        if (fields.size() != 4 || fields[0] != branch_ref) continue;
        // The branch moved or changed its upstream since the status and HEAD
        // were read: marks computed now would not match the snapshot.
        if (fields[1] != head_oid || fields[3] != upstream || fields[2].empty()) return unavailable;
        upstream_ref = std::string(fields[2]);
        break;
    }
    if (!upstream_ref) return unavailable;  // the branch is gone

    const std::optional<std::string> upstream_oid =
        trimmed_output(folder, {"rev-parse", "--verify", *upstream_ref + "^{commit}"});
    if (!upstream_oid) return unavailable;

    Result<std::string> pull_side = run_git(folder, {"rev-list", *upstream_oid, "--not", head_oid, "--"});
    if (!pull_side) return unavailable;
    Result<std::string> push_side = run_git(folder, {"rev-list", head_oid, "--not", *upstream_oid, "--"});
    if (!push_side) return unavailable;

    CommitSyncMarks marks;
    marks.upstream_only = collect_line_set(pull_side.value());
    marks.local_only = collect_line_set(push_side.value());
    return marks;
}

Result<RepoSnapshot> read_repo_snapshot(const std::string& folder) {
    RepoSnapshot snapshot;

    // Run directly so git's warnings are kept: a folder it cannot open is
    // otherwise indistinguishable from a clean one.
    const std::vector<std::string> status_args = {"status", "--porcelain=2", "--branch", "--untracked-files=all",
                                                  "-z"};
    Result<GitOutput> status_run = run_git_process(folder, status_args, {}, kGitTimeoutSecs);
    if (!status_run) return Failure{status_run.take_error()};
    if (status_run->exit_code != 0) return Failure{git_failure_text(status_args, status_run.value())};
    snapshot.status_warning = git_warning_text(status_run.value());
    PorcelainStatus status = parse_porcelain_v2_status(decode_utf8_lossy(status_run->stdout_bytes));
    snapshot.head = std::move(status.head);
    snapshot.upstream = std::move(status.upstream);
    snapshot.ahead = status.ahead;
    snapshot.behind = status.behind;
    snapshot.has_ahead_behind = status.has_ahead_behind;
    snapshot.entries = std::move(status.entries);
    snapshot.change_count = static_cast<uint32_t>(snapshot.entries.size());

    read_local_branches(folder, snapshot);

    snapshot.head_oid = trimmed_output(folder, {"rev-parse", "HEAD"});

    if (snapshot.upstream && snapshot.head_oid && snapshot.has_ahead_behind) {
        snapshot.sync_marks = read_sync_marks(folder, snapshot.head, *snapshot.head_oid, *snapshot.upstream);
    }

    snapshot.path = folder;

    if (std::optional<std::string> origin = trimmed_output(folder, {"remote", "get-url", "origin"})) {
        snapshot.origin_url = origin_address_without_user(*origin);
    }

    read_remote_branches(folder, snapshot);
    read_history(folder, snapshot);

    snapshot.user_name = git_config_local_value(folder, "user.name");
    snapshot.user_email = git_config_local_value(folder, "user.email");
    return snapshot;
}

}  // namespace tovik
