// Names and e-mails against what git itself writes into a commit for them:
// the program's rule has to give git's value for every row, and the
// identity form refuses exactly those that git would record otherwise.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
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

}  // namespace
}  // namespace tovik
