/*
 * Error texts for the repository-identity bindings, the path of their file, and which recent
 * repositories the list shows. visible_recent_repositories returns every recent entry when all are
 * asked for or no identity is active. Otherwise it keeps only git repositories bound to the active
 * identity that are either bound as public or whose last remote check ended Verified or Public.
 */
#include "config/native_repo_bindings.hpp"

#include "git_access/repo_open.hpp"

#include <fmt/format.h>

#include "platform/data_dir.hpp"
#include "platform/fs.hpp"
#include "shell/app.hpp"

namespace tovik {

std::string BindingStoreError::text() const {
    // Each of the four kinds gives its own text; any other value falls through to the bare detail.
    switch (kind) {
        case Kind::Io: return fmt::format("无法读写仓库身份绑定文件 {}：{}", path, detail);
        case Kind::Invalid: return fmt::format("仓库身份绑定无效：{}", detail);
        case Kind::Unsupported: return fmt::format("当前平台不支持：{}", detail);
        case Kind::Corrupt: return fmt::format("仓库身份绑定文件 {} 已损坏：{}（原文件未覆盖）", path, detail);
    }
    return detail;
}

std::optional<std::string> bindings_file_path() {
    return platform::data_file_path("repository-identities.json", {"HOME"});
}

std::vector<std::string> visible_recent_repositories(const App& app) {
    const IdentityProfile* active = active_profile(app.identity_store);
    if (app.show_all_repositories || !active) return app.recent_repos;
    std::vector<std::string> out;
    for (const std::string& path : app.recent_repos) {
        if (!is_git_repository_dir(path)) continue;
        if (!is_bound_to_identity(app.binding_store.bindings, path, active->id)) continue;
        const std::optional<size_t> index = find_binding(app.binding_store.bindings, path);
        const bool bound_public = index && app.binding_store.bindings[*index].is_public;
        const auto outcome = app.remote_check_results.find(path);
        const bool verified = outcome != app.remote_check_results.end() &&
                              (std::holds_alternative<remote_outcome::Verified>(outcome->second) ||
                               std::holds_alternative<remote_outcome::Public>(outcome->second));
        if (verified || bound_public) out.push_back(path);
    }
    return out;
}

}  // namespace tovik
