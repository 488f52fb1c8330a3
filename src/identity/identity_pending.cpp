// Stand-ins for the identity feature until it is provided. Every call
// refuses with the same text, or gives an empty answer where it has no way
// to refuse, and changes nothing.

#include "identity/native_identity.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/pending.hpp"

namespace tovik {

namespace {
IdentityStoreError not_provided() { return IdentityStoreError::unsupported(std::string(kNotYetProvided)); }
}  // namespace

Status answer_credential_request(const std::string&) { return Failure{std::string(kNotYetProvided)}; }

void activate_identity(App& app, size_t) { set_status(app, std::string(kNotYetProvided)); }
void start_identity_remote_check(App&) {}

Result<std::string> read_https_remote(const std::string&) { return Failure{std::string(kNotYetProvided)}; }
IdentityResult<bool> has_saved_token(const std::vector<IdentityProfile>&, std::string_view, std::string_view,
                                     std::string_view) {
    return not_provided();
}
std::optional<IdentityStoreError> write_token(const std::vector<IdentityProfile>&, std::string_view, std::string_view,
                                              std::string_view, std::string_view) {
    return not_provided();
}

}  // namespace tovik
