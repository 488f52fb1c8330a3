/*
 * Backs the recent-repository list, the background re-checks of remote access, the identity editor
 * and the binding panel. It works on App's identity, settings, recent and sync parts. The editor
 * functions share form state: editing_id, editor_auth_entries, the selected_entry index into those
 * entries, and the url, login and token inputs. They keep that index inside the list and wipe the
 * token input before clearing it. Saves write the identity store before the token vault and roll
 * the store back when the vault write fails. Changes to entries or bindings clear cached check
 * results and counts and bump the cache generation, so plan_reverify plans fresh checks.
 */
#include "app/settings_actions.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "git/repo_open.hpp"
#include "identity/identity_store.hpp"
#include "platform/data_dir.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "settings/repo_bindings.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fmt/format.h>
#include <set>
#include <system_error>
#include "settings/settings.hpp"
#include "settings/identity_editor.hpp"
#include "settings/repo_reverify.hpp"
#include "identity/auth_env.hpp"
#include "identity/auth_urls.hpp"
#include "identity/identity_checks.hpp"
#include "identity/remote_read.hpp"
#include "platform/vault.hpp"
#include "sync/monitor_types.hpp"
#include "util/worker_launcher.hpp"
#include "app/identity_actions.hpp"

namespace tovik {

// With "show all" on, or no active identity, the whole recent list is returned. Otherwise a path
// stays only if it is a Git directory bound to the active identity and its last check was Verified
// or Public, or its binding is marked public. A pending or failed check hides it.
std::vector<std::string> visible_recent_repositories(const App& app) {
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    if (app.recent.show_all_repositories || !active) return app.recent.recent_repos;
    std::vector<std::string> out;
    for (const std::string& path : app.recent.recent_repos) {
        if (!is_git_repository_dir(path)) continue;
        if (!is_bound_to_identity(app.settings.binding_store.bindings, path, active->id)) continue;
        const std::optional<size_t> index = find_binding(app.settings.binding_store.bindings, path);
        const bool bound_public = index && app.settings.binding_store.bindings[*index].is_public;
        const auto outcome = app.identity.remote_check_results.find(path);
        const bool verified = outcome != app.identity.remote_check_results.end() &&
                              (std::holds_alternative<remote_outcome::Verified>(outcome->second) ||
                               std::holds_alternative<remote_outcome::Public>(outcome->second));
        if (verified || bound_public) out.push_back(path);
    }
    return out;
}

// Returns a label and its tooltip. The tests run from the most basic up and the first that fails
// picks the text: missing directory, missing .git, no active identity, no binding, a binding to
// another identity, an unconfirmed binding, then the last remote check.
std::pair<std::string, std::string> recent_item_binding_texts(const App& app, std::string_view path) {
    constexpr std::string_view kPublicLabel = "公开仓库可匿名读取";
    constexpr std::string_view kPublicHover =
        "远程允许匿名读取，无需当前身份令牌；可直接拉取。推送仍需选择有写入权限的账号。";
    if (!platform::is_directory(path)) {
        return {"本地目录不存在", "最近仓库记录指向的文件夹已不存在。右击该记录可从最近仓库移除。"};
    }
    if (!is_git_repository_dir(path)) {
        return {"缺少 .git",
                "文件夹存在，但没有 Git 元数据。请检查是否选错目录；右击可从最近仓库移除，磁盘文件会保留。"};
    }
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    if (!active) return {"未启用身份", "请先选择身份，随后验证远程访问。"};
    const std::optional<size_t> index = find_binding(app.settings.binding_store.bindings, path);
    if (!index) {
        return {"未关联身份",
                "此仓库尚未关联身份。打开后点击“验证并关联当前身份”即可直接验证；同一登录名在本站点已有令牌时会自动沿用，"
                "缺少可用认证时才进入配置。"};
    }
    const Binding& binding = app.settings.binding_store.bindings[*index];
    if (binding.identity_id != active->id) {
        std::string name = "其他身份";
        // Falls back to "其他身份" when no listed profile has the bound id.
        for (const IdentityProfile& profile : app.identity.identity_store.profiles) {
            if (profile.id == binding.identity_id) name = profile.label;
        }
        return {"其他身份",
                fmt::format("此仓库关联到“{}”。切换对应身份并通过远程认证后，才会出现在“仅当前身份”。", name)};
    }
    if (!binding.confirmed) {
        return {"历史绑定待确认",
                "此仓库是旧版本自动记录的身份关联，尚未验证。打开后点击“验证并关联当前身份”；验证通过后才会进入“仅当前身份”。"};
    }
    const auto outcome = app.identity.remote_check_results.find(std::string(path));
    // A pending check counts as no result, so it falls through to the public flag or the "正在验证远程"
    // text below.
    if (outcome != app.identity.remote_check_results.end() &&
        !std::holds_alternative<remote_outcome::Pending>(outcome->second)) {
        if (std::holds_alternative<remote_outcome::Verified>(outcome->second)) {
            return {"当前身份令牌可访问",
                    "已用当前身份保存的 HTTPS 令牌成功读取远程。公开仓库也可能允许匿名读取；关联由你明确确认。"};
        }
        if (std::holds_alternative<remote_outcome::Public>(outcome->second)) {
            return {std::string(kPublicLabel), std::string(kPublicHover)};
        }
        // Any remaining result is read as Failed; binding_status_label gives the short label and
        // the full text becomes the tooltip.
        const std::string& text = std::get<remote_outcome::Failed>(outcome->second).text;
        return {std::string(binding_status_label(text)), text};
    }
    if (binding.is_public) return {std::string(kPublicLabel), std::string(kPublicHover)};
    return {"正在验证远程", "验证完成前，此仓库只显示在“全部仓库”。"};
}

// Binds the open repository to the active identity with the public flag set. It then records a
// Public result with the current time, so plan_reverify treats the repository as checked instead
// of pending. A failed store write only sets the status and records nothing.
void bind_open_repository_as_public(App& app, std::chrono::steady_clock::time_point now) {
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    if (!active || app.repo.repo_path.empty()) return;
    if (std::optional<StoreError> e =
            bind_repository(app.settings.binding_store, app.repo.repo_path, active->id, true)) {
        set_status(app, e->text());
        return;
    }
    app.identity.remote_check_results[app.repo.repo_path] = remote_outcome::Public{};
    app.identity.remote_check_times[app.repo.repo_path] = now;
    app.identity.user_checked_repos.insert(app.repo.repo_path);
    app.status.status_text = "已关联为公开仓库（未验证远程）；公开项目可直接使用，推送仍需有写入权限的账号。";
}


// ---- Background re-verification of bound repositories ----

namespace {

// A result at least 300 seconds old may be re-checked; the 30-second pacing lets at most one stale
// repository start per 30 seconds.
constexpr std::chrono::seconds kStaleAfter{300};
constexpr std::chrono::seconds kStalePacing{30};

// The entries found in only one of the lists, compared member by member,
// old ones first; sorted without repeats.
std::vector<std::string> entry_list_changes(const std::vector<AuthEntry>& before, const std::vector<AuthEntry>& after) {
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

// Snapshots the active identity, its effective auth entries and each recent repository's binding.
// A repository counts as confirmed to the active identity only when its binding is confirmed and
// names that identity.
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
            record.confirmed_to_active = binding.confirmed && binding.identity_id == active.id;
        }
        context.repos.push_back(std::move(record));
    }
    return context;
}

