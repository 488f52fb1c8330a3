/*
 * Runs the identity editor in the settings tab: loading an identity and its HTTPS auth entries
 * into the form held in app.settings, keeping selected_entry in step as entries are added, removed
 * or rescoped, and saving through the identity store and token vault. Several actions refuse to
 * run while a token is typed. save_identity locks the store, checks the file still holds what the
 * form was loaded from, runs write_identity_form, then reloads the list and reports.
 * reload_identities follows the store and closes an open repository bound to another identity when
 * the active identity changes.
 */
#include "app/identity_editor_actions.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/identity_actions.hpp"
#include "app/reverify_actions.hpp"
#include "identity/auth_urls.hpp"
#include "identity/remote_read.hpp"
#include "platform/vault.hpp"
#include "settings/identity_editor.hpp"
#include "settings/identity_save.hpp"
#include "settings/repo_bindings.hpp"
#include "sync/remote_monitor.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

#ifdef _WIN32
// The saved-token notice names the platform's credential store, chosen at compile time.
constexpr std::string_view kTokenSavedNotice = "令牌已保存到 Windows 凭据管理器";
#else
constexpr std::string_view kTokenSavedNotice = "令牌已保存到系统密钥环";
#endif

// Null when nothing is selected or the index is past the end, so callers never index
// editor_auth_entries through an out-of-range selection.
const AuthEntry* selected_form_entry(const App& app) {
    const App::Settings& s = app.settings;
    if (!s.selected_entry || *s.selected_entry >= s.editor_auth_entries.size()) return nullptr;
    return &s.editor_auth_entries[*s.selected_entry];
}

// Shows the entry's url and username and empties the token field, since a typed token belongs to
// the entry it was typed for. index is not range-checked here.
void load_entry_inputs(App& app, size_t index) {
    App::Settings& s = app.settings;
    s.auth_url_input = s.editor_auth_entries[index].url;
    s.auth_username_input = s.editor_auth_entries[index].username;
    platform::wipe_secret(s.token_input);
    s.token_input.clear();
}

// The token field is always wiped through platform::wipe_secret before being cleared; the same
// pair is used wherever the form drops a token.
void clear_token_input(App& app) {
    platform::wipe_secret(app.settings.token_input);
    app.settings.token_input.clear();
}

// Only a remote that was read successfully counts; an unset form_remote and a failed read both
// give nullopt.
std::optional<std::string> form_remote_address(const App& app) {
    if (app.settings.form_remote && *app.settings.form_remote) return **app.settings.form_remote;
    return std::nullopt;
}

}  // namespace

// Searches the window's listed copy, not the store; the pointer lasts only until identity_profiles
// is reassigned, as reload_identities does.
const IdentityProfile* listed_profile(const App& app, std::string_view id) {
    for (const IdentityProfile& profile : app.identity.identity_profiles) {
        if (profile.id == id) return &profile;
    }
    return nullptr;
}

// Returns a copy so callers can hold it across calls that rewrite the store's profiles.
std::optional<IdentityProfile> active_copy(const App& app) {
    if (const IdentityProfile* active = active_profile(app.identity.identity_store)) return *active;
    return std::nullopt;
}

// A vault set in settings takes precedence over the system vault.
TokenVault& editor_vault(App& app) {
    return app.settings.token_vault ? *app.settings.token_vault : system_token_vault();
}

// Needs an open repository with a loaded snapshot; otherwise fails with kOpenRepositoryFirst
// without reading any remote.
Result<std::string> read_form_remote(App& app) {
    if (app.repo.repo_path.empty() || !app.repo.snapshot) return Failure{std::string(kOpenRepositoryFirst)};
    return read_https_remote_bounded(app.repo.repo_path);
}

