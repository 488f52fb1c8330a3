#pragma once
// Readers of what git prints one record per line: the lines as printed,
// the trimmed non-empty lines, and the two lookups in an `ls-remote`
// listing ("{id}\t{ref}" lines, "ref: {target}\tHEAD" with --symref).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Lines as git printed them: split at line feeds, a carriage return before
// one removed, nothing trimmed.
std::vector<std::string_view> raw_lines(std::string_view output);

// Lines split at line feeds (a carriage return before one removed), each
// trimmed of Unicode white space, empty ones left out.
std::vector<std::string> collect_output_lines(std::string_view output);

// The ref the server's HEAD points to, from the first line "ref: …\tHEAD".
std::optional<std::string> symref_head_target(std::string_view output);

// The id of the first line whose text after its first TAB is `ref`, as
// printed (not trimmed).
std::optional<std::string> ls_remote_ref_id(std::string_view output, std::string_view ref);

}  // namespace tovik