// Drops the behind and ahead counts and the fetch time kept for the path.
void forget_repo_counts(App& app, const std::string& path) {
    app.sync.repo_behind_counts.erase(path);
    app.sync.repo_ahead_counts.erase(path);
    app.sync.repo_fetched_at.erase(path);
}

bool is_pending(const RemoteCheckOutcome& outcome) { return std::holds_alternative<remote_outcome::Pending>(outcome); }

}  // namespace

// Returns the next batch of remote checks, or nothing. It first compares the new context with the
// one kept from the previous call and clears whatever the difference makes stale. It then plans a
// batch only when no batch is in flight. The batch takes repositories with no result or a pending
// one, the open repository first; if there are none, it takes one stale repository when the pacing
// allows.
std::optional<ReverifyBatch> plan_reverify(App& app, Instant now) {
    App::Identity& id = app.identity;
    const IdentityProfile* active = active_profile(id.identity_store);
    if (!active) {
        // Only on the way to "no identity": a context exists exactly while
        // the previous call saw an active identity.
        if (id.reverify_context) reset_repo_view_caches(app);
        return std::nullopt;
    }

    ReverifyContext context = reverify_context_for(app, *active);
    // Under the same identity, only what changed is cleared: repositories covered by changed
    // entries, and repositories whose binding record differs.
    if (id.reverify_context) {
        const ReverifyContext& previous = *id.reverify_context;
        if (previous.identity_id == context.identity_id) {
            const std::vector<std::string> changed = entry_list_changes(previous.auth_entries, context.auth_entries);
            invalidate_bound_repo_caches(app, changed);
            bool bindings_changed = false;
            for (const ReverifyRepoRecord& record : context.repos) {
                const auto old = std::find_if(previous.repos.begin(), previous.repos.end(),
                                              [&](const ReverifyRepoRecord& r) { return r.path == record.path; });
                // A repository that is new to the recent list has no old record and counts as
                // changed too.
                if (old != previous.repos.end() && old->identity_id == record.identity_id &&
                    old->confirmed_to_active == record.confirmed_to_active) {
                    continue;
                }
                forget_repo_counts(app, record.path);
                bindings_changed = true;
            }
            if (bindings_changed) {
                app.sync.repo_cache_generation += 1;
                // Dropping the receiver stops reading the batch in flight and lets a new batch be
                // planned below in this same call.
                id.remote_check_rx.reset();
            }
        } else {
            // Under another identity no earlier result applies, so all of them go and every
            // eligible repository becomes a candidate.
            id.remote_check_results.clear();
            id.remote_check_times.clear();
            id.user_checked_repos.clear();
            id.remote_check_rx.reset();
        }
    }
    id.reverify_context = std::move(context);

    // Only one batch at a time: an open receiver means results are still due.
    if (id.remote_check_rx) return std::nullopt;

    const std::vector<Binding>& bindings = app.settings.binding_store.bindings;
    // Public bindings are never re-checked, and only confirmed bindings to the active identity
    // whose directory is still a Git repository qualify.
    auto eligible = [&](const std::string& path) {
        const std::optional<size_t> index = find_binding(bindings, path);
        if (!index) return false;
        const Binding& binding = bindings[*index];
        return binding.confirmed && binding.identity_id == active->id && !binding.is_public &&
               is_git_repository_dir(path);
    };

    std::vector<std::string> candidates;
    for (const std::string& path : app.recent.recent_repos) {
        const auto result = id.remote_check_results.find(path);
        // Pending results also qualify, so repositories left pending by a dropped or failed batch
        // are planned again.
        if (result != id.remote_check_results.end() && !is_pending(result->second)) continue;
        if (eligible(path)) candidates.push_back(path);
    }
    const auto open = std::find(candidates.begin(), candidates.end(), app.repo.repo_path);
    // Moves the open repository to the front of the candidate list.
    if (open != candidates.end()) std::iter_swap(candidates.begin(), open);

    // Results that have no time yet get the current time, so their age for the 300-second rule
    // counts from here.
    for (const std::string& path : app.recent.recent_repos) {
        const auto result = id.remote_check_results.find(path);
        if (result != id.remote_check_results.end() && !is_pending(result->second) &&
            !id.remote_check_times.count(path)) {
            id.remote_check_times[path] = now;
        }
    }

    // Stale re-checks run only when nothing fresh is waiting. If a repository checked at t=0 is
    // looked at again at t=310, it qualifies and next_reverify_at becomes 340, so no other stale
    // one starts before then.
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
        // try_emplace leaves an existing result in place, so a stale repository keeps showing its
        // old outcome until the new one arrives; new candidates show as pending.
        id.remote_check_results.try_emplace(path, remote_outcome::Pending{});
        id.user_checked_repos.erase(path);
    }
    // Each worker below gets its own copy of the sender; the receiver kept in the identity part
    // marks the batch as in flight.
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

// Invalidates the bound repositories whose remote lies under any of the given addresses. With no
// active identity every view cache is reset instead. A repository bound to the active identity
// counts as hit when its HTTPS remote cannot be read, when a coverage test fails, or when some
// address covers it. Each hit loses its result, time, check mark and counts, and one generation
// bump covers them all.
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
        Result<std::string> remote = read_https_remote_bounded(path);
        bool hit = !remote;
        for (size_t i = 0; !hit && i < addresses.size(); ++i) {
            IdentityResult<bool> covers = auth_url_covers(addresses[i], *remote);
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
    if (!affected.empty()) app.sync.repo_cache_generation += 1;
}

// ---- The identity editor ----

