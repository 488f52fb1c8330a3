/*
 * Runs the remote monitor's background git work for one repository path. Each job does its git
 * calls synchronously and sends exactly one answer through its Sender, and every failure passes
 * through sanitize_git_text first. The auto-fetch job asks for the current branch's remote, builds
 * the fetch command and runs it with the identity's authentication. It then compares ref listings
 * taken before and after the fetch to decide whether a fresh snapshot is worth reading.
 */
#include "sync/monitor_workers.hpp"

#include <variant>

#include "git/branch_remote.hpp"
#include "git/git_commands.hpp"
#include "git/git_runner.hpp"
#include "git/redaction.hpp"
#include "git/snapshot.hpp"
#include "identity/auth_env.hpp"
#include "sync/fetch_args.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

Failure sanitized(std::string_view text) { return Failure{sanitize_git_text(text)}; }

// Whether the identity has an authentication entry for the remote; a lookup
// error counts as none.
bool identity_covers(const std::optional<IdentityProfile>& identity, std::string_view url) {
    if (!identity) return false;
    IdentityResult<std::optional<AuthEntry>> entry = best_auth_entry(*identity, url);
    return entry && entry->has_value();
}

// Every ref with the commit it names; none when they cannot be listed.
std::optional<std::string> ref_listing(const std::string& path) {
    // Each line pairs an object id with a ref name, so two listings compare equal only when no ref
    // was added, removed or moved.
    Result<std::string> refs = run_git(path, {"for-each-ref", "--format=%(objectname) %(refname)"});
    if (!refs) return std::nullopt;
    return std::move(refs.value());
}

FetchOutcome fetch_and_read(const std::string& path, const std::optional<IdentityProfile>& identity) {
    Result<std::optional<std::string>> remote = current_branch_remote(path);
    if (!remote) return sanitized(remote.error());
    // Nothing to fetch: nothing to read beyond what the re-reads read.
    if (!remote->has_value()) return FetchSuccess{std::nullopt, false, false};
    const std::string& name = **remote;
    Result<FetchCommand> command = build_fetch_command(path, name);
    if (!command) return sanitized(command.error());
    const std::string& url = command->url;
    // Most fetches bring nothing: the whole state is read again only when
    // the fetch moved a ref.
    const std::optional<std::string> refs_before = ref_listing(path);
    Result<std::string> fetched = run_git_authenticated(path, std::move(command->args), identity, url);
    if (!fetched) return sanitized(fetched.error());
    // Looked up only after the fetch succeeded; a failed fetch returns before this, so only a
    // success carries the flag.
    const bool matched = identity_covers(identity, url);
    // If the first listing failed, refs_before is empty and a snapshot is always read. A failed
    // second listing also compares unequal, so any doubt leads to a full re-read.
    if (refs_before && ref_listing(path) == refs_before) return FetchSuccess{std::nullopt, true, matched};
    Result<RepoSnapshot> snapshot = read_repo_snapshot(path);
    if (!snapshot) return sanitized(snapshot.error());
    return FetchSuccess{std::move(*snapshot), true, matched};
}

}  // namespace

void check_local_head_job(Sender<HeadCheckAnswer> sender, std::string repo_path) {
    const std::vector<std::string> args = {"rev-parse", "--verify", "-q", "HEAD"};
    Result<GitOutput> run = run_git_process(repo_path, args, {}, kGitTimeoutSecs);
    if (!run) {
        sender.send(sanitized(run.error()));
    } else if (run->exit_code == 1) {
        sender.send(std::optional<std::string>());
    } else if (run->exit_code == 0) {
        std::string oid(trim(decode_utf8_lossy(run->stdout_bytes)));
        // Exit 0 with only whitespace on stdout is reported as a failure rather than as an empty
        // id.
        if (oid.empty()) {
            sender.send(Failure{"无法读取当前提交。"});
        } else {
            sender.send(std::optional<std::string>(std::move(oid)));
        }
    } else {
        sender.send(sanitized(git_failure_text(args, *run)));
    }
}

void reload_snapshot_job(Sender<OperationResult> sender, std::string repo_path) {
    Result<RepoSnapshot> snapshot = read_repo_snapshot(repo_path);
    if (!snapshot) {
        sender.send(OperationResult(sanitized(snapshot.error())));
    } else {
        sender.send(OperationResult(std::move(*snapshot)));
    }
}

void auto_fetch_current_job(Sender<FetchOutcome> sender, std::string repo_path,
                            std::optional<IdentityProfile> identity) {
    sender.send(fetch_and_read(repo_path, identity));
}

}  // namespace tovik
