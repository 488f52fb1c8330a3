// What the clone dialog says about the chosen identity, the folder it will
// create and its combos.
#include "clone/clone_dialog_rules.hpp"

#include <gtest/gtest.h>

#include "platform/fs.hpp"

namespace tovik {
namespace {

// Only the id, label and HTTPS auth entries differ between profiles; the name and email are fixed.
IdentityProfile identity(std::string id, std::string label, std::vector<AuthEntry> entries) {
    IdentityProfile p;
    p.id = std::move(id);
    p.label = std::move(label);
    p.name = "N";
    p.email = "n@example.com";
    p.auth_entries = std::move(entries);
    return p;
}

// The rows follow the rules in the order they are checked. A blank address wins even over a
// covering identity, then a missing identity, then any address that is not HTTPS, then an identity
// without entries, and only then the matching itself.
TEST(CloneReachability, TheFirstRuleThatAppliesGivesTheLine) {
    const IdentityProfile none = identity("a", "甲", {});
    const IdentityProfile repo = identity("b", "乙", {{"https://example.com/group/repo.git", "u", false}});
    const IdentityProfile site = identity("c", "丙", {{"https://example.com", "u", false}});
    const IdentityProfile other =
        identity("d", "丁", {{"https://other.org/x", "u", false}, {"https://another.org", "u", false}});
    struct Case {
        const char* url;
        std::optional<IdentityProfile> who;
        std::string text;
        bool green;
    };
    // The last row expects the uncovered entries in sorted order, though the profile holds
    // other.org first. The upper-case scheme and the padded address both still match the
    // repository entry.
    const std::vector<Case> cases = {
        {"   ", repo, "填入远程地址后可检查所选身份的认证范围。", false},
        {"https://example.com/group/repo.git", std::nullopt, "未启用身份：将使用系统凭据或匿名访问。", false},
        {"http://example.com/group/repo.git", repo, "SSH 或 HTTP 地址不使用已保存的 HTTPS 认证。", false},
        {"git@example.com:group/repo.git", repo, "SSH 或 HTTP 地址不使用已保存的 HTTPS 认证。", false},
        {"https:/", repo, "SSH 或 HTTP 地址不使用已保存的 HTTPS 认证。", false},
        {"https://example.com/group/repo.git", none, "身份「甲」未保存 HTTPS 认证，将使用系统凭据或匿名访问。", false},
        {"  https://example.com/group/repo.git ", repo, "身份「乙」可访问（该仓库的认证）", true},
        {"HTTPS://example.com/group/repo.git", repo, "身份「乙」可访问（该仓库的认证）", true},
        {"https://example.com/group/other.git", site, "身份「丙」可访问（站点级认证）", true},
        {"https://example.com/group/repo.git", other,
         "身份「丁」只覆盖 https://another.org、https://other.org/x，不包含此地址；公开仓库将直接匿名克隆", false},
    };
    // SCOPED_TRACE names the failing address, since every row is checked in one test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const ReachabilityLine line = clone_reachability_line(c.url, c.who);
        EXPECT_EQ(line.text, c.text);
        // covered is expected true only for the two matching rows, the repository entry and the
        // site entry.
        EXPECT_EQ(line.covered, c.green);
    }
}

TEST(ClonePreview, TheFolderItselfOrTheNameInsideIt) {
    // The base folder follows the platform's separator, so the same expectations hold on both path
    // styles.
    const std::string sep(1, platform::preferred_separator());
    const std::string base = sep == "/" ? "/work" : "C:\\work";
    // A target whose last part is already the repository's name is used as it is; any other folder
    // gets the name appended.
    EXPECT_EQ(clone_preview_target(" https://h/g/repo.git ", base + sep + "repo", std::nullopt), base + sep + "repo");
    EXPECT_EQ(clone_preview_target("https://h/g/repo.git", base, std::nullopt), base + sep + "repo");
    // A chosen branch changes the name, so the same folder switches case.
    EXPECT_EQ(clone_preview_target("https://h/g/repo.git", base + sep + "repo", std::string("dev")),
              base + sep + "repo" + sep + "repo_dev");
    EXPECT_EQ(clone_preview_target("https://h/g/repo.git", base + sep + "repo_dev", std::string("dev")),
              base + sep + "repo_dev");
    // A blank target, or an address whose last part yields no usable name, gives no preview.
    EXPECT_EQ(clone_preview_target("https://h/g/repo.git", "  ", std::nullopt), std::nullopt);
    EXPECT_EQ(clone_preview_target("https://h/...", base, std::nullopt), std::nullopt);
}

TEST(CloneCombos, IdentityAndBranchTexts) {
    IdentityStore store;
    store.profiles = {identity("a", "甲", {}), identity("b", "乙", {})};
    const std::vector<IdentityProfile> rows = store.profiles;
    // "gone" is in neither rows nor store, so the fixed invalid-identity text stands in for a
    // label.
    EXPECT_EQ(clone_identity_combo_text(std::string("b"), rows, store), "仅本次：乙");
    EXPECT_EQ(clone_identity_combo_text(std::string("gone"), rows, store), "仅本次：（身份已失效）");
    EXPECT_EQ(clone_identity_combo_text(std::nullopt, rows, store), "跟随当前启用（未启用）");
    store.active_id = "a";
    EXPECT_EQ(clone_identity_combo_text(std::nullopt, rows, store), "跟随当前启用（甲）");
    // An active id that matches no profile reads the same as having none active.
    store.active_id = "missing";
    EXPECT_EQ(clone_identity_combo_text(std::nullopt, rows, store), "跟随当前启用（未启用）");

    store.active_id = "a";
    EXPECT_EQ(clone_choice_identity(std::nullopt, store)->id, "a");
    EXPECT_EQ(clone_choice_identity(std::string("b"), store)->id, "b");
    // A chosen identity that is gone does not fall back to the active one.
    EXPECT_EQ(clone_choice_identity(std::string("gone"), store), std::nullopt);

    EXPECT_EQ(clone_branch_combo_text(std::string("dev"), std::string("main")), "dev");
    EXPECT_EQ(clone_branch_combo_text(std::nullopt, std::string("main")), "默认分支（main）");
    EXPECT_EQ(clone_branch_combo_text(std::nullopt, std::nullopt), "默认分支");
    EXPECT_EQ(clone_branch_entry_text("main", std::string("main")), "main（默认）");
    EXPECT_EQ(clone_branch_entry_text("dev", std::string("main")), "dev");
    // 0.456 becomes 45.6 and is shown rounded to the nearest whole percent, so 46.
    EXPECT_EQ(clone_progress_percent_text(0.456f), "46%");
    EXPECT_EQ(clone_progress_percent_text(1.0f), "100%");
}

}  // namespace
}  // namespace tovik
