/*
 * Parses and compares the HTTPS addresses that bind an identity's tokens to remotes.
 * https_authority refuses anything but a plain https URL without user part or extra slashes and
 * passes its host to normalize_auth_host, which checks it, bracketed IPv6 through Ipv6Text, and
 * lowercases it with the default port 443 dropped. auth_url_path reduces the path to a comparable
 * scope, and an entry covers a remote when the hosts match and its scope is empty or equal.
 * effective_auth_entries merges the profile's separate auth_url / auth_username pair into its
 * entry list, and best_auth_entry and auth_for_url pick the covering entry with the longest path.
 */
#include "identity/auth_urls.hpp"

#include <algorithm>
#include <optional>

#include "git/url_authority.hpp"
#include "identity/identity_checks.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// Limit on the path part of an address, checked before trailing slashes and ".git" are stripped.
constexpr size_t kMaxAuthPathBytes = 2048;

StoreError invalid(std::string_view text) { return StoreError::invalid(kIdentityStore, std::string(text)); }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The textual forms of an IPv6 address: eight groups of one to four
// hexadecimal digits, one "::" standing for one or more zero groups, and
// optionally a dotted IPv4 address in place of the last two groups. No zone.
class Ipv6Text {
public:
    // Holds a view, so the text must outlive the parser; pos_ moves forward as groups are read and
    // is restored after each failed try.
    explicit Ipv6Text(std::string_view text) : s_(text) {}

    bool valid() {
        size_t head = 0;
        bool head_ipv4 = false;
        read_groups(8, head, head_ipv4);
        if (head < 8) {
            // An IPv4 address can only end the address, so no "::" may follow it.
            if (head_ipv4) return false;
            if (!read_char(':') || !read_char(':')) return false;
            size_t tail = 0;
            bool tail_ipv4 = false;
            read_groups(8 - (head + 1), tail, tail_ipv4);
        }
        return pos_ == s_.size();
    }

private:
    std::string_view s_;
    size_t pos_ = 0;

    bool read_char(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // One to four hex digits; a fifth digit is left unread, and valid() then fails on it.
    bool read_hex_group() {
        size_t digits = 0;
        while (digits < 4 && pos_ < s_.size() && is_hex_digit(s_[pos_])) {
            ++pos_;
            ++digits;
        }
        return digits > 0;
    }

    // One to three decimal digits, at most 255, no leading zero.
    bool read_octet() {
        const size_t start = pos_;
        unsigned value = 0;
        // Stops after three digits, so value never exceeds 999 before the 255 check.
        while (pos_ - start < 3 && pos_ < s_.size() && is_digit(s_[pos_])) {
            value = value * 10 + static_cast<unsigned>(s_[pos_] - '0');
            ++pos_;
        }
        const size_t digits = pos_ - start;
        if (digits == 0 || value > 255) return false;
        // "01" is refused, "0" allowed.
        if (digits > 1 && s_[start] == '0') return false;
        return true;
    }

    bool read_ipv4() {
        for (int i = 0; i < 4; ++i) {
            if (i > 0 && !read_char('.')) return false;
            if (!read_octet()) return false;
        }
        return true;
    }

    // Colon-separated groups, at most `limit`; an IPv4 address may take the
    // place of two groups at the end.
    void read_groups(size_t limit, size_t& count, bool& ipv4) {
        count = 0;
        ipv4 = false;
        for (size_t i = 0; i < limit; ++i) {
            // The IPv4 form is tried first and only while two group slots remain, so never as the
            // last slot.
            if (i + 1 < limit) {
                const size_t saved = pos_;
                if ((i == 0 || read_char(':')) && read_ipv4()) {
                    count = i + 2;
                    ipv4 = true;
                    return;
                }
                // Not an IPv4 address: rewind and try a hex group from the same place.
                pos_ = saved;
            }
            const size_t saved = pos_;
            if ((i == 0 || read_char(':')) && read_hex_group()) continue;
            // Rewinding also gives back a ':' read before a failed group, so for "1::2" reading
            // stops right after "1" and leaves "::" for valid().
            pos_ = saved;
            count = i;
            return;
        }
        count = limit;
    }
};

// An unsigned 16-bit decimal number with an optional "+", not 0.
std::optional<unsigned> parse_port(std::string_view text) {
    // "+8443" gives 8443; "", "+", "0" and "65536" give none. The check inside the loop stops
    // before value can overflow.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return value;
}

bool has_whitespace_or_control(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = next_code_point(text, pos);
        if (is_unicode_whitespace(cp) || is_identity_control_character(cp)) return true;
    }
    return false;
}

bool is_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '.';
}

}  // namespace

