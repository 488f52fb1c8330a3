/*
 * Starts credential-helper mode when the second argument matches, and turns the helper's result
 * into exit code 0 or 1.
 */
#include "app/program_mode.hpp"

#include "identity/identity_types.hpp"
#include "app/identity_actions.hpp"

namespace tovik {

bool is_credential_helper_invocation(const std::vector<std::string>& args) {
    return args.size() >= 2 && args[1] == "credential-helper";
}

int run_credential_helper_mode(const std::vector<std::string>& args) {
    return credential_helper_main(args).ok() ? 0 : 1;
}

}  // namespace tovik