namespace {

constexpr std::string_view kOpenRepositoryFirst = "请先打开本地仓库。";
#ifdef _WIN32
constexpr std::string_view kTokenSavedNotice = "令牌已保存到 Windows 凭据管理器";
#else
constexpr std::string_view kTokenSavedNotice = "令牌已保存到系统密钥环";
#endif

const IdentityProfile* listed_profile(const App& app, std::string_view id) {
    for (const IdentityProfile& profile : app.identity.identity_profiles) {
        if (profile.id == id) return &profile;
    }
    return nullptr;
}

std::optional<IdentityProfile> active_copy(const App& app) {
    if (const IdentityProfile* active = active_profile(app.identity.identity_store)) return *active;
    return std::nullopt;
}

// Yields null when nothing is selected or the index is past the end of the list.
const AuthEntry* selected_form_entry(const App& app) {
    const App::Settings& s = app.settings;
    if (!s.selected_entry || *s.selected_entry >= s.editor_auth_entries.size()) return nullptr;
    return &s.editor_auth_entries[*s.selected_entry];
}

// Any typed token is wiped before it is cleared, so a secret never carries over to another entry.
void load_entry_inputs(App& app, size_t index) {
    App::Settings& s = app.settings;
    s.auth_url_input = s.editor_auth_entries[index].url;
    s.auth_username_input = s.editor_auth_entries[index].username;
    platform::wipe_secret(s.token_input);
    s.token_input.clear();
}

void clear_token_input(App& app) {
    platform::wipe_secret(app.settings.token_input);
    app.settings.token_input.clear();
}

// form_remote holds the last read of the repository's remote; only a successful read gives an
// address.
std::optional<std::string> form_remote_address(const App& app) {
    if (app.settings.form_remote && *app.settings.form_remote) return **app.settings.form_remote;
    return std::nullopt;
}

}  // namespace

// Uses the vault set on the settings when there is one, else the system vault.
TokenVault& editor_vault(App& app) {
    return app.settings.token_vault ? *app.settings.token_vault : system_token_vault();
}

// Refuses without an open repository that has a snapshot, with the same message used elsewhere in
// the editor.
Result<std::string> read_form_remote(App& app) {
    if (app.repo.repo_path.empty() || !app.repo.snapshot) return Failure{std::string(kOpenRepositoryFirst)};
    return read_https_remote_bounded(app.repo.repo_path);
}

// Fills every form field from the profile, or blanks them for a new identity, and resets the
// selection. The first entry is selected by default; if the repository's remote is known and
// best_form_entry finds an entry for it, that entry is selected instead. The token hint is
// refreshed last.
void load_profile_into_form(App& app, const IdentityProfile* profile) {
    const std::optional<IdentityProfile> copy = profile ? std::optional<IdentityProfile>(*profile) : std::nullopt;
    App::Settings& s = app.settings;
    s.editor_form_filled = true;
    s.editing_id = copy ? std::optional<std::string>(copy->id) : std::nullopt;
    s.label_input = copy ? copy->label : std::string();
    s.name_input = copy ? copy->name : std::string();
    s.email_input = copy ? copy->email : std::string();
    s.editor_auth_entries = copy ? effective_auth_entries(*copy) : std::vector<AuthEntry>();
    s.selected_entry.reset();
    s.auth_url_input.clear();
    s.auth_username_input.clear();
    clear_token_input(app);
    if (!s.editor_auth_entries.empty()) {
        s.selected_entry = 0;
        load_entry_inputs(app, 0);
    }
    if (const std::optional<std::string> remote = form_remote_address(app)) {
        if (const std::optional<size_t> best = best_form_entry(s.editor_auth_entries, *remote)) {
            s.selected_entry = best;
            load_entry_inputs(app, *best);
        }
    }
    refresh_token_hint(app);
}

// Copies the stored profiles into the editor list and points editor_profile_index at the active
// one. With no active profile the recent list switches to all repositories. The id at the old
// index is read before the list is replaced, so the early return below fires only when the active
// identity is really unchanged.
void reload_identities(App& app) {
    std::optional<std::string> remembered;
    const std::optional<size_t> old_index = app.settings.editor_profile_index;
    if (old_index && *old_index < app.identity.identity_profiles.size()) {
        remembered = app.identity.identity_profiles[*old_index].id;
    }
    app.identity.identity_profiles = app.identity.identity_store.profiles;
    const std::optional<std::string>& active_id = app.identity.identity_store.active_id;
    app.settings.editor_profile_index.reset();
    if (active_id) {
        for (size_t i = 0; i < app.identity.identity_profiles.size(); ++i) {
            if (app.identity.identity_profiles[i].id == *active_id) app.settings.editor_profile_index = i;
        }
    }
    if (!app.settings.editor_profile_index) app.recent.show_all_repositories = true;
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    app.settings.editor_label = active ? active->label : std::string();
    app.settings.editor_name = active ? active->name : std::string();
    app.settings.editor_email = active ? active->email : std::string();

    const std::optional<std::string> now_active = active ? std::optional<std::string>(active->id) : std::nullopt;
    if (remembered == now_active) return;

    // On an identity change the open repository stays only if it is unbound or bound to the new
    // identity; otherwise the repository state, its path and name and any running identity check
    // are dropped.
    bool keep_open = false;
    if (active && !app.repo.repo_path.empty() && app.repo.snapshot) {
        const std::optional<size_t> binding = find_binding(app.settings.binding_store.bindings, app.repo.repo_path);
        keep_open = !binding || app.settings.binding_store.bindings[*binding].identity_id == active->id;
    }
    if (!keep_open) {
        reset_repository_state(app);
        app.repo.repo_path.clear();
        app.repo.repo_name.clear();
        app.identity.identity_check_task.reset();
    }
    // The remote monitor and view caches are reset on every identity change, whether or not the
    // repository stayed open.
    reset_remote_monitor(app.sync.monitor);
    reset_repo_view_caches(app);
}

// Opens the settings tab on the active identity and reads the open repository's remote; a failed
// read only sets the status. If an entry already covers the remote, it is selected.
void open_repo_saved_auth(App& app) {
    App::Settings& s = app.settings;
    app.repo.selected_tab = WorkspaceTab::Settings;
    const std::optional<IdentityProfile> active = active_copy(app);
    load_profile_into_form(app, active ? &*active : nullptr);
    s.form_remote = read_form_remote(app);
    if (!*s.form_remote) {
        app.status.status_text = s.form_remote->error();
        return;
    }
    const std::string remote = **s.form_remote;
    if (const std::optional<size_t> best = best_form_entry(s.editor_auth_entries, remote)) {
        select_auth_entry(app, true, *best);
        app.status.status_text = "已打开当前身份保存的仓库认证。";
        return;
    }
    // No entry covers the remote: select_auth_entry with keep false starts a blank entry. The
    // remote is then filled in as its URL.
    select_auth_entry(app, false, 0);
    // On the site, the login is prefilled only when exactly one distinct login has an entry
    // covering kGiteeSiteRoot; with none or several the field is left to the user.
    if (lies_on_gitee(remote)) {
        std::vector<std::string> logins;
        for (const AuthEntry& entry : s.editor_auth_entries) {
            if (!auth_url_covers_or_false(kGiteeSiteRoot, entry.url)) continue;
            if (std::find(logins.begin(), logins.end(), entry.username) == logins.end()) logins.push_back(entry.username);
        }
        if (logins.size() == 1) s.auth_username_input = logins.front();
    }
    s.auth_url_input = remote;
    s.settings_notice = "已填入当前仓库地址；确认令牌所属账号的登录名和访问令牌后保存并验证关联。";
    app.status.status_text = "请为当前仓库添加 HTTPS 认证。";
}

