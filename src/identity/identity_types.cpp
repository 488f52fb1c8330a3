/*
 * Locates identities-v3.json through the platform data-file lookup and finds the active profile by
 * a linear scan that returns the first profile whose id matches.
 */
#include "identity/identity_types.hpp"

#include "platform/data_dir.hpp"

namespace tovik {

Result<std::string> identity_store_path() {
    std::optional<std::string> path = platform::data_file_path("identities-v3.json", {"HOME"});
    if (!path) return Failure{"无法定位用户配置目录"};
    return *path;
}

const IdentityProfile* active_profile(const IdentityStore& store) {
    if (!store.active_id) return nullptr;
    for (const IdentityProfile& profile : store.profiles) {
        if (profile.id == *store.active_id) return &profile;
    }
    return nullptr;
}

}  // namespace tovik
