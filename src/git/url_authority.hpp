#pragma once
// The authority of a "scheme://" address as git's HTTP transport reads it.
// git hands an address with "://" to curl as it stands, and curl skips one to
// three slashes after the scheme's colon: "https:///alice:token@host/r" reaches
// "host" as "alice" with "token", and git keeps the address, token and all, in
// the clone's configuration and reflogs. Readers that follow the browsers'
// rules take a backslash there for a slash as well (to them
// "http://\/alice:token@host/r" is alice's token for "host"), so the authority
// starts after every slash and backslash that follows "://" and runs up to
// the next "/", "?" or "#": what is refused or hidden is never less. A
// backslash further on is part of it, as it is for curl. Every check for user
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

// In a text that may go on past the address (a message, a line typed by
// hand), the offset just after the "@" that ends the user information of the
// authority starting at `authority_begin`: the last "@" before the first "/",
// "?", "#", quote or control character other than a tab. Blanks and tabs
// count as part of the user information, so a token typed with a blank
// before its "@" is still one. None when no "@" comes first.
std::optional<size_t> user_information_end(std::string_view text, size_t authority_begin);

}  // namespace tovik
