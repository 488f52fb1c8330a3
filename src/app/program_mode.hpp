#pragma once
// The process is either the window or, when git starts it as a credential
// helper, a windowless answer to git's request. Decided once from the
// command line.

#include <string>
#include <vector>

namespace tovik {

// True when the second argument is exactly "credential-helper" (byte for
// byte); any other argument list starts the window.
bool is_credential_helper_invocation(const std::vector<std::string>& args);

// Runs the credential helper with the whole list: exit code 0 on success,
// 1 on failure. Nothing is printed here and no window is opened.
int run_credential_helper_mode(const std::vector<std::string>& args);

}  // namespace tovik
