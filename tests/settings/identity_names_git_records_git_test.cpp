// Names and e-mails against what git itself writes into a commit for them:
// the program's rule has to give git's value for every row, and the
// identity form refuses exactly those that git would record otherwise.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/commit_identity.hpp"
#include "git/git_runner.hpp"
#include "identity/identity_checks.hpp"
#include "settings/identity_save.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

struct Recorded {
    std::string author_name, author_email, committer_name, committer_email;
};

// What plain git records for a commit made as this name and e-mail; none
// when git refuses to commit. The person is handed over as the program
// hands it, in GIT_AUTHOR_* and GIT_COMMITTER_*.
std::optional<Recorded> commit_as(const test::TempDir& repo, const std::string& name, const std::string& email,
                                  std::string* refusal) {
    const EnvPairs env = {{"GIT_AUTHOR_NAME", name},
                          {"GIT_AUTHOR_EMAIL", email},
                          {"GIT_COMMITTER_NAME", name},
                          {"GIT_COMMITTER_EMAIL", email}};
    Result<GitOutput> committed =
        run_git_process(repo.str(), {"commit", "-q", "--allow-empty", "-m", "probe"}, env, 120);
    if (!committed) throw std::runtime_error(committed.error());
    if (committed->exit_code != 0) {
        *refusal = committed->stderr_bytes;
        return std::nullopt;
    }
    const std::string line = test::git(repo.path(), {"log", "-1", "--format=%an%x00%ae%x00%cn%x00%ce"});
    const std::vector<std::string_view> parts = split(std::string_view(line).substr(0, line.size() - 1), '\0');
    if (parts.size() != 4) throw std::runtime_error("unexpected log line: " + line);
    return Recorded{std::string(parts[0]), std::string(parts[1]), std::string(parts[2]), std::string(parts[3])};
}

constexpr const char* kPlainName = "Ann Lee";
constexpr const char* kPlainEmail = "ann@example.com";

