#include "branches/server_checks.hpp"

#include <fmt/format.h>

#include "git/git_commands.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// Lines as git printed them: split at line feeds, a carriage return before
// one removed, nothing trimmed.
std::vector<std::string_view> raw_lines(std::string_view output) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        if (end < output.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::vector<std::string> collect_output_lines(std::string_view output) {
    std::vector<std::string> lines;
    for (std::string_view line : raw_lines(output)) {
        const std::string_view t = trim(line);
        if (!t.empty()) lines.emplace_back(t);
    }
    return lines;
}

Result<std::string> read_single_remote_url(const std::string& root, const std::string& remote,
                                           std::string_view refusal) {
    Result<std::string> fetch = run_git(root, {"remote", "get-url", "--all", remote});
    if (!fetch) return fetch.take_failure();
    Result<std::string> push = run_git(root, {"remote", "get-url", "--push", "--all", remote});
    if (!push) return push.take_failure();
    const std::vector<std::string> fetch_urls = collect_output_lines(fetch.value());
    const std::vector<std::string> push_urls = collect_output_lines(push.value());
    if (fetch_urls.size() != 1 || push_urls.size() != 1 || fetch_urls.front() != push_urls.front())
        return Failure{std::string(refusal)};
    return fetch_urls.front();
}

bool output_has_line(std::string_view output, std::string_view ref) {
    const std::string wanted = fmt::format("ref: {}\tHEAD", ref);
    for (std::string_view line : raw_lines(output)) {
        if (line == wanted) return true;
    }
    return false;
}

std::optional<std::string> symref_head_target(std::string_view output) {
    constexpr std::string_view kStart = "ref: ";
    constexpr std::string_view kEnd = "\tHEAD";
    for (std::string_view line : raw_lines(output)) {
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
    return std::nullopt;
}

Status check_server_heads(std::string_view output, std::string_view source_ref, std::string_view new_ref,
                          std::string_view expected, std::string_view server_changed) {
    std::optional<std::string_view> source_id;
    for (std::string_view line : raw_lines(output)) {
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, tab);
        const std::string_view ref = line.substr(tab + 1);
        if (ref == source_ref) source_id = id;
        if (ref == new_ref) return Failure{"服务器上已存在同名分支，请更换名称。"};
    }
    if (!source_id || *source_id != expected) return Failure{std::string(server_changed)};
    return ok_status();
}

std::vector<std::string> collect_branches_tracking(std::string_view output, std::string_view upstream) {
    std::vector<std::string> names;
    for (std::string_view line : raw_lines(output)) {
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        if (line.substr(tab + 1) == upstream) names.emplace_back(line.substr(0, tab));
    }
    return names;
}

}  // namespace tovik
