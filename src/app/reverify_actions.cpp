/*
 * Keeps the background re-verification of recent repositories in step with the active identity.
 * plan_reverify compares a ReverifyContext built this call with the one kept in App: a new
 * identity wipes all results, while changed auth entries or bindings forget only the affected
 * repositories. It then picks the candidates, marks them pending, keeps the batch's receiver in
 * App and returns the sender for reverify_bound_repositories to hand to one worker per group. A
 * batch starts only when no receiver is held, so at most one runs at a time.
 */
#include "app/reverify_actions.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/app_state.hpp"
#include "git/repo_open.hpp"
#include "identity/auth_urls.hpp"
#include "identity/remote_read.hpp"
#include "settings/repo_bindings.hpp"
#include "settings/repo_reverify.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {

namespace {

// A finished result older than this counts as stale and may be checked again.
constexpr std::chrono::seconds kStaleAfter{300};
// After one stale repository is picked, no other stale one is picked for this long.
constexpr std::chrono::seconds kStalePacing{30};

// The entries found in only one of the lists, compared member by member,
// old ones first; sorted without repeats.
std::vector<std::string> entry_list_changes(const std::vector<AuthEntry>& before, const std::vector<AuthEntry>& after) {
    // Whole entries are compared, so with before {a, b} and after {b, c} the result holds the URLs
    // of a and c; an entry changed in another member but not its URL yields its URL twice, and the
    // unique step keeps one.
    std::vector<std::string> out;
    for (const AuthEntry& entry : before) {
        if (std::find(after.begin(), after.end(), entry) == after.end()) out.push_back(entry.url);
    }
    for (const AuthEntry& entry : after) {
        if (std::find(before.begin(), before.end(), entry) == before.end()) out.push_back(entry.url);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// A repository without a binding keeps the record's default identity and confirmation, so gaining
// a binding later shows up as a change.
ReverifyContext reverify_context_for(const App& app, const IdentityProfile& active) {
    ReverifyContext context;
    context.identity_id = active.id;
    context.auth_entries = effective_auth_entries(active);
    const std::vector<Binding>& bindings = app.settings.binding_store.bindings;
    for (const std::string& path : app.recent.recent_repos) {
        ReverifyRepoRecord record;
        record.path = path;
        if (const std::optional<size_t> index = find_binding(bindings, path)) {
            const Binding& binding = bindings[*index];
            record.identity_id = binding.identity_id;
            record.confirmed_to_active = binding.confirmed_for(active.id);
        }
        context.repos.push_back(std::move(record));
    }
    return context;
}

// The counts are dropped so the side panel fetches them again for the new state.
void forget_repo_counts(App& app, const std::string& path) {
    app.sync.repo_behind_counts.erase(path);
    app.sync.repo_ahead_counts.erase(path);
    app.sync.repo_fetched_at.erase(path);
}

bool is_pending(const RemoteCheckOutcome& outcome) { return std::holds_alternative<remote_outcome::Pending>(outcome); }

}  // namespace

std::optional<ReverifyBatch> plan_reverify(App& app, Instant now) {
    App::Identity& id = app.identity;
    const IdentityProfile* active = active_profile(id.identity_store);
    if (!active) {
        // Only on the way to "no identity": a context exists exactly while
        // the previous call saw an active identity.
        if (id.reverify_context) reset_repo_view_caches(app);
        return std::nullopt;
    }

    // The context is always rebuilt from App and then compared with the one the previous call
    // kept.
    ReverifyContext context = reverify_context_for(app, *active);
    if (id.reverify_context) {
        const ReverifyContext& previous = *id.reverify_context;
        // Same identity: only addresses whose entries changed and repositories whose binding
        // changed are forgotten.
        if (previous.identity_id == context.identity_id) {
            const std::vector<std::string> changed = entry_list_changes(previous.auth_entries, context.auth_entries);
            invalidate_bound_repo_caches(app, changed);
            bool bindings_changed = false;
            for (const ReverifyRepoRecord& record : context.repos) {
                const auto old = std::find_if(previous.repos.begin(), previous.repos.end(),
                                              [&](const ReverifyRepoRecord& r) { return r.path == record.path; });
                // A repository that is new to the list has no old record and so counts as changed.
                if (old != previous.repos.end() && old->identity_id == record.identity_id &&
                    old->confirmed_to_active == record.confirmed_to_active) {
                    continue;
                }
                forget_repo_counts(app, record.path);
                bindings_changed = true;
            }
            if (bindings_changed) {
                // Dropping the receiver discards the answers of the batch in flight and lets this
                // same call plan a new one.
                app.sync.repo_cache_generation += 1;
                id.remote_check_rx.reset();
            }
        } else {
            // Another identity: every result, time and user check belongs to the old one.
            id.remote_check_results.clear();
            id.remote_check_times.clear();
            id.user_checked_repos.clear();
            id.remote_check_rx.reset();
        }
    }
    id.reverify_context = std::move(context);

    // While a receiver is held a batch is still running, so no new one starts.
    if (id.remote_check_rx) return std::nullopt;

    const std::vector<Binding>& bindings = app.settings.binding_store.bindings;
    auto eligible = [&](const std::string& path) {
        const std::optional<size_t> index = find_binding(bindings, path);
        if (!index) return false;
        const Binding& binding = bindings[*index];
        // Only repositories bound and confirmed to the active identity, not public, and still a
        // Git directory are checked.
        return binding.confirmed_for(active->id) && !binding.is_public && is_git_repository_dir(path);
    };

    std::vector<std::string> candidates;
    for (const std::string& path : app.recent.recent_repos) {
        const auto result = id.remote_check_results.find(path);
        // Repositories with a finished result are skipped; those without a result or still pending
        // become candidates.
        if (result != id.remote_check_results.end() && !is_pending(result->second)) continue;
        if (eligible(path)) candidates.push_back(path);
    }
    const auto open = std::find(candidates.begin(), candidates.end(), app.repo.repo_path);
    // The open repository is moved to the front so its answer comes first.
    if (open != candidates.end()) std::iter_swap(candidates.begin(), open);

    for (const std::string& path : app.recent.recent_repos) {
        const auto result = id.remote_check_results.find(path);
        if (result != id.remote_check_results.end() && !is_pending(result->second) &&
            !id.remote_check_times.count(path)) {
            id.remote_check_times[path] = now;
        }
    }

    // Stale re-checks happen only when nothing new or pending waits and the pacing time has
    // passed; the loop stops after one.
    if (candidates.empty() && now >= id.next_reverify_at) {
        for (const std::string& path : app.recent.recent_repos) {
            const auto result = id.remote_check_results.find(path);
            const auto time = id.remote_check_times.find(path);
            if (result == id.remote_check_results.end() || is_pending(result->second)) continue;
            if (time == id.remote_check_times.end() || now - time->second < kStaleAfter) continue;
            if (!eligible(path)) continue;
            candidates.push_back(path);
            id.next_reverify_at = now + kStalePacing;
            break;
        }
    }
    if (candidates.empty()) return std::nullopt;

    for (const std::string& path : candidates) {
        // try_emplace keeps an existing pending entry and marks new candidates pending; a user
        // check is dropped so the new answer replaces it.
        id.remote_check_results.try_emplace(path, remote_outcome::Pending{});
        id.user_checked_repos.erase(path);
    }
    auto [sender, receiver] = make_channel<RecheckResult>();
    id.remote_check_rx = std::move(receiver);
    return ReverifyBatch{reverify_groups(candidates), *active, id.identity_store, std::move(sender)};
}

void reverify_bound_repositories(App& app, Instant now) {
    std::optional<ReverifyBatch> batch = plan_reverify(app, now);
    if (!batch) return;
    for (std::vector<std::string>& group : batch->groups) {
        // A worker that cannot start takes its sender with it; its
        // repositories stay pending for the next batch.
        (void)worker_launcher().launch([paths = std::move(group), profile = batch->profile, store = batch->store,
                                        sender = batch->sender](std::stop_token stop) mutable {
            StopScope scope(std::move(stop));
            reverify_repositories_job(std::move(paths), std::move(profile), std::move(store), std::move(sender));
        });
    }
}

void invalidate_bound_repo_caches(App& app, const std::vector<std::string>& addresses) {
    if (addresses.empty()) return;
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    if (!active) {
        reset_repo_view_caches(app);
        return;
    }
    std::vector<std::string> affected;
    for (const std::string& path : app.recent.recent_repos) {
        if (!is_bound_to_identity(app.settings.binding_store.bindings, path, active->id)) continue;
        // A remote that cannot be read counts as affected, so such repositories are verified
        // again.
        Result<std::string> remote = read_https_remote_bounded(path);
        bool hit = !remote;
        for (size_t i = 0; !hit && i < addresses.size(); ++i) {
            IdentityResult<bool> covers = auth_url_covers(addresses[i], *remote);
            // A failed coverage test also counts as affected; the loop stops at the first hit.
            hit = !covers || *covers;
        }
        if (hit) affected.push_back(path);
    }
    for (const std::string& path : affected) {
        app.identity.remote_check_results.erase(path);
        app.identity.remote_check_times.erase(path);
        app.identity.user_checked_repos.erase(path);
        forget_repo_counts(app, path);
    }
    // The generation is raised once, however many repositories were forgotten.
    if (!affected.empty()) app.sync.repo_cache_generation += 1;
}

}  // namespace tovik
