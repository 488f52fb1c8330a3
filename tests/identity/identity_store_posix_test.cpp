/*
 * Checks that symbolic links at the temporary name or at the store path are replaced as directory
 * entries and never written through.
 */
#include "identity/identity_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/scoped_home.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

TEST(IdentityStorePosix, ALinkAtTheTemporaryNameIsNeverFollowed) {
    test::ScopedHome home;
    test::TempDir elsewhere;
    const fs::path victim = elsewhere.path() / "victim.txt";
    test::write_file(victim, "keep me");
    const fs::path store_path = home.data_dir() / "identities-v3.json";
    fs::create_directories(home.data_dir());
    // The link sits at exactly the name this process will use for its temporary file and points at
    // a file outside the data folder.
    fs::create_symlink(victim, identity_store_temp_path(store_path.string()));

    IdentityStore store = load_identity_store().value();
    IdentityProfile p;
    p.id = "a";
    p.label = "A";
    p.name = "n";
    p.email = "e";
    // The write still succeeds: the link at the temporary name is replaced instead of being opened
    // and written.
    ASSERT_FALSE(upsert_identity(store, p));

    EXPECT_EQ(test::read_file(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(store_path));
    EXPECT_EQ(load_identity_store().value().profiles, store.profiles);
    // symlink_status is used so that a link left behind would be found even if its target were
    // gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(identity_store_temp_path(store_path.string()))));
}

TEST(IdentityStorePosix, ADanglingStoreLinkCountsAsMissing) {
    // Its metadata cannot be read, so the store is built from the older file
    // and the link is replaced by the new file.
    test::ScopedHome home;
    fs::create_directories(home.data_dir());
    const fs::path store_path = home.data_dir() / "identities-v3.json";
    // The store path is a link to a file that does not exist.
    fs::create_symlink(home.path() / "nowhere.json", store_path);
    test::write_file(home.data_dir() / "identities.json", "[]");
    IdentityResult<IdentityStore> store = load_identity_store();
    ASSERT_TRUE(store.ok());
    EXPECT_FALSE(fs::is_symlink(store_path));
    // The link's target is never created; the new file takes the place of the link itself.
    EXPECT_FALSE(fs::exists(home.path() / "nowhere.json"));
}

}  // namespace
}  // namespace tovik
