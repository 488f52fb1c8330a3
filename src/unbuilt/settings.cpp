// Stand-ins for the configuration tab and the re-verification of bindings
// until that feature is provided. Every call refuses with the same text, or
// answers nothing where it has no way to refuse, and changes nothing.

#include "settings/repo_bindings.hpp"
#include "settings/settings.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "util/not_provided.hpp"
#include "app/settings_actions.hpp"

namespace tovik {

void reverify_bound_repositories(App&) {}
void invalidate_bound_repo_caches(App&) {}

Result<TokenReuse> check_token_ambiguity(const std::vector<IdentityProfile>&, const IdentityProfile&,
                                         const AuthEntry&) {
    return Failure{std::string(kNotYetProvided)};
}
void load_profile_into_form(App&, const IdentityProfile*) {}
void remove_form_auth_entries(App&, const IdentityProfile&, const AuthEntry&) {}
void open_repo_saved_auth(App& app) { set_status(app, std::string(kNotYetProvided)); }
void reload_identities(App&) {}

}  // namespace tovik