void load_profile_into_form(App& app, const IdentityProfile* profile) {
    // The profile is copied first so nothing below depends on the pointer staying valid; a null
    // profile gives an empty form for a new identity.
    const std::optional<IdentityProfile> copy = profile ? std::optional<IdentityProfile>(*profile) : std::nullopt;
    App::Settings& s = app.settings;
    s.editor_form_filled = true;
    s.editing_id = copy ? std::optional<std::string>(copy->id) : std::nullopt;
    s.editing_loaded = copy;
    s.label_input = copy ? copy->label : std::string();
    s.name_input = copy ? copy->name : std::string();
    s.email_input = copy ? copy->email : std::string();
    s.editor_auth_entries = copy ? effective_auth_entries(*copy) : std::vector<AuthEntry>();
    s.selected_entry.reset();
    s.auth_url_input.clear();
    s.auth_username_input.clear();
    clear_token_input(app);
    // Selection defaults to the first entry, then moves to the entry best_form_entry picks for the
    // last read remote, if any; with no entries the url and username stay empty.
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

void reload_identities(App& app) {
    std::optional<std::string> remembered;
    // The id shown at the old index is remembered before the list is replaced, so the code can
    // tell whether the active identity really changed.
    const std::optional<size_t> old_index = app.settings.editor_profile_index;
    if (old_index && *old_index < app.identity.identity_profiles.size()) {
        remembered = app.identity.identity_profiles[*old_index].id;
    }
    app.identity.identity_profiles = app.identity.identity_store.profiles;
    const std::optional<std::string>& active_id = app.identity.identity_store.active_id;
    app.settings.editor_profile_index.reset();
    if (active_id) {
        for (size_t i = 0; i < app.identity.identity_profiles.size(); ++i) {
            // No break: with duplicate ids the last match wins.
            if (app.identity.identity_profiles[i].id == *active_id) app.settings.editor_profile_index = i;
        }
    }
    // With no active identity in the list, the recent view falls back to all repositories.
    if (!app.settings.editor_profile_index) app.recent.show_all_repositories = true;
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    app.settings.editor_label = active ? active->label : std::string();
    app.settings.editor_name = active ? active->name : std::string();
    app.settings.editor_email = active ? active->email : std::string();

    const std::optional<std::string> now_active = active ? std::optional<std::string>(active->id) : std::nullopt;
    // Same identity as before, including none before and none now: names are refreshed but the
    // open repository, monitor and caches are kept.
    if (remembered == now_active) return;

    bool keep_open = false;
    // The open repository stays only when it is unbound or bound to the new active identity.
    // Example: a repository bound to A is closed when B becomes active, while an unbound one stays
    // open; with no active identity it is always closed.
    if (active && !app.repo.repo_path.empty() && app.repo.snapshot) {
        const std::optional<size_t> binding = find_binding(app.settings.binding_store.bindings, app.repo.repo_path);
        keep_open = !binding || app.settings.binding_store.bindings[*binding].identity_id == active->id;
    }
    if (!keep_open) {
        reset_repository_state(app);
        app.repo.repo_path.clear();
        app.repo.repo_name.clear();
        // A running check for the closed repository is dropped with it.
        app.identity.identity_check_task.reset();
    }
    reset_remote_monitor(app.sync.monitor);
    reset_repo_view_caches(app);
}

void follow_stored_identities(App& app) {
    // Cheap per-frame guard: reloads only when the store's profiles differ from the listed copy,
    // such as after another window saved.
    if (app.identity.identity_profiles != app.identity.identity_store.profiles) reload_identities(app);
}

// Switches to settings with the active identity in the form, then selects the entry covering the
// open repository's remote; without one it prepares a new entry with the remote as its address.
void open_repo_saved_auth(App& app) {
    App::Settings& s = app.settings;
    app.repo.selected_tab = WorkspaceTab::Settings;
    const std::optional<IdentityProfile> active = active_copy(app);
    load_profile_into_form(app, active ? &*active : nullptr);
    s.form_remote = read_form_remote(app);
    // A failed read leaves the form loaded but reports the error and changes no selection.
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
    // With keep false this clears the selection and inputs, unless a token is typed or the form
    // fails its check.
    select_auth_entry(app, false, 0);
    // On Gitee, the login is prefilled only when the site-wide entries agree on exactly one
    // username; two different logins leave the field as it is.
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

// Validates the url and username inputs and commits them into editor_auth_entries: it replaces the
// selected entry when the url keeps its scope, otherwise appends and selects a new entry.
Status check_auth_form(App& app) {
    App::Settings& s = app.settings;
    const std::string url(trim(s.auth_url_input));
    const std::string login(trim(s.auth_username_input));
    // An empty url passes only for an empty form; with a selection the entry must be removed
    // explicitly rather than blanked.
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
    // No two entries may share a scope; the selected entry is skipped so it can be edited in
    // place.
    for (size_t i = 0; i < s.editor_auth_entries.size(); ++i) {
        if (s.selected_entry == i) continue;
        if (is_same_scope(s.editor_auth_entries[i].url, url)) {
            return Failure{"此 HTTPS 地址已有仓库认证；请在上方选择已有条目修改，不能重复添加。"};
        }
    }
    const AuthEntry* selected = selected_form_entry(app);
    const bool same_scope_selected = selected && is_same_scope(selected->url, url);
    // legacy_vault_key is carried over only when both scope and username stay the same; otherwise
    // it is false.
    AuthEntry entry{url, login, same_scope_selected && selected->username == login && selected->legacy_vault_key};
    if (s.selected_entry) {
        if (!selected) return Failure{"当前仓库认证不存在，请重新选择。"};
        if (same_scope_selected) {
            s.editor_auth_entries[*s.selected_entry] = std::move(entry);
            return ok_status();
        }
    }
    // A selected entry whose url changed scope is not replaced: the input becomes a new entry and
    // the old one stays. Example: entry 0 selected and its url moved to another repository appends
    // entry 1 and selects 1.
    s.editor_auth_entries.push_back(std::move(entry));
    s.selected_entry = s.editor_auth_entries.size() - 1;
    return ok_status();
}

// Moves the selection to index when keep is true, or to a blank new entry. A typed token blocks
// any move. Jumping to an entry of the same scope as the url field skips validation, because
// check_auth_form would reject that url as a duplicate scope; any other move first commits the
// current inputs.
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

// Clears the notice, then sets it only when the edited identity has no saved token for the url and
// username in the fields; incomplete fields or an unsaved identity show nothing, and a vault error
// goes to the status line.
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

// Returns the selected entry as the listed identity has it, only when the fields still show it
// unchanged and the listed profile holds the same url and username; unsaved edits give nullopt.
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

// Appends entry only when the form otherwise matches the profile: same identity, no typed token,
// and the profile's other entries equal in count to the shown ones with every shown entry among
// them. The shown list then becomes the profile's order plus entry at the end; otherwise false and
// the form is untouched.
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

void remove_form_auth_entries(App& app, const IdentityProfile& profile, const AuthEntry& entry) {
    App::Settings& s = app.settings;
    if (s.editing_id != profile.id) return;
    // Walks backwards so erasing does not shift indices still to visit; the selection is dropped
    // with its entry or shifted down once for each removal before it.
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

namespace {

// The edited identity as the form was filled from it; the listed copy (or
// only its id and label) for a form filled some other way.
IdentityProfile form_loaded_copy(const App& app) {
    // Requires editing_id; editing_loaded is used only when it belongs to the same id.
    const App::Settings& s = app.settings;
    if (s.editing_loaded && s.editing_loaded->id == s.editing_id) return *s.editing_loaded;
    if (const IdentityProfile* listed = listed_profile(app, *s.editing_id)) return *listed;
    // An identity absent from the list yields a profile with only the id and trimmed label set.
    IdentityProfile unknown;
    unknown.id = *s.editing_id;
    unknown.label = std::string(trim(s.label_input));
    return unknown;
}

// What the writes of a save leave for its report.
struct SaveOutcome {
    // Set when a step stopped the save; report_save shows it and returns false.
    std::optional<std::string> failure;
    bool changed_elsewhere = false;  // another window changed or removed the identity first
    // Extra note from site_token_note, appended to settings_notice by save_identity.
    std::optional<std::string> site_note;
    std::optional<std::pair<std::string, std::string>> written;  // identity id, entry address
};

IdentityFormInputs form_inputs(const App::Settings& s) {
    return IdentityFormInputs{s.editing_id,  s.label_input,         s.name_input,
                              s.email_input, s.editor_auth_entries, s.selected_entry};
}

// Wipes the token a save holds however the save ends.
struct TokenWipe {
    // Holds a reference, so it wipes whatever the optional holds at scope exit; it must not
    // outlive that optional.
    std::optional<std::string>& token;
    ~TokenWipe() {
        if (token) platform::wipe_secret(*token);
    }
};

// The writes of a save, each step stopping it on failure: the form's inputs
// committed, the identity built, its token chosen, the identity file
// written, the token written (or the file change undone), the identity
// activated, the old tokens cleaned up.
SaveOutcome write_identity_form(App& app, bool enable, const IdentityProfile* previous_saved) {
    App::Settings& s = app.settings;
    IdentityStore& store = app.identity.identity_store;
    TokenVault& vault = editor_vault(app);
    SaveOutcome out;

    // check_auth_form runs first because it commits the url and username inputs into
    // editor_auth_entries, which form_inputs then carries into the built identity.
    if (Status checked = check_auth_form(app); !checked) {
        out.failure = checked.error();
        return out;
    }
    Result<IdentityProfile> built =
        identity_from_form(form_inputs(s), previous_saved, std::chrono::system_clock::now());
    if (!built) {
        out.failure = built.error();
        return out;
    }
    const IdentityProfile& profile = *built;
    std::optional<AuthEntry> selected;
    // The selection is read from the built profile, so it is the entry as it will be written; an
    // out-of-range index leaves no selected entry.
    if (s.selected_entry && *s.selected_entry < profile.auth_entries.size()) {
        selected = profile.auth_entries[*s.selected_entry];
    }

    // Taken before token_to_save, so the notice can tell a typed token from one token_to_save
    // reused.
    const bool typed = !s.token_input.empty();
    Result<std::optional<std::string>> chosen =
        token_to_save(store.profiles, vault, profile, previous_saved, selected, s.token_input);
    if (!chosen) {
        out.failure = chosen.error();
        return out;
    }
    std::optional<std::string> token = std::move(*chosen);
    // From here every return wipes the chosen token.
    const TokenWipe wipe{token};

    if (std::optional<StoreError> failed = upsert_identity(store, profile)) {
        out.failure = failed->text();
        // A Changed error makes save_identity reload the form from the file instead of keeping its
        // values.
        out.changed_elsewhere = failed->kind == StoreError::Kind::Changed;
        return out;
    }
    if (token) {
        if (!selected) {
            out.failure = "请先填写仓库认证地址和用户名。";
            return out;
        }
        if (!lists_auth_entry(store, profile.id, *selected)) {
            // A token no file names would stay in the credential store for good.
            out.failure = identity_changed_elsewhere(profile).text();
            out.changed_elsewhere = true;
            return out;
        }
        if (Status written = write_token_or_undo(store, vault, profile, previous_saved, *selected, *token); !written) {
            out.failure = written.error();
            return out;
        }
        // Remembered so forget_checks_of_changed_entries also covers this address when the entry
        // itself is unchanged.
        out.written = std::make_pair(profile.id, selected->url);
        // The form takes the written entries and drops the typed token, so a second save does not
        // write it again.
        s.editor_auth_entries = profile.auth_entries;
        clear_token_input(app);
        s.settings_notice = typed ? std::string(kTokenSavedNotice)
                                  : std::string("已为当前认证沿用系统保存的令牌；请重新验证。更换令牌所属账号时请填写新令牌。");
        out.site_note = site_token_note(profile.auth_entries, selected->url);
    }
    // A new identity gets its id here, so the form now edits the saved profile.
    s.editing_id = profile.id;
    // An activation failure leaves identity and token saved; only the report differs.
    if (enable) {
        if (std::optional<StoreError> failed = set_active_identity(store, profile.id)) {
            out.failure = fmt::format("身份和认证已保存，但未能启用：{}", failed->text());
            return out;
        }
    }
    // Clean-up runs only after both writes succeeded; its notice replaces the token notice.
    if (std::optional<std::string> notice = clean_up_pending_tokens(store, vault, profile)) {
        s.settings_notice = std::move(*notice);
    }
    return out;
}

// The active identity's entries that the save changed (and the one whose
// token it wrote) make the verified repositories they cover stale.
void forget_checks_of_changed_entries(App& app, const std::optional<IdentityProfile>& previous_active,
                                      const SaveOutcome& outcome) {
    const IdentityProfile* active_now = active_profile(app.identity.identity_store);
    // Only when the same identity was active before and after the save; a switch is handled by
    // reload_identities resetting the caches.
    if (!previous_active || !active_now || active_now->id != previous_active->id) return;
    std::vector<std::string> changed =
        changed_entry_addresses(effective_auth_entries(*previous_active), effective_auth_entries(*active_now));
    // Example: a new token for an unchanged entry adds that entry's address, so repositories
    // checked under it are checked again.
    if (outcome.written && outcome.written->first == active_now->id) changed.push_back(outcome.written->second);
    if (!changed.empty()) invalidate_bound_repo_caches(app, changed);
}

// The status line after a save, and what a saved or enabled identity resets;
// false when the save stopped.
bool report_save(App& app, bool enable, SaveOutcome& outcome) {
    if (outcome.failure) {
        set_status(app, std::move(*outcome.failure));
        return false;
    }
    const IdentityProfile* active_now = active_profile(app.identity.identity_store);
    if (enable) {
        // After enabling, the all-repositories list is shown only when an open repository is not
        // bound to the now active identity.
        app.recent.show_all_repositories =
            !app.repo.repo_path.empty() && active_now &&
            !is_bound_to_identity(app.settings.binding_store.bindings, app.repo.repo_path, active_now->id);
        reset_remote_monitor(app.sync.monitor);
        app.status.status_text = "身份已保存并启用；重启后保持启用状态";
    } else {
        // Saving without enabling resets the monitor only when the edited identity is the active
        // one.
        if (active_now && app.settings.editing_id == active_now->id) reset_remote_monitor(app.sync.monitor);
        app.status.status_text = "身份已保存；点击“启用”后用于提交和认证";
    }
    return true;
}

}  // namespace

bool save_identity(App& app, bool enable) {
    App::Settings& s = app.settings;
    // A running check holds the identity's auth entries as they were when it started.
    if (app.identity.identity_check_task) {
        set_status(app, "正在验证远程访问；完成后再保存身份或令牌。");
        return false;
    }
    // Copied before saving so the entries before and after can be compared.
    const std::optional<IdentityProfile> previous_active = active_copy(app);

    SaveOutcome outcome;
    {
        // The whole save (identity file, token, activation, clean-up) holds
        // the file, so another window cannot change the identity in between.
        IdentityStore& store = app.identity.identity_store;
        IdentityResult<IdentityStoreLock> lock = lock_identity_store(store);
        // judged is set only when write_identity_form ran; a failed lock or a form that no longer
        // matches the file leaves editing_loaded as it was.
        bool judged = false;
        if (!lock) {
            outcome.failure = lock.error().text();
        } else if (!s.editing_id) {
            // A new identity has nothing stored to compare with.
            outcome = write_identity_form(app, enable, nullptr);
            judged = true;
        } else {
            // What another window saved since the form was filled would be
            // undone by the form's values: the form must show it first.
            IdentityResult<IdentityProfile> previous_saved = stored_as_loaded(store, form_loaded_copy(app));
            if (previous_saved) {
                outcome = write_identity_form(app, enable, &*previous_saved);
                judged = true;
            } else {
                outcome.changed_elsewhere = previous_saved.error().kind == StoreError::Kind::Changed;
                outcome.failure = previous_saved.error().text();
            }
        }
        if (judged && s.editing_id && !outcome.changed_elsewhere) {
            // The file as this save leaves it is what the form stands on now.
            s.editing_loaded.reset();
            for (const IdentityProfile& stored : store.profiles) {
                if (stored.id == *s.editing_id) s.editing_loaded = stored;
            }
        }
    }
    // Reload runs after the lock is released and also on failure, so the list always follows the
    // file.
    reload_identities(app);
    if (outcome.changed_elsewhere) {
        // The form showed what another window has replaced: it shows the
        // identity as the file has it now, or a new one when it is gone.
        const IdentityProfile* now = s.editing_id ? listed_profile(app, *s.editing_id) : nullptr;
        load_profile_into_form(app, now);
    }
    // The site note is appended after any reload, so it stays on the notice.
    if (outcome.site_note) {
        if (!s.settings_notice.empty()) s.settings_notice += " ";
        s.settings_notice += *outcome.site_note;
    }
    forget_checks_of_changed_entries(app, previous_active, outcome);
    return report_save(app, enable, outcome);
}

// Removes the entry from the form only; the saved identity and its token change on save. The
// selection is dropped with its entry or shifted down when it followed; for example, selected 3
// and removing 1 leaves 2.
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

// Deletes vault tokens only for an entry the saved identity has exactly as shown; unsaved edits
// delete nothing, and the token field is cleared in every case.
void delete_selected_entry_token(App& app) {
    App::Settings& s = app.settings;
    const std::optional<AuthEntry> saved = saved_selected_entry(app);
    if (s.editing_id && saved) {
        if (std::optional<StoreError> failed =
                delete_entry_tokens(app.identity.identity_store.profiles, *s.editing_id, *saved, editor_vault(app))) {
            set_status(app, failed->text());
        } else {
            s.settings_notice = "已删除当前仓库认证的令牌";
            // For the active identity the monitor restarts and repositories under the entry's
            // address are marked for another check.
            if (app.identity.identity_store.active_id == s.editing_id) {
                reset_remote_monitor(app.sync.monitor);
                invalidate_bound_repo_caches(app, {saved->url});
            }
        }
    }
    clear_token_input(app);
}

// With an identity in the form, checking needs it to be the active one; with a new-identity form,
// the open repository must have no binding yet.
bool verify_button_enabled(const App& app) {
    if (app.identity.identity_check_task) return false;
    const std::optional<std::string>& active = app.identity.identity_store.active_id;
    if (app.settings.editing_id) return active && *app.settings.editing_id == *active;
    return !find_binding(app.settings.binding_store.bindings, app.repo.repo_path);
}

// Rereads the remote, saves and enables the form's identity, then starts a remote check only when
// the active identity has an entry matching the remote with a saved token; each missing piece
// stops with a notice.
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
    // When the remote differs from the one the form last read, saving goes ahead only if the url
    // field covers it or, with no token typed, some entry does; otherwise the user reviews the
    // address first.
    if (form_remote_address(app) != remote) {
        s.form_remote = Result<std::string>(remote);
        const bool covered = auth_url_covers_or_false(trim(s.auth_url_input), remote) ||
                             (s.token_input.empty() && best_form_entry(s.editor_auth_entries, remote));
        if (!covered) {
            s.settings_notice = "当前分支的远程地址已变化；请确认下方认证地址后再验证。";
            return;
        }
    }
    // save_identity reports its own failure on the status line.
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

// Points the form at remote: a new entry of the same scope just takes the exact address, an
// existing same-scope entry is selected or updated in place, and otherwise a new blank entry
// starts with remote as url.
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
    const std::optional<size_t> covering = best_form_entry(s.editor_auth_entries, remote);
    std::string login = s.auth_username_input;
    // The login is captured before select_auth_entry clears the inputs, taken from a covering
    // entry when it has one, else from the field.
    if (covering && !s.editor_auth_entries[*covering].username.empty()) login = s.editor_auth_entries[*covering].username;
    select_auth_entry(app, false, 0);
    // A selection or url still set means select_auth_entry refused, so nothing is overwritten; its
    // status explains why.
    if (s.selected_entry || !s.auth_url_input.empty()) return;
    s.auth_url_input = remote;
    s.auth_username_input = std::move(login);
    s.settings_notice = covering ? "已填入当前仓库地址。同一登录名可在保存时沿用已保存的站点令牌；如更换登录名，请填写该账号的新令牌。"
                                 : "已填入当前仓库地址；请确认认证用户名并填写访问令牌后保存。";
}

// Replaces the repository's own Gitee entry by the site-wide scope: the own entry is erased from
// the form, then an existing site entry is selected or the url field is set to the site root for a
// new one.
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
    if (site && !s.token_input.empty()) {
        set_status(app, "已输入新令牌，请先保存或清空，再选择现有的 Gitee 站点认证。");
        return;
    }
    if (own) {
        s.editor_auth_entries.erase(s.editor_auth_entries.begin() + static_cast<std::ptrdiff_t>(*own));
        // Erasing own shifts later indices; for example, own 0 and site 2 make site 1.
        if (site && *site > *own) *site -= 1;
    }
    if (site) {
        s.selected_entry = site;
        load_entry_inputs(app, *site);
        refresh_token_hint(app);
    } else {
        // Username and token fields are kept, so the same login carries over to the site-wide
        // entry.
        s.selected_entry.reset();
        s.auth_url_input = std::string(kGiteeSiteRoot);
    }
    s.settings_notice =
        "已选择 Gitee 站点范围。同一登录名可在保存时沿用当前仓库已保存的令牌；更换登录名需填写新令牌。当前仓库仍需验证。";
}

void delete_identity_profile(App& app, size_t index) {
    if (index >= app.identity.identity_profiles.size()) return;
    // Works on a copy, since reload_identities replaces the list the index points into.
    IdentityProfile profile = app.identity.identity_profiles[index];
    IdentityStore& store = app.identity.identity_store;
    const bool done = [&] {
        // Its tokens go before it leaves the file: only while the file lists
        // it as this window does, and with no other window changing it until
        // it is gone, so no token of another window's entry is lost.
        IdentityResult<IdentityStoreLock> lock = lock_identity_store(store);
        if (!lock) {
            set_status(app, lock.error().text());
            return false;
        }
        if (std::optional<StoreError> changed = refresh_identity_store(store, profile.id)) {
            set_status(app, changed->text());
            return false;
        }
        // The copy is replaced by the stored version after the refresh, so
        // identity_deletion_tokens sees the entries the file now lists.
        for (const IdentityProfile& stored : store.profiles) {
            if (stored.id == profile.id) profile = stored;
        }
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
        // Bindings are removed last; a failure here leaves the identity deleted and is reported.
        if (std::optional<StoreError> failed = unbind_identity(app.settings.binding_store, profile.id)) {
            set_status(app, fmt::format("身份已删除，但清理仓库绑定失败：{}", failed->text()));
            return false;
        }
        return true;
    }();
    if (done) app.status.status_text = "身份、绑定令牌及仓库归属已删除";
    // Reload runs even when deletion stopped, and a form editing this identity is reset to a blank
    // new-identity form.
    reload_identities(app);
    if (app.settings.editing_id == profile.id) load_profile_into_form(app, nullptr);
}

}  // namespace tovik
