// Binding folders through their path forms (links, lexical forms, deleted
// folders), releasing them, and the labels of the recent list, with real
// folders and a real bindings file in a temporary HOME.

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "settings/repo_bindings.hpp"
#include "app/app.hpp"
#include "app/scoped_home.hpp"
#include "support/test_support.hpp"
#include "app/binding_panel.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Fields initialize in declaration order, so the temporary home exists before the store is loaded
// from it. root is the canonical home, so paths built from it compare equal to the canonical paths
// that bind stores.
struct BindFixture : testing::Test {
    test::ScopedHome home;
    BindingStore store = load_binding_store().store;
    fs::path root = fs::canonical(home.path());

    std::string make_folder(const std::string& name) {
        fs::create_directories(root / name);
        return (root / name).string();
    }
    std::string link(const std::string& name, const std::string& target) {
        fs::create_directory_symlink(target, root / name);
        return (root / name).string();
    }
    // The bindings file's current bytes, used to prove that a refused or empty change wrote
    // nothing.
    std::string file() const { return test::read_file(store.path); }
    // The store as the next start would load it.
    std::vector<Binding> on_disk() const { return load_binding_store().store.bindings; }
};

TEST_F(BindFixture, BindingThroughLinksKeepsTheCanonicalPathAndEveryOtherForm) {
    const std::string real = make_folder("real");
    const std::string first_link = link("l1", real);
    ASSERT_FALSE(bind_repository(store, first_link, "id-a", false));
    // Binding through a link stores the link's canonical target as the path, marks it confirmed,
    // and keeps the link form as an alias.
    ASSERT_EQ(store.bindings, (std::vector<Binding>{{real, "id-a", true, false, {first_link}}}));
    EXPECT_EQ(on_disk(), store.bindings);

    // The same folder again, through a second link and as public for another identity.
    const std::string second_link = link("l2", real);
    // The trailing "/./" is removed lexically before the alias is stored. Binding the same folder
    // again replaces its identity and public flag and adds the new alias to the existing ones.
    ASSERT_FALSE(bind_repository(store, second_link + "/./", "id-b", true));
    ASSERT_EQ(store.bindings, (std::vector<Binding>{{real, "id-b", true, true, {first_link, second_link}}}));
    // Through its canonical path: nothing more to remember.
    ASSERT_FALSE(bind_repository(store, real, "id-b", true));
    EXPECT_EQ(store.bindings[0].aliases.size(), 2u);

    // The first link now leads to another folder: the path form moves with it.
    const std::string other = make_folder("other");
    fs::remove(root / "l1");
    link("l1", other);
    // l1 now resolves to other, so its alias is taken off real's binding and carried by a new
    // binding for other, appended at the end.
    ASSERT_FALSE(bind_repository(store, first_link, "id-a", false));
    ASSERT_EQ(store.bindings, (std::vector<Binding>{{real, "id-b", true, true, {second_link}},
                                                     {other, "id-a", true, false, {first_link}}}));
    EXPECT_EQ(on_disk(), store.bindings);
}

TEST_F(BindFixture, RefusalsChangeNeitherMemoryNorFile) {
    const std::string real = make_folder("real");
    ASSERT_FALSE(bind_repository(store, real, "id-a", false));
    const std::vector<Binding> before = store.bindings;
    const std::string bytes = file();

    test::write_file(root / "plain.txt", "x");
    struct Case {
        std::string folder;
        std::string id;
        std::string text;
    };
    // A blank folder, an identity id of spaces and a tab, and a regular file in place of a folder
    // are each refused with their own message.
    const std::vector<Case> cases = {
        {"  ", "id-a", "仓库身份绑定无效：仓库路径和身份 ID 不能为空"},
        {real, " \t", "仓库身份绑定无效：仓库路径和身份 ID 不能为空"},
        {(root / "plain.txt").string(), "id-a", "仓库身份绑定无效：仓库路径必须是目录"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::optional<StoreError> e = bind_repository(store, c.folder, c.id, false);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->text(), c.text);
    }
    // A folder that does not exist fails with kind Io, and the error names the path.
    std::optional<StoreError> missing = bind_repository(store, (root / "gone").string(), "id-a", false);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, StoreError::Kind::Io);
    EXPECT_EQ(missing->path, (root / "gone").string());

    // A save that cannot replace the file (a folder stands in its place).
    BindingStore blocked = store;
    // blocked's file path is a non-empty folder, so no save can replace it. The failed bind and
    // unbind leave blocked's bindings as they were, so memory changes only after a successful
    // save.
    blocked.path = make_folder("blocked");
    test::write_file(fs::path(blocked.path) / "inside", "x");
    const std::string other = make_folder("other");
    std::optional<StoreError> failed = bind_repository(blocked, other, "id-b", false);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, StoreError::Kind::Io);
    EXPECT_EQ(blocked.bindings, before);
    failed = unbind_repositories(blocked, real, {});
    ASSERT_TRUE(failed);
    EXPECT_EQ(blocked.bindings, before);

    EXPECT_EQ(store.bindings, before);
    EXPECT_EQ(file(), bytes);
}

