#include "identity/identity_types.hpp"

#include <fmt/format.h>

#include "platform/data_dir.hpp"

namespace tovik {

std::string IdentityStoreError::text() const {
    switch (kind) {
        case Kind::Io: return fmt::format("无法读写身份文件 {}: {}", path, detail);
        case Kind::Corrupt: return fmt::format("身份文件 {} 已损坏：{}（原文件未覆盖）", path, detail);
        case Kind::Invalid: return fmt::format("身份配置无效：{}", detail);
        case Kind::Credential: return fmt::format("凭据操作失败：{}", detail);
        case Kind::Unsupported: return fmt::format("当前平台不支持：{}", detail);
    }
    return detail;
}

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
