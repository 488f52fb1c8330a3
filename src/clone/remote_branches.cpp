/*
 * Lists a remote's branches before a clone by running `git ls-remote --symref` in a folder from
 * OutsideRepository and parsing what git prints. list_remote_branches refuses a rejected address
 * first, then asks without credentials. Only when that run fails with an authentication error does
 * it run again with the identity's environment added. Every secret value is wiped afterwards.
 * parse_remote_branch_listing turns the output bytes into sorted branch names, the names that are
 * not UTF-8, and a default branch.
 */
#include "clone/remote_branches.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "clone/clone_run.hpp"
#include "git/git_commands.hpp"
#include "git/outside_repository.hpp"
#include "identity/auth_env.hpp"
#include "platform/vault.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

constexpr std::string_view kHeadsPrefix = "refs/heads/";

}  // namespace

RemoteBranchListing parse_remote_branch_listing(std::string_view output) {
    // Read as bytes: decoding first would make names that differ only in
    // bytes that are not UTF-8 one name, which is neither of them.
    std::optional<std::string> symbolic_default;
    std::optional<std::string> head_id;
    std::map<std::string, std::string> branches;  // name -> object id; byte order
    std::vector<std::string> unusable;
    for (std::string_view raw : split(output, '\n')) {
        const std::string_view line = trim(raw);
        // The first word after "ref: " is kept only when it is a branch with a non-empty name. For
        // example, "ref: refs/heads/main\tHEAD" gives the default main, while a bare "ref:
        // refs/heads/" sets nothing.
        if (starts_with(line, "ref: ")) {
            const std::vector<std::string_view> words = split_words(line.substr(5));
            if (!words.empty() && words.front().size() >= kHeadsPrefix.size() + 1 &&
                starts_with(words.front(), kHeadsPrefix))
                symbolic_default = std::string(words.front().substr(kHeadsPrefix.size()));
            continue;
        }
        // Lines without a tab are not id/ref pairs and are skipped. For example,
        // "c1\trefs/heads/dev" gives the id c1 and the ref refs/heads/dev.
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        const std::string_view id = trim(line.substr(0, tab));
        const std::string_view ref = trim(line.substr(tab + 1));
        if (ref == "HEAD") {
            head_id = std::string(id);
        } else if (ref.size() >= kHeadsPrefix.size() + 1 && starts_with(ref, kHeadsPrefix)) {
            const std::string_view name = trim(ref.substr(kHeadsPrefix.size()));
            if (name.empty()) continue;
            // emplace keeps the first id seen for a repeated name. Names that are not UTF-8 are
            // kept apart, in listing order, so they can never be matched to HEAD below.
            if (is_valid_utf8(name)) {
                branches.emplace(std::string(name), std::string(id));
            } else {
                unusable.push_back(decode_utf8_lossy(name));
            }
        }
    }
    RemoteBranchListing listing;
    for (const auto& [name, id] : branches) listing.branches.push_back(name);
    listing.unusable_branches = std::move(unusable);
    if (symbolic_default) {
        // A default that is not UTF-8 is one of the branches listed apart:
        // none of the offered ones is marked in its place.
        if (is_valid_utf8(*symbolic_default)) listing.default_branch = std::move(symbolic_default);
    } else if (head_id) {
        // With no symbolic HEAD, the default is guessed from HEAD's id, scanning in byte order.
        // main or master wins at once, and "main" sorts before "master". Otherwise the first
        // matching name is used. For example, HEAD=c1, dev=c1, main=c1 gives main, while HEAD=c1,
        // dev=c1 gives dev.
        std::optional<std::string> first;
        for (const auto& [name, id] : branches) {
            if (id != *head_id) continue;
            if (name == "main" || name == "master") {
                listing.default_branch = name;
                break;
            }
            if (!first) first = name;
        }
        if (!listing.default_branch) listing.default_branch = std::move(first);
    }
    return listing;
}

Result<RemoteBranchListing> list_remote_branches(std::string_view remote_url,
                                                 const std::optional<IdentityProfile>& identity,
                                                 const ListRemoteOptions& options) {
    const std::string url(trim(remote_url));
    if (std::optional<std::string> refused = check_clone_address(url)) return Failure{std::move(*refused)};
    Result<OutsideRepository> outside = OutsideRepository::make();
    if (!outside) return outside.take_failure();
    const std::string& dir = outside->folder();

    // The credentials are only prepared here; the first run below does not use them.
    Result<std::optional<EnvPairs>> auth =
        options.vault ? auth_env_for_url(dir, identity, url, *options.vault) : auth_env_for_url(dir, identity, url);
    if (!auth) return auth.take_failure();
    std::optional<EnvPairs> identity_env = std::move(auth.value());
    // Runs on every return below, so the identity's secrets are cleared whether the listing
    // succeeds or fails.
    struct Wipe {
        std::optional<EnvPairs>& pairs;
        ~Wipe() {
            if (pairs)
                for (platform::EnvVar& pair : *pairs) platform::wipe_secret(pair.value);
        }
    } wipe{identity_env};

    const std::vector<std::string> args = {"ls-remote", "--symref", "--", url};
    Result<GitOutput> run = run_git_process(dir, args, outside->env(), options.timeout_secs);
    if (!run) return run.take_failure();
    // The retry adds the identity's variables to a copy of the folder's environment. That copy is
    // wiped right after the run because it holds the same secrets.
    if (run->exit_code != 0 && identity_env && is_clone_auth_failure(decode_utf8_lossy(run->stderr_bytes))) {
        EnvPairs env = outside->env();
        env.insert(env.end(), identity_env->begin(), identity_env->end());
        run = run_git_process(dir, args, env, options.timeout_secs);
        for (platform::EnvVar& pair : env) platform::wipe_secret(pair.value);
        if (!run) return run.take_failure();
    }
    // A nonzero exit, after the retry if there was one, becomes the failure text. Output is parsed
    // only on success.
    if (run->exit_code != 0) return Failure{git_failure_text(args, run.value())};
    return parse_remote_branch_listing(run->stdout_bytes);
}

// Runs with default options, and a failed send is ignored.
void list_remote_branches_job(std::string remote_url, std::optional<IdentityProfile> identity,
                              Sender<Result<RemoteBranchListing>> result_tx) {
    (void)result_tx.send(list_remote_branches(remote_url, identity));
}

}  // namespace tovik
