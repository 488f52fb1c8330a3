/*
 * Decides how repositories appear against identities. Folder facts are cached per path and rebuilt
 * at most once a second; together with the bindings they feed the recent list's filter, each
 * entry's label and hover, and the binding panel's lines, and all three also read the remote-check
 * results stored per path. Two actions change state. Binding the open repository as public writes
 * the binding and a Public result directly. Verify-and-bind either starts a remote check, opens
 * the saved-auth editor with a notice, or extends the active identity with an entry reusing the
 * token saved for the only login on the same host that has one.
 */
#include "app/binding_panel.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/identity_actions.hpp"
#include "app/identity_editor_actions.hpp"
#include "git/repo_open.hpp"
#include "identity/remote_read.hpp"
#include "platform/fs.hpp"
#include "platform/vault.hpp"
#include "settings/identity_editor.hpp"
#include "settings/repo_bindings.hpp"

namespace tovik {

// Prefers the cached facts so that panel drawing does not touch the disk for listed or open
// folders; a path outside the cache is read again on every call.
FolderFacts folder_facts_of(const App& app, const std::string& path) {
    if (const auto found = app.recent.folder_facts.find(path); found != app.recent.folder_facts.end())
        return found->second;
    return read_folder_facts(path);
}

// When the folder's facts are cached they are passed to find_binding; otherwise find_binding is
// called with the path alone.
std::optional<size_t> binding_of(const App& app, const std::string& path) {
    const std::vector<Binding>& bindings = app.settings.binding_store.bindings;
    if (const auto found = app.recent.folder_facts.find(path); found != app.recent.folder_facts.end())
        return find_binding(bindings, path, found->second);
    return find_binding(bindings, path);
}

// False when there is no binding, or when the binding is not confirmed_for that identity.
bool bound_to_identity(const App& app, const std::string& path, std::string_view identity_id) {
    const std::optional<size_t> index = binding_of(app, path);
    return index && app.settings.binding_store.bindings[*index].confirmed_for(identity_id);
}

void refresh_folder_facts(App& app, Instant now) {
    constexpr std::chrono::seconds kEvery{1};
    // Throttled to one read per second: with the last read 0.4 s ago nothing happens, and at 1.0 s
    // or later the whole map is rebuilt.
    if (app.recent.folder_facts_read_at && now - *app.recent.folder_facts_read_at < kEvery) return;
    app.recent.folder_facts_read_at = now;
    // The map is built fresh and swapped in, so folders dropped from the recent list leave the
    // cache; try_emplace skips a duplicate path, so the open folder is added only when it is not
    // already listed.
    PathMap<FolderFacts> facts;
    for (const std::string& path : app.recent.recent_repos) facts.try_emplace(path, read_folder_facts(path));
    if (!app.repo.repo_path.empty()) facts.try_emplace(app.repo.repo_path, read_folder_facts(app.repo.repo_path));
    app.recent.folder_facts = std::move(facts);
}

std::vector<std::string> visible_recent_repositories(const App& app) {
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    // With no active identity there is nothing to filter against, so the whole list is returned,
    // missing folders included.
    if (app.recent.show_all_repositories || !active) return app.recent.recent_repos;
    std::vector<std::string> out;
    for (const std::string& path : app.recent.recent_repos) {
        // Entries that are not repositories on disk, or that Git reported as holding no
        // repository, are hidden.
        if (!folder_facts_of(app, path).repository || app.sync.repo_without_repository.contains(path)) continue;
        const std::optional<size_t> index = binding_of(app, path);
        const Binding* binding = index ? &app.settings.binding_store.bindings[*index] : nullptr;
        if (!binding || !binding->confirmed_for(active->id)) continue;
        // A binding marked public is shown even before any remote check has finished; otherwise
        // only a Verified or Public check result admits the entry, so a Pending, Failed or absent
        // result hides it.
        const bool bound_public = binding->is_public;
        const auto outcome = app.identity.remote_check_results.find(path);
        const bool verified = outcome != app.identity.remote_check_results.end() &&
                              (std::holds_alternative<remote_outcome::Verified>(outcome->second) ||
                               std::holds_alternative<remote_outcome::Public>(outcome->second));
        if (verified || bound_public) out.push_back(path);
    }
    return out;
}

// Checks run in a fixed order and the first one that applies decides the text: missing folder,
// missing .git, Git finding no repository, no active identity, no binding, a binding to another
// identity, an unconfirmed binding, then the remote check result.
std::pair<std::string, std::string> recent_item_binding_texts(const App& app, std::string_view path_text) {
    const std::string path(path_text);
    constexpr std::string_view kPublicLabel = "公开仓库可匿名读取";
    constexpr std::string_view kPublicHover =
        "远程允许匿名读取，无需当前身份令牌；可直接拉取。推送仍需选择有写入权限的账号。";
    const FolderFacts facts = folder_facts_of(app, path);
    if (!facts.directory) {
        return {"本地目录不存在", "最近仓库记录指向的文件夹已不存在。右击该记录可从最近仓库移除。"};
    }
    if (!facts.repository) {
        return {"缺少 .git",
                "文件夹存在，但没有 Git 元数据。请检查是否选错目录；右击可从最近仓库移除，磁盘文件会保留。"};
    }
    if (app.sync.repo_without_repository.contains(path)) {
        return {"不是 Git 仓库",
                "文件夹中的 .git 不含可用的 Git 元数据，Git 在此找不到仓库，不会获取或统计此记录。请检查原仓库元数据；"
                "右击可从最近仓库移除，磁盘文件会保留。"};
    }
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    if (!active) return {"未启用身份", "请先选择身份，随后验证远程访问。"};
    const std::optional<size_t> index = binding_of(app, path);
    if (!index) {
        return {"未关联身份",
                "此仓库尚未关联身份。打开后点击“验证并关联当前身份”即可直接验证；同一登录名在本站点已有令牌时会自动沿用，"
                "缺少可用认证时才进入配置。"};
    }
    const Binding& binding = app.settings.binding_store.bindings[*index];
    if (binding.identity_id != active->id) {
        // Falls back to a generic name when the bound identity is no longer in the store; if
        // several profiles share the id, the last one wins.
        std::string name = "其他身份";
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
    // A Pending result is treated like no result and falls through to the public binding or the
    // verifying label.
    const auto outcome = app.identity.remote_check_results.find(std::string(path));
    if (outcome != app.identity.remote_check_results.end() &&
        !std::holds_alternative<remote_outcome::Pending>(outcome->second)) {
        if (std::holds_alternative<remote_outcome::Verified>(outcome->second)) {
            return {"当前身份令牌可访问",
                    "已用当前身份保存的 HTTPS 令牌成功读取远程。公开仓库也可能允许匿名读取；关联由你明确确认。"};
        }
        if (std::holds_alternative<remote_outcome::Public>(outcome->second)) {
            return {std::string(kPublicLabel), std::string(kPublicHover)};
        }
        // The remaining case is read as Failed; its text becomes the hover, and the short label is
        // derived from it.
        const std::string& text = std::get<remote_outcome::Failed>(outcome->second).text;
        return {std::string(binding_status_label(text)), text};
    }
    if (binding.is_public) return {std::string(kPublicLabel), std::string(kPublicHover)};
    return {"正在验证远程", "验证完成前，此仓库只显示在“全部仓库”。"};
}

void bind_open_repository_as_public(App& app, std::chrono::steady_clock::time_point now) {
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    // Does nothing without an active identity or an open repository; on a store error only the
    // status reports it, and no check result is written.
    if (!active || app.repo.repo_path.empty()) return;
    if (std::optional<StoreError> e =
            bind_repository(app.settings.binding_store, app.repo.repo_path, active->id, true)) {
        set_status(app, e->text());
        return;
    }
    // Records a Public result and its time as if a check had run, and marks the repository as
    // user-checked, so the list and panel treat it as available at once.
    app.identity.remote_check_results[app.repo.repo_path] = remote_outcome::Public{};
    app.identity.remote_check_times[app.repo.repo_path] = now;
    app.identity.user_checked_repos.insert(app.repo.repo_path);
    app.status.status_text = "已关联为公开仓库（未验证远程）；公开项目可直接使用，推送仍需有写入权限的账号。";
}

BindingPanelModel binding_panel_model(const App& app) {
    // Lines are added top down, and the function returns at the first state that decides the
    // panel, so later lines appear only for a confirmed binding to the active identity.
    BindingPanelModel model;
    model.lines.push_back({"当前仓库关联状态", PanelTone::Strong});
    // With no remote read yet, only the heading is shown; a read that failed shows its error
    // instead of the address.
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
    // The edit button is offered unless the active identity is already the one being edited.
    model.edit_button = !app.settings.editing_id || *app.settings.editing_id != active->id;

    const std::optional<IdentityCheckTask>& task = app.identity.identity_check_task;
    // A check running for this repository and identity replaces all status lines with the spinner
    // row.
    if (task && task->repo_path == app.repo.repo_path && task->identity_id == active->id) {
        model.checking = true;
        return model;
    }
    const std::vector<Binding>& bindings = app.settings.binding_store.bindings;
    const std::optional<size_t> index = binding_of(app, app.repo.repo_path);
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
    // A cached Public or Failed result takes precedence over the binding's public flag, so a
    // Failed result shows the failure row even for a public binding; only when neither is cached
    // is auth coverage consulted.
    if (outcome && std::holds_alternative<remote_outcome::Public>(*outcome)) {
        model.lines.push_back({std::string(kPublicLine), PanelTone::Success});
    } else if (outcome && std::holds_alternative<remote_outcome::Failed>(*outcome)) {
        model.failure = std::get<remote_outcome::Failed>(*outcome).text;
    } else if (binding.is_public) {
        model.lines.push_back({std::string(kPublicLine), PanelTone::Success});
    } else {
        // An error from best_auth_entry counts the same as no matching entry, and the panel asks
        // for the identity to be edited.
        IdentityResult<std::optional<AuthEntry>> best = best_auth_entry(*active, remote);
        const bool covered = best.ok() && best->has_value();
        if (!covered) {
            model.lines.push_back({"当前启用身份缺少此远程地址的认证，请编辑当前身份补充配置。", PanelTone::Error});
        } else if (outcome && std::holds_alternative<remote_outcome::Verified>(*outcome)) {
            model.lines.push_back({"上次远程验证通过，可继续使用已保存的认证。", PanelTone::Success});
        } else {
            // Covered, but with no Verified result (none cached, or Pending), reads as a check in
            // progress.
            model.lines.push_back({"正在检查远程访问，已有身份关联已保留。", PanelTone::Weak});
        }
    }
    return model;
}

void verify_and_bind_current_repository(App& app) {
    // Every exit that cannot finish opens the repository's saved-auth editor, optionally with a
    // notice. The fast path starts a remote check when the active identity has a matching entry
    // with a saved token; the slow path tries to reuse a token from another login on the same
    // host.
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
    // A failed read of the remote ends here, with its error shown as the editor notice.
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
        // An entry matching the remote but without a saved token falls through to the reuse path
        // below, as does having no active identity.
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
    // Without a readable remote or a copy of the active identity, the editor opens with no notice.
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
    // An entry that already matches the remote here has no saved token, which only the editor can
    // supply.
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
    std::vector<std::string> logins;
    // Collects distinct usernames whose entries share the remote's host and have a saved token.
    // For example, tokens for alice on two paths plus bob on the same host give two logins, so no
    // reuse happens.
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
    // Zero or several candidate logins leave the choice to the user in the editor.
    if (logins.size() != 1) {
        open_editor(std::nullopt);
        return;
    }
    // The new entry uses the repository's exact address with that single login.
    const AuthEntry added{url, logins.front(), false};
    // Yields the token to copy, or none when no single token can be chosen, in which case the
    // editor opens with no notice.
    Result<std::optional<std::string>> token = check_token_ambiguity(store.profiles, *profile, added, vault);
    if (!token) {
        open_editor(token.error());
        return;
    }
    if (!*token) {
        open_editor(std::nullopt);
        return;
    }
    // The entry and its token are written under the file's lock, so the
    // undo below cannot take back another window's change.
    IdentityResult<IdentityStoreLock> lock = lock_identity_store(store);
    if (!lock) {
        // Every exit after the token has been obtained wipes it first.
        platform::wipe_secret(**token);
        open_editor(lock.error().text());
        return;
    }
    // Works on a copy so that the unextended profile stays available to restore if writing the
    // token fails.
    IdentityProfile extended = *profile;
    extended.auth_entries.push_back(added);
    if (std::optional<StoreError> failed = upsert_identity(store, extended)) {
        platform::wipe_secret(**token);
        follow_stored_identities(app);
        open_editor(failed->text());
        return;
    }
    // The token is written under the extended identity's id for the repository's address; the copy
    // is wiped whether or not the write succeeded.
    std::optional<StoreError> write_failed =
        write_token(vault, store.profiles, extended.id, url, added.username, **token);
    platform::wipe_secret(**token);
    if (write_failed) {
        // On a failed write the identity is put back in its unextended form, so no entry is left
        // without its token; both errors are reported when that undo also fails.
        if (std::optional<StoreError> restore_failed = upsert_identity(store, *profile)) {
            open_editor(fmt::format("未能为当前仓库沿用已保存的令牌：{}；身份配置也无法还原：{}", write_failed->text(),
                                    restore_failed->text()));
        } else {
            open_editor(fmt::format("未能为当前仓库沿用已保存的令牌：{}", write_failed->text()));
        }
        return;
    }
    // On success the added entry is removed from the editor form and identities are reloaded
    // before the remote check verifies the reused token.
    remove_form_auth_entries(app, extended, added);
    reload_identities(app);
    app.settings.settings_notice =
        fmt::format("已为当前仓库沿用登录名 {} 在 {} 保存的令牌，正在验证远程访问。", added.username, host);
    start_identity_remote_check(app);
}

}  // namespace tovik
