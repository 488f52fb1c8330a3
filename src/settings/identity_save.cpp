/*
 * Builds and stores an identity from the settings form in separate steps that touch only the
 * identity store and the token vault. stored_as_loaded rereads the file and confirms the edited
 * identity is unchanged. identity_from_form builds the profile. token_to_save picks the token, and
 * write_token_or_undo writes it or rolls the file back. clean_up_pending_tokens then deletes old
 * tokens and clears the pending list. Every failure returns user-facing text rather than an error
 * code.
 */
#include "settings/identity_save.hpp"

#include <utility>

#include <fmt/format.h>

#include "git/commit_identity.hpp"
#include "identity/auth_env.hpp"
#include "identity/identity_checks.hpp"
#include "settings/identity_editor.hpp"
#include "util/text.hpp"

namespace tovik {

bool shows_same_identity(const IdentityProfile& a, const IdentityProfile& b) {
    // Entries are compared through effective_auth_entries, so two copies count as the same when
    // their effective entries match, whatever their raw lists hold.
    return a.label == b.label && a.name == b.name && a.email == b.email &&
           effective_auth_entries(a) == effective_auth_entries(b);
}

IdentityResult<IdentityProfile> stored_as_loaded(IdentityStore& store, const IdentityProfile& loaded) {
    if (std::optional<StoreError> failed = reread_identity_store(store)) return std::move(*failed);
    for (const IdentityProfile& stored : store.profiles) {
        if (stored.id != loaded.id) continue;
        // Only the first stored copy with this id decides: a copy that shows anything different
        // ends the search and the identity is reported as changed elsewhere.
        if (!shows_same_identity(stored, loaded)) break;
        return stored;
    }
    return identity_changed_elsewhere(loaded);
}

bool lists_auth_entry(const IdentityStore& store, std::string_view id, const AuthEntry& entry) {
    for (const IdentityProfile& stored : store.profiles) {
        if (stored.id != id) continue;
        for (const AuthEntry& listed : effective_auth_entries(stored)) {
            // Only the address and login name must match; a match under any stored profile with
            // this id counts.
            if (listed.url == entry.url && listed.username == entry.username) return true;
        }
    }
    return false;
}

Result<IdentityProfile> identity_from_form(const IdentityFormInputs& form, const IdentityProfile* previous,
                                           std::chrono::system_clock::time_point now) {
    IdentityProfile profile;
    // A fresh id is made even when editing; it is replaced by editing_id only after both checks
    // pass.
    profile.id = new_identity_id(now);
    profile.label = std::string(trim(form.label));
    profile.name = std::string(trim(form.name));
    profile.email = std::string(trim(form.email));
    if (std::optional<StoreError> invalid = validate_identity_profile(profile)) return Failure{invalid->text()};
    // Saved, such a name or e-mail would only be refused at the commit.
    if (std::optional<std::string> refused = ident_recording_refusal(profile.name, profile.email)) {
        return Failure{std::move(*refused)};
    }
    if (form.editing_id) profile.id = *form.editing_id;
    profile.auth_entries = form.entries;
    // With no previous identity, as for a new one, nothing is queued for deletion.
    if (previous) profile.pending_token_deletes = pending_token_deletes(*previous, profile.auth_entries);
    return profile;
}

Result<std::optional<std::string>> token_to_save(const std::vector<IdentityProfile>& profiles, TokenVault& vault,
                                                 const IdentityProfile& profile, const IdentityProfile* previous,
                                                 const std::optional<AuthEntry>& selected, const std::string& typed) {
    // A typed token wins even when no entry is selected.
    if (!typed.empty()) return std::optional<std::string>(typed);
    if (!selected) return std::optional<std::string>();
    std::optional<std::string> token;
    bool search = true;
    const std::optional<AuthEntry> same = previous ? find_same_scope_entry(selected->url, *previous) : std::nullopt;
    // Same scope and login as before: if the vault already holds a token for the previous
    // identity, nothing is written (token stays none); otherwise the ambiguity search runs.
    if (same && same->username == selected->username) {
        IdentityResult<bool> saved = has_saved_token(vault, profiles, previous->id, same->url, same->username);
        if (!saved) return Failure{saved.error().text()};
        search = !*saved;
    } else if (same && previous->name == profile.name && previous->email == profile.email) {
        search = false;
        IdentityResult<std::optional<ResolvedCredential>> resolved =
            resolve_remote_auth(profiles, *previous, same->url, vault);
        if (!resolved) return Failure{resolved.error().text()};
        if (auto& credential = *resolved) token = std::move(credential->token);
    }
    if (search) {
        Result<std::optional<std::string>> reusable = check_token_ambiguity(profiles, profile, *selected, vault);
        if (!reusable) return reusable.take_failure();
        token = std::move(*reusable);
    }
    return token;
}

Status write_token_or_undo(IdentityStore& store, TokenVault& vault, const IdentityProfile& profile,
                           const IdentityProfile* previous, const AuthEntry& entry, const std::string& token) {
    std::optional<StoreError> write_failed =
        write_token(vault, store.profiles, profile.id, entry.url, entry.username, token);
    if (!write_failed) return ok_status();
    std::optional<StoreError> undo_failed;
    // A new identity is undone by deleting it; an edited one by writing the previous copy back
    // over it.
    if (!previous) {
        IdentityResult<IdentityProfile> removed = delete_identity(store, profile.id);
        if (!removed) undo_failed = removed.take_error();
    } else {
        undo_failed = upsert_identity(store, *previous);
    }
    return Failure{
        undo_failed ? fmt::format("令牌未保存，身份变更也无法撤销：{}；{}", write_failed->text(), undo_failed->text())
                    : fmt::format("令牌未保存，身份变更已撤销：{}", write_failed->text())};
}

std::optional<std::string> site_token_note(const std::vector<AuthEntry>& entries, std::string_view url) {
    if (!is_site_scope_url(url)) return std::nullopt;
    const size_t below = count_matching_auth_entries(entries, url);
    // A repository address, or a site with no single-repository entries under it, needs no note.
    if (below == 0) return std::nullopt;
    return fmt::format("另有 {} 条单仓库认证优先，不随站点令牌更新；请逐条更新或移除以使用站点认证。", below);
}

std::optional<std::string> clean_up_pending_tokens(IdentityStore& store, TokenVault& vault,
                                                   const IdentityProfile& profile) {
    if (profile.pending_token_deletes.empty()) return std::nullopt;
    for (const AuthEntry& old : profile.pending_token_deletes) {
        // Stops at the first failing delete. The pending list stays in the file, so a later save
        // retries every entry, including those already deleted.
        if (std::optional<StoreError> failed = delete_entry_tokens(store.profiles, profile.id, old, vault)) {
            return fmt::format("身份变更已保存，但旧认证令牌尚未全部清理；再次保存身份可重试：{}", failed->text());
        }
    }
    // Only the list is cleared, and only after every delete succeeded, so the file never forgets a
    // token still in the vault.
    IdentityProfile cleaned = profile;
    cleaned.pending_token_deletes.clear();
    if (std::optional<StoreError> failed = upsert_identity(store, cleaned)) {
        return fmt::format("旧认证令牌已删除，但待清理记录尚未更新；再次保存身份可重试：{}", failed->text());
    }
    return std::string("身份变更已保存，旧认证令牌已删除。");
}

}  // namespace tovik
