// Saving the identity form step by step, against the identity file in a
// temporary folder and a token vault held in memory: the identity the form
// describes, the token a save writes, the identity file put back when the
// vault refuses the token, and the clean-up of old tokens.

#include "settings/identity_save.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "identity/auth_urls.hpp"
#include "identity/identity_store.hpp"
#include "identity/memory_token_vault.hpp"
#include "identity/test_profile.hpp"
#include "settings/identity_editor.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::MemoryTokenVault;
using test::profile;
using test::TempDir;

// Two repository entries on one host, used as the entries being kept or dropped.
constexpr const char* kA = "https://h.example/a";
constexpr const char* kB = "https://h.example/b";

// Builds the vault key for an entry the way a save does; the validation result is dereferenced
// unchecked, so only valid id, URL and login may be passed.
std::string target(const std::string& id, const std::string& url, const std::string& user) {
    IdentityResult<CredentialKey> key = validate_auth_entry(id, url, user);
    return credential_target_v2(*key);
}

class IdentitySave : public ::testing::Test {
protected:
    // The store points into the temporary folder, so every write here lands in a file the test can
    // read back.
    IdentitySave() { store.path = (dir / "data" / "identities-v3.json").string(); }

    // Read as raw bytes so a restore can be checked byte for byte against an earlier copy.
    std::string identity_file() { return test::read_file(dir / "data" / "identities-v3.json"); }

    TempDir dir{"tovik-identity-save"};
    MemoryTokenVault vault;
    IdentityStore store;
};

// Label, name and e-mail are trimmed; with no previous identity the id is freshly made, the
// entries are copied unchanged and nothing is queued for deletion.
TEST_F(IdentitySave, TheFormDescribesTheIdentityAndTheTokensItDropped) {
    const auto now = std::chrono::system_clock::now();
    IdentityFormInputs form{std::nullopt, " 工作 ", " Ann ", " ann@example.com ", {{kA, "ann", false}}, 0};
    Result<IdentityProfile> fresh = identity_from_form(form, nullptr, now);
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(fresh->id.substr(0, 3), "id-");
    EXPECT_EQ(fresh->label, "工作");
    EXPECT_EQ(fresh->name, "Ann");
    EXPECT_EQ(fresh->email, "ann@example.com");
    EXPECT_EQ(fresh->auth_entries, form.entries);
    EXPECT_TRUE(fresh->pending_token_deletes.empty());

    // An edited identity keeps its id; an entry the form no longer lists is
    // a token the save has to delete.
    const IdentityProfile previous = profile("id-old", {{kA, "ann", false}, {kB, "ann", false}});
    // With a previous identity the id is kept, and kB, listed before but not in the form, is
    // queued for token deletion.
    form.editing_id = "id-old";
    Result<IdentityProfile> edited = identity_from_form(form, &previous, now);
    ASSERT_TRUE(edited) << edited.error();
    EXPECT_EQ(edited->id, "id-old");
    EXPECT_EQ(edited->pending_token_deletes, (std::vector<AuthEntry>{{kB, "ann", false}}));

    // A label that trims to nothing is refused with the label rule's message.
    form.label = " ";
    Result<IdentityProfile> refused = identity_from_form(form, &previous, now);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "身份配置无效：身份名称不能为空且不能包含控制字符");
}

