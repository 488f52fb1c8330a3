#include "git/url_authority.hpp"

#include <algorithm>

namespace tovik {

std::optional<std::string_view> UrlAuthority::user_information() const {
    // The last "@" splits, so in "a@b@host" the user information is "a@b" and the host is "host".
    const size_t at = text.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    return text.substr(0, at);
}

std::string_view UrlAuthority::host_and_port() const {
    const size_t at = text.rfind('@');
    return at == std::string_view::npos ? text : text.substr(at + 1);
}

std::optional<UrlAuthority> url_authority(std::string_view address) {
    const size_t sep = address.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    // curl refuses four slashes or more, but a text that has them is still
    // read past them: what is hidden or refused then is never less.
    const size_t begin = std::min(address.find_first_not_of("/\\", sep + 3), address.size());
    const std::string_view rest = address.substr(begin);
    UrlAuthority authority;
    authority.begin = begin;
    authority.text = rest.substr(0, rest.find_first_of("/?#"));
    authority.extra_slashes = begin > sep + 3;
    return authority;
}

bool has_user_information(std::string_view address) {
    const std::optional<UrlAuthority> authority = url_authority(address);
    return authority && authority->user_information().has_value();
}

std::optional<size_t> user_information_end(std::string_view text, size_t authority_begin) {
    std::optional<size_t> end;
    for (size_t i = authority_begin; i < text.size(); ++i) {
        const char c = text[i];
        const bool control = (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
        if (control || c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`')
            break;
        // Each later "@" moves the end on, so the last one before a stop wins: in "a b@c@h/x" from
        // offset 0 the end is 6.
        if (c == '@') end = i + 1;
    }
    return end;
}

}  // namespace tovik