// Checks the url, login and token inputs and writes them into editor_auth_entries. An empty url
// passes only when no login or token is typed and nothing is selected. Another entry with the same
// scope is refused, while the selected one is updated in place. The legacy_vault_key flag survives
// only when the selected entry keeps both its scope and its login. A url in a new scope is
// appended and selected, and the previously selected entry stays as it was.
Status check_auth_form(App& app) {
    App::Settings& s = app.settings;
    const std::string url(trim(s.auth_url_input));
    const std::string login(trim(s.auth_username_input));
    if (url.empty()) {
        if (!login.empty() || !s.token_input.empty()) {
            return Failure{"已填写认证用户名或令牌，请同时填写 HTTPS 远程地址。"};
        }
        if (s.selected_entry) return Failure{"要移除仓库认证，请点击“移除当前认证”并保存身份。"};
        return ok_status();
    }
    if (login.empty()) {
        return Failure{"已填写 HTTPS 地址，但认证用户名为空。请填写 Git 平台的登录用户名；提交姓名不会自动用于远程认证。"};
    }
    for (size_t i = 0; i < s.editor_auth_entries.size(); ++i) {
        if (s.selected_entry == i) continue;
        if (is_same_scope(s.editor_auth_entries[i].url, url)) {
            return Failure{"此 HTTPS 地址已有仓库认证；请在上方选择已有条目修改，不能重复添加。"};
        }
    }
    const AuthEntry* selected = selected_form_entry(app);
    const bool same_scope_selected = selected && is_same_scope(selected->url, url);
    AuthEntry entry{url, login, same_scope_selected && selected->username == login && selected->legacy_vault_key};
    if (s.selected_entry) {
        if (!selected) return Failure{"当前仓库认证不存在，请重新选择。"};
        if (same_scope_selected) {
            s.editor_auth_entries[*s.selected_entry] = std::move(entry);
            return ok_status();
        }
    }
    s.editor_auth_entries.push_back(std::move(entry));
    s.selected_entry = s.editor_auth_entries.size() - 1;
    return ok_status();
}

// Switches the form to another entry; keep false starts a blank new one. It refuses while a token
// is typed. If the target shares the typed url's scope, the switch happens without validating,
// since the typed url is only that entry's own address. Otherwise the current inputs are validated
// and saved into the list first, and a failure leaves the form unchanged.
void select_auth_entry(App& app, bool keep, size_t index) {
    App::Settings& s = app.settings;
    if (!s.token_input.empty()) {
        set_status(app, "请先保存当前输入的访问令牌，再切换仓库认证。");
        return;
    }
    if (keep && index < s.editor_auth_entries.size() && s.selected_entry != index &&
        is_same_scope(s.editor_auth_entries[index].url, s.auth_url_input)) {
        s.selected_entry = index;
        load_entry_inputs(app, index);
        refresh_token_hint(app);
        return;
    }
    if (Status checked = check_auth_form(app); !checked) {
        set_status(app, checked.error());
        return;
    }
    if (keep && index < s.editor_auth_entries.size()) {
        s.selected_entry = index;
        load_entry_inputs(app, index);
    } else {
        s.selected_entry.reset();
        s.auth_url_input.clear();
        s.auth_username_input.clear();
        clear_token_input(app);
    }
    refresh_token_hint(app);
}

// Clears the notice first. It asks the vault only when the form edits a stored identity and both
// url and login are filled. A vault error goes to the status line, and a missing token shows as
// the notice.
void refresh_token_hint(App& app) {
    App::Settings& s = app.settings;
    s.settings_notice.clear();
    if (!s.editing_id || trim(s.auth_url_input).empty() || trim(s.auth_username_input).empty()) return;
    IdentityResult<bool> saved = has_saved_token(editor_vault(app), app.identity.identity_store.profiles, *s.editing_id,
                                                 s.auth_url_input, s.auth_username_input);
    if (!saved) {
        set_status(app, saved.error().text());
        return;
    }
    if (!*saved) s.settings_notice = "此仓库认证尚未保存令牌";
}

// Returns the entry as stored in the saved profile, and only when the inputs still match the
// selected entry exactly after trimming and that profile still has the same url and login. Unsaved
// edits therefore never reach the vault.
std::optional<AuthEntry> saved_selected_entry(const App& app) {
    const App::Settings& s = app.settings;
    const AuthEntry* selected = selected_form_entry(app);
    if (!selected || !s.editing_id) return std::nullopt;
    if (trim(s.auth_url_input) != selected->url || trim(s.auth_username_input) != selected->username) {
        return std::nullopt;
    }
    const IdentityProfile* listed = listed_profile(app, *s.editing_id);
    if (!listed) return std::nullopt;
    for (AuthEntry& entry : effective_auth_entries(*listed)) {
        if (entry.url == selected->url && entry.username == selected->username) return std::move(entry);
    }
    return std::nullopt;
}

// Folds an entry just added to the stored profile into the form, only when the form edits that
// profile, no token is typed and the form shows exactly the profile's other entries. The form list
// then becomes the profile's list with the new entry last. On false the form is left untouched.
bool sync_form_with_added_entry(App& app, const IdentityProfile& profile, const AuthEntry& entry) {
    App::Settings& s = app.settings;
    if (s.editing_id != profile.id || !s.token_input.empty()) return false;
    std::vector<AuthEntry> rest = effective_auth_entries(profile);
    std::erase_if(rest, [&](const AuthEntry& e) { return is_same_auth_entry(e, entry); });
    if (rest.size() != s.editor_auth_entries.size()) return false;
    for (const AuthEntry& shown : s.editor_auth_entries) {
        const bool found =
            std::any_of(rest.begin(), rest.end(), [&](const AuthEntry& e) { return is_same_auth_entry(e, shown); });
        if (!found) return false;
    }
    rest.push_back(entry);
    s.editor_auth_entries = std::move(rest);
    return true;
}

// Walks backwards so each erase leaves the indices still to visit in place. The selection follows:
// a removed selected entry clears it, and a selection after the removed one moves down, so 3
// becomes 2 when index 1 goes.
void remove_form_auth_entries(App& app, const IdentityProfile& profile, const AuthEntry& entry) {
    App::Settings& s = app.settings;
    if (s.editing_id != profile.id) return;
    for (size_t i = s.editor_auth_entries.size(); i-- > 0;) {
        if (!is_same_auth_entry(s.editor_auth_entries[i], entry)) continue;
        s.editor_auth_entries.erase(s.editor_auth_entries.begin() + static_cast<std::ptrdiff_t>(i));
        if (s.selected_entry == i) {
            s.selected_entry.reset();
        } else if (s.selected_entry && *s.selected_entry > i) {
            *s.selected_entry -= 1;
        }
    }
}