TEST_F(BindFixture, FindBindingUsesAliasesOnlyForFoldersThatAreGone) {
    const std::string real = make_folder("real");
    const std::string alias_form = link("l1", real);
    ASSERT_FALSE(bind_repository(store, alias_form, "id-a", false));
    // A present folder is found by its canonical path only.
    EXPECT_EQ(find_binding(store.bindings, alias_form), std::optional<size_t>(0));
    EXPECT_EQ(find_binding(store.bindings, real + "/../real"), std::optional<size_t>(0));
    EXPECT_FALSE(find_binding(store.bindings, "   "));
    // The link now leads to another existing folder: the alias alone does not match.
    const std::string other = make_folder("other");
    fs::remove(root / "l1");
    link("l1", other);
    // The alias text matches, but the link resolves to another existing folder. A present folder
    // is matched by canonical path alone, so nothing is found.
    EXPECT_FALSE(find_binding(store.bindings, alias_form));

    // Once nothing is there, both the path and the alias find it, through any lexical form.
    fs::remove(root / "l1");
    fs::remove(real);
    // Once neither folder exists, "root/x/../l1/." reduces lexically to the alias root/l1, and
    // "root/./real" reduces to the stored path.
    EXPECT_EQ(find_binding(store.bindings, root.string() + "/x/../l1/."), std::optional<size_t>(0));
    EXPECT_EQ(find_binding(store.bindings, root.string() + "/./real"), std::optional<size_t>(0));
    // Letter case follows the platform's rule for file names: distinct here.
    EXPECT_FALSE(find_binding(store.bindings, root.string() + "/REAL"));
    // Identity ids are compared case-sensitively.
    EXPECT_TRUE(is_bound_to_identity(store.bindings, real, "id-a"));
    EXPECT_FALSE(is_bound_to_identity(store.bindings, real, "id-A"));
}

TEST_F(BindFixture, UnbindKeepsBindingsOtherEntriesStillUse) {
    const std::string real = make_folder("real");
    const std::string l1 = link("l1", real);
    const std::string l2 = link("l2", real);
    ASSERT_FALSE(bind_repository(store, l1, "id-a", false));
    ASSERT_FALSE(bind_repository(store, l2, "id-a", false));
    const std::string unrelated = make_folder("unrelated");
    ASSERT_FALSE(bind_repository(store, unrelated, "id-a", false));

    // l1 goes, l2 stays in the list: only l1's form is forgotten.
    ASSERT_FALSE(unbind_repositories(store, l1, {l2, unrelated}));
    ASSERT_EQ(store.bindings.size(), 2u);
    EXPECT_EQ(store.bindings[0].aliases, (std::vector<std::string>{l2}));
    EXPECT_EQ(on_disk(), store.bindings);

    // The same form still listed (another spelling of it) keeps the alias too.
    ASSERT_FALSE(unbind_repositories(store, l2, {root.string() + "/./l2", unrelated}));
    EXPECT_EQ(store.bindings[0].aliases, (std::vector<std::string>{l2}));

    // Nothing left reaches it: the binding goes and the file is rewritten.
    ASSERT_FALSE(unbind_repositories(store, l2, {unrelated}));
    ASSERT_EQ(store.bindings.size(), 1u);
    EXPECT_EQ(store.bindings[0].path, unrelated);
    EXPECT_EQ(on_disk(), store.bindings);

    // A path without a binding: success, nothing written.
    const std::string bytes = file();
    // Removing the file first means any save would recreate it, so its absence afterwards proves
    // nothing was written.
    fs::remove(store.path);
    ASSERT_FALSE(unbind_repositories(store, make_folder("free"), {}));
    EXPECT_FALSE(fs::exists(store.path));
    // Restores the file, so the fixture's state matches what it held before.
    test::write_file(store.path, bytes);
}

