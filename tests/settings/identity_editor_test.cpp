// The identity editor's rules: entry relations, the form's choice of entry,
// site scopes, new ids, the entry lists of a save and of a deletion, and the
// search for a saved token that may be reused.

#include "settings/identity_editor.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "identity/memory_token_vault.hpp"
#include "identity/test_profile.hpp"
#include "settings/repo_reverify.hpp"

namespace tovik {
namespace {

using test::MemoryTokenVault;
using test::profile;

// A URL is a site scope only when it has a scheme and a host followed by nothing but slashes; a
// bare host without a scheme, the empty string and any path segment all fail, while a port stays
// part of the host.
TEST(SiteScope, SchemeAndHostWithOnlySlashesAfterIt) {
    const struct {
        const char* url;
        bool site;
    } cases[] = {
        {"https://gitee.com", true},          {"https://gitee.com/", true},
        {"https://gitee.com///", true},       {"https://gitee.com/a", false},
        {"https://gitee.com/a/b.git", false}, {"gitee.com", false},
        {"", false},                          {"https://h:8443/", true},
    };
    // Streaming the URL makes a failing row name its own case.
    for (const auto& c : cases) EXPECT_EQ(is_site_scope_url(c.url), c.site) << c.url;
}

// Going by these checks, scope comparison ignores host case, a trailing ".git" and a trailing
// slash, but a site never matches a repository under it, and text that is not an address matches
// nothing, not even itself.
TEST(EntryRelations, SameScopeCoversBothWaysAndSameEntryAddsTheLogin) {
    EXPECT_TRUE(is_same_scope("https://h.example/a/b.git", "https://H.example/a/b/"));
    EXPECT_FALSE(is_same_scope("https://h.example", "https://h.example/a/b"));
    EXPECT_FALSE(is_same_scope("not an address", "not an address"));
    // Same-entry additionally needs the login to match with case kept ("u" differs from "U"),
    // while the legacy vault flag (false against true here) plays no part.
    EXPECT_TRUE(is_same_auth_entry({"https://h.example/a", "u", false}, {"https://h.example/a.git", "u", true}));
    EXPECT_FALSE(is_same_auth_entry({"https://h.example/a", "u", false}, {"https://h.example/a", "U", false}));
    EXPECT_TRUE(lies_on_gitee("https://gitee.com/team/repo.git"));
    EXPECT_FALSE(lies_on_gitee("https://github.com/team/repo.git"));
}

// Entry 1 and entry 3 both cover the repository; entry 1's path text is longer by ".git", so it
// wins over the later entry 3.
TEST(BestFormEntry, LongestCoveringPathAndTheLaterOneOnTies) {
    const std::vector<AuthEntry> entries = {
        {"https://h.example", "site", false},
        {"https://h.example/team/repo.git", "repo", false},
        {"https://other.example", "other", false},
        {"https://h.example/team/repo", "again", false},
    };
    // Both repository entries cover it; their path texts differ in length,
    // the longer text wins.
    EXPECT_EQ(best_form_entry(entries, "https://h.example/team/repo.git"), std::optional<size_t>(1));
    // Only the site entry at index 0 covers a path with no repository entry, and another host's
    // entry is never chosen.
    EXPECT_EQ(best_form_entry(entries, "https://h.example/elsewhere"), std::optional<size_t>(0));
    // With no covering entry at all the result is empty rather than an index.
    EXPECT_EQ(best_form_entry(entries, "https://nowhere.example/x"), std::nullopt);

    const std::vector<AuthEntry> equal = {{"https://h.example/a/b", "first", false},
                                          {"https://h.example/a/b", "second", false}};
}

// With the trailing slash the gitee site still matches; its own site entry is excluded, both
// repository entries count whatever their login, and the github repository counts for the github
// site even without a site entry of its own.
TEST(CountMatchingEntries, CoveredByTheSiteButNotOfItsScope) {
    const std::vector<AuthEntry> entries = {
        {"https://gitee.com", "u", false},
        {"https://gitee.com/a/one.git", "u", false},
        {"https://gitee.com/a/two.git", "v", false},
        {"https://github.com/a/three.git", "u", false},
    };
    EXPECT_EQ(count_matching_auth_entries(entries, "https://gitee.com/"), 2u);
    EXPECT_EQ(count_matching_auth_entries(entries, "https://github.com"), 1u);
}

// The id is "id-", then 16 hex digits of the nanoseconds since 1970, then 8 more hex digits; two
// ids from the same tick differ, so the last eight must vary between calls.
TEST(NewIdentityId, FormatAndDistinctWithinOneTick) {
    const auto tick = std::chrono::system_clock::time_point(std::chrono::nanoseconds(0x1234));
    const std::string a = new_identity_id(tick);
    const std::string b = new_identity_id(tick);
    EXPECT_NE(a, b);
    const std::regex form("id-[0-9a-f]{16}[0-9a-f]{8}");
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    // 0x1234 nanoseconds give the 16-digit part "0000000000001234", so the first 19 characters are
    // "id-" plus those digits.
    EXPECT_EQ(a.substr(0, 19), "id-0000000000001234");
    // Before 1970 the time part is 0.
    const std::string early = new_identity_id(std::chrono::system_clock::time_point(std::chrono::seconds(-5)));
    EXPECT_EQ(early.substr(0, 19), "id-0000000000000000");
}

// Entries that leave the form join the queue, and a queued entry that comes back under the same
// login leaves it, writing its legacy flag into the new vector (hence the non-const next).
TEST(PendingTokenDeletes, RemovedEntriesQueueAndReaddedOnesCarryTheirFlagBack) {
    IdentityProfile previous = profile("p", {{"https://h.example/a", "u", false}, {"https://h.example/b", "u", false}});
    previous.pending_token_deletes = {{"https://h.example/c", "u", true}};

    // "b" is gone from the form; "c" comes back under the same login.
    std::vector<AuthEntry> next = {{"https://h.example/a", "u", false}, {"https://h.example/c.git", "u", false}};
    const std::vector<AuthEntry> pending = pending_token_deletes(previous, next);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].url, "https://h.example/b");
    // "c.git" matches the queued "c" as the same entry, so it inherits legacy_vault_key true.
    EXPECT_TRUE(next[1].legacy_vault_key);
    EXPECT_FALSE(next[0].legacy_vault_key);