// Saves the form as an identity and, with `enable`, makes it active. It refuses while a remote
// check runs. The active and stored versions are copied first, for the rollback and for the cache
// comparison after the save.
bool save_identity(App& app, bool enable) {
    App::Settings& s = app.settings;
    IdentityStore& store = app.identity.identity_store;
    TokenVault& vault = editor_vault(app);
    if (app.identity.identity_check_task) {
        set_status(app, "正在验证远程访问；完成后再保存身份或令牌。");
        return false;
    }
    const std::optional<IdentityProfile> previous_active = active_copy(app);
    std::optional<IdentityProfile> previous_saved;
    if (s.editing_id) {
        if (const IdentityProfile* listed = listed_profile(app, *s.editing_id)) previous_saved = *listed;
    }

    std::optional<std::string> message;
    std::optional<std::string> site_note;
    std::optional<std::pair<std::string, std::string>> written;  // identity id, entry address

    // Every failure inside the lambda sets the message and returns, so the reload, cache work and
    // status below run whether or not the save got through.
    [&] {
        if (Status checked = check_auth_form(app); !checked) {
            message = checked.error();
            return;
        }
        IdentityProfile profile;
        // A fresh id is made for validation; when an existing identity is being edited, its id
        // replaces it after validation.
        profile.id = new_identity_id(std::chrono::system_clock::now());
        profile.label = std::string(trim(s.label_input));
        profile.name = std::string(trim(s.name_input));
        profile.email = std::string(trim(s.email_input));
        if (std::optional<StoreError> invalid = validate_identity_profile(profile)) {
            message = invalid->text();
            return;
        }
        if (s.editing_id) profile.id = *s.editing_id;
        profile.auth_entries = s.editor_auth_entries;
        // Records in the stored profile which old entries' tokens are to be removed, so a cleanup
        // that fails below is retried on the next save.
        if (previous_saved) profile.pending_token_deletes = pending_token_deletes(*previous_saved, profile.auth_entries);

        std::optional<AuthEntry> selected;
        if (s.selected_entry && *s.selected_entry < profile.auth_entries.size()) {
            selected = profile.auth_entries[*s.selected_entry];
        }

        // The token to store: the typed one, else a saved one that may serve.
        std::optional<std::string> token;
        const bool typed = !s.token_input.empty();
        if (typed) {
            token = s.token_input;
        } else if (selected) {
            bool search = true;
            const std::optional<AuthEntry> same =
                previous_saved ? find_same_scope_entry(selected->url, *previous_saved) : std::nullopt;
            if (same && same->username == selected->username) {
                IdentityResult<bool> saved = has_saved_token(vault, store.profiles, previous_saved->id, same->url,
                                                             same->username);
                if (!saved) {
                    message = saved.error().text();
                    return;
                }
                search = !*saved;
            } else if (same && previous_saved->name == profile.name && previous_saved->email == profile.email) {
                search = false;
                IdentityResult<std::optional<ResolvedCredential>> resolved =
                    resolve_remote_auth(store.profiles, *previous_saved, same->url, vault);
                if (!resolved) {
                    message = resolved.error().text();
                    return;
                }
                if (auto& credential = *resolved) {
                    token = std::move(credential->token);
                }
            }
            if (search) {
                Result<std::optional<std::string>> reusable =
                    check_token_ambiguity(store.profiles, profile, *selected, vault);
                if (!reusable) {
                    message = reusable.error();
                    return;
                }
                token = std::move(*reusable);
            }
        }

        // The profile is stored before the token, and a failure wipes the token copy before
        // returning.
        if (std::optional<StoreError> failed = upsert_identity(store, profile)) {
            message = failed->text();
            if (token) platform::wipe_secret(*token);
            return;
        }
        if (token) {
            if (!selected) {
                message = "请先填写仓库认证地址和用户名。";
                platform::wipe_secret(*token);
                return;
            }
            std::optional<StoreError> write_failed =
                write_token(vault, store.profiles, profile.id, selected->url, selected->username, *token);
            platform::wipe_secret(*token);
            // A failed vault write undoes the store change: a new identity is deleted, an edited
            // one is restored from its previous version. The message says whether that undo worked
            // too.
            if (write_failed) {
                std::optional<StoreError> undo_failed;
                if (!previous_saved) {
                    IdentityResult<IdentityProfile> removed = delete_identity(store, profile.id);
                    if (!removed) undo_failed = removed.take_error();
                } else {
                    undo_failed = upsert_identity(store, *previous_saved);
                }
                message = undo_failed ? fmt::format("令牌未保存，身份变更也无法撤销：{}；{}", write_failed->text(),
                                                    undo_failed->text())
                                      : fmt::format("令牌未保存，身份变更已撤销：{}", write_failed->text());
                return;
            }
            written = std::make_pair(profile.id, selected->url);
            s.editor_auth_entries = profile.auth_entries;
            clear_token_input(app);
            // The notice differs for a typed token and a reused one, which must still be verified.
            s.settings_notice = typed ? std::string(kTokenSavedNotice)
                                      : std::string("已为当前认证沿用系统保存的令牌；请重新验证。更换令牌所属账号时请填写新令牌。");
            // For a site-wide entry, narrower entries under it take precedence: with 2 of them,
            // the note tells the user those 2 will not follow the site token.
            if (is_site_scope_url(selected->url)) {
                const size_t below = count_matching_auth_entries(profile.auth_entries, selected->url);
                if (below > 0) {
                    site_note = fmt::format("另有 {} 条单仓库认证优先，不随站点令牌更新；请逐条更新或移除以使用站点认证。",
                                            below);
                }
            }
        }
        s.editing_id = profile.id;
        if (enable) {
            // An activation failure leaves the profile and token saved; only the message reports
            // it.
            if (std::optional<StoreError> failed = set_active_identity(store, profile.id)) {
                message = fmt::format("身份和认证已保存，但未能启用：{}", failed->text());
                return;
            }
        }
        // Stops at the first failed deletion and leaves the pending list stored. Only when all old
        // tokens are gone is the profile stored again without it.
        if (!profile.pending_token_deletes.empty()) {
            for (const AuthEntry& old : profile.pending_token_deletes) {
                if (std::optional<StoreError> failed = delete_entry_tokens(store.profiles, profile.id, old, vault)) {
                    s.settings_notice = fmt::format(
                        "身份变更已保存，但旧认证令牌尚未全部清理；再次保存身份可重试：{}", failed->text());
                    return;
                }
            }
            IdentityProfile cleaned = profile;
            cleaned.pending_token_deletes.clear();
            if (std::optional<StoreError> failed = upsert_identity(store, cleaned)) {
                s.settings_notice =
                    fmt::format("旧认证令牌已删除，但待清理记录尚未更新；再次保存身份可重试：{}", failed->text());
            } else {
                s.settings_notice = "身份变更已保存，旧认证令牌已删除。";
            }
        }
    }();

    reload_identities(app);
    // The site note is added after whatever notice the save left, separated by a space.
    if (site_note) {
        if (!s.settings_notice.empty()) s.settings_notice += " ";
        s.settings_notice += *site_note;
    }

    const IdentityProfile* active_now = active_profile(store);
    // Only when the same identity was active before and after do its entry changes invalidate
    // bound repositories. The written address is added too, since a replaced token changes no
    // entry.
    if (previous_active && active_now && active_now->id == previous_active->id) {
        std::vector<std::string> changed =
            changed_entry_addresses(effective_auth_entries(*previous_active), effective_auth_entries(*active_now));
        if (written && written->first == active_now->id) changed.push_back(written->second);
        if (!changed.empty()) invalidate_bound_repo_caches(app, changed);
    }

    if (message) {
        set_status(app, std::move(*message));
        return false;
    }
    // After enabling, the list shows all repositories when the open repository is not bound to the
    // new active identity.
    if (enable) {
        app.recent.show_all_repositories =
            !app.repo.repo_path.empty() && active_now &&
            !is_bound_to_identity(app.settings.binding_store.bindings, app.repo.repo_path, active_now->id);
        reset_remote_monitor(app.sync.monitor);
        app.status.status_text = "身份已保存并启用；重启后保持启用状态";
    } else {
        if (active_now && s.editing_id == active_now->id) reset_remote_monitor(app.sync.monitor);
        app.status.status_text = "身份已保存；点击“启用”后用于提交和认证";
    }
    return true;
}

