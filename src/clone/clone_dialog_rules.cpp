/*
 * Builds the texts and values the clone dialog shows: the auth reachability line, the previewed
 * target path, the identity and branch combo labels, and the progress percentage. Each function
 * reads only its arguments. An explicit profile id chosen for this clone overrides the store's
 * active profile. With no choice, the active profile is used, or none.
 */
#include "clone/clone_dialog_rules.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "clone/clone_run.hpp"
#include "identity/auth_urls.hpp"
#include "util/text.hpp"

namespace tovik {

ReachabilityLine clone_reachability_line(std::string_view url_input, const std::optional<IdentityProfile>& identity) {
    const std::string_view url = trim(url_input);
    if (url.empty()) return {"填入远程地址后可检查所选身份的认证范围。", false};
    if (!identity) return {"未启用身份：将使用系统凭据或匿名访问。", false};
    if (!starts_with(ascii_lower(url), "https://")) return {"SSH 或 HTTP 地址不使用已保存的 HTTPS 认证。", false};
    const AuthMatch match = auth_for_url(*identity, url);
    switch (match.kind) {
        case AuthMatch::Kind::NoEntries:
            return {fmt::format("身份「{}」未保存 HTTPS 认证，将使用系统凭据或匿名访问。", identity->label), false};
        case AuthMatch::Kind::RepositoryEntry:
            return {fmt::format("身份「{}」可访问（该仓库的认证）", identity->label), true};
        case AuthMatch::Kind::SiteEntry:
            return {fmt::format("身份「{}」可访问（站点级认证）", identity->label), true};
        case AuthMatch::Kind::NotCovered:
            // NotCovered leaves the switch so the text can list the URLs the identity does cover,
            // joined with "、".
            break;
    }
    return {fmt::format("身份「{}」只覆盖 {}，不包含此地址；公开仓库将直接匿名克隆", identity->label,
                        join(match.urls, "、")),
            false};
}

std::optional<std::string> clone_preview_target(std::string_view url_input, std::string_view folder_input,
                                                const std::optional<std::string>& branch) {
    const std::string_view folder = trim(folder_input);
    // With no folder there is no preview, and the URL is not examined.
    if (folder.empty()) return std::nullopt;
    const std::optional<std::string> name = clone_folder_name(trim(url_input), branch);
    if (!name) return std::nullopt;
    return clone_target_path(folder, *name);
}

std::string clone_identity_combo_text(const std::optional<std::string>& choice,
                                      const std::vector<IdentityProfile>& rows, const IdentityStore& store) {
    if (choice) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const IdentityProfile& p) { return p.id == *choice; });
        // A chosen id missing from `rows` shows a stale marker instead of falling back to the
        // active profile's label.
        if (row == rows.end()) return "仅本次：（身份已失效）";
        return fmt::format("仅本次：{}", row->label);
    }
    const IdentityProfile* active = active_profile(store);
    return fmt::format("跟随当前启用（{}）", active ? active->label : std::string("未启用"));
}

std::optional<IdentityProfile> clone_choice_identity(const std::optional<std::string>& choice,
                                                     const IdentityStore& store) {
    if (!choice) {
        const IdentityProfile* active = active_profile(store);
        return active ? std::optional<IdentityProfile>(*active) : std::nullopt;
    }
    // A chosen id that matches no stored profile yields nullopt, the same result as having no
    // active profile.
    for (const IdentityProfile& profile : store.profiles) {
        if (profile.id == *choice) return profile;
    }
    return std::nullopt;
}

std::string clone_branch_combo_text(const std::optional<std::string>& choice,
                                    const std::optional<std::string>& default_branch) {
    if (choice) return *choice;
    if (default_branch) return fmt::format("默认分支（{}）", *default_branch);
    return "默认分支";
}

std::string clone_branch_entry_text(const std::string& name, const std::optional<std::string>& default_branch) {
    // Only the entry equal to the default branch gets the marker; with no default, every name is
    // shown bare.
    if (default_branch && *default_branch == name) return fmt::format("{}（默认）", name);
    return name;
}

std::string clone_unusable_branch_text(const std::string& shown) {
    return fmt::format("{}（名称不是有效的 UTF-8，无法选择）", shown);
}

std::string clone_progress_percent_text(float fraction) {
    // The fraction is scaled to a percentage and rounded with no decimals: 0.456 gives 45.6, shown
    // as "46%".
    return fmt::format("{:.0f}%", static_cast<double>(fraction) * 100.0);
}

}  // namespace tovik