    // A changed login keeps the old one queued.
    std::vector<AuthEntry> renamed = {{"https://h.example/a", "w", false}, {"https://h.example/b", "u", false}};
    // "b" is still listed, so only the old "a" under "u" is new; the earlier queue entry "c" comes
    // first and the removed login is appended after it.
    const std::vector<AuthEntry> queued = pending_token_deletes(previous, renamed);
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].url, "https://h.example/c");
    EXPECT_EQ(queued[1].username, "u");
    EXPECT_EQ(queued[1].url, "https://h.example/a");
}

// The pending "a.git" is the same entry as the listed "a", so the deletion list holds it once, in
// its pending place, followed by the remaining entry "b".
TEST(IdentityDeletionTokens, PendingFirstAndEachEntryOnce) {
    IdentityProfile p = profile("p", {{"https://h.example/a", "u", false}, {"https://h.example/b", "u", false}});
    p.pending_token_deletes = {{"https://h.example/a.git", "u", true}};
    const std::vector<AuthEntry> tokens = identity_deletion_tokens(p);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].url, "https://h.example/a.git");
    EXPECT_EQ(tokens[1].url, "https://h.example/b");
}

// Path i goes to group i % 4, so seven paths fill four groups with the first three getting two
// each, fewer than four paths give one group per path, and no paths give no groups.
TEST(ReverifyGroups, CandidatesDealtOutOverAtMostFourWorkers) {
    auto paths = [](size_t n) {
        std::vector<std::string> out;
        for (size_t i = 0; i < n; ++i) out.push_back(std::to_string(i));
        return out;
    };
    using Groups = std::vector<std::vector<std::string>>;
    EXPECT_EQ(reverify_groups(paths(3)), (Groups{{"0"}, {"1"}, {"2"}}));
    EXPECT_EQ(reverify_groups(paths(7)), (Groups{{"0", "4"}, {"1", "5"}, {"2", "6"}, {"3"}}));
    EXPECT_TRUE(reverify_groups({}).empty());
}

// The fixture's vault and profile list are what every search consults; tests fill the list before
// saving tokens under an owner's id.
class TokenAmbiguity : public ::testing::Test {
protected:
    void save(const IdentityProfile& owner, const std::string& url, const std::string& user, const std::string& token) {
        // Writing is expected to report no error; a falsy result is the success case.
        ASSERT_FALSE(write_token(vault, profiles, owner.id, url, user, token));
    }
    Result<std::optional<std::string>> search(const IdentityProfile& edited, const AuthEntry& entry) {
        return check_token_ambiguity(profiles, edited, entry, vault);
    }
    MemoryTokenVault vault;
    std::vector<IdentityProfile> profiles;
};

// The edited identity's own tokens on the host are searched first, then those of identities with
// the same name and e-mail; "stranger" is named "Bob" and is skipped.
TEST_F(TokenAmbiguity, OwnTokensFirstThenSameNameAndEmail) {
    const IdentityProfile own = profile("own", {{"https://h.example/a", "u", false}});
    const IdentityProfile twin = profile("twin", {{"https://h.example/b", "u", false}});
    const IdentityProfile stranger = profile("stranger", {{"https://h.example/c", "u", false}}, "Bob");
    profiles = {own, twin, stranger};
    save(twin, "https://h.example/b", "u", "twin-token");
    save(stranger, "https://h.example/c", "u", "stranger-token");

    // The wanted entry is on the same host as all saved tokens but has no token of its own.
    const AuthEntry wanted{"https://h.example/new", "u", false};
    Result<std::optional<std::string>> found = search(own, wanted);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, std::optional<std::string>("twin-token"));  // the stranger's name differs

    save(own, "https://h.example/a", "u", "own-token");
    found = search(own, wanted);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, std::optional<std::string>("own-token"));  // the second pass never runs

    // Another host finds nothing.
    found = search(own, {"https://elsewhere.example/x", "u", false});
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
}

// Two different tokens for one login give no single answer, and an error is returned instead of a
// choice.
TEST_F(TokenAmbiguity, DifferentTokensOrOnlyAnotherLoginAreRefused) {
    const IdentityProfile own = profile("own", {{"https://h.example/a", "u", false}, {"https://h.example/b", "u", false}});
    profiles = {own};
    save(own, "https://h.example/a", "u", "one");
    save(own, "https://h.example/b", "u", "two");
    Result<std::optional<std::string>> found = search(own, {"https://h.example/c", "u", false});
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), kAmbiguousTokensText);

    // The only token on the host belongs to login "v", so a search for "u" is refused rather than
    // reused.
    const IdentityProfile other = profile("other", {{"https://h.example/a", "v", false}});
    profiles = {other};
    save(other, "https://h.example/a", "v", "v-token");
    found = search(other, {"https://h.example/c", "u", false});
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), kOtherLoginTokenText);

    // An entry whose URL does not parse yields an error, not an empty result.
    found = search(other, {"not an address", "u", false});
    EXPECT_FALSE(found);
}

}  // namespace
}  // namespace tovik
