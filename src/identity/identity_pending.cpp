// Stand-ins for the identity feature until it is provided. The store loads
// empty and writable; every other call refuses with the same text, or gives
// an empty answer where it has no way to refuse, and changes nothing.

#include "identity/native_identity.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/pending.hpp"

namespace tovik {

namespace {
IdentityStoreError not_provided() { return IdentityStoreError::unsupported(std::string(kNotYetProvided)); }
}  // namespace

Status answer_credential_request(const std::string&) { return Failure{std::string(kNotYetProvided)}; }

IdentityResult<IdentityStore> load_identity_store() {
    IdentityStore store;
    Result<std::string> path = identity_store_path();
    if (path) store.path = *path;
    store.writable = true;
    return store;
}

void activate_identity(App& app, size_t) { set_status(app, std::string(kNotYetProvided)); }
void start_identity_remote_check(App&) {}

std::vector<AuthEntry> effective_auth_entries(const IdentityProfile&) { return {}; }
IdentityResult<std::optional<AuthEntry>> best_auth_entry(const IdentityProfile&, std::string_view) {
    return not_provided();
}
IdentityResult<std::string> https_authority(std::string_view) { return not_provided(); }
Result<std::string> read_https_remote(const std::string&) { return Failure{std::string(kNotYetProvided)}; }
IdentityResult<bool> has_saved_token(const std::vector<IdentityProfile>&, std::string_view, std::string_view,
                                     std::string_view) {
    return not_provided();
}
std::optional<IdentityStoreError> write_token(const std::vector<IdentityProfile>&, std::string_view, std::string_view,
                                              std::string_view, std::string_view) {
    return not_provided();
}
std::optional<IdentityStoreError> upsert_identity(IdentityStore&, IdentityProfile) { return not_provided(); }

}  // namespace tovik
