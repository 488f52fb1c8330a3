#pragma once
// The configuration tab's identity editor on App: the form's inputs and its
// list of authentication entries, saving (and enabling) an identity with its
// token, and deleting one with its tokens and bindings.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "identity/identity_types.hpp"
#include "identity/token_vault.hpp"
#include "util/result.hpp"

namespace tovik {

inline constexpr std::string_view kOpenRepositoryFirst = "请先打开本地仓库。";

// The identity of the listed ones with `id`, if any.
const IdentityProfile* listed_profile(const App& app, std::string_view id);

// A copy of the active identity, if any.
std::optional<IdentityProfile> active_copy(const App& app);

// Where the editor's token reads and writes go.
TokenVault& editor_vault(App& app);

// The open repository's HTTPS remote for the form: Err("请先打开本地仓库。")
// without an open repository and snapshot.
Result<std::string> read_form_remote(App& app);

void load_profile_into_form(App& app, const IdentityProfile* profile);
void reload_identities(App& app);
// reload_identities when an edit took in what another window saved, so the
// lists show the file's identities.
void follow_stored_identities(App& app);
void open_repo_saved_auth(App& app);
// Validates the address and login inputs and commits them into the list.
Status check_auth_form(App& app);
void select_auth_entry(App& app, bool keep, size_t index);
void refresh_token_hint(App& app);
std::optional<AuthEntry> saved_selected_entry(const App& app);
bool sync_form_with_added_entry(App& app, const IdentityProfile& profile, const AuthEntry& entry);
// Drops the form's entries that are the same entry as `entry`, when the form
// shows `profile`.
void remove_form_auth_entries(App& app, const IdentityProfile& profile, const AuthEntry& entry);

// Saves the form (and with `enable` makes it the active identity); true when
// nothing had to be reported.
bool save_identity(App& app, bool enable);

// The form's table actions.
void remove_form_entry(App& app, size_t index);
// "删除当前认证令牌".
void delete_selected_entry_token(App& app);
// "保存并验证关联当前仓库".
void save_and_verify_current_repository(App& app);
bool verify_button_enabled(const App& app);

// The scope editor's two buttons, for the remote address `remote`.
void use_current_repository_address(App& app, const std::string& remote);
void use_gitee_site_scope(App& app, const std::string& remote);

// Deletes the identity at `index` of the identity list with its tokens and
// bindings.
void delete_identity_profile(App& app, size_t index);

}  // namespace tovik
