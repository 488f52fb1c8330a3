#pragma once
// The checks that guard every change of a branch on the server. They only
// read the repository and the server; a refusal is the job's result.

#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tovik {

// A line (untrimmed) reading "ref: {ref}\tHEAD".
bool output_has_line(std::string_view output, std::string_view ref);

// The heads listing for a source and a new name: the new name on the server
// refuses with "服务器上已存在同名分支，请更换名称。"; a source missing or at
// another id than `expected` refuses with `server_changed`.
Status check_server_heads(std::string_view output, std::string_view source_ref, std::string_view new_ref,
                          std::string_view expected, std::string_view server_changed);

// The local branches whose upstream is `upstream`, from a listing of lines
// "{branch}\t{upstream}" (lines without a TAB passed over), in order.
std::vector<std::string> collect_branches_tracking(std::string_view output, std::string_view upstream);

}  // namespace tovik