// " Example.COM:443 " becomes "example.com" and "[::1]:8443" stays "[::1]:8443"; a port text of
// "+443" also parses to 443 and is dropped.
IdentityResult<std::string> normalize_auth_host(std::string_view host) {
    const std::string_view text = trim(host);
    if (auto e = validate_identity_field("主机", text)) return std::move(*e);
    // Path, query, fragment, user and backslash characters mean this is not a bare host.
    if (text.find_first_of("/?#@\\") != std::string_view::npos) return invalid("主机格式无效");

    std::string_view host_part;
    std::optional<std::string_view> port_text;
    // In the bracket form a port may only follow the closing bracket; anything there other than
    // ':' is refused.
    if (text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return invalid("IPv6 主机格式无效");
        if (!Ipv6Text(text.substr(1, close - 1)).valid()) return invalid("IPv6 主机格式无效");
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return invalid("主机端口格式无效");
            port_text = rest.substr(1);
        }
        // The brackets stay in host_part, so a bracketed host skips the name-character check
        // below.
        host_part = text.substr(0, close + 1);
    } else {
        // Splitting at the last ':' leaves any earlier colon in host_part, which is taken as an
        // unbracketed IPv6 address and refused.
        const size_t colon = text.rfind(':');
        if (colon != std::string_view::npos) {
            host_part = text.substr(0, colon);
            if (host_part.find(':') != std::string_view::npos) return invalid("IPv6 主机必须使用方括号");
            port_text = text.substr(colon + 1);
        } else {
            host_part = text;
        }
    }

    std::optional<unsigned> port;
    if (port_text) {
        port = parse_port(*port_text);
        if (!port) return invalid("主机端口格式无效");
    }

    // Unbracketed hosts are limited to ASCII letters, digits, '-' and '.', so internationalised
    // names must come in Punycode.
    if (host_part.empty() || has_whitespace_or_control(host_part)) return invalid("主机格式无效");
    if (host_part.front() != '[' && !std::all_of(host_part.begin(), host_part.end(), is_name_character)) {
        return invalid("主机应为域名、IP 或 ASCII/Punycode 域名");
    }

    std::string normal = ascii_lower(host_part);
    // Dropping 443 makes "host" and "host:443" compare equal; any other port is kept.
    if (port && *port != 443) normal += ":" + std::to_string(*port);
    return normal;
}

IdentityResult<std::string> https_authority(std::string_view address) {
    const std::string_view text = trim(address);
    if (text.find('\\') != std::string_view::npos || contains_control_character(text)) {
        return invalid("远程地址不能包含控制字符或反斜杠");
    }
    const size_t sep = text.find("://");
    if (sep == std::string_view::npos) return invalid("远程地址必须是 HTTPS URL");
    if (sep != 5 || ascii_lower(text.substr(0, sep)) != "https") return invalid("令牌只允许绑定 HTTPS 远程地址");

    // git reaches a host past extra slashes after "://", with any user in
    // front of it: such an address is refused, never matched against a host.
    const UrlAuthority authority = url_authority(text).value_or(UrlAuthority{});
    // A missing authority is refused with the same message as user information.
    if (authority.text.empty() || authority.extra_slashes || authority.user_information()) {
        return invalid("HTTPS 远程地址不能包含用户信息");
    }
    return normalize_auth_host(authority.text);
}

IdentityResult<std::string> auth_url_path(std::string_view address) {
    IdentityResult<std::string> host = https_authority(address);
    if (!host) return host.take_failure();

    const std::string_view text = trim(address);
    // https_authority has already proved "://" present, so find cannot return npos here.
    const std::string_view rest = text.substr(text.find("://") + 3);
    if (rest.find_first_of("?#") != std::string_view::npos) {
        return invalid("HTTPS 认证地址不能包含查询参数或片段");
    }
    const size_t slash = rest.find('/');
    // No slash after the authority means an empty path, the whole-site scope.
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (path.size() > kMaxAuthPathBytes) return invalid("HTTPS 认证地址过长");
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 4 && ends_with(path, ".git")) path.remove_suffix(4);
    return std::string(path);
}

IdentityResult<CredentialKey> validate_auth_entry(std::string_view identity_id, std::string_view address,
                                                  std::string_view username) {
    // The address is checked before the id and username, so its error is the one reported when
    // several fields are bad.
    IdentityResult<std::string> host = https_authority(address);
    if (!host) return host.take_failure();
    if (!is_valid_identity_id(identity_id)) return invalid(kBadIdentityIdText);
    if (auto e = validate_identity_field("用户名", username)) return std::move(*e);
    IdentityResult<std::string> path = auth_url_path(address);
    if (!path) return path.take_failure();
    return CredentialKey{std::string(identity_id), std::move(*host), std::string(trim(username)), std::move(*path)};
}