// Removes the entry from the form only; its token is deleted by the next save through the pending
// deletes. The selection is kept in step, as in remove_form_auth_entries.
void remove_form_entry(App& app, size_t index) {
    App::Settings& s = app.settings;
    if (!s.token_input.empty()) {
        set_status(app, "请先保存当前输入的访问令牌，或清空令牌输入框，再移除认证。");
        return;
    }
    if (index >= s.editor_auth_entries.size()) return;
    const std::string url = s.editor_auth_entries[index].url;
    s.editor_auth_entries.erase(s.editor_auth_entries.begin() + static_cast<std::ptrdiff_t>(index));
    if (s.selected_entry == index) {
        s.selected_entry.reset();
        s.auth_url_input.clear();
        s.auth_username_input.clear();
    } else if (s.selected_entry && *s.selected_entry > index) {
        *s.selected_entry -= 1;
    }
    s.settings_notice = fmt::format("已从表单移除 {}；点击“保存身份”后删除该条及其令牌。", url);
}

// Deletes the token only for an entry as stored in the saved profile. For the active identity the
// monitor is reset and repositories under that url are invalidated. The token input is cleared in
// every case.
void delete_selected_entry_token(App& app) {
    App::Settings& s = app.settings;
    const std::optional<AuthEntry> saved = saved_selected_entry(app);
    if (s.editing_id && saved) {
        if (std::optional<StoreError> failed =
                delete_entry_tokens(app.identity.identity_store.profiles, *s.editing_id, *saved, editor_vault(app))) {
            set_status(app, failed->text());
        } else {
            s.settings_notice = "已删除当前仓库认证的令牌";
            if (app.identity.identity_store.active_id == s.editing_id) {
                reset_remote_monitor(app.sync.monitor);
                invalidate_bound_repo_caches(app, {saved->url});
            }
        }
    }
    clear_token_input(app);
}

// Off while a check runs. When a stored identity is being edited it is on only if that identity is
// active; a new form enables it only for a repository without a binding.
bool verify_button_enabled(const App& app) {
    if (app.identity.identity_check_task) return false;
    const std::optional<std::string>& active = app.identity.identity_store.active_id;
    if (app.settings.editing_id) return active && *app.settings.editing_id == *active;
    return !find_binding(app.settings.binding_store.bindings, app.repo.repo_path);
}

// Saves the form with the identity enabled, then starts a remote check when a saved token matches
// the repository. If the remote changed since the form last read it, the form's address is
// updated. The save goes ahead only if the typed url covers the new remote, or no token is typed
// and some entry covers it.
void save_and_verify_current_repository(App& app) {
    App::Settings& s = app.settings;
    if (app.repo.repo_path.empty() || !app.repo.snapshot) {
        s.form_remote = Result<std::string>(Failure{std::string(kOpenRepositoryFirst)});
        s.settings_notice = std::string(kOpenRepositoryFirst);
        return;
    }
    Result<std::string> read = read_https_remote_bounded(app.repo.repo_path);
    if (!read) {
        s.settings_notice = read.error();
        s.form_remote = std::move(read);
        return;
    }
    const std::string remote = *read;
    if (form_remote_address(app) != remote) {
        s.form_remote = Result<std::string>(remote);
        const bool covered = auth_url_covers_or_false(trim(s.auth_url_input), remote) ||
                             (s.token_input.empty() && best_form_entry(s.editor_auth_entries, remote));
        if (!covered) {
            s.settings_notice = "当前分支的远程地址已变化；请确认下方认证地址后再验证。";
            return;
        }
    }
    // Each later step stops with its own notice: no active identity, no entry covering the remote,
    // or no saved token for that entry.
    if (!save_identity(app, true)) return;
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    if (!active) {
        s.settings_notice = "身份尚未启用，请先启用身份再验证关联。";
        return;
    }
    IdentityResult<std::optional<AuthEntry>> best = best_auth_entry(*active, remote);
    if (!best) {
        set_status(app, best.error().text());
        return;
    }
    const std::optional<AuthEntry>& entry = *best;
    if (!entry) {
        s.settings_notice = "尚未保存匹配当前仓库的 HTTPS 认证，请核对地址。";
        return;
    }
    IdentityResult<bool> saved =
        has_saved_token(editor_vault(app), app.identity.identity_store.profiles, active->id, entry->url, entry->username);
    if (!saved) {
        set_status(app, saved.error().text());
        return;
    }
    if (!*saved) {
        s.settings_notice = "当前仓库尚未保存令牌；填写访问令牌并保存后才能验证关联。";
        return;
    }
    start_identity_remote_check(app);
}

