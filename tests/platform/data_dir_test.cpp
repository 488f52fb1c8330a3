/*
 * Checks how data and cache folders are chosen from environment variables, read through a lookup
 * function in place of the real environment. data_folder takes APPDATA first, then the given home
 * variables in their order, with .config/tovik added. cache_folder takes LOCALAPPDATA, then
 * XDG_CACHE_HOME, then HOME with .cache/tovik. Empty and relative values are skipped, and
 * recent_repos_path falls back to the current folder.
 */
#include "platform/data_dir.hpp"

#include <gtest/gtest.h>

#include <map>

#include "settings/recent_repos.hpp"
#include "platform/fs.hpp"

namespace tovik::platform {
namespace {

#ifdef _WIN32
// The values are absolute paths for each platform, because relative values count as unset.
const std::string kA = "C:\\Users\\a\\AppData\\Roaming";
const std::string kH = "C:\\home\\h";
const std::string kU = "D:\\U";
#else
const std::string kA = "/appdata";
const std::string kH = "/home/h";
const std::string kU = "/profile/u";
#endif

// The folder expected under a home variable: base/.config/tovik.
std::string config_of(const std::string& base) { return join_path(join_path(base, ".config"), "tovik"); }

TEST(DataDir, AppDataThenHomeVariablesInTheirOrder) {
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<std::string> recent;       // USERPROFILE, HOME
        std::optional<std::string> preferences;  // HOME, USERPROFILE
        std::optional<std::string> identities;   // HOME only
    };
    // Each row feeds three variable orders. With HOME and USERPROFILE both set, the first one in
    // the list wins, and the HOME-only order gives nothing when only USERPROFILE is set.
    const Case cases[] = {
        {{{"APPDATA", kA}, {"HOME", kH}}, join_path(kA, "tovik"), join_path(kA, "tovik"), join_path(kA, "tovik")},
        {{{"HOME", kH}}, config_of(kH), config_of(kH), config_of(kH)},
        {{{"HOME", kH}, {"USERPROFILE", kU}}, config_of(kU), config_of(kH), config_of(kH)},
        {{{"USERPROFILE", kU}}, config_of(kU), config_of(kU), std::nullopt},
        // Empty and relative values count as unset.
        {{{"APPDATA", ""}, {"HOME", kH}}, config_of(kH), config_of(kH), config_of(kH)},
        {{{"APPDATA", "rel/dir"}, {"HOME", kH}}, config_of(kH), config_of(kH), config_of(kH)},
        {{{"APPDATA", "."}, {"HOME", ""}, {"USERPROFILE", "x"}}, std::nullopt, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The lookup reads only this row's map, so the process's own environment has no effect.
        EnvLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
            auto it = c.env.find(std::string(name));
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(data_folder({"USERPROFILE", "HOME"}, lookup), c.recent);
        EXPECT_EQ(data_folder({"HOME", "USERPROFILE"}, lookup), c.preferences);
        EXPECT_EQ(data_folder({"HOME"}, lookup), c.identities);
    }
}

TEST(CacheDir, LocalAppDataThenXdgCacheHomeThenHome) {
#ifdef _WIN32
    const std::string kL = "C:\\Users\\a\\AppData\\Local";
    const std::string kX = "D:\\xdg";
#else
    const std::string kL = "/local";
    const std::string kX = "/xdg";
#endif
    const std::string home_cache = join_path(join_path(kH, ".cache"), "tovik");
    // APPDATA never feeds the cache; with only APPDATA and a relative HOME the result is nullopt.
    const std::pair<std::map<std::string, std::string>, std::optional<std::string>> cases[] = {
        {{{"LOCALAPPDATA", kL}, {"XDG_CACHE_HOME", kX}, {"HOME", kH}}, join_path(kL, "tovik")},
        {{{"XDG_CACHE_HOME", kX}, {"HOME", kH}}, join_path(kX, "tovik")},
        {{{"HOME", kH}}, home_cache},
        // Empty and relative values count as unset; the roaming APPDATA is
        // no place for a cache.
        {{{"LOCALAPPDATA", ""}, {"XDG_CACHE_HOME", "rel"}, {"HOME", kH}}, home_cache},
        {{{"APPDATA", kA}, {"HOME", "."}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [env, expected] : cases) {
        // The init-capture is needed because C++17 lambdas cannot capture a structured binding
        // directly.
        EnvLookup lookup = [&env = env](std::string_view name) -> std::optional<std::string> {
            auto it = env.find(std::string(name));
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(cache_folder(lookup), expected);
    }
}

TEST(DataDir, RecentListFallsBackToTheCurrentFolder) {
    EnvLookup none = [](std::string_view) { return std::optional<std::string>(); };
    // With no variables at all the base is ".", which gives ./.config/tovik/repositories.json.
    EXPECT_EQ(recent_repos_path(none), join_path(config_of("."), "repositories.json"));
}

}  // namespace
}  // namespace tovik::platform