IdentityResult<bool> auth_path_covers(std::string_view auth_address, std::string_view remote_url) {
    IdentityResult<std::string> auth_path = auth_url_path(auth_address);
    if (!auth_path) return auth_path.take_failure();
    IdentityResult<std::string> remote_path = auth_url_path(remote_url);
    if (!remote_path) return remote_path.take_failure();
    // An empty scope covers every path on the host; otherwise the paths must be equal, so "/org"
    // does not cover "/org/repo".
    const std::string& scope = *auth_path;
    // A path scope is one repository, never the folder of several.
    return scope.empty() || scope == *remote_path;
}

IdentityResult<bool> auth_url_covers(std::string_view auth_address, std::string_view remote_url) {
    IdentityResult<std::string> auth_host = https_authority(auth_address);
    if (!auth_host) return auth_host.take_failure();
    IdentityResult<std::string> remote_host = https_authority(remote_url);
    if (!remote_host) return remote_host.take_failure();
    // Hosts compare in normalised form, so letter case and a default ":443" do not matter.
    if (*auth_host != *remote_host) return false;
    return auth_path_covers(auth_address, remote_url);
}

// Any parse error counts as not covering.
bool auth_url_covers_or_false(std::string_view auth_address, std::string_view remote_url) {
    IdentityResult<bool> covers = auth_url_covers(auth_address, remote_url);
    return covers && *covers;
}

std::vector<AuthEntry> effective_auth_entries(const IdentityProfile& profile) {
    std::vector<AuthEntry> entries = profile.auth_entries;
    // The profile's auth_url / auth_username pair is added as one more entry unless one of them is
    // empty or an entry with the same username covers it both ways, that is, has the same host and
    // the same path scope.
    if (profile.auth_url.empty() || profile.auth_username.empty()) return entries;
    const bool already = std::any_of(entries.begin(), entries.end(), [&](const AuthEntry& entry) {
        return entry.username == profile.auth_username && auth_url_covers_or_false(entry.url, profile.auth_url) &&
               auth_url_covers_or_false(profile.auth_url, entry.url);
    });
    if (!already) entries.push_back(AuthEntry{profile.auth_url, profile.auth_username, true});
    return entries;
}

IdentityResult<std::optional<AuthEntry>> best_auth_entry(const IdentityProfile& profile, std::string_view address) {
    IdentityResult<std::string> remote_host = https_authority(address);
    if (!remote_host) return remote_host.take_failure();

    std::optional<AuthEntry> best;
    size_t best_length = 0;
    // Iterates a fresh copy, so moving an entry out leaves the profile untouched; one entry with
    // an invalid URL fails the whole lookup.
    for (AuthEntry& entry : effective_auth_entries(profile)) {
        IdentityResult<std::string> host = https_authority(entry.url);
        if (!host) return host.take_failure();
        if (*host != *remote_host) continue;
        IdentityResult<bool> covers = auth_path_covers(entry.url, address);
        if (!covers) return covers.take_failure();
        if (!*covers) continue;
        IdentityResult<std::string> path = auth_url_path(entry.url);
        if (!path) return path.take_failure();
        const size_t length = path->size();
        // A strictly longer path wins, so a repository entry beats a site entry, and among equal
        // lengths the first in list order is kept.
        if (!best || length > best_length) {
            best = std::move(entry);
            best_length = length;
        }
    }
    return best;
}

AuthMatch auth_for_url(const IdentityProfile& profile, std::string_view remote_url) {
    const std::vector<AuthEntry> entries = effective_auth_entries(profile);
    if (entries.empty()) return AuthMatch{};

    IdentityResult<std::optional<AuthEntry>> best = best_auth_entry(profile, remote_url);
    std::optional<std::string> path;
    // A failed lookup is treated the same as no covering entry.
    if (best && *best) {
        IdentityResult<std::string> normal = auth_url_path((*best)->url);
        if (normal) path = *normal;
    }
    if (!path) {
        AuthMatch match;
        match.kind = AuthMatch::Kind::NotCovered;
        for (const AuthEntry& entry : entries) match.urls.push_back(entry.url);
        std::sort(match.urls.begin(), match.urls.end());
        return match;
    }
    AuthMatch match;
    // An empty path marks the entry that covers the whole site.
    match.kind = path->empty() ? AuthMatch::Kind::SiteEntry : AuthMatch::Kind::RepositoryEntry;
    match.entry = **best;
    return match;
}

}  // namespace tovik
