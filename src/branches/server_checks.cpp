#include "branches/server_checks.hpp"

#include <optional>

#include <fmt/format.h>

#include "git/git_commands.hpp"
#include "git/output_lines.hpp"

namespace tovik {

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
