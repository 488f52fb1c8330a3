/*
 * Splits git output into lines: raw lines as views into the caller's text, trimmed non-empty
 * copies, and the two `ls-remote` lookups, each taking the first matching line.
 */
#include "git/output_lines.hpp"

#include "util/text.hpp"

namespace tovik {

std::vector<std::string_view> raw_lines(std::string_view output) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        // A carriage return is removed only when a line feed follows it, so an unterminated last
        // line keeps its "\r"; a trailing line feed adds no empty line.
        if (end < output.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> collect_output_lines(std::string_view output) {
    std::vector<std::string> lines;
    for (std::string_view line : raw_lines(output)) {
        const std::string_view t = trim(line);
        if (!t.empty()) lines.emplace_back(t);
    }
    return lines;
}

std::optional<std::string> symref_head_target(std::string_view output) {
    constexpr std::string_view kStart = "ref: ";
    constexpr std::string_view kEnd = "\tHEAD";
    for (std::string_view line : raw_lines(output)) {
        // Ten is the length of "ref: " plus "\tHEAD", so the prefix and suffix cannot overlap; a
        // line of exactly ten characters gives an empty target.
        if (line.size() >= 10 && starts_with(line, kStart) && ends_with(line, kEnd)) {
            return std::string(line.substr(kStart.size(), line.size() - kStart.size() - kEnd.size()));
        }
    }
    return std::nullopt;
}

std::optional<std::string> ls_remote_ref_id(std::string_view output, std::string_view ref) {
    for (std::string_view line : raw_lines(output)) {
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        if (line.substr(tab + 1) == ref) return std::string(line.substr(0, tab));
    }
    // Lines without a TAB are skipped, and the part after the first TAB must equal `ref` exactly,
    // with nothing trimmed.
    return std::nullopt;
}

}  // namespace tovik
