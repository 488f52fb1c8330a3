/*
 * Drops the user information of each "://" address in a text and hides its query and fragment,
 * then cuts each line after a credential marker. rewrite_addresses walks from one "://" to the
 * next, uses ends_address to find where each address stops and hands it to append_address_rest;
 * sanitize_git_text runs that walk before the line cut, sanitize_url runs it alone.
 */
#include "git/redaction.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "git/url_authority.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// Whether the code point at pos ends an address: a quote, angle bracket or backtick (width 1), or
// any Unicode blank; width gets the code point's byte length so the caller can step over one that
// does not end it.
bool ends_address(std::string_view text, size_t pos, size_t& width) {
    const char c = text[pos];
    if (c == '"' || c == '\'' || c == '<' || c == '>' || c == '`') {
        width = 1;
        return true;
    }
    size_t next = pos;
    const char32_t cp = next_code_point(text, next);
    width = next - pos;
    return is_unicode_whitespace(cp);
}

// Rewrites one address from its "://" on.
void append_address_rest(std::string& out, std::string_view address) {
    const UrlAuthority authority = url_authority(address).value_or(UrlAuthority{});
    // The separator and any further slashes stay as they were.
    out.append(address.substr(0, authority.begin));
    out.append(authority.host_and_port());
    const std::string_view rest = address.substr(authority.begin + authority.text.size());
    // Everything from the first "?" or "#" is dropped for the marker, so "/p?x=1#top" becomes "/p"
    // followed by the marker.
    const size_t params = rest.find_first_of("?#");
    if (params == std::string_view::npos) {
        out.append(rest);
    } else {
        out.append(rest.substr(0, params));
        out.append(kParamsHiddenMarker);
    }
}

std::string rewrite_addresses(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t sep = text.find("://", pos);
        if (sep == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        // The text before the address and its scheme are kept as they are.
        out.append(text.substr(pos, sep - pos));
        // A user part with a blank in it still ends at its "@", which the
        // address then runs past.
        size_t end = sep + 3;
        const size_t authority = sep + url_authority(text.substr(sep)).value_or(UrlAuthority{}).begin;
        if (const std::optional<size_t> user_end = user_information_end(text, authority)) end = *user_end;
        size_t width = 0;
        while (end < text.size() && !ends_address(text, end, width)) end += width;
        append_address_rest(out, text.substr(sep, end - sep));
        pos = end;
    }
    return out;
}

}  // namespace

std::string redact_secret_lines(std::string_view line) {
    static constexpr std::array<std::string_view, 5> markers = {"authorization:", "password=", "password:", "token=",
                                                                "token:"};
    const std::string lower = ascii_lower(line);
    // The cut is the smallest marker end over all markers, and the marker itself is kept:
    // "Authorization: Bearer x" becomes "Authorization:" followed by the marker.
    size_t cut = std::string_view::npos;
    for (std::string_view marker : markers) {
        const size_t at = lower.find(marker);
        if (at != std::string::npos) cut = std::min(cut, at + marker.size());
    }
    if (cut == std::string_view::npos) return std::string(line);
    std::string out(line.substr(0, cut));
    out.append(kCredentialHiddenMarker);
    return out;
}

std::string sanitize_git_text(std::string_view text) {
    const std::string rewritten = rewrite_addresses(text);
    std::string out;
    out.reserve(rewritten.size());
    bool first = true;
    // Lines are cut only after addresses are rewritten, so text kept before a marker already lacks
    // any user information.
    for (std::string_view line : split_lines(rewritten)) {
        if (!first) out.push_back('\n');
        first = false;
        out.append(redact_secret_lines(line));
    }
    return out;
}

std::string redact_known_secret(std::string_view text, std::string_view secret) {
    // Without this an empty secret would match at pos on every turn and the loop would never
    // advance.
    if (secret.empty()) return std::string(text);
    std::string out;
    size_t pos = 0;
    while (true) {
        const size_t at = text.find(secret, pos);
        if (at == std::string_view::npos) break;
        out.append(text.substr(pos, at - pos));
        out.append(kCredentialHiddenMarker);
        // Resuming past the whole match keeps copies from overlapping: in "aaa" with secret "aa"
        // only the first two characters are replaced.
        pos = at + secret.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string sanitize_url(std::string_view address) { return rewrite_addresses(address); }

}  // namespace tovik