TEST(IdentityNamesGitRecords, TheRuleIsGitsAndTheFormRefusesExactlyWhatGitChanges) {
    test::TempDir repo;
    test::init_repo(repo.path());
    const struct {
        bool is_name;
        std::string typed;
    } rows[] = {
        // Dropped inside, stripped at the ends.
        {true, "Eve <boss> Smith"},
        {true, "\"Ann\""},
        {true, "<<Ann>>"},
        {true, "'Ann'"},
        {true, "\\Ann\\"},
        {true, "Ann Jr."},
        {true, "Ann Jr.,;"},
        {true, "Ann :"},
        {true, "(Ann)."},
        {true, "'\"Ann.\"'"},
        {true, "😀Ann."},
        // Nothing left: git refuses the commit.
        {true, ".,:;"},
        {true, "<>"},
        // Kept as typed: the same characters inside, and everything beyond ASCII.
        {true, "J. R. R. Tolkien"},
        {true, "Ann O'Neil"},
        {true, "Lee, Ann"},
        {true, "a\\b \"c\" d;e"},
        {true, "(Ann)"},
        {true, "张三"},
        {true, "张三。"},
        {true, "Ann．"},
        {true, "「Ann」"},
        {true, "Ann\u00a0Lee"},
        {true, "Ann\u3000Lee"},
        {true, "🐛 Ann 🎉"},
        {true, "Zoë Łukasz Σωκράτης"},
        // Line breaks and tabs: the form refuses them as control characters
        // whatever git does, but git's handling is part of the rule.
        {true, "A\nB"},
        {true, "A\tB"},
        {true, "\tAnn\r"},
        {false, "eve>x@example.com"},
        {false, "<ann@example.com>"},
        {false, "ann@example.com."},
        {false, "\"ann\"@example.com"},
        {false, "ann@example.com;"},
        {false, "<>"},
        {false, "ann.lee+tag@example.com"},
        {false, "ann's@example.com"},
        {false, "张三@例子.中国"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        const std::string name = row.is_name ? row.typed : kPlainName;
        const std::string email = row.is_name ? kPlainEmail : row.typed;
        std::string git_refusal;
        const std::optional<Recorded> recorded = commit_as(repo, name, email, &git_refusal);
        std::optional<std::string> git_value;
        if (recorded) {
            EXPECT_EQ(recorded->author_name, recorded->committer_name);
            EXPECT_EQ(recorded->author_email, recorded->committer_email);
            EXPECT_EQ(row.is_name ? recorded->author_email : recorded->author_name,
                      row.is_name ? kPlainEmail : kPlainName);
            git_value = row.is_name ? recorded->author_name : recorded->author_email;
        } else {
            // Only a name with nothing left of it stops git.
            EXPECT_TRUE(row.is_name);
            EXPECT_NE(git_refusal.find("name consists only of disallowed characters"), std::string::npos)
                << git_refusal;
        }
        EXPECT_EQ(ident_as_git_records(row.typed), git_value.value_or(std::string()));

        if (contains_control_character(row.typed)) continue;
        const IdentityFormInputs form{std::nullopt, "工作", name, email, {}, std::nullopt};
        Result<IdentityProfile> saved = identity_from_form(form, nullptr, std::chrono::system_clock::now());
        if (git_value == row.typed) {
            ASSERT_TRUE(saved) << saved.error();
            EXPECT_EQ(row.is_name ? saved->name : saved->email, row.typed);
            continue;
        }
        ASSERT_FALSE(saved);
        const std::string& text = saved.error();
        EXPECT_EQ(std::optional<std::string>(text), ident_recording_refusal(name, email));
        const std::string label = row.is_name ? "姓名" : "邮箱";
        EXPECT_TRUE(text.starts_with("身份配置无效：" + label + "“" + row.typed + "”")) << text;
        if (git_value && !git_value->empty()) {
            EXPECT_NE(text.find("会被 Git 记录为“" + *git_value + "”"), std::string::npos) << text;
        } else if (git_value) {
            EXPECT_NE(text.find("会被 Git 记录为空"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("Git 将拒绝以此提交"), std::string::npos) << text;
        }
        EXPECT_NE(text.find("并去掉开头和结尾的空格以及 . , : ; \" ' \\ 字符"), std::string::npos) << text;
    }
}

// The person line of a raw commit object: "author NAME <EMAIL> TIME ZONE".
std::pair<std::string, std::string> person_of(std::string_view commit, std::string_view role) {
    const size_t start = commit.find("\n" + std::string(role) + " ");
    if (start == std::string_view::npos) throw std::runtime_error("no " + std::string(role) + " line");
    const size_t name_at = start + role.size() + 2;
    const size_t open = commit.find(" <", name_at);
    const size_t close = commit.find("> ", open);
    if (open == std::string_view::npos || close == std::string_view::npos) throw std::runtime_error("odd person line");
    return {std::string(commit.substr(name_at, open - name_at)),
            std::string(commit.substr(open + 2, close - open - 2))};
}

// git takes what it writes for UTF-8, and writes every byte it does not take
// for UTF-8 — a malformed sequence, a surrogate, a noncharacter — as the
// Latin-1 character of that byte. The raw commit object shows what it wrote.
TEST(IdentityNamesGitRecords, WhatGitReencodesIsKnownAndRefused) {
    test::TempDir repo;
    test::init_repo(repo.path());
    const std::string tree = std::string(trim(test::git(repo.path(), {"write-tree"})));
    const struct {
        bool is_name;
        std::string typed;
        bool changed;
    } rows[] = {
        // Noncharacters: U+FFFE, U+FFFF, U+FDD0, U+FDEF, U+1FFFE, U+10FFFF.
        {true, "Ann\xef\xbf\xbe", true},
        {true, "Ann\xef\xbf\xbf Lee", true},
        {true, "\xef\xb7\x90\x41nn", true},
        {true, "Ann\xef\xb7\xaf", true},
        {true, "Ann \xf0\x9f\xbf\xbe", true},
        {true, "Ann \xf4\x8f\xbf\xbf", true},
        {false, "ann\xef\xbf\xbe@example.com", true},
        // Their neighbours are characters: U+FDCF, U+FDF0, U+FFFD, U+FFFC, U+1FFFD.
        {true, "Ann\xef\xb7\x8f", false},
        {true, "Ann\xef\xb7\xb0", false},
        {true, "Ann\xef\xbf\xbd", false},
        {true, "Ann\xef\xbf\xbc", false},
        {true, "Ann\xf0\x9f\xbf\xbd", false},
        // Not UTF-8 at all: Latin-1 text, a stray byte, an overlong form, a
        // surrogate, a cut-off character, a bad lead before a good one, a
        // code point past U+10FFFF and a five-byte lead.
        {true, "\xc9lise", true},
        {true, "Ann\xff", true},
        {true, "A\xc0\xaf\x42", true},
        {true, "A\xed\xa0\x80\x42", true},
        {true, "张\xe4\xb8", true},
        {true, "A\xe0\xc3\xa9", true},
        {true, "A\xf4\x90\x80\x80", true},
        {true, "A\xf8\x88\x80\x80\x80", true},
        {false, "ann@exampl\xe9.com", true},
        // Both of git's rules at once.
        {true, "Ann\xef\xbf\xbe.", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.typed));
        const std::string name = row.is_name ? row.typed : kPlainName;
        const std::string email = row.is_name ? kPlainEmail : row.typed;
        const EnvPairs env = {{"GIT_AUTHOR_NAME", name},
                              {"GIT_AUTHOR_EMAIL", email},
                              {"GIT_COMMITTER_NAME", name},
                              {"GIT_COMMITTER_EMAIL", email}};
        Result<GitOutput> made = run_git_process(repo.str(), {"commit-tree", tree, "-m", "probe"}, env, 120);
        ASSERT_TRUE(made) << made.error();
        ASSERT_EQ(made->exit_code, 0U) << made->stderr_bytes;
        const std::string commit =
            test::git(repo.path(), {"cat-file", "commit", std::string(trim(made->stdout_bytes))});
        const auto [author_name, author_email] = person_of(commit, "author");
        EXPECT_EQ(person_of(commit, "committer"), std::make_pair(author_name, author_email));
        const std::string& git_value = row.is_name ? author_name : author_email;
        EXPECT_EQ(git_value != row.typed, row.changed) << ::testing::PrintToString(git_value);
        EXPECT_EQ(ident_as_git_records(row.typed), git_value);

        const std::optional<std::string> refusal = ident_recording_refusal(name, email);
        EXPECT_EQ(refusal.has_value(), row.changed);
        if (!refusal) continue;
        const std::string label = row.is_name ? "姓名" : "邮箱";
        const std::string shown = fmt::format("{}“{}”会被 Git 记录为“{}”", label, row.typed, git_value);
        EXPECT_NE(refusal->find(shown), std::string::npos) << *refusal;
        EXPECT_NE(refusal->find("当作 Latin-1 重新编码"), std::string::npos) << *refusal;
        // What the forms take in is UTF-8; those values are refused on save.
        if (!is_valid_utf8(row.typed)) continue;
        const IdentityFormInputs form{std::nullopt, "工作", name, email, {}, std::nullopt};
        Result<IdentityProfile> saved = identity_from_form(form, nullptr, std::chrono::system_clock::now());
        ASSERT_FALSE(saved);
        EXPECT_EQ(std::optional<std::string>(saved.error()), refusal);
    }
}

}  // namespace
}  // namespace tovik
