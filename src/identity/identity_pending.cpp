// Stand-ins for the identity feature until it is provided. Every call
// refuses with the same text, or gives an empty answer where it has no way
// to refuse, and changes nothing.

#include "identity/native_identity.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/pending.hpp"

namespace tovik {

void activate_identity(App& app, size_t) { set_status(app, std::string(kNotYetProvided)); }
void start_identity_remote_check(App&) {}

Result<std::string> read_https_remote(const std::string&) { return Failure{std::string(kNotYetProvided)}; }

}  // namespace tovik