TEST_F(BindFixture, AnAliasHeldByTwoBindingsRefusesTheRelease) {
    const std::string a = make_folder("a");
    const std::string b = make_folder("b");
    const std::string shared = (root / "shared").string();
    // Both bindings are set directly with the same alias, a path that does not exist, so a release
    // through it resolves by alias to two bindings.
    store.bindings = {{a, "id", true, false, {shared}}, {b, "id", true, false, {shared}}};
    ASSERT_FALSE(save_bindings(store));
    const std::string bytes = file();
    std::optional<StoreError> e = unbind_repositories(store, shared, {});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text(), "仓库身份绑定无效：仓库路径对应多条旧关联，请先检查仓库身份配置");
    EXPECT_EQ(store.bindings.size(), 2u);
    EXPECT_EQ(file(), bytes);
}

// binding_status_label checks rows in order and returns the first match. The seventh case contains
// the tenth case's whole text plus a suffix yet gets a different label, so the row it matches must
// be checked first.
TEST(BindingLabels, FirstMatchingRowWins) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"尚未保存访问令牌；未配置 HTTPS", "未保存访问令牌"},
        {"令牌与认证用户名的配对无效", "令牌登录名不匹配"},
        {"未配置 HTTPS 认证", "未配置身份认证"},
        {"认证地址与远程不匹配", "认证地址不匹配"},
        {"认证地址已变更；没有可检测的远程", "未配置远程"},
        {"远程不是 HTTPS", "远程不是 HTTPS"},
        {"连接超过 20 秒；令牌未通过", "认证失败或无权限"},
        {"没有仓库读取权限", "认证失败或无权限"},
        {"无法连接远程主机", "远程连接失败"},
        {"连接超过 20 秒", "远程连接失败"},
        {"认证地址", "远程验证失败"},
    };
    for (const auto& [message, label] : cases) EXPECT_EQ(binding_status_label(message), label) << message;
}

// A profile with only its id and label set; the recent-list texts use the label and nothing else.
IdentityProfile profile(std::string id, std::string label) {
    IdentityProfile p;
    p.id = std::move(id);
    p.label = std::move(label);
    return p;
}

TEST_F(BindFixture, RecentItemTextsFollowTheBindingState) {
    App app;
    app.identity.identity_store.profiles = {profile("me", "我"), profile("you", "同事")};
    // Creates a folder with a .git directory inside. plain is made without one.
    const auto repo = [&](const std::string& name) {
        const std::string path = make_folder(name);
        fs::create_directories(fs::path(path) / ".git");
        return path;
    };
    const std::string plain = make_folder("plain");
    const std::string unbound = repo("unbound");
    const std::string other = repo("other");
    const std::string deleted_id = repo("deleted-id");
    const std::string old = repo("old");
    const std::string token = repo("token");
    const std::string pub = repo("pub");
    const std::string failed = repo("failed");
    const std::string bound_public = repo("bound-public");
    const std::string pending = repo("pending");
    // These bindings are set in memory only. old is unconfirmed, and deleted_id names an identity
    // that no profile has.
    app.settings.binding_store.bindings = {
        {other, "you", true, false, {}},    {deleted_id, "gone", true, false, {}}, {old, "me", false, false, {}},
        {token, "me", true, false, {}},     {pub, "me", true, false, {}},          {failed, "me", true, false, {}},
        {bound_public, "me", true, true, {}}, {pending, "me", true, false, {}},
    };
    // Check results exist for token, pub and failed only. pending has none, so it shows as still
    // being verified.
    app.identity.remote_check_results[token] = remote_outcome::Verified{};
    app.identity.remote_check_results[pub] = remote_outcome::Public{};
    app.identity.remote_check_results[failed] = remote_outcome::Failed{"当前身份令牌未通过远程认证"};

    const auto label = [&](const std::string& path) { return recent_item_binding_texts(app, path).first; };
    // No identity active (or one that no longer exists).
    EXPECT_EQ(recent_item_binding_texts(app, unbound),
              (std::pair<std::string, std::string>{"未启用身份", "请先选择身份，随后验证远程访问。"}));
    // An active id that matches no profile is treated like having none.
    app.identity.identity_store.active_id = "nobody";
    EXPECT_EQ(label(token), "未启用身份");
    app.identity.identity_store.active_id = "me";

    EXPECT_EQ(recent_item_binding_texts(app, (root / "missing").string()),
              (std::pair<std::string, std::string>{"本地目录不存在",
                                                   "最近仓库记录指向的文件夹已不存在。右击该记录可从最近仓库移除。"}));
    EXPECT_EQ(label(plain), "缺少 .git");
    EXPECT_EQ(label(unbound), "未关联身份");
    EXPECT_EQ(recent_item_binding_texts(app, other),
              (std::pair<std::string, std::string>{
                  "其他身份", "此仓库关联到“同事”。切换对应身份并通过远程认证后，才会出现在“仅当前身份”。"}));
    // A binding to a missing identity names a generic other identity in the detail text instead of
    // a profile label.
    EXPECT_EQ(recent_item_binding_texts(app, deleted_id).second,
              "此仓库关联到“其他身份”。切换对应身份并通过远程认证后，才会出现在“仅当前身份”。");
    EXPECT_EQ(label(old), "历史绑定待确认");
    EXPECT_EQ(label(token), "当前身份令牌可访问");
    EXPECT_EQ(label(pub), "公开仓库可匿名读取");
    EXPECT_EQ(recent_item_binding_texts(app, failed),
              (std::pair<std::string, std::string>{"认证失败或无权限", "当前身份令牌未通过远程认证"}));
    EXPECT_EQ(recent_item_binding_texts(app, bound_public),
              (std::pair<std::string, std::string>{
                  "公开仓库可匿名读取", "远程允许匿名读取，无需当前身份令牌；可直接拉取。推送仍需选择有写入权限的账号。"}));
    EXPECT_EQ(recent_item_binding_texts(app, pending),
              (std::pair<std::string, std::string>{"正在验证远程", "验证完成前，此仓库只显示在“全部仓库”。"}));

    // With the filter on, only the checked or public ones of this identity show.
    app.recent.recent_repos = {plain, unbound, other, old, token, pub, failed, bound_public, pending};
    app.recent.show_all_repositories = false;
    // With the filter on, only entries of the active identity with a verified or public result
    // remain, in recent-list order.
    EXPECT_EQ(visible_recent_repositories(app), (std::vector<std::string>{token, pub, bound_public}));
}

