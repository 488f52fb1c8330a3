/*
 * Scans line listings split by raw_lines to guard server branch changes. output_has_line looks for
 * one exact symbolic HEAD line. check_server_heads reads "id\tref" lines for the source's id and
 * for a clash with the new name. collect_branches_tracking gathers the branches whose upstream
 * matches. Each result depends only on the arguments.
 */
#include "branches/server_checks.hpp"

#include <optional>

#include <fmt/format.h>

#include "git/output_lines.hpp"

namespace tovik {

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
        // Lines without a TAB carry no id and ref, so they can neither match the source nor raise
        // a clash.
        if (tab == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, tab);
        const std::string_view ref = line.substr(tab + 1);
        if (ref == source_ref) source_id = id;
        // The clash refuses at once, so an existing new name is reported even when the source has
        // also changed.
        if (ref == new_ref) return Failure{"服务器上已存在同名分支，请更换名称。"};
    }
    // A missing source and a differing id give the same refusal. If the source appears twice, the
    // last id seen is the one compared.
    if (!source_id || *source_id != expected) return Failure{std::string(server_changed)};
    return ok_status();
}

std::vector<std::string> collect_branches_tracking(std::string_view output, std::string_view upstream) {
    std::vector<std::string> names;
    for (std::string_view line : raw_lines(output)) {
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        // The whole text after the first TAB must equal `upstream`: "main\torigin/main" yields
        // "main" for "origin/main", but not for "origin/mai".
        if (line.substr(tab + 1) == upstream) names.emplace_back(line.substr(0, tab));
    }
    return names;
}

}  // namespace tovik