// Points the form at the repository's remote. If the unsaved entry or an existing one shares the
// remote's scope, only its url text changes or that entry gets selected.
void use_current_repository_address(App& app, const std::string& remote) {
    App::Settings& s = app.settings;
    if (!s.selected_entry && is_same_scope(s.auth_url_input, remote)) {
        s.auth_url_input = remote;
        return;
    }
    for (size_t j = 0; j < s.editor_auth_entries.size(); ++j) {
        if (!is_same_scope(s.editor_auth_entries[j].url, remote)) continue;
        if (s.selected_entry == j) {
            s.auth_url_input = remote;
        } else {
            select_auth_entry(app, true, j);
        }
        return;
    }
    if (!s.token_input.empty()) {
        set_status(app, "请先保存当前输入的访问令牌，或清空令牌输入框，再切换仓库认证。");
        return;
    }
    // No entry in the same scope: a wider entry covering the remote, if any, lends its login to
    // the new one.
    const std::optional<size_t> covering = best_form_entry(s.editor_auth_entries, remote);
    std::string login = s.auth_username_input;
    if (covering && !s.editor_auth_entries[*covering].username.empty()) login = s.editor_auth_entries[*covering].username;
    select_auth_entry(app, false, 0);
    // When select_auth_entry refuses it leaves the selection or url in place, so either one here
    // means no blank entry was started.
    if (s.selected_entry || !s.auth_url_input.empty()) return;
    s.auth_url_input = remote;
    s.auth_username_input = std::move(login);
    s.settings_notice = covering ? "已填入当前仓库地址。同一登录名可在保存时沿用已保存的站点令牌；如更换登录名，请填写该账号的新令牌。"
                                 : "已填入当前仓库地址；请确认认证用户名并填写访问令牌后保存。";
}

// Moves the current repository's auth to the site-wide scope. The repository's own same-scope
// entry is removed from the form, and an existing site entry is selected. With no site entry, a
// new unsaved one is started at kGiteeSiteRoot, keeping the login and token inputs.
void use_gitee_site_scope(App& app, const std::string& remote) {
    App::Settings& s = app.settings;
    if (!lies_on_gitee(remote) || !auth_url_covers_or_false(trim(s.auth_url_input), remote)) {
        set_status(app, "请先选择当前仓库的 Gitee 认证，再改为站点范围。");
        return;
    }
    std::optional<size_t> own;
    std::optional<size_t> site;
    for (size_t i = 0; i < s.editor_auth_entries.size(); ++i) {
        if (!own && is_same_scope(s.editor_auth_entries[i].url, remote)) own = i;
        if (!site && is_same_scope(s.editor_auth_entries[i].url, kGiteeSiteRoot)) site = i;
    }
    // Refused when a site entry exists and a token is typed, since selecting that entry would
    // replace the typed inputs.
    if (site && !s.token_input.empty()) {
        set_status(app, "已输入新令牌，请先保存或清空，再选择现有的 Gitee 站点认证。");
        return;
    }
    if (own) {
        s.editor_auth_entries.erase(s.editor_auth_entries.begin() + static_cast<std::ptrdiff_t>(*own));
        // Erasing the own entry shifts later indices: own at 1 and site at 3 leave the site entry
        // at 2.
        if (site && *site > *own) *site -= 1;
    }
    if (site) {
        s.selected_entry = site;
        load_entry_inputs(app, *site);
        refresh_token_hint(app);
    } else {
        s.selected_entry.reset();
        s.auth_url_input = std::string(kGiteeSiteRoot);
    }
    s.settings_notice =
        "已选择 Gitee 站点范围。同一登录名可在保存时沿用当前仓库已保存的令牌；更换登录名需填写新令牌。当前仓库仍需验证。";
}

// Deletes a listed identity: its tokens first, then the identity, then its bindings. Each step
// stops the rest on failure, so a token that could not be deleted leaves the identity in place.
// The profile is copied because reload_identities replaces the list it came from.
void delete_identity_profile(App& app, size_t index) {
    if (index >= app.identity.identity_profiles.size()) return;
    const IdentityProfile profile = app.identity.identity_profiles[index];
    IdentityStore& store = app.identity.identity_store;
    const bool done = [&] {
        for (const AuthEntry& entry : identity_deletion_tokens(profile)) {
            if (std::optional<StoreError> failed =
                    delete_entry_tokens(store.profiles, profile.id, entry, editor_vault(app))) {
                set_status(app, failed->text());
                return false;
            }
        }
        IdentityResult<IdentityProfile> removed = delete_identity(store, profile.id);
        if (!removed) {
            set_status(app, removed.error().text());
            return false;
        }
        // The bindings are pruned on a copy and written out. The in-memory store is replaced only
        // after the write succeeds.
        BindingStore kept = app.settings.binding_store;
        const size_t dropped =
            std::erase_if(kept.bindings, [&](const Binding& binding) { return binding.identity_id == profile.id; });
        if (dropped == 0) return true;
        if (std::optional<StoreError> failed = save_bindings(kept)) {
            set_status(app, fmt::format("身份已删除，但清理仓库绑定失败：{}", failed->text()));
            return false;
        }
        app.settings.binding_store = std::move(kept);
        return true;
    }();
    if (done) app.status.status_text = "身份、绑定令牌及仓库归属已删除";
    // Reloaded even after a failure, so the list matches the store; a form that showed the deleted
    // identity is blanked.
    reload_identities(app);
    if (app.settings.editing_id == profile.id) load_profile_into_form(app, nullptr);
}

// ---- The binding panel and the side panel's repository box ----

