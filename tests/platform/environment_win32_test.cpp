// Environment names on Windows compare ignoring case, in the process's own
// lookups, in the blocks built for children and in the runner's overrides.
#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include "git/git_runner.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik::platform {
namespace {

// The cases include non-ASCII letters that differ only in case, names where one is a prefix of the
// other, and two empty names, which count as equal.
TEST(Win32Environment, NamesCompareIgnoringCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"PATH", "Path", true},          {"git_trace", "GIT_TRACE", true}, {"Äpfel", "äPFEL", true},
        {"GIT_TRACE", "GIT_TRACE2", false}, {"A", "B", false},           {"", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(env_name_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(Win32Environment, SetReplacesEveryDifferentlyCasedEntry) {
    Environment env = {{"Path", "a"}, {"OTHER", "x"}, {"PATH", "b"}};
    // Both entries spelled Path and PATH are replaced by a single entry, which leaves two in all.
    env_set(env, "path", "c");
    ASSERT_EQ(env.size(), 2u);
    EXPECT_EQ(env_lookup(env, "PaTh"), "c");
    env_remove(env, "other");
    ASSERT_EQ(env.size(), 1u);
    // The surviving entry carries the spelling that env_set was given.
    EXPECT_EQ(env[0].name, "path");
}

TEST(Win32Environment, ProcessLookupsIgnoreCaseAndReadUtf8) {
    // The value is set through the wide API, and get_env must return the same text as UTF-8.
    ASSERT_TRUE(SetEnvironmentVariableW(L"Tovik_Probe", L"值 ünï"));
    EXPECT_EQ(get_env("TOVIK_PROBE"), "值 ünï");
    ASSERT_TRUE(SetEnvironmentVariableW(L"TOVIK_EMPTY", L""));
    // An empty value is found as empty, which is not the same as the nullopt returned for an unset
    // name.
    EXPECT_EQ(get_env("tovik_empty"), "");
    EXPECT_EQ(get_env("TOVIK_NEVER_SET"), std::nullopt);
    const Environment env = current_environment();
    EXPECT_EQ(env_lookup(env, "tovik_probe"), "值 ünï");
    // Passing nullptr deletes the variable, so later tests do not see it.
    SetEnvironmentVariableW(L"Tovik_Probe", nullptr);
    SetEnvironmentVariableW(L"TOVIK_EMPTY", nullptr);
}

std::vector<std::string> child_block(const Environment& env) {
    SpawnRequest request;
    request.program = test::test_child_program();
    request.args = {"envblock"};
    request.working_dir = test::test_home().string();
    request.environment = env;
    auto spawned = ChildProcess::spawn(request);
    EXPECT_TRUE(spawned) << spawned.error();
    if (!spawned) return {};
    ChildProcess child = std::move(spawned).value();
    // The child's output is read to the end before waiting, so the child cannot block on a full
    // pipe.
    std::string out = read_pipe_to_end(child.take_stdout());
    child.wait();
    std::vector<std::string> lines;
    for (std::string_view line : split_lines(out)) lines.emplace_back(line);
    return lines;
}

// Wine adds variables of its own to every child; only the ones given here
// are compared.
std::vector<std::string> given_only(const std::vector<std::string>& block, const Environment& env) {
    std::vector<std::string> out;
    for (const std::string& line : block) {
        // The search for '=' starts at index 1, so a name that begins with '=' keeps that
        // character.
        const std::string name = line.substr(0, line.find('=', 1));
        if (env_lookup(env, name)) out.push_back(line);
    }
    return out;
}

TEST(Win32Environment, ChildBlockIsSortedIgnoringCaseAndLastPairWins) {
    const Environment env = {{"b_second", "2"}, {"Dup", "old"}, {"A_first", "1"},
                             {"C_third", "中文"}, {"DUP", "new"}, {"_under", "u"}};
    // '_' sorts after letters once both sides are upper-cased, as the system sorts.
    const std::vector<std::string> expected = {"A_first=1", "b_second=2", "C_third=中文", "DUP=new", "_under=u"};
    // DUP=new replaces Dup=old, with the later pair's value and its spelling.
    EXPECT_EQ(given_only(child_block(env), env), expected);
}

TEST(Win32Environment, ChildGetsOnlyItsOwnBlock) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"TOVIK_PARENT_ONLY", L"1"));
    const std::vector<std::string> block = child_block({{"TOVIK_GIVEN", "1"}});
    SetEnvironmentVariableW(L"TOVIK_PARENT_ONLY", nullptr);
    // Both names are kept in the filter, so a variable leaked from the parent would show up in the
    // result.
    EXPECT_EQ(given_only(block, {{"TOVIK_PARENT_ONLY", ""}, {"TOVIK_GIVEN", ""}}),
              std::vector<std::string>{"TOVIK_GIVEN=1"});
}

TEST(Win32Environment, CallerPairOverridesAFixedOneWhateverItsCase) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"Git_Trace_Packet", L"1"));
    // The caller's pairs come in different casings from the names checked below, and the parent
    // sets a trace variable in mixed case.
    auto out = run_program_process(test::test_child_program(), test::test_home().string(), {"envblock"},
                                   {{"git_terminal_prompt", "1"}, {"Lc_All", "zh_CN"}}, 30);
    SetEnvironmentVariableW(L"Git_Trace_Packet", nullptr);
    ASSERT_TRUE(out) << out.error();
    std::vector<std::string> prompt, lc_all, trace;
    for (std::string_view line : split_lines(out->stdout_bytes)) {
        const std::string lower = ascii_lower(line);
        if (starts_with(lower, "git_terminal_prompt=")) prompt.emplace_back(line);
        if (starts_with(lower, "lc_all=")) lc_all.emplace_back(line);
        if (starts_with(lower, "git_trace")) trace.emplace_back(line);
    }
    // Exactly one line per name must appear, spelled as the caller gave it, so no fixed pair with
    // other casing came through as well.
    EXPECT_EQ(prompt, std::vector<std::string>{"git_terminal_prompt=1"});
    EXPECT_EQ(lc_all, std::vector<std::string>{"Lc_All=zh_CN"});
    // The parent's Git_Trace_Packet does not reach the child.
    EXPECT_TRUE(trace.empty()) << trace.front();
}

}  // namespace
}  // namespace tovik::platform
