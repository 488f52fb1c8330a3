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

TEST(ParseScopedSettings, WithOriginsEachRecordSaysWhereGitReadIt) {
    ScopedSetting own{"local", "user.name", "A\nB"};
    own.origin = "file:.git/config";
    ScopedSetting included{"local", "include.path", std::nullopt};
    included.origin = "file:/home/u/\xE6\x96\x87 x.cfg";
    EXPECT_EQ(parse_scoped_settings("local\0file:.git/config\0user.name\nA\nB\0"
                                    "local\0file:/home/u/\xE6\x96\x87 x.cfg\0include.path\0"
                                    "local\0file:cut\0user.email"s,
                                    true),
              (std::vector<ScopedSetting>{own, included}));
}

}  // namespace
}  // namespace tovik
