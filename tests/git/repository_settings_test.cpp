#include "git/repository_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

using namespace std::string_literals;

TEST(ParseScopedSettings, RecordsAsGitPrintsThem) {
    struct Case {
        const char* name;
        std::string output;
        std::vector<ScopedSetting> expected;
    };
    const std::vector<Case> cases = {
        {"nothing", "", {}},
        {"a value, and a value that holds line feeds",
         "global\0filter.lfs.clean\ngit-lfs clean -- %f\0local\0core.fsmonitor\n/x/a\nb\0"s,
         {{"global", "filter.lfs.clean", "git-lfs clean -- %f"}, {"local", "core.fsmonitor", "/x/a\nb"}}},
        {"a key written without a value, and an empty value",
         "local\0filter.mark.required\0worktree\0filter.mark.clean\n\0"s,
         {{"local", "filter.mark.required", std::nullopt}, {"worktree", "filter.mark.clean", ""}}},
        {"a driver name with '=' and '.'", "local\0filter.a=b.c.clean\nx\0"s, {{"local", "filter.a=b.c.clean", "x"}}},
        {"a record cut short is dropped",
         "local\0filter.mark.clean\nx\0local\0filter.m"s,
         {{"local", "filter.mark.clean", "x"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_scoped_settings(c.output), c.expected) << c.name;
}

}  // namespace
}  // namespace tovik
