// Stand-ins for the configuration tab and the bindings until that feature is
// provided. The bindings load empty and writable; every other call refuses
// with the same text, or answers nothing where it has no way to refuse, and
// changes nothing.

#include "config/native_repo_bindings.hpp"
#include "config/native_settings.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/pending.hpp"

namespace tovik {

namespace {
BindingStoreError not_provided() { return BindingStoreError::unsupported(std::string(kNotYetProvided)); }
}  // namespace

BindingStoreLoad load_binding_store() {
    BindingStoreLoad load;
    load.store.path = bindings_file_path().value_or(std::string());
    load.store.writable = true;
    return load;
}

std::optional<size_t> find_binding(const std::vector<Binding>&, std::string_view) { return std::nullopt; }
bool is_bound_to_identity(const std::vector<Binding>&, std::string_view, std::string_view) { return false; }
std::optional<BindingStoreError> bind_repository(BindingStore&, std::string_view, std::string_view, bool) {
    return not_provided();
}
std::optional<BindingStoreError> unbind_repositories(BindingStore&, std::string_view,
                                                     const std::vector<std::string>&) {
    return not_provided();
}
// A label under every row would only repeat the refusal; no binding texts yet.
std::pair<std::string, std::string> recent_item_binding_texts(const App&, std::string_view) { return {}; }
void reverify_bound_repositories(App&) {}
std::optional<std::string> reverify_lost_remote_message(std::string_view, std::string_view,
                                                        const std::vector<AuthEntry>&, const IdentityProfile&) {
    return std::string(kNotYetProvided);
}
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
