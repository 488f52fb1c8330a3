#pragma once

#include "app/app.hpp"
#include "settings/repo_bindings.hpp"
#include "settings/settings.hpp"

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

void reverify_bound_repositories(App& app);
void invalidate_bound_repo_caches(App& app);


void load_profile_into_form(App& app, const IdentityProfile* profile);
void remove_form_auth_entries(App& app, const IdentityProfile& profile, const AuthEntry& entry);
void open_repo_saved_auth(App& app);
void reload_identities(App& app);


}  // namespace tovik
