#pragma once
// Setting a local branch's upstream: the job that re-checks both tips and
// the old upstream before it has git record the new one. The reader of a
// branch's present upstream and the worker entry are declared with the
// request in branch_types.hpp.

#include "branches/branch_types.hpp"
#include "git/repo_types.hpp"
#include "util/result.hpp"

namespace tovik {

// The body of set_upstream_job: what the job sends.
Result<RepoSnapshot> set_upstream(const SetUpstreamRequest& request);

}  // namespace tovik
