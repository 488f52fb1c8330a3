#include "app/settings_actions.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "git/repo_open.hpp"
#include "identity/identity_store.hpp"
#include "platform/data_dir.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "settings/repo_bindings.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fmt/format.h>
#include <set>
#include <system_error>
#include "settings/settings.hpp"

namespace tovik {

std::vector<std::string> visible_recent_repositories(const App& app) {
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    if (app.recent.show_all_repositories || !active) return app.recent.recent_repos;
    std::vector<std::string> out;
    for (const std::string& path : app.recent.recent_repos) {
        if (!is_git_repository_dir(path)) continue;
        if (!is_bound_to_identity(app.settings.binding_store.bindings, path, active->id)) continue;
        const std::optional<size_t> index = find_binding(app.settings.binding_store.bindings, path);
        const bool bound_public = index && app.settings.binding_store.bindings[*index].is_public;
        const auto outcome = app.identity.remote_check_results.find(path);
        const bool verified = outcome != app.identity.remote_check_results.end() &&
                              (std::holds_alternative<remote_outcome::Verified>(outcome->second) ||
                               std::holds_alternative<remote_outcome::Public>(outcome->second));
        if (verified || bound_public) out.push_back(path);
    }
    return out;
}

std::pair<std::string, std::string> recent_item_binding_texts(const App& app, std::string_view path) {
    constexpr std::string_view kPublicLabel = "公开仓库可匿名读取";
    constexpr std::string_view kPublicHover =
        "远程允许匿名读取，无需当前身份令牌；可直接拉取。推送仍需选择有写入权限的账号。";
    if (!platform::is_directory(path)) {
        return {"本地目录不存在", "最近仓库记录指向的文件夹已不存在。右击该记录可从最近仓库移除。"};
    }
    if (!is_git_repository_dir(path)) {
        return {"缺少 .git",
                "文件夹存在，但没有 Git 元数据。请检查是否选错目录；右击可从最近仓库移除，磁盘文件会保留。"};
    }
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    if (!active) return {"未启用身份", "请先选择身份，随后验证远程访问。"};
    const std::optional<size_t> index = find_binding(app.settings.binding_store.bindings, path);
    if (!index) {
        return {"未关联身份",
                "此仓库尚未关联身份。打开后点击“验证并关联当前身份”即可直接验证；同一登录名在本站点已有令牌时会自动沿用，"
                "缺少可用认证时才进入配置。"};
    }
    const Binding& binding = app.settings.binding_store.bindings[*index];
    if (binding.identity_id != active->id) {
        std::string name = "其他身份";
        for (const IdentityProfile& profile : app.identity.identity_store.profiles) {
            if (profile.id == binding.identity_id) name = profile.label;
        }
        return {"其他身份",
                fmt::format("此仓库关联到“{}”。切换对应身份并通过远程认证后，才会出现在“仅当前身份”。", name)};
    }
    if (!binding.confirmed) {
        return {"历史绑定待确认",
                "此仓库是旧版本自动记录的身份关联，尚未验证。打开后点击“验证并关联当前身份”；验证通过后才会进入“仅当前身份”。"};
    }
    const auto outcome = app.identity.remote_check_results.find(std::string(path));
    if (outcome != app.identity.remote_check_results.end()) {
        if (std::holds_alternative<remote_outcome::Verified>(outcome->second)) {
            return {"当前身份令牌可访问",
                    "已用当前身份保存的 HTTPS 令牌成功读取远程。公开仓库也可能允许匿名读取；关联由你明确确认。"};
        }
        if (std::holds_alternative<remote_outcome::Public>(outcome->second)) {
            return {std::string(kPublicLabel), std::string(kPublicHover)};
        }
        const std::string& text = std::get<remote_outcome::Failed>(outcome->second).text;
        return {std::string(binding_status_label(text)), text};
    }
    if (binding.is_public) return {std::string(kPublicLabel), std::string(kPublicHover)};
    return {"正在验证远程", "验证完成前，此仓库只显示在“全部仓库”。"};
}

void bind_open_repository_as_public(App& app, std::chrono::steady_clock::time_point now) {
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    if (!active || app.repo.repo_path.empty()) return;
    if (std::optional<BindingStoreError> e = bind_repository(app.settings.binding_store, app.repo.repo_path, active->id, true)) {
        set_status(app, e->text());
        return;
    }
    app.identity.remote_check_results[app.repo.repo_path] = remote_outcome::Public{};
    app.identity.remote_check_times[app.repo.repo_path] = now;
    app.identity.user_checked_repos.insert(app.repo.repo_path);
    app.status.status_text = "已关联为公开仓库（未验证远程）；公开项目可直接使用，推送仍需有写入权限的账号。";
}


}  // namespace tovik
