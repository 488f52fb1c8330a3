/*
 * Builds the sentence shown to the user from a StoreError. The store picks the wording that names
 * the file, Io and Corrupt add the path, and Changed passes its detail through whole.
 */
#include "util/store_error.hpp"

#include <fmt/format.h>

namespace tovik {

std::string StoreError::text() const {
    const bool identities = store == Store::Identities;
    switch (kind) {
        case Kind::Io:
            return identities ? fmt::format("无法读写身份文件 {}: {}", path, detail)
                              : fmt::format("无法读写仓库身份绑定文件 {}：{}", path, detail);
        case Kind::Corrupt:
            return fmt::format("{} {} 已损坏：{}（原文件未覆盖）", identities ? "身份文件" : "仓库身份绑定文件", path,
                               detail);
        case Kind::Invalid: return fmt::format("{}：{}", identities ? "身份配置无效" : "仓库身份绑定无效", detail);
        case Kind::Credential: return fmt::format("凭据操作失败：{}", detail);
        case Kind::Unsupported: return fmt::format("当前平台不支持：{}", detail);
        case Kind::Changed: return detail;
    }
    // Reached only for a kind value outside the enumerators, and then gives the bare detail.
    return detail;
}

}  // namespace tovik