TEST_F(BindFixture, BindingTheOpenRepositoryAsPublicRecordsItWithoutACheck) {
    App app;
    app.settings.binding_store = store;
    app.identity.identity_store.profiles = {profile("me", "我")};
    app.identity.identity_store.active_id = "me";
    app.repo.repo_path = make_folder("repo");
    const auto now = std::chrono::steady_clock::now();
    // The open repository is bound to the active identity as public and confirmed, and saved. A
    // Public result, the given time and the user-checked mark are recorded without any remote
    // check.
    bind_open_repository_as_public(app, now);
    EXPECT_EQ(app.settings.binding_store.bindings, (std::vector<Binding>{{app.repo.repo_path, "me", true, true, {}}}));
    EXPECT_EQ(on_disk(), app.settings.binding_store.bindings);
    EXPECT_TRUE(std::holds_alternative<remote_outcome::Public>(app.identity.remote_check_results.at(app.repo.repo_path)));
    EXPECT_EQ(app.identity.remote_check_times.at(app.repo.repo_path), now);
    EXPECT_TRUE(app.identity.user_checked_repos.count(app.repo.repo_path));
    EXPECT_EQ(app.status.status_text, "已关联为公开仓库（未验证远程）；公开项目可直接使用，推送仍需有写入权限的账号。");

    // A read-only store refuses and nothing is recorded.
    App refused;
    // A store that is not writable makes the bind fail, so no result is recorded and the error
    // goes to the status result message.
    refused.settings.binding_store.writable = false;
    refused.identity.identity_store = app.identity.identity_store;
    refused.repo.repo_path = app.repo.repo_path;
    bind_open_repository_as_public(refused, now);
    EXPECT_TRUE(refused.settings.binding_store.bindings.empty());
    EXPECT_TRUE(refused.identity.remote_check_results.empty());
    EXPECT_EQ(refused.status.result_message,
              "仓库身份绑定无效：仓库身份绑定配置处于只读保护状态；请先修复或备份损坏的文件后重启");
}

TEST_F(BindFixture, AnUnreadableFileIsAnIoFailure) {
    // With a directory sitting at the file's path, reading fails as an I/O error, not as damage,
    // and the store is left read-only.
    fs::create_directories(store.path);  // a folder where the file should be
    BindingStoreLoad load = load_binding_store();
    ASSERT_TRUE(load.message);
    EXPECT_TRUE(load.message->starts_with("无法读写仓库身份绑定文件 " + store.path + "：")) << *load.message;
    EXPECT_FALSE(load.store.writable);
}

}  // namespace
}  // namespace tovik
