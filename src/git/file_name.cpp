#include "git/file_name.hpp"

#include "util/text.hpp"

namespace tovik {

std::optional<std::string> sanitize_file_name(std::string_view text) {
    std::string replaced;
    replaced.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const char32_t cp = next_code_point(text, pos);
        const bool reserved = cp == '"' || cp == '*' || cp == '/' || cp == ':' || cp == '<' || cp == '>' ||
                              cp == '?' || cp == '\\' || cp == '|';
        const bool control = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
        if (reserved || control) {
            replaced.push_back('_');
        } else {
            replaced.append(text.substr(start, pos - start));
        }
    }
    std::string_view name = trim(replaced);
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);
    while (!name.empty() && name.back() == '.') name.remove_suffix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // A name of dots and blanks alone (". . ." leaves " .") is no usable
    // folder name on Windows, which drops trailing dots and blanks.
    if (name.find_first_not_of(". ") == std::string_view::npos) return std::nullopt;
    return std::string(name);
}

}  // namespace tovik
