#pragma once

#include "app/app.hpp"
#include "settings/repo_bindings.hpp"
#include "settings/settings.hpp"
#include "identity/token_vault.hpp"
#include "util/channel.hpp"

namespace tovik {

// The recent list as the side panel shows it: every entry when all
// repositories are shown or no identity is active; otherwise the entries
// that are repositories, bound and confirmed for the active identity, and
// verified (or bound as public).
std::vector<std::string> visible_recent_repositories(const App& app);

// A short status label of the entry for the active identity and its hover text.
std::pair<std::string, std::string> recent_item_binding_texts(const App& app, std::string_view path);

// Binds the open repository to the active identity as a public repository,
// without a remote check.
void bind_open_repository_as_public(App& app, std::chrono::steady_clock::time_point now);

// ---- Background re-verification of bound repositories ----

// One batch of the re-verification, ready to start: the workers' paths and
// what every worker gets a copy of. The batch's receiver is already in App.
struct ReverifyBatch {
    std::vector<std::vector<std::string>> groups;
    IdentityProfile profile;
    IdentityStore store;
    Sender<RecheckResult> sender;
};

// Follows changes of the active identity, its entries and the recent
// repositories' bindings, and picks the repositories to verify now: new or
// pending ones at once, else one stale for 300 s every 30 s. Returns the
// batch to start, if any.
std::optional<ReverifyBatch> plan_reverify(App& app, Instant now);

// plan_reverify, then one worker per group.
void reverify_bound_repositories(App& app, Instant now);

// Forgets the results of the bound recent repositories whose remote one of
// the addresses covers (or whose remote cannot be read), so they are
// verified again.
void invalidate_bound_repo_caches(App& app, const std::vector<std::string>& addresses);

// ---- The identity editor ----

// Where the editor's token reads and writes go.
TokenVault& editor_vault(App& app);

// The open repository's HTTPS remote for the form: Err("请先打开本地仓库。")
// without an open repository and snapshot.
Result<std::string> read_form_remote(App& app);

void load_profile_into_form(App& app, const IdentityProfile* profile);
void reload_identities(App& app);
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

// ---- The binding panel and the side panel's repository box ----

enum class PanelTone : uint8_t { Normal, Strong, Weak, Error, Success };

struct PanelLine {
    std::string text;
    PanelTone tone = PanelTone::Normal;
    bool operator==(const PanelLine&) const = default;
};

// What the binding panel shows, top to bottom.
struct BindingPanelModel {
    std::vector<PanelLine> lines;
    bool checking = false;                 // the spinner row replaces the status
    std::optional<std::string> failure;    // the failure row with its "查看原因"
    bool edit_button = false;              // "编辑当前身份"
};
BindingPanelModel binding_panel_model(const App& app);

// "验证并关联当前身份" of the side panel's repository box.
void verify_and_bind_current_repository(App& app);


}  // namespace tovik
