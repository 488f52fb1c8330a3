#pragma once
// The authority of a "scheme://" address as git's HTTP transport reads it.
// git hands an address with "://" to curl as it stands, and curl skips one to
// three slashes after the scheme's colon: "https:///alice:token@host/r" reaches
// "host" as "alice" with "token", and git keeps the address, token and all, in
// the clone's configuration and reflogs. So the authority starts after every
// slash that follows "://" and runs up to the next "/", "?" or "#"; a
// backslash is part of it, as it is for curl. Every check for user
// information in an address, and the redaction of git's texts, read it here.
// (ssh addresses are read by git itself, which takes no slash as skipped:
// "ssh:///host/r" asks ssh for the empty host.)

#include <optional>
#include <string_view>

namespace tovik {

struct UrlAuthority {
    size_t begin = 0;            // offset of the authority in the address
    std::string_view text;       // user information included; may be empty
    bool extra_slashes = false;  // more than the two slashes of "://" came before it

    // Everything before the last "@"; none without one.
    std::optional<std::string_view> user_information() const;
    // Everything after the last "@" (the whole authority without one).
    std::string_view host_and_port() const;
};

// The authority of the address after its first "://"; none without one.
std::optional<UrlAuthority> url_authority(std::string_view address);

// True when the authority of a "://" address holds an "@": a user, perhaps
// with a password or token, that git would send and keep.
bool has_user_information(std::string_view address);

}  // namespace tovik