// The person's tokens are matched by commit name, so changing the edited name to "Bea" cuts the
// identity off from both "id-q" and its own previous login.
TEST_F(IdentitySave, TheTokenToWriteIsTypedCarriedOverOrTheOneThatMayServe) {
    // The edited identity as last saved, with a token for kA under "ann";
    // another identity of the same person holds a token on the same site.
    const IdentityProfile previous = profile("id-p", {{kA, "ann", false}});
    const IdentityProfile other = profile("id-q", {{"https://h.example/other", "ann", false}});
    const IdentityProfile another = profile("id-r", {{"https://h.example/more", "ann", false}});
    const struct {
        const char* what;
        std::string typed;
        std::optional<AuthEntry> selected;
        std::string name;  // the form's commit name
        bool previous_has_token;
        bool second_site_token;  // "id-r" holds another token for "ann"
        std::optional<std::string> want;
        const char* refusal;
    } cases[] = {
        {"a typed token is written as typed", "typed", std::nullopt, "Ann", true, false, "typed", nullptr},
        {"nothing selected, nothing typed", "", std::nullopt, "Ann", true, false, std::nullopt, nullptr},
        {"the entry keeps its own saved token", "", AuthEntry{kA, "ann", false}, "Ann", true, false, std::nullopt,
         nullptr},
        {"an entry without a token reuses the person's one for the login", "", AuthEntry{kA, "ann", false}, "Ann",
         false, false, "tok-q", nullptr},
        {"two different tokens for the login are refused", "", AuthEntry{kA, "ann", false}, "Ann", false, true,
         std::nullopt, kAmbiguousTokensText.data()},
        {"only the login changed: the token is carried over", "", AuthEntry{kA, "bob", false}, "Ann", true, false,
         "tok-a", nullptr},
        {"another commit name carries nothing over", "", AuthEntry{kA, "bob", false}, "Bea", true, false, std::nullopt,
         nullptr},
    };
    // Each case gets a fresh vault, always holding "tok-q" for "id-q" and optionally "tok-a" for
    // the previous entry and "tok-r" for "id-r", so no case sees another's tokens.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryTokenVault tokens;
        tokens.put(target("id-q", "https://h.example/other", "ann"), "tok-q", "ann");
        if (c.previous_has_token) tokens.put(target("id-p", kA, "ann"), "tok-a", "ann");
        if (c.second_site_token) tokens.put(target("id-r", "https://h.example/more", "ann"), "tok-r", "ann");
        const std::vector<IdentityProfile> profiles = {previous, other, another};
        // Starting from the previous copy keeps id "id-p", so its saved token counts as the edited
        // identity's own; a selected entry replaces the entry list.
        IdentityProfile edited = previous;
        edited.name = c.name;
        if (c.selected) edited.auth_entries = {*c.selected};

        // Results by case: a typed token wins outright; an entry that already has its token needs
        // nothing written; otherwise a single matching token is reused, two different ones are
        // refused, and a login change under the same name carries "tok-a" over.
        Result<std::optional<std::string>> token =
            token_to_save(profiles, tokens, edited, &previous, c.selected, c.typed);
        if (c.refusal) {
            ASSERT_FALSE(token);
            EXPECT_EQ(token.error(), c.refusal);
        } else {
            ASSERT_TRUE(token) << token.error();
            EXPECT_EQ(*token, c.want);
        }
    }
}

// The identity file is written first; when the vault then refuses the token, both the file bytes
// and the in-memory profiles must return to the state before the save.
TEST_F(IdentitySave, ARefusedTokenPutsTheIdentityFileBack) {
    const IdentityProfile first = profile("id-1", {{kA, "ann", false}});
    ASSERT_FALSE(upsert_identity(store, first));
    const std::string before = identity_file();

    // A new identity is removed again.
    const IdentityProfile added = profile("id-2", {{kB, "ann", false}});
    ASSERT_FALSE(upsert_identity(store, added));
    // A failure keyed by the new entry's vault target makes exactly that write fail; its text is
    // embedded in the undo message.
    vault.failures[target("id-2", kB, "ann")] = "密钥环已锁定 (os error 5)";
    Status refused = write_token_or_undo(store, vault, added, nullptr, added.auth_entries[0], "tok-2");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "令牌未保存，身份变更已撤销：凭据操作失败：密钥环已锁定 (os error 5)");
    EXPECT_EQ(identity_file(), before);
    EXPECT_EQ(store.profiles, std::vector<IdentityProfile>{first});

    // An edited identity is written back as it was.
    IdentityProfile renamed = first;
    renamed.label = "工作（新）";
    ASSERT_FALSE(upsert_identity(store, renamed));
    vault.failures[target("id-1", kA, "ann")] = "拒绝访问";
    ASSERT_FALSE(write_token_or_undo(store, vault, renamed, &first, renamed.auth_entries[0], "tok-1"));
    EXPECT_EQ(identity_file(), before);

    // A token that is written leaves the file as the save wrote it.
    vault.failures.clear();
    ASSERT_FALSE(upsert_identity(store, renamed));
    ASSERT_TRUE(write_token_or_undo(store, vault, renamed, &first, renamed.auth_entries[0], "tok-1"));
    EXPECT_EQ(vault.items.at(target("id-1", kA, "ann")).bytes, "tok-1");
    EXPECT_NE(identity_file().find("工作（新）"), std::string::npos);
}