BindingPanelModel binding_panel_model(const App& app) {
    // Builds the panel lines in order, and each state returns early with the lines gathered so
    // far. An unread remote shows only the heading, a failed read shows its error, and a check
    // running for this repository and identity sets `checking` instead of any line.
    BindingPanelModel model;
    model.lines.push_back({"当前仓库关联状态", PanelTone::Strong});
    if (!app.settings.form_remote) return model;
    if (!*app.settings.form_remote) {
        model.lines.push_back({app.settings.form_remote->error(), PanelTone::Error});
        return model;
    }
    const std::string& remote = **app.settings.form_remote;
    model.lines.push_back({fmt::format("远程地址：{}", remote), PanelTone::Normal});
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    if (!active) {
        model.lines.push_back({"尚未启用身份；请先创建或启用身份，再关联当前仓库。", PanelTone::Normal});
        return model;
    }
    // The edit button shows whenever the form is not editing the active identity.
    model.edit_button = !app.settings.editing_id || *app.settings.editing_id != active->id;

    const std::optional<IdentityCheckTask>& task = app.identity.identity_check_task;
    if (task && task->repo_path == app.repo.repo_path && task->identity_id == active->id) {
        model.checking = true;
        return model;
    }
    const std::vector<Binding>& bindings = app.settings.binding_store.bindings;
    const std::optional<size_t> index = find_binding(bindings, app.repo.repo_path);
    if (!index) {
        model.lines.push_back(
            {"尚未关联当前启用身份；可点击左侧“验证并关联当前身份”直接验证，或在此保存认证后验证关联。", PanelTone::Normal});
        return model;
    }
    const Binding& binding = bindings[*index];
    if (binding.identity_id != active->id) {
        const IdentityProfile* owner = listed_profile(app, binding.identity_id);
        model.lines.push_back({fmt::format("此仓库已关联“{}”；如需改为当前身份，请在下方保存认证并验证关联。",
                                           owner ? owner->label : std::string("其他身份")),
                               PanelTone::Normal});
        return model;
    }
    if (!binding.confirmed) {
        model.lines.push_back({"此仓库保留了旧版本关联记录；请验证一次以确认当前身份可访问远程。", PanelTone::Normal});
        return model;
    }
    model.lines.push_back({fmt::format("已关联当前启用身份：{}", active->label), PanelTone::Normal});

    constexpr std::string_view kPublicLine = "公开仓库：远程允许匿名读取，无需令牌。";
    const auto cached = app.identity.remote_check_results.find(app.repo.repo_path);
    const RemoteCheckOutcome* outcome =
        cached == app.identity.remote_check_results.end() ? nullptr : &cached->second;
    if (outcome && std::holds_alternative<remote_outcome::Public>(*outcome)) {
        model.lines.push_back({std::string(kPublicLine), PanelTone::Success});
    } else if (outcome && std::holds_alternative<remote_outcome::Failed>(*outcome)) {
        model.failure = std::get<remote_outcome::Failed>(*outcome).text;
    } else if (binding.is_public) {
        model.lines.push_back({std::string(kPublicLine), PanelTone::Success});
    } else {
        IdentityResult<std::optional<AuthEntry>> best = best_auth_entry(*active, remote);
        const bool covered = best.ok() && best->has_value();
        if (!covered) {
            model.lines.push_back({"当前启用身份缺少此远程地址的认证，请编辑当前身份补充配置。", PanelTone::Error});
        } else if (outcome && std::holds_alternative<remote_outcome::Verified>(*outcome)) {
            model.lines.push_back({"上次远程验证通过，可继续使用已保存的认证。", PanelTone::Success});
        } else {
            model.lines.push_back({"正在检查远程访问，已有身份关联已保留。", PanelTone::Weak});
        }
    }
    return model;
}

// Starts a remote check directly when the active identity has an entry for the repository and a
// saved token for it. Every other path ends in the editor, with a notice when there is one.
void verify_and_bind_current_repository(App& app) {
    auto open_editor = [&app](std::optional<std::string> notice) {
        open_repo_saved_auth(app);
        if (notice) app.settings.settings_notice = std::move(*notice);
    };
    if (app.repo.repo_path.empty() || !app.repo.snapshot) {
        open_editor(std::string(kOpenRepositoryFirst));
        return;
    }
    TokenVault& vault = editor_vault(app);
    IdentityStore& store = app.identity.identity_store;
    Result<std::string> remote = read_https_remote_bounded(app.repo.repo_path);
    if (!remote) {
        open_editor(remote.error());
        return;
    }
    if (const IdentityProfile* active = active_profile(store)) {
        IdentityResult<std::optional<AuthEntry>> best = best_auth_entry(*active, *remote);
        if (!best) {
            open_editor(best.error().text());
            return;
        }
        if (const std::optional<AuthEntry>& entry = *best) {
            IdentityResult<bool> saved = has_saved_token(vault, store.profiles, active->id, entry->url, entry->username);
            if (!saved) {
                open_editor(saved.error().text());
                return;
            }
            if (*saved) {
                start_identity_remote_check(app);
                return;
            }
        }
    }

    // The repository's own address has no token: reuse the one saved for
    // the only login on the same site that has one.
    Result<std::string> again = read_https_remote_bounded(app.repo.repo_path);
    const std::optional<IdentityProfile> profile = active_copy(app);
    if (!again || !profile) {
        open_editor(std::nullopt);
        return;
    }
    const std::string url = *again;
    IdentityResult<std::optional<AuthEntry>> best = best_auth_entry(*profile, url);
    if (!best) {
        open_editor(best.error().text());
        return;
    }
    // An entry exists but has no token, so the user must enter one in the editor.
    if (*best) {
        open_editor(std::nullopt);
        return;
    }
    IdentityResult<std::string> authority = https_authority(url);
    if (!authority) {
        open_editor(authority.error().text());
        return;
    }
    const std::string& host = *authority;
    // Collects the distinct logins whose entries share the remote's host and have a saved token.
    // Reuse goes ahead only when exactly one login qualifies; none or several open the editor.
    std::vector<std::string> logins;
    for (const AuthEntry& entry : effective_auth_entries(*profile)) {
        IdentityResult<std::string> entry_host = https_authority(entry.url);
        if (!entry_host || *entry_host != host) continue;
        if (std::find(logins.begin(), logins.end(), entry.username) != logins.end()) continue;
        IdentityResult<bool> saved = has_saved_token(vault, store.profiles, profile->id, entry.url, entry.username);
        if (!saved) {
            open_editor(saved.error().text());
            return;
        }
        if (*saved) logins.push_back(entry.username);
    }
    if (logins.size() != 1) {
        open_editor(std::nullopt);
        return;
    }
    // The new entry names the repository's own url with that login and no legacy key.
    const AuthEntry added{url, logins.front(), false};
    Result<std::optional<std::string>> token = check_token_ambiguity(store.profiles, *profile, added, vault);
    if (!token) {
        open_editor(token.error());
        return;
    }
    if (!*token) {
        open_editor(std::nullopt);
        return;
    }
    IdentityProfile extended = *profile;
    extended.auth_entries.push_back(added);
    // As in save_identity, the profile is stored before the token, and a failed token write
    // restores the profile as it was.
    if (std::optional<StoreError> failed = upsert_identity(store, extended)) {
        platform::wipe_secret(**token);
        open_editor(failed->text());
        return;
    }
    std::optional<StoreError> write_failed =
        write_token(vault, store.profiles, extended.id, url, added.username, **token);
    platform::wipe_secret(**token);
    if (write_failed) {
        if (std::optional<StoreError> restore_failed = upsert_identity(store, *profile)) {
            open_editor(fmt::format("未能为当前仓库沿用已保存的令牌：{}；身份配置也无法还原：{}", write_failed->text(),
                                    restore_failed->text()));
        } else {
            open_editor(fmt::format("未能为当前仓库沿用已保存的令牌：{}", write_failed->text()));
        }
        return;
    }
    remove_form_auth_entries(app, extended, added);
    // Reloaded so the editor list includes the added entry before the check starts.
    reload_identities(app);
    app.settings.settings_notice =
        fmt::format("已为当前仓库沿用登录名 {} 在 {} 保存的令牌，正在验证远程访问。", added.username, host);
    start_identity_remote_check(app);
}

}  // namespace tovik
