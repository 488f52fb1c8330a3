#pragma once
// Refs that are links to other refs (symbolic refs): a repository may keep
// an old branch name as a link to the new one ("master" -> "main"). git
// follows such a link when a ref is written or deleted by its name, unless
// told not to, so the jobs that change a ref by name look first.

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tovik {

// The ref that `ref` links to, one step (`symbolic-ref --no-recurse`); none when
// `ref` is a plain ref or does not exist; git's failure text otherwise.
Result<std::optional<std::string>> symbolic_ref_target(const std::string& folder, std::string_view ref);

// The ref that `ref` ends at through every link (`rev-parse
// --symbolic-full-name`): `ref` itself for a plain ref. A failure when it
// cannot be resolved, as for a link to nothing.
Result<std::string> resolved_ref_name(const std::string& folder, std::string_view ref);

}  // namespace tovik
