#pragma once
// Text taken from git can hold credentials: addresses with a user and token,
// query parameters carrying tokens, trace lines with authorization headers.
// Everything shown to the user passes sanitize_git_text first.

#include <string>
#include <string_view>

namespace tovik {

inline constexpr std::string_view kParamsHiddenMarker = "[参数已隐藏]";
inline constexpr std::string_view kCredentialHiddenMarker = "[凭据已隐藏]";

// Removes user information from every "://" address (up to the last "@" of
// its authority, read as git's transport reads it, blanks included: see
// url_authority.hpp),
// replaces its query and fragment by "[参数已隐藏]", then cuts
// each line after its first credential marker. Lines are joined with "\n"
// and the result has no final line break.
std::string sanitize_git_text(std::string_view text);

// Cuts one line after its first credential marker (any ASCII case) and
// appends "[凭据已隐藏]"; a line without a marker is unchanged.
std::string redact_secret_lines(std::string_view line);

// Replaces every non-overlapping copy of `secret` by "[凭据已隐藏]".
std::string redact_known_secret(std::string_view text, std::string_view secret);

// The address rule alone: an address with "://" loses the user information
// of its authority and hides its parameters. Used where one address (not a
// message) is shown.
std::string sanitize_url(std::string_view address);

}  // namespace tovik
