// The identity store as the program's start-up loads it.

#include <gtest/gtest.h>

#include "identity/identity_store.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/scoped_home.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

IdentityProfile profile(std::string id, std::string label) {
    IdentityProfile p;
    p.id = std::move(id);
    p.label = std::move(label);
    p.name = "张三";
    p.email = "zhang@example.com";
    return p;
}

TEST(IdentityStartup, ADamagedStoreStaysReadOnlyAndIsReported) {
    test::ScopedHome home;
    const fs::path v3 = home.data_dir() / "identities-v3.json";
    const std::string damaged = "{\"version\": 3, \"profiles\": [{\"id\": \"a\"}]}";
    test::write_file(v3, damaged);
    test::write_file(home.data_dir() / "identities-v2.json",
                     *encode_store_file(StoreFile{2, std::nullopt, {profile("b", "B")}}));

    App app = load_app_state();
    EXPECT_FALSE(app.identity.identity_store.writable);
    EXPECT_EQ(app.identity.identity_store.path, v3.string());
    EXPECT_TRUE(app.identity.identity_store.profiles.empty());
    EXPECT_FALSE(app.identity.identity_store.active_id.has_value());
    EXPECT_TRUE(app.identity.identity_profiles.empty());
    ASSERT_TRUE(app.status.result_message.has_value());
    EXPECT_EQ(*app.status.result_message,
              "身份文件 " + v3.string() + " 已损坏：missing field `label` at line 1 column 39（原文件未覆盖）");

    // Every later edit of this run is refused and the file stays as it was.
    EXPECT_EQ(upsert_identity(app.identity.identity_store, profile("c", "C"))->text(),
              "身份配置无效：身份配置处于只读保护状态，请先修复或备份损坏的身份文件后重启；原文件未覆盖");
    EXPECT_TRUE(app.identity.identity_store.profiles.empty());
    EXPECT_EQ(test::read_file(v3), damaged);

    // Once the file is repaired, the next start loads it.
    test::write_file(v3, *encode_store_file(StoreFile{3, std::string("c"), {profile("c", "C")}}));
    App next = load_app_state();
    EXPECT_TRUE(next.identity.identity_store.writable);
    EXPECT_FALSE(next.status.result_message.has_value());
    ASSERT_EQ(next.identity.identity_profiles.size(), 1u);
    ASSERT_NE(active_profile(next.identity.identity_store), nullptr);
    EXPECT_EQ(active_profile(next.identity.identity_store)->label, "C");
    EXPECT_EQ(next.settings.editor_label, "C");  // the editor starts on the active identity
}

TEST(IdentityStartup, AStartMigratesTheOlderFile) {
    test::ScopedHome home;
    test::write_file(home.data_dir() / "identities.json", "[[\"工作\", \"张三\", \"z@e.com\"]]");
    App app = load_app_state();
    EXPECT_FALSE(app.status.result_message.has_value());
    ASSERT_EQ(app.identity.identity_profiles.size(), 1u);
    EXPECT_EQ(app.identity.identity_store.active_id, std::optional<std::string>(app.identity.identity_profiles[0].id));
    EXPECT_TRUE(fs::exists(home.data_dir() / "identities-v3.json"));
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

TEST(IdentityStartup, EveryStartUpWarningStaysVisible) {
    // A damaged identity store and then a bad preferences file: the second
    // warning must not hide that the store is held read-only.
    test::ScopedHome home;
    const fs::path v3 = home.data_dir() / "identities-v3.json";
    test::write_file(v3, "{\"version\": 3, \"profiles\": [{\"id\": \"a\"}]}");
    test::write_file(home.data_dir() / "preferences.json", "{\"autoFetch\":\"yes\"}");

    App app = load_app_state();
    ASSERT_TRUE(app.status.result_message.has_value());
    const std::string& message = *app.status.result_message;
    const size_t line_feed = message.find('\n');
    ASSERT_NE(line_feed, std::string::npos) << message;
    EXPECT_EQ(message.substr(0, line_feed),
              "身份文件 " + v3.string() + " 已损坏：missing field `label` at line 1 column 39（原文件未覆盖）");
    EXPECT_TRUE(message.substr(line_feed + 1).starts_with("读取自动获取设置失败：偏好设置文件 ")) << message;
    EXPECT_TRUE(message.ends_with("（原文件未覆盖）"));
    EXPECT_EQ(test::read_file(home.data_dir() / "preferences.json"), "{\"autoFetch\":\"yes\"}");
}

}  // namespace
}  // namespace tovik