// The edit stands only while the file's copy still has the form's label, name, e-mail and entries;
// a changed pending-deletion list or an added identity does not count as a conflict.
TEST_F(IdentitySave, AnEditStandsOnTheFileOnlyWhileTheFileShowsWhatTheFormWasFilledFrom) {
    // The form was filled from this copy; another window then changes the
    // file's copy (or another identity) before the form is saved.
    IdentityProfile loaded = profile("id-1", {{kA, "ann", false}, {kB, "bob", false}}, "张喆");
    const struct {
        const char* what;
        void (*other_window)(std::vector<IdentityProfile>&);
        bool stands;
    } rows[] = {
        {"nothing", [](std::vector<IdentityProfile>&) {}, true},
        {"a pending deletion only",
         [](auto& p) {
             p[0].pending_token_deletes = {{kB, "carl", false}};
         },
         true},
        {"another identity", [](auto& p) { p.push_back(profile("id-2", {})); }, true},
        {"label", [](auto& p) { p[0].label = "工作"; }, false},
        {"name", [](auto& p) { p[0].name = "张喆溢"; }, false},
        {"e-mail", [](auto& p) { p[0].email = "zhe@example.com"; }, false},
        {"an entry removed", [](auto& p) { p[0].auth_entries.pop_back(); }, false},
        {"an entry's login", [](auto& p) { p[0].auth_entries[1].username = "bea"; }, false},
        {"an entry added",
         [](auto& p) {
             p[0].auth_entries.push_back({"https://h.example/c", "ann", false});
         },
         false},
        {"the identity deleted", [](auto& p) { p.erase(p.begin()); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // This window writes the loaded copy, then a second store over the same path changes it
        // and writes again, as another window would.
        IdentityStore window;
        window.path = store.path;
        window.profiles = {loaded};
        ASSERT_FALSE(write_identity_store(window));
        IdentityStore other = window;
        row.other_window(other.profiles);
        ASSERT_FALSE(write_identity_store(other));

        IdentityResult<IdentityProfile> stood = stored_as_loaded(window, loaded);
        // Either way the window's store now lists what the file holds.
        EXPECT_EQ(window.profiles, other.profiles);
        if (row.stands) {
            ASSERT_TRUE(stood.ok()) << stood.error().text();
            // What stands is the file's copy, including the other window's pending deletions, not
            // the copy the form was filled from.
            EXPECT_EQ(*stood, other.profiles[0]);
        } else {
            ASSERT_FALSE(stood.ok());
            EXPECT_EQ(stood.error().kind, StoreError::Kind::Changed);
            EXPECT_EQ(stood.error().text(),
                      "身份“label-id-1”已在其他窗口中修改或删除，本次更改未保存；已重新读取身份列表，请核对后重试。");
        }
    }
}

// A vault that refuses the token after turning the identity file's folder
// into a plain file, so the undo cannot write either.
struct FolderBreakingVault final : public TokenVault {
    // The identity file's folder, replaced by a plain file when a write is attempted.
    std::filesystem::path folder;
    explicit FolderBreakingVault(std::filesystem::path f) : folder(std::move(f)) {}
    // No token is ever found, so reads never stand in the way of a write.
    Result<std::optional<std::string>> read(const std::string&) override { return std::optional<std::string>(); }
    // The folder is broken before failing, so the undo that follows cannot write the identity file
    // either.
    Status write(const std::string&, const std::string&, std::string_view) override {
        std::filesystem::remove_all(folder);
        test::write_file(folder, "");
        return Failure{"拒绝访问"};
    }
    Status remove(const std::string&) override { return ok_status(); }
};

// Both the vault's refusal and the failed file write are reported in one message.
TEST_F(IdentitySave, AnUndoThatFailsTooIsReportedWithBothCauses) {
    const IdentityProfile added = profile("id-2", {{kB, "ann", false}});
    ASSERT_FALSE(upsert_identity(store, added));
    FolderBreakingVault breaking(dir / "data");
    Status refused = write_token_or_undo(store, breaking, added, nullptr, added.auth_entries[0], "tok-2");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(
        starts_with(refused.error(), "令牌未保存，身份变更也无法撤销：凭据操作失败：拒绝访问；无法读写身份文件 "))
        << refused.error();
    // The store still says what the file last held.
    EXPECT_EQ(store.profiles, std::vector<IdentityProfile>{added});
}

// With nothing pending the clean-up returns no message; otherwise each token is deleted from the
// vault before its pending record is dropped from the file, so a failed delete leaves the record
// for the next save to retry.
TEST_F(IdentitySave, OldTokensAreDeletedBeforeTheirRecordLeavesTheFile) {
    IdentityProfile saved = profile("id-1", {});
    EXPECT_FALSE(clean_up_pending_tokens(store, vault, saved));

    saved.pending_token_deletes = {{kA, "ann", false}};
    ASSERT_FALSE(upsert_identity(store, saved));
    vault.put(target("id-1", kA, "ann"), "old");
    vault.failures[target("id-1", kA, "ann")] = "拒绝访问";
    EXPECT_EQ(clean_up_pending_tokens(store, vault, saved),
              std::optional<std::string>(
                  "身份变更已保存，但旧认证令牌尚未全部清理；再次保存身份可重试：凭据操作失败：拒绝访问"));
    IdentityResult<IdentityStore> kept = load_identity_store_at(store.path);
    ASSERT_TRUE(kept.ok());
    // The failed delete leaves its pending record in the file on disk.
    EXPECT_EQ(kept->profiles.at(0).pending_token_deletes.size(), 1u);

    vault.failures.clear();
    // Once the vault accepts the delete, the token is gone and the file's pending list is empty.
    EXPECT_EQ(clean_up_pending_tokens(store, vault, saved),
              std::optional<std::string>("身份变更已保存，旧认证令牌已删除。"));
    EXPECT_FALSE(vault.has(target("id-1", kA, "ann")));
    IdentityResult<IdentityStore> cleaned = load_identity_store_at(store.path);
    ASSERT_TRUE(cleaned.ok());
    EXPECT_TRUE(cleaned->profiles.at(0).pending_token_deletes.empty());
}

// A site token note counts the repository entries under that site that take precedence over it;
// here two, while a repository URL or a site with no repository entries gets no note.
TEST(SiteTokenNote, CountsTheRepositoryEntriesAheadOfASiteToken) {
    const std::vector<AuthEntry> entries = {{"https://h.example/a/one", "ann", false},
                                            {"https://h.example/a/two", "ann", false},
                                            {"https://h.example", "ann", false}};
    EXPECT_EQ(
        site_token_note(entries, "https://h.example"),
        std::optional<std::string>("另有 2 条单仓库认证优先，不随站点令牌更新；请逐条更新或移除以使用站点认证。"));
    EXPECT_FALSE(site_token_note(entries, "https://h.example/a/one"));
    EXPECT_FALSE(site_token_note({{"https://h.example", "ann", false}}, "https://h.example"));
}

}  // namespace
}  // namespace tovik
